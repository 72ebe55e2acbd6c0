/*
 * Keeps one row of sound analysis per sample path in the catalog's SQLite database, in a table
 * beside the catalog's own samples table. prepare must succeed first, or every later statement
 * fails to prepare. pendingPaths and countPending find the samples that have no row, or whose row
 * was written by another analyser version. store writes measured results, and storeUnreadable
 * writes a row with every result empty, so that neither kind is handed out again until the version
 * changes. load returns only readable rows of the current version, and columns with
 * analysisFromRow let other queries join the table and read it in the same column order.
 */
#include "library/AnalysisStore.h"

#include "library/CatalogStatement.h"

#include <sqlite3.h>

namespace
{
    // Each sort and filter of the library by sound walks one of these indexes:
    // tempo alone, key and then tempo (a key filter with a tempo range or order),
    // loudness. The path ends each, for a stable order among equal values.
    constexpr const char* schemaSql =
        "CREATE TABLE IF NOT EXISTS sample_analysis(path TEXT PRIMARY KEY,version INTEGER NOT NULL,"
        "readable INTEGER NOT NULL,seconds REAL,one_shot INTEGER,bpm REAL,bpm_confidence REAL,"
        "key_code INTEGER,key_confidence REAL,tuning_cents REAL,loudness REAL,loudness_range REAL,"
        "true_peak REAL,likeness BLOB); "
        "CREATE INDEX IF NOT EXISTS sample_analysis_bpm ON sample_analysis(bpm,path); "
        "CREATE INDEX IF NOT EXISTS sample_analysis_key ON sample_analysis(key_code,bpm,path); "
        "CREATE INDEX IF NOT EXISTS sample_analysis_loudness ON sample_analysis(loudness,path);";

    // Path is the primary key, so storing a path a second time, for example after a version bump,
    // replaces its old row instead of failing.
    constexpr const char* storeSql =
        "INSERT OR REPLACE INTO sample_analysis(path,version,readable,seconds,one_shot,bpm,bpm_confidence,"
        "key_code,key_confidence,tuning_cents,loudness,loudness_range,true_peak,likeness) "
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

    // A missing row shows up as a.path being NULL after the left join. A row of the current
    // version is excluded whether it is readable or not, which keeps unreadable files from being
    // retried on every pass.
    constexpr const char* pendingSql =
        "SELECT s.path FROM samples s LEFT JOIN sample_analysis a ON a.path=s.path "
        "WHERE a.path IS NULL OR a.version<>? LIMIT ?";

    constexpr const char* countPendingSql =
        "SELECT count(*) FROM samples s LEFT JOIN sample_analysis a ON a.path=s.path "
        "WHERE a.path IS NULL OR a.version<>?";

}

// The order of names here must match the offsets in analysisFromRow. With alias "a" this gives
// "a.seconds,a.one_shot,...,a.likeness": 11 columns, read from first to first + 10.
juce::String AnalysisStore::columns (const juce::String& alias)
{
    juce::StringArray names { "seconds", "one_shot", "bpm", "bpm_confidence", "key_code", "key_confidence",
                              "tuning_cents", "loudness", "loudness_range", "true_peak", "likeness" };

    for (auto& name : names)
        name = alias + "." + name;

    return names.joinIntoString (",");
}

// first is the index of the seconds column in the row, so a query may place these columns after
// columns of its own.
SoundAnalysis AnalysisStore::analysisFromRow (const CatalogStatement& row, int first)
{
    SoundAnalysis analysis;
    analysis.seconds = row.real (first);
    analysis.isOneShot = row.integer (first + 1) != 0;
    analysis.bpm = row.optionalReal (first + 2);
    analysis.bpmConfidence = row.real (first + 3);

    // key_code packs mode and tonic: 0 to 11 are major, 12 and above are minor. For example 14
    // gives tonic 14 % 12 = 2 and minor. A NULL code leaves the key unset.
    if (! row.isNull (first + 4))
    {
        const auto code = static_cast<int> (row.integer (first + 4));
        analysis.keyTonic = code % 12;
        analysis.keyMinor = code >= 12;
    }

    analysis.keyConfidence = row.real (first + 5);
    analysis.tuningCents = row.real (first + 6);
    analysis.integratedLufs = row.optionalReal (first + 7);
    analysis.loudnessRangeLu = row.real (first + 8);
    analysis.truePeakDbtp = row.optionalReal (first + 9);
    analysis.likeness = row.floats (first + 10);
    return analysis;
}

