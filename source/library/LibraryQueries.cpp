/*
 * Runs the library's sound-aware searches and the user's tempo and key corrections against a
 * folder's SQLite catalog. Plain queries (newest first or by title, with no sound filter) go to
 * the catalog's own search, and their analyses are then looked up per path and merged in. Every
 * other query becomes one statement built from the query, with its parameter values collected in
 * order and bound by position. A likeness query first fills a temporary table on the connection,
 * and the sample it belongs to is remembered so later pages reuse it. prepare() runs before every
 * search and transaction so that the corrections table, trigger and index exist.
 */
#include "library/LibraryQueries.h"

#include "library/AnalysisStore.h"
#include "library/CatalogStatement.h"
#include "library/SoundSearch.h"

#include <sqlite3.h>

namespace
{
    // A correction is kept apart from the analysis, which the analyser may
    // replace at any time, and applied again by a trigger to each new analysis
    // of the sample: its tempo is the analysed one times the factor, its key the
    // corrected key. Applied in the analysis row itself, it is what every sort,
    // filter and index sees. The length index serves the length order.
    constexpr const char* schemaSql =
        "CREATE TABLE IF NOT EXISTS sample_corrections(path TEXT PRIMARY KEY,tempo_factor REAL NOT NULL DEFAULT 1,"
        "key_code INTEGER); "
        "CREATE TRIGGER IF NOT EXISTS sample_analysis_corrected AFTER INSERT ON sample_analysis "
        "WHEN EXISTS (SELECT 1 FROM sample_corrections c WHERE c.path=NEW.path) BEGIN "
        "UPDATE sample_analysis SET "
        "bpm=bpm*(SELECT tempo_factor FROM sample_corrections WHERE path=NEW.path),"
        "key_code=COALESCE((SELECT key_code FROM sample_corrections WHERE path=NEW.path),key_code) "
        "WHERE path=NEW.path AND readable=1; END; "
        "CREATE INDEX IF NOT EXISTS samples_seconds ON samples(seconds,path);";

    // The likeness list lives on the connection only: it is one user's question.
    constexpr const char* likenessSql =
        "CREATE TEMP TABLE IF NOT EXISTS likeness_result(path TEXT PRIMARY KEY,distance REAL NOT NULL); "
        "CREATE INDEX IF NOT EXISTS temp.likeness_order ON likeness_result(distance,path); "
        "DELETE FROM temp.likeness_result;";

    // After the sample's columns: whether it was corrected, then the analysis
    // version (NULL without an analysis) and the analysis itself.
    constexpr int correctedColumn = catalogSampleColumnCount;
    // Holds the analysis version, which is NULL when no current analysis was joined; analysisOf
    // reads the analysis itself from the next column on.
    constexpr int analysisColumn = catalogSampleColumnCount + 1;

    /** The ORDER BY clause; each matches an index, walked forwards or backwards. */
    juce::String orderFor (const LibraryQuery& query)
    {
        // Added to every key, the tie-breaking path included, so that one index can serve both
        // directions.
        const juce::String down = query.descending ? " DESC" : "";

        switch (query.sortBy)
        {
            case LibraryQuery::Column::title:     return "ORDER BY s.title COLLATE NOCASE" + down + ",s.path" + down + " ";
            case LibraryQuery::Column::tempo:     return "ORDER BY a.bpm" + down + ",a.path" + down + " ";
            // Samples in the same key are kept in tempo order, and the path breaks any remaining
            // ties.
            case LibraryQuery::Column::key:       return "ORDER BY a.key_code" + down + ",a.bpm" + down + ",a.path" + down + " ";
            case LibraryQuery::Column::loudness:  return "ORDER BY a.loudness" + down + ",a.path" + down + " ";
            case LibraryQuery::Column::length:    return "ORDER BY s.seconds" + down + ",s.path" + down + " ";
            case LibraryQuery::Column::likeness:  return "ORDER BY l.distance" + down + ",l.path" + down + " ";
            case LibraryQuery::Column::created:   break;
        }

        // The date index holds the newest first; the oldest first is its walk backwards.
        return query.descending ? "ORDER BY s.created DESC,s.path " : "ORDER BY s.created,s.path DESC ";
    }

