/*
 * Searches a folder's catalog by sound and finds samples that sound alike. search sends queries
 * that filter or order by tempo, key or loudness to a single SQL query that joins sample_analysis
 * to samples; every other query goes to searchCatalog, and each entry's analysis is then loaded
 * separately. similar reads every current, readable likeness vector, weighs the features by their
 * spread over those vectors and keeps the nearest count in a max-heap. Both first call
 * AnalysisStore::prepare, and each query's conditions and bindings are built in the same order.
 */
#include "library/SoundSearch.h"

#include "analysis/LikenessFeatures.h"
#include "library/AnalysisStore.h"
#include "library/CatalogStatement.h"

#include <queue>

namespace
{
    constexpr const char* sampleColumns = catalogSampleColumns;
    constexpr int sampleColumnCount = catalogSampleColumnCount;

    // Each order ends on the path, so rows with equal sort values keep a fixed order from page to
    // page.
    juce::String orderFor (SoundQuery::Order order)
    {
        switch (order)
        {
            case SoundQuery::Order::title:     return "ORDER BY s.title COLLATE NOCASE,s.path ";
            case SoundQuery::Order::tempo:     return "ORDER BY a.bpm,a.path ";
            case SoundQuery::Order::key:       return "ORDER BY a.key_code,a.bpm,a.path ";
            case SoundQuery::Order::loudness:  return "ORDER BY a.loudness,a.path ";
            case SoundQuery::Order::newest:    break;
        }

        return "ORDER BY s.created DESC,s.path ";
    }

    // Parameters bind by position, so searchAnalysed must bind these conditions in the same order
    // and number.
    juce::String sqlFor (const SoundQuery& query)
    {
        juce::String sql;
        sql << "SELECT " << sampleColumns << "," << AnalysisStore::columns ("a")
            << " FROM sample_analysis a JOIN samples s ON s.path=a.path WHERE a.version=? AND a.readable=1 ";

        // Ordering by tempo adds the range even with no bounds, so rows whose bpm is NULL fail
        // BETWEEN and drop out.
        if (query.minBpm || query.maxBpm || query.order == SoundQuery::Order::tempo)
            sql << "AND a.bpm BETWEEN ? AND ? ";

        if (query.keyCode >= 0)
            sql << "AND a.key_code=? ";
        else if (query.order == SoundQuery::Order::key)
            sql << "AND a.key_code IS NOT NULL ";

        if (query.order == SoundQuery::Order::loudness)
            sql << "AND a.loudness IS NOT NULL ";

        if (query.text.isNotEmpty())
            sql << "AND (s.title LIKE ? ESCAPE '\\' OR s.path LIKE ? ESCAPE '\\' OR s.sources LIKE ? ESCAPE '\\') ";

        // The kind is bound twice: once to match exactly, and once to let "Export" also match
        // selection exports.
        if (query.kind.isNotEmpty())
            sql << "AND (s.kind = ? OR (? = 'Export' AND s.kind = 'Selection export')) ";

        // One row beyond the page is fetched only to learn whether another page exists.
        sql << orderFor (query.order) << "LIMIT " << (CatalogLimits::entriesPerPage + 1) << " OFFSET ?";
        return sql;
    }

    SoundSearchPage searchAnalysed (SampleCatalog& catalog, const SoundQuery& query)
    {
        SoundSearchPage result;
        CatalogStatement statement (catalog, sqlFor (query));

        if (! statement.ready (result.error))
            return result;

        int parameter = 1;
        statement.bind (parameter++, SoundAnalysis::analyserVersion);

        if (query.minBpm || query.maxBpm || query.order == SoundQuery::Order::tempo)
        {
            statement.bind (parameter++, query.minBpm.value_or (0.0));
            // Open bounds are bound as 0 and 1.0e9, so BETWEEN still works when only one side is
            // set.
            statement.bind (parameter++, query.maxBpm.value_or (1.0e9));
        }

        if (query.keyCode >= 0)
            statement.bind (parameter++, query.keyCode);

        // The same LIKE pattern is bound three times, once each for title, path and sources.
        if (query.text.isNotEmpty())
            for (int i = 0; i < 3; ++i)
                statement.bind (parameter++, likePatternFor (query.text));

        if (query.kind.isNotEmpty())
        {
            statement.bind (parameter++, query.kind);
            statement.bind (parameter++, query.kind);
        }

        // The offset is computed in 64 bits: page 2 skips 200 rows, and a negative page is clamped
        // to 0.
        statement.bind (parameter, static_cast<juce::int64> (std::max (0, query.page)) * CatalogLimits::entriesPerPage);

        while (statement.step())
        {
            // The extra row only sets hasMore and is never returned.
            if (static_cast<int> (result.entries.size()) == CatalogLimits::entriesPerPage)
            {
                result.hasMore = true;
                break;
            }

            result.entries.push_back ({ sampleFromRow (statement), AnalysisStore::analysisFromRow (statement, sampleColumnCount) });
        }

        // A stepping error lands in result.error; the entries read before it stay.
        statement.finish (result.error);
        return result;
    }
}