// Reports the catalog's own open error before touching the database. An empty string means
// success, and IF NOT EXISTS makes repeated calls harmless.
juce::String AnalysisStore::prepare (SampleCatalog& catalog)
{
    if (catalog.getError().isNotEmpty())
        return catalog.getError();

    if (sqlite3_exec (catalog.getHandle(), schemaSql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return catalog.lastDatabaseMessage();

    return {};
}

// At most limit paths come back. If the statement cannot be prepared, the list is empty and error
// holds the reason; otherwise error holds whatever finish reports.
std::vector<juce::String> AnalysisStore::pendingPaths (SampleCatalog& catalog, int limit, juce::String& error)
{
    std::vector<juce::String> paths;
    CatalogStatement statement (catalog, pendingSql);

    if (! statement.ready (error))
        return paths;

    statement.bind (1, SoundAnalysis::analyserVersion);
    statement.bind (2, limit);

    while (statement.step())
        paths.push_back (statement.text (0));

    statement.finish (error);
    return paths;
}

// Also returns 0 when the query fails, so only error tells a failure apart from nothing being
// pending.
int AnalysisStore::countPending (SampleCatalog& catalog, juce::String& error)
{
    CatalogStatement statement (catalog, countPendingSql);

    if (! statement.ready (error))
        return 0;

    statement.bind (1, SoundAnalysis::analyserVersion);
    const auto count = statement.step() ? statement.integer (0) : 0;
    statement.finish (error);
    return static_cast<int> (count);
}

namespace
{
    /** Writes one analysis row: the path, this analyser's version, whether the
        file could be read, and the results bound by the caller (parameters 4
        to 14).
    */
    template <typename BindResults>
    juce::String storeRow (SampleCatalog& catalog, const juce::String& path, bool readable, BindResults&& bindResults)
    {
        juce::String error;
        CatalogStatement statement (catalog, storeSql);

        if (! statement.ready (error))
            return error;

        statement.bind (1, path);
        statement.bind (2, SoundAnalysis::analyserVersion);
        statement.bind (3, readable ? 1 : 0);
        bindResults (statement);
        // The result of step is not looked at here; a failed write surfaces through finish as the
        // returned error, and an empty string means the row was stored.
        statement.step();
        statement.finish (error);
        return error;
    }
}

juce::String AnalysisStore::store (SampleCatalog& catalog, const juce::String& path, const SoundAnalysis& analysis)
{
    return storeRow (catalog, path, true, [&analysis] (CatalogStatement& statement)
    {
        statement.bind (4, analysis.seconds);
        statement.bind (5, analysis.isOneShot ? 1 : 0);
        statement.bind (6, analysis.bpm);
        statement.bind (7, analysis.bpmConfidence);
        // A key is written only when a tonic is known; otherwise the column holds NULL, which
        // SQLite sorts ahead of every code in the key index.
        statement.bind (8, analysis.keyTonic ? std::optional<int> (analysis.keyCode()) : std::nullopt);
        statement.bind (9, analysis.keyConfidence);
        statement.bind (10, analysis.tuningCents);
        statement.bind (11, analysis.integratedLufs);
        statement.bind (12, analysis.loudnessRangeLu);
        statement.bind (13, analysis.truePeakDbtp);
        statement.bind (14, analysis.likeness);
    });
}

// Marks the file as unreadable for this analyser version: readable is 0 and all eleven results are
// NULL, so load skips the row and the pending queries skip the path.
juce::String AnalysisStore::storeUnreadable (SampleCatalog& catalog, const juce::String& path)
{
    return storeRow (catalog, path, false, [] (CatalogStatement& statement)
    {
        for (int parameter = 4; parameter <= 14; ++parameter)
            statement.bind (parameter, std::optional<double>());
    });
}

// Returns nullopt alike for a missing row, a row of another version, an unreadable file or a
// statement that failed to prepare; callers cannot tell these cases apart.
std::optional<SoundAnalysis> AnalysisStore::load (SampleCatalog& catalog, const juce::String& path)
{
    juce::String error;
    CatalogStatement statement (catalog, "SELECT " + columns ("a")
                                         + " FROM sample_analysis a WHERE a.path=? AND a.version=? AND a.readable=1");

    if (! statement.ready (error))
        return std::nullopt;

    statement.bind (1, path);
    statement.bind (2, SoundAnalysis::analyserVersion);

    if (! statement.step())
        return std::nullopt;

    return analysisFromRow (statement, 0);
}