    /** The statement and the values of its parameters, in order. */
    struct Statement
    {
        // Every "?" appended here needs its value added to values in the same order, because
        // bindAll binds them by position.
        juce::String sql;
        juce::Array<juce::var> values;
    };

    // Two ranges give "AND (a.bpm BETWEEN ? AND ? OR a.bpm BETWEEN ? AND ?)" with four values,
    // start then end for each range.
    void addTempoFilter (const LibraryQuery& query, Statement& statement)
    {
        // Ranges that may overlap (half and double) are still each an index range.
        if (const auto ranges = query.filters.tempoRanges(); ! ranges.empty())
        {
            juce::StringArray parts;

            for (const auto& range : ranges)
            {
                parts.add ("a.bpm BETWEEN ? AND ?");
                statement.values.add (range.getStart());
                statement.values.add (range.getEnd());
            }

            statement.sql << "AND (" << parts.joinIntoString (" OR ") << ") ";
        }
        else if (query.sortBy == LibraryQuery::Column::tempo)
        {
            // With no range, a tempo sort still leaves out samples without a tempo, as
            // needsAnalysis promises.
            statement.sql << "AND a.bpm IS NOT NULL ";
        }
    }

    void addKeyFilter (const LibraryQuery& query, Statement& statement)
    {
        if (const auto keys = query.filters.keyCodes(); ! keys.empty())
        {
            juce::StringArray marks;

            for (auto key : keys)
            {
                marks.add ("?");
                statement.values.add (key);
            }

            // Keys {3,7} give "AND a.key_code IN (?,?)" with 3 and 7 added as values.
            statement.sql << "AND a.key_code IN (" << marks.joinIntoString (",") << ") ";
        }
        else if (query.sortBy == LibraryQuery::Column::key)
        {
            statement.sql << "AND a.key_code IS NOT NULL ";
        }
    }

    void addTextAndKind (const LibraryQuery& query, Statement& statement)
    {
        if (query.text.isNotEmpty())
        {
            // Each of the three LIKE markers needs its own value, so the same escaped pattern is
            // added three times.
            statement.sql << "AND (s.title LIKE ? ESCAPE '\\' OR s.path LIKE ? ESCAPE '\\' OR s.sources LIKE ? ESCAPE '\\') ";

            for (int i = 0; i < 3; ++i)
                statement.values.add (likePatternFor (query.text));
        }

        if (query.kind.isNotEmpty())
        {
            // The kind "Export" also lists "Selection export" rows; the kind is bound twice
            // because the text has two markers.
            statement.sql << "AND (s.kind = ? OR (? = 'Export' AND s.kind = 'Selection export')) ";
            statement.values.add (query.kind);
            statement.values.add (query.kind);
        }
    }