bool SoundQuery::filtersBySound() const
{
    return minBpm || maxBpm || keyCode >= 0 || order == Order::tempo || order == Order::key || order == Order::loudness;
}

SoundSearchPage SoundSearch::search (SampleCatalog& catalog, const SoundQuery& query)
{
    // Both paths read the analysis table, so it is prepared before either one.
    if (const auto error = AnalysisStore::prepare (catalog); error.isNotEmpty())
        return { {}, false, error };

    if (query.filtersBySound())
        return searchAnalysed (catalog, query);

    // Text, kind and the two plain orders are the catalog's own search; the
    // analyses of the page's samples are then looked up one by one.
    auto page = searchCatalog (catalog, query.text, query.kind, query.page, query.order == SoundQuery::Order::title);
    // searchCatalog's cursor is dropped here; this page carries only the entries, hasMore and the
    // error.
    SoundSearchPage result { {}, page.hasMore, page.error };

    for (auto& metadata : page.entries)
    {
        // One lookup per entry, so at most entriesPerPage lookups per page.
        auto analysis = AnalysisStore::load (catalog, metadata.path);
        result.entries.push_back ({ std::move (metadata), std::move (analysis) });
    }

    return result;
}

std::vector<SimilarSample> SoundSearch::similar (SampleCatalog& catalog, const std::vector<float>& features,
                                                 int count, const juce::String& excludedPath, juce::String& error)
{
    std::vector<SimilarSample> found;

    // A count of zero or less returns an empty list without querying, though prepare has already
    // run.
    if (error = AnalysisStore::prepare (catalog); error.isNotEmpty() || count <= 0)
        return found;

    CatalogStatement statement (catalog, "SELECT path,likeness FROM sample_analysis WHERE version=? AND readable=1 AND likeness IS NOT NULL");

    if (! statement.ready (error))
        return found;

    statement.bind (1, SoundAnalysis::analyserVersion);

    // Every vector is read before any is ranked: each feature weighs by how much
    // it varies over this folder.
    std::vector<juce::String> paths;
    std::vector<std::vector<float>> vectors;

    while (statement.step())
    {
        paths.push_back (statement.text (0));
        vectors.push_back (statement.floats (1));
    }

    if (statement.finish (error); error.isNotEmpty())
        return found;

    const auto weights = LikenessFeatures::weightsOver (vectors);

    // The nearest count so far, the farthest of them on top.
    using Candidate = std::pair<double, size_t>;
    // Pairs compare by distance first, then by row, so the top is the farthest candidate kept.
    std::priority_queue<Candidate> nearest;

    for (size_t row = 0; row < vectors.size(); ++row)
    {
        if (paths[row] == excludedPath)
            continue;

        const auto distance = LikenessFeatures::distance (features, vectors[row], weights);

        // Rows whose distance is not finite are never ranked.
        if (! std::isfinite (distance))
            continue;

        // With count 3 and distances 5, 2, 8, 1: the first three fill the heap with 8 on top, then
        // 1 beats 8 and replaces it, leaving 5, 2, 1.
        if (static_cast<int> (nearest.size()) < count)
            nearest.emplace (distance, row);
        else if (distance < nearest.top().first)
        {
            nearest.pop();
            nearest.emplace (distance, row);
        }
    }

    while (! nearest.empty())
    {
        // The heap yields the farthest first; the reverse below turns the list nearest first.
        found.push_back ({ {}, nearest.top().first });
        found.back().metadata.path = paths[nearest.top().second];
        nearest.pop();
    }

    std::reverse (found.begin(), found.end());
    // Metadata is fetched only for the kept rows, reusing one statement that is reset before each
    // path.
    CatalogStatement sample (catalog, juce::String ("SELECT ") + sampleColumns + " FROM samples s WHERE s.path=?");

    // If this statement fails, the results go back carrying only their paths and distances.
    if (! sample.ready (error))
        return found;

    for (auto& entry : found)
    {
        sample.reset();
        sample.bind (1, entry.metadata.path);

        // A path with no samples row keeps metadata holding just the path.
        if (sample.step())
            entry.metadata = sampleFromRow (sample);
    }

    return found;
}