    Statement statementFor (const LibraryQuery& query)
    {
        Statement statement;
        auto& sql = statement.sql;
        auto& values = statement.values;
        const auto analysedOnly = query.needsAnalysis();

        // The row layout is the sample's columns, then the corrected flag at correctedColumn, then
        // the version at analysisColumn, then the analysis columns.
        sql << "SELECT " << catalogSampleColumns << ",c.path IS NOT NULL,a.version," << AnalysisStore::columns ("a") << " FROM ";

        // Sorted or filtered by sound, the analysis table's index leads; otherwise
        // the samples' own order does, and analyses are joined where they exist.
        if (query.likePath.isNotEmpty())
            sql << "temp.likeness_result l JOIN samples s ON s.path=l.path ";
        else if (analysedOnly)
            sql << "sample_analysis a JOIN samples s ON s.path=a.path ";
        else
            sql << "samples s ";

        // Here the analysis is left-joined, with its version tested in ON, so that samples without
        // a current analysis still come back with NULLs.
        if (query.likePath.isNotEmpty() || ! analysedOnly)
        {
            sql << "LEFT JOIN sample_analysis a ON a.path=s.path AND a.version=? ";
            values.add (SoundAnalysis::analyserVersion);
        }

        sql << "LEFT JOIN sample_corrections c ON c.path=s.path WHERE 1=1 ";

        // This test also turns a likeness query's left join into a requirement when it filters or
        // sorts by sound.
        if (analysedOnly)
        {
            sql << "AND a.version=? AND a.readable=1 ";
            values.add (SoundAnalysis::analyserVersion);
        }

        addTempoFilter (query, statement);
        addKeyFilter (query, statement);

        if (query.sortBy == LibraryQuery::Column::loudness)
            sql << "AND a.loudness IS NOT NULL ";

        if (query.filters.shape != SoundFilters::Shape::any)
        {
            sql << "AND a.one_shot=? ";
            values.add (query.filters.shape == SoundFilters::Shape::oneShot ? 1 : 0);
        }

        addTextAndKind (query, statement);
        // Asking for one row more than a page lets search tell whether another page follows
        // without counting.
        sql << orderFor (query) << "LIMIT " << (CatalogLimits::entriesPerPage + 1) << " OFFSET ?";
        // A negative page counts as 0, and the multiplication is done in 64 bits.
        values.add (static_cast<juce::int64> (juce::jmax (0, query.page)) * CatalogLimits::entriesPerPage);
        return statement;
    }

    // Parameters are numbered from 1. Any value that is neither a string nor a double, such as an
    // int, is bound as a 64-bit integer.
    void bindAll (CatalogStatement& statement, const juce::Array<juce::var>& values)
    {
        for (int i = 0; i < values.size(); ++i)
        {
            const auto& value = values.getReference (i);

            if (value.isString())
                statement.bind (i + 1, value.toString());
            else if (value.isDouble())
                statement.bind (i + 1, static_cast<double> (value));
            else
                statement.bind (i + 1, static_cast<juce::int64> (value));
        }
    }

    /** The analysis in a row whose version column is at first; none without one. */
    std::optional<SoundAnalysis> analysisOf (const CatalogStatement& row, int first)
    {
        // A NULL version means the left join found no analysis of the current analyser version.
        if (row.isNull (first))
            return std::nullopt;

        return AnalysisStore::analysisFromRow (row, first + 1);
    }
}

//==============================================================================
bool LibraryQuery::needsAnalysis() const
{
    // Length, title, date and likeness sorts need no analysis, but any sound filter does.
    return ! filters.isEmpty() || sortBy == Column::tempo || sortBy == Column::key || sortBy == Column::loudness;
}

bool LibraryQuery::isPlain() const
{
    // Text and kind don't stop a query being plain, because the catalog search handles both.
    return likePath.isEmpty() && filters.isEmpty()
        && ((sortBy == Column::created && descending) || (sortBy == Column::title && ! descending));
}

//==============================================================================
LibraryQueries::LibraryQueries (SampleCatalog& catalogToUse)
    : catalog (catalogToUse)
{
}

juce::String LibraryQueries::execute (const char* sql)
{
    // An error left from opening the catalog is returned without using the handle.
    if (catalog.getError().isNotEmpty())
        return catalog.getError();

    return sqlite3_exec (catalog.getHandle(), sql, nullptr, nullptr, nullptr) == SQLITE_OK ? juce::String()
                                                                                            : catalog.lastDatabaseMessage();
}

// Called before each search and transaction; the IF NOT EXISTS forms make repeated calls harmless.
juce::String LibraryQueries::prepare()
{
    if (auto error = AnalysisStore::prepare (catalog); error.isNotEmpty())
        return error;

    return execute (schemaSql);
}

LibraryPage LibraryQueries::search (const LibraryQuery& query)
{
    LibraryPage page;

    if (page.error = prepare(); page.error.isNotEmpty())
        return page;

    // Newest first and by title are the catalog's own search, with its text
    // index and its pages that continue where the last one ended.
    if (query.isPlain())
    {
        const auto byTitle = query.sortBy == LibraryQuery::Column::title;
        // With a cursor set, the page continues after the last row shown; otherwise it is chosen
        // by page number.
        auto plain = query.after.isSet ? searchCatalogAfter (catalog, query.text, query.kind, byTitle, query.after)
                                       : searchCatalog (catalog, query.text, query.kind, query.page, byTitle);
        std::vector<juce::String> paths;

        for (auto& metadata : plain.entries)
        {
            paths.push_back (metadata.path);
            page.rows.push_back ({ std::move (metadata), std::nullopt, false });
        }

        page.hasMore = plain.hasMore;
        page.error = plain.error;
        page.last = plain.last;
        // analysesOf keeps the order of paths and skips paths without an analysis, so found is an
        // ordered subsequence of rows.
        auto found = analysesOf (paths, page.error);

        // The walk moves next forward only on a match. With rows A, B, C and analyses of A and C,
        // A matches found[0], B is passed over, and C matches found[1].
        for (size_t row = 0, next = 0; row < page.rows.size() && next < found.size(); ++row)
        {
            if (page.rows[row].metadata.path == found[next].metadata.path)
            {
                page.rows[row].analysis = std::move (found[next].analysis);
                page.rows[row].corrected = found[next++].corrected;
            }
        }

        return page;
    }

    // Likeness has an order only among the samples found like another.
    auto effective = query;

    // Without a likeness list, a likeness sort falls back to newest first.
    if (query.likePath.isEmpty() && query.sortBy == LibraryQuery::Column::likeness)
        effective.sortBy = LibraryQuery::Column::created;

    // The list is rebuilt only for a different sample, so paging or re-sorting the same list
    // reuses the temporary table.
    if (query.likePath.isNotEmpty() && query.likePath != likenessListOf)
        if (page.error = findSimilar (query.likePath); page.error.isNotEmpty())
            return page;

    const auto statement = statementFor (effective);
    CatalogStatement rows (catalog, statement.sql);

    if (! rows.ready (page.error))
        return page;

    bindAll (rows, statement.values);

    while (rows.step())
    {
        // The extra row fetched by LIMIT lands here and only sets hasMore.
        if (static_cast<int> (page.rows.size()) == CatalogLimits::entriesPerPage)
        {
            page.hasMore = true;
            break;
        }

        // The corrected column is the 0 or 1 of "c.path IS NOT NULL".
        page.rows.push_back ({ sampleFromRow (rows), analysisOf (rows, analysisColumn), rows.integer (correctedColumn) != 0 });
    }

    rows.finish (page.error);
    return page;
}

std::vector<LibraryRow> LibraryQueries::analysesOf (const std::vector<juce::String>& paths, juce::String& error)
{
    std::vector<LibraryRow> found;
    // One statement is prepared and then reset for each path. Only analyses of the current
    // analyser version count.
    CatalogStatement statement (catalog, "SELECT a.version," + AnalysisStore::columns ("a")
                                         + ",EXISTS (SELECT 1 FROM sample_corrections c WHERE c.path=a.path)"
                                           " FROM sample_analysis a WHERE a.path=? AND a.version=?");

    if (! statement.ready (error))
        return found;

    for (const auto& path : paths)
    {
        statement.reset();
        statement.bind (1, path);
        statement.bind (2, SoundAnalysis::analyserVersion);

        if (statement.step())
        {
            // Column 12 is the EXISTS flag only while AnalysisStore::columns yields eleven columns
            // after the version at 0. The metadata carries just the path, which search uses for
            // matching.
            found.push_back ({ {}, analysisOf (statement, 0), statement.integer (12) != 0 });
            found.back().metadata.path = path;
        }
    }

    statement.finish (error);
    return found;
}

juce::String LibraryQueries::findSimilar (const juce::String& path)
{
    // Cleared first, so a failure below leaves no list remembered and the next search tries again.
    likenessListOf.clear();

    if (auto error = execute (likenessSql); error.isNotEmpty())
        return error;

    const auto analysis = AnalysisStore::load (catalog, path);

    // A sample with no stored analysis, or one with an empty likeness vector, gives notAnalysedYet
    // as the error.
    if (! analysis.has_value() || analysis->likeness.empty())
        return notAnalysedYet;

    juce::String error;
    const auto similar = SoundSearch::similar (catalog, analysis->likeness, likenessListSize, path, error);

    if (error.isNotEmpty())
        return error;

    // OR REPLACE keeps one row per path if a path comes back twice.
    CatalogStatement insert (catalog, "INSERT OR REPLACE INTO temp.likeness_result(path,distance) VALUES(?,?)");

    if (! insert.ready (error))
        return error;

    for (const auto& sample : similar)
    {
        insert.reset();
        insert.bind (1, sample.metadata.path);
        insert.bind (2, sample.distance);
        insert.step();
    }

    insert.finish (error);

    // The sample is remembered only when every insert finished without error.
    if (error.isEmpty())
        likenessListOf = path;

    return error;
}

juce::String LibraryQueries::inTransaction (const std::function<juce::String()>& change)
{
    if (auto error = prepare(); error.isNotEmpty())
        return error;

    // IMMEDIATE takes the write lock before change runs, so a busy catalog fails here rather than
    // part way through a correction.
    if (auto begun = execute ("BEGIN IMMEDIATE"); begun.isNotEmpty())
        return begun;

    if (auto error = change(); error.isNotEmpty())
    {
        // Undoes whatever part of the change already ran. The rollback's own result is ignored and
        // the change's error is returned.
        execute ("ROLLBACK");
        return error;
    }

    return execute ("COMMIT");
}

// The callers' SQL uses ?1 and ?2 by number, so the markers may appear in any order in the text.
juce::String LibraryQueries::run (const char* sql, const juce::String& path, double value)
{
    juce::String error;
    CatalogStatement statement (catalog, sql);

    if (! statement.ready (error))
        return error;

    statement.bind (1, path);
    statement.bind (2, value);
    statement.step();
    statement.finish (error);
    return error;
}

juce::String LibraryQueries::correctTempo (const juce::String& path, double factor)
{
    return inTransaction ([this, &path, factor]
    {
        auto error = run ("UPDATE sample_analysis SET bpm=bpm*?2 WHERE path=?1 AND bpm IS NOT NULL", path, factor);

        // Only a tempo that is there can be halved or doubled; a sample heard as
        // a one-shot keeps having none.
        if (error.isNotEmpty() || sqlite3_changes (catalog.getHandle()) == 0)
            return error;

        // Corrections multiply: halving and then doubling leaves a stored factor of 0.5 × 2 = 1.
        // The trigger fires only on inserts into sample_analysis, so this insert does not scale
        // the tempo a second time.
        return run ("INSERT INTO sample_corrections(path,tempo_factor) VALUES(?1,?2) "
                    "ON CONFLICT(path) DO UPDATE SET tempo_factor=tempo_factor*excluded.tempo_factor", path, factor);
    });
}

juce::String LibraryQueries::correctKey (const juce::String& path, int keyCode)
{
    return inTransaction ([this, &path, keyCode]
    {
        // A key set before the analysis has run waits for it in the corrections.
        auto error = run ("INSERT INTO sample_corrections(path,key_code) VALUES(?1,?2) "
                          "ON CONFLICT(path) DO UPDATE SET key_code=excluded.key_code", path, keyCode);

        if (error.isNotEmpty())
            return error;

        // The key travels through run as a double. The corrections column has INTEGER affinity, so
        // SQLite stores a value such as 5.0 there as 5. Only readable rows are changed, as in the
        // trigger.
        return run ("UPDATE sample_analysis SET key_code=?2 WHERE path=?1 AND readable=1", path, keyCode);
    });
}
