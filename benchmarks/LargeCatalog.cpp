/*
 * Builds the SQLite catalogs the library benchmarks search. largeCatalog fills a process-lifetime
 * temporary folder once, using seeded random rows in a single transaction. gridCatalog and
 * upgradedGridCatalog build catalogs under /tmp with one bulk recursive-CTE insert and then drop a
 * "ready" file, so later runs reuse them; a build that stops partway leaves no marker and is
 * rebuilt. copyCatalog moves the database and its write-ahead log between folders.
 * upsertAsOlderVersion and indexAsOlderVersion write the way the older layout's writer did,
 * through a raw connection with the older schema and INSERT OR REPLACE.
 */
#include "LargeCatalog.h"
#include "library/CatalogTextIndex.h"
#include "library/SampleCatalog.h"
#include "library/SampleMetadata.h"
#include "support/TestFiles.h"

#include <sqlite3.h>

namespace benchmark_support
{
    // Returns a one-element array. The DynamicObject is released into the var, which then owns it.
    juce::var sourcesFor (const juce::String& url, int i)
    {
        auto source = std::make_unique<juce::DynamicObject>();
        source->setProperty ("url", url);
        source->setProperty ("title", "Page " + juce::String (i));
        source->setProperty ("capturedAt", "2026-01-01T00:00:00.000Z");
        return juce::Array<juce::var> { juce::var (source.release()) };
    }

    // All rows go in one transaction.
    const juce::File& largeCatalog()
    {
        // Both statics live until the program exits. The lambda runs only on the first call, so
        // the rows are inserted once per process.
        static testing_support::TempFolder bench;
        static const bool filled = [&]
        {
            // The catalog object is used only for its connection handle, and it is destroyed when
            // the lambda returns.
            SampleCatalog catalog (bench.get());
            auto* database = catalog.getHandle();
            sqlite3_exec (database, "BEGIN", nullptr, nullptr, nullptr);

            sqlite3_stmt* raw = nullptr;
            sqlite3_prepare_v2 (database, "INSERT INTO samples(path,title,kind,parent,created,seconds,sources) "
                                          "VALUES(?,?,?,?,?,?,?)", -1, &raw, nullptr);
            // Finalizes the prepared insert on every way out of the lambda.
            std::unique_ptr<sqlite3_stmt, decltype (&sqlite3_finalize)> insert (raw, &sqlite3_finalize);

            // A fixed seed gives the same titles, dates, lengths and URLs on every run.
            juce::Random random (42);
            const juce::StringArray kinds { "Recording", "Edit", "Export", "Selection export", "Imported" };
            const juce::StringArray words { "kick", "Snare", "vocal", "Pad", "bass", "Lead", "loop", "Choir" };
            const auto start = juce::Time (2025, 0, 1, 0, 0);

            for (int i = 0; i < largeCatalogRows; ++i)
            {
                // Only row largeCatalogRows / 2 (row 50,000 of 100,000) gets " needle", so exactly
                // one title holds it.
                const auto title = words[random.nextInt (words.size())] + " " + juce::String (random.nextInt (1000000))
                                 + (i == largeCatalogRows / 2 ? " needle" : "");
                const auto created = (start + juce::RelativeTime::seconds (random.nextInt (365 * 24 * 3600))).toISO8601 (true);
                // Rows whose index is a multiple of ten get the other host; the other nine in ten
                // share the common one.
                const auto url = (i % 10 == 0 ? "https://other.invalid/v/" : "https://media.example.org/watch?v=")
                               + juce::String::toHexString (random.nextInt64());
                // Columns in parameter order: path, title, kind, an empty parent, created date and
                // sources. Indices 0 to 4 bind to parameters 1 to 5, the length goes to 6 and
                // values[5] goes to 7.
                const auto values = juce::StringArray { bench.get().getChildFile ("sample " + juce::String (i) + ".wav").getFullPathName(),
                                                        title, kinds[i % kinds.size()], juce::String(), created,
                                                        juce::JSON::toString (sourcesFor (url, i), true, 15) };
                for (int c = 0; c < 5; ++c)
                    sqlite3_bind_text (insert.get(), c + 1, values[c].toRawUTF8(), -1, SQLITE_TRANSIENT);

                // Lengths are spread uniformly from 0 up to 120 seconds.
                sqlite3_bind_double (insert.get(), 6, random.nextDouble() * 120.0);
                sqlite3_bind_text (insert.get(), 7, values[5].toRawUTF8(), -1, SQLITE_TRANSIENT);
                // Resetting after each step lets the one prepared statement be rebound for the
                // next row.
                sqlite3_step (insert.get());
                sqlite3_reset (insert.get());
            }

            sqlite3_exec (database, "COMMIT", nullptr, nullptr, nullptr);
            return true;
        }();

        juce::ignoreUnused (filled);
        return bench.get();
    }
}

namespace benchmark_support
{
    namespace
    {
        // Reads the bytes as UTF-8, so the non-ASCII literals below become the intended
        // characters.
        juce::String utf8 (const char* text)    { return juce::String (juce::CharPointer_UTF8 (text)); }

        // As korvid 1.0.1 made a catalog.
        constexpr const char* olderSchemaSql =
            "PRAGMA journal_mode=WAL; "
            "CREATE TABLE IF NOT EXISTS samples(path TEXT PRIMARY KEY,title TEXT NOT NULL,kind TEXT,"
            "parent TEXT,created TEXT,seconds REAL,sources TEXT); "
            "CREATE INDEX IF NOT EXISTS samples_date ON samples(created DESC,path); "
            "CREATE INDEX IF NOT EXISTS samples_title ON samples(title COLLATE NOCASE,path);";

        // The CTE yields i from 0 to ?1 - 1, and every ?1 reads the same bound row count. Tags are
        // planted by modulus. With ?1 = 100000: " needle" lands only on i = 50000; " tenner" on i
        // % 10000 = 7 (10 rows); " kilo" on i % 100 = 3 (1,000 rows); " half" on odd i. For each
        // pair of planted texts, the first branch needs i % 100 to equal 17 or 23, so a row can
        // never take the decoy branch as well. The folder path is pasted into the SQL as a quoted
        // literal.
        juce::String gridRowsSql (const juce::File& folder)
        {
            return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1<?1) "
                   "INSERT INTO samples(path,title,kind,parent,created,seconds,sources) SELECT "
                   "'" + folder.getFullPathName() + "/sample '||i||'.wav',"
                   "(CASE abs(random())%8 WHEN 0 THEN 'kick' WHEN 1 THEN 'Snare' WHEN 2 THEN 'vocal' WHEN 3 THEN 'Pad' "
                   "WHEN 4 THEN 'bass' WHEN 5 THEN 'Lead' WHEN 6 THEN 'loop' ELSE 'Choir' END)||' '||(abs(random())%1000000)"
                   "||CASE WHEN i=?1/2 THEN ' needle' ELSE '' END"
                   "||CASE WHEN i%(?1/10)=7 THEN ' tenner' ELSE '' END"
                   "||CASE WHEN i%(?1/1000)=3 THEN ' kilo' ELSE '' END"
                   "||CASE WHEN i%2=1 THEN ' half' ELSE '' END"
                   "||CASE WHEN i%1000=11 THEN ' " + utf8 ("Stra\xc3\x9f" "e") + "' ELSE '' END"
                   "||CASE WHEN i%300=13 THEN ' Xq' ELSE '' END"
                   "||CASE WHEN i%5000=17 THEN ' 50%_mix' WHEN i%100=19 THEN ' 50%Xmix' ELSE '' END"
                   "||CASE WHEN i%3000=23 THEN ' " + utf8 ("\xc3\x89T\xc3\x89") + "' WHEN i%100=29 THEN ' "
                       + utf8 ("\xc3\xa9t\xc3\xa9") + "' ELSE '' END"
                   "||CASE WHEN i%2000=31 THEN ' " + utf8 ("\xf0\x9f\x8e\xb9") + "' ELSE '' END,"
                   "CASE i%5 WHEN 0 THEN 'Recording' WHEN 1 THEN 'Edit' WHEN 2 THEN 'Export' WHEN 3 THEN 'Selection export' "
                   "ELSE 'Imported' END,'',"
                   "strftime('%Y-%m-%dT%H:%M:%S.000Z',1735689600+abs(random())%31536000,'unixepoch'),"
                   "(abs(random())%120000)/1000.0,"
                   "'[{\"url\":\"'||(CASE WHEN i%10=0 THEN 'https://other.invalid/v/' ELSE 'https://media.example.org/watch?v=' END)"
                   "||printf('%016X',random())||'\",\"title\":\"Page '||i||'\",\"capturedAt\":\"2026-01-01T00:00:00.000Z\"}]' "
                   "FROM n";
        }

        // True only on SQLITE_OK. Any error message is discarded.
        bool execute (sqlite3* database, const char* sql)
        {
            return sqlite3_exec (database, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        }

        // Opens the catalog file directly, without SampleCatalog, and creates it if it is missing.
        // The returned pointer closes the connection.
        std::unique_ptr<sqlite3, decltype (&sqlite3_close)> openRaw (const juce::File& folder)
        {
            sqlite3* raw = nullptr;
            sqlite3_open_v2 (folder.getChildFile (SampleCatalog::databaseFileName).getFullPathName().toRawUTF8(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            return { raw, &sqlite3_close };
        }
    }

    // Built once. The labels name the benchmark cases, and most texts match a tag planted by
    // gridRowsSql.
    const std::vector<std::pair<juce::String, juce::String>>& gridTexts()
    {
        static const std::vector<std::pair<juce::String, juce::String>> texts {
            { "one_row", "needle" }, { "ten_rows", "tenner" }, { "thousand_rows", "kilo" }, { "half_the_rows", "half" },
            { "one_char", utf8 ("\xc3\x9f") }, { "two_chars", "xq" }, { "wildcards", "50%_mix" },
            { "upper_accented", utf8 ("\xc3\x89T\xc3\x89") }, { "emoji", utf8 ("\xf0\x9f\x8e\xb9") },
            { "nothing", "no such sample" }, { "empty", "" }, { "common_letter", "e" }
        };
        return texts;
    }

    // The folder name encodes the row count and the layout. Any folder without the ready marker is
    // deleted and rebuilt from scratch.
    juce::File gridCatalog (int rows, bool older)
    {
        const auto folder = juce::File ("/tmp/korvid-bench-catalogs")
                                .getChildFile (juce::String (rows) + (older ? "-older" : "-new") + "-v1");
        const auto ready = folder.getChildFile ("ready");

        if (ready.existsAsFile())
            return folder;

        folder.deleteRecursively();
        folder.createDirectory();

        // Constructed and destroyed in this scope, so the current schema exists and its connection
        // is closed before the raw connection opens.
        if (! older)
        {
            // Made by this version, with its indexes.
            SampleCatalog created (folder);
        }

        const auto database = openRaw (folder);

        if (older && ! execute (database.get(), olderSchemaSql))
            return folder;

        // A million rows through the insert trigger one by one take many minutes:
        // the text index is filled in one statement instead, and the trigger put back.
        if (! older && ! execute (database.get(), "DROP TRIGGER samples_text_insert"))
            return folder;

        // One statement inserts all the rows.
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2 (database.get(), gridRowsSql (folder).toRawUTF8(), -1, &raw, nullptr);
        const std::unique_ptr<sqlite3_stmt, decltype (&sqlite3_finalize)> insert (raw, &sqlite3_finalize);
        sqlite3_bind_int (raw, 1, rows);
        execute (database.get(), "BEGIN");

        // Short-circuits. The row insert must finish, then (for new catalogs only) the text index
        // is filled with lower-cased values in one INSERT ... SELECT, and only then does COMMIT
        // run. On any failure COMMIT is skipped and the ready marker is never written.
        const auto filled = sqlite3_step (raw) == SQLITE_DONE
                            && (older || execute (database.get(), "INSERT INTO samples_text(rowid,title,path,sources) "
                                                                  "SELECT rowid,lower(title)||char(1,1),lower(path)||char(1,1),"
                                                                  "lower(sources)||char(1,1) FROM samples"))
                            && execute (database.get(), "COMMIT");

        // The checkpoint folds the log into the main file before the marker is written, so the
        // finished catalog sits in the database file itself.
        if (filled && (older || CatalogTextIndex::create (database.get()))
            && execute (database.get(), "PRAGMA wal_checkpoint(TRUNCATE)"))
            ready.create();

        return folder;
    }

    // Starts from a copy of the older grid catalog, so that catalog itself is never opened by this
    // version.
    juce::File upgradedGridCatalog (int rows)
    {
        const auto folder = juce::File ("/tmp/korvid-bench-catalogs").getChildFile (juce::String (rows) + "-upgraded-v1");
        const auto ready = folder.getChildFile ("ready");

        if (ready.existsAsFile())
            return folder;

        folder.deleteRecursively();
        copyCatalog (gridCatalog (rows, true), folder);

        // Opening adds the empty text index; it is filled in one statement here,
        // which the background build does in batches.
        if (SampleCatalog (folder).getError().isNotEmpty())
            return folder;

        const auto database = openRaw (folder);

        // Fills the text index in one statement and sets the build state's built column to last.
        // Each step runs only if the one before it succeeded.
        if (execute (database.get(), "BEGIN")
            && execute (database.get(), "INSERT INTO samples_text(rowid,title,path,sources) SELECT rowid,lower(title)||char(1,1),"
                                        "lower(path)||char(1,1),lower(sources)||char(1,1) FROM samples")
            && execute (database.get(), "UPDATE samples_text_state SET built=last")
            && execute (database.get(), "COMMIT")
            && execute (database.get(), "PRAGMA wal_checkpoint(TRUNCATE)"))
            ready.create();

        return folder;
    }

    // Clears the target's files and copies only those the source has. A source without a log
    // therefore leaves no stale log in the target.
    void copyCatalog (const juce::File& from, const juce::File& to)
    {
        to.createDirectory();

        // The shared-memory index is rebuilt from the log by the first connection.
        to.getChildFile (SampleCatalog::databaseFileName + juce::String ("-shm")).deleteFile();

        for (auto* suffix : { "", "-wal" })
        {
            const auto name = SampleCatalog::databaseFileName + juce::String (suffix);
            to.getChildFile (name).deleteFile();

            if (from.getChildFile (name).existsAsFile())
                from.getChildFile (name).copyFileTo (to.getChildFile (name));
        }
    }

    juce::int64 catalogBytes (const juce::File& folder)
    {
        // The temporary connection closes at the end of this statement. Without the checkpoint,
        // pages still in the log would be missing from the size.
        execute (openRaw (folder).get(), "PRAGMA wal_checkpoint(TRUNCATE)");
        return folder.getChildFile (SampleCatalog::databaseFileName).getSize();
    }
}

namespace benchmark_support
{
    namespace
    {
        // Because path is the primary key, writing an existing path replaces that row.
        constexpr const char* olderReplaceSql =
            "INSERT OR REPLACE INTO samples(path,title,kind,parent,created,seconds,sources) VALUES(?,?,?,?,?,?,?)";

        // Uses the same busy timeout as the catalog, so writes wait for locks held by other
        // connections. The schema statements use IF NOT EXISTS, so running them on an existing
        // catalog leaves it unchanged. Returns a null pointer if they fail.
        std::unique_ptr<sqlite3, decltype (&sqlite3_close)> openAsOlderVersion (const juce::File& folder)
        {
            auto database = openRaw (folder);
            sqlite3_busy_timeout (database.get(), SampleCatalog::busyTimeoutMs);
            return execute (database.get(), olderSchemaSql) ? std::move (database)
                                                            : std::unique_ptr<sqlite3, decltype (&sqlite3_close)> (nullptr, &sqlite3_close);
        }

        using Statement = std::unique_ptr<sqlite3_stmt, decltype (&sqlite3_finalize)>;

        // Gives a null statement if preparing fails. Callers check for null before use.
        Statement prepareReplace (sqlite3* database)
        {
            sqlite3_stmt* raw = nullptr;
            sqlite3_prepare_v2 (database, olderReplaceSql, -1, &raw, nullptr);
            return { raw, &sqlite3_finalize };
        }

        // Resets first so the statement can be reused after an earlier step. The texts bind to
        // parameters 1 upward, five of them for path, title, kind, parent and created. Returns
        // true only when the step completes.
        bool replaceRow (sqlite3_stmt* statement, const juce::StringArray& texts, double seconds, const juce::String& sources)
        {
            sqlite3_reset (statement);

            for (int c = 0; c < texts.size(); ++c)
                sqlite3_bind_text (statement, c + 1, texts[c].toRawUTF8(), -1, SQLITE_TRANSIENT);

            sqlite3_bind_double (statement, 6, seconds);
            sqlite3_bind_text (statement, 7, sources.toRawUTF8(), -1, SQLITE_TRANSIENT);
            return sqlite3_step (statement) == SQLITE_DONE;
        }
    }

    // Returns an empty string on success. Otherwise it returns "cannot open" or the database's own
    // message.
    juce::String upsertAsOlderVersion (const juce::File& folder, const juce::String& path, const juce::String& sources)
    {
        const auto database = openAsOlderVersion (folder);

        if (database == nullptr)
            return "cannot open";

        const auto replace = prepareReplace (database.get());

        if (replace == nullptr || ! replaceRow (replace.get(), { path, "Written take", "Recording", "", "2026-05-01T00:00:00.000Z" },
                                                1.0, sources))
            return sqlite3_errmsg (database.get());

        return {};
    }

    // Lists only the top level of the folder. Example with 250 WAV files: BEGIN IMMEDIATE runs
    // before rows 0, 100 and 200; COMMIT runs after the 100th and 200th rows; the final COMMIT
    // closes the last 50; and 250 is returned. With no files, no transaction is opened and 0 is
    // returned.
    int indexAsOlderVersion (const juce::File& folder)
    {
        const auto database = openAsOlderVersion (folder);

        if (database == nullptr)
            return -1;

        const auto replace = prepareReplace (database.get());
        int rows = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.wav", juce::File::findFiles))
        {
            if (rows % 100 == 0 && ! execute (database.get(), "BEGIN IMMEDIATE"))
                return -1;

            const auto m = readSampleMetadata (entry.getFile());

            if (! replaceRow (replace.get(), { m.path, m.title, m.kind, m.parent, m.created }, m.seconds,
                              juce::JSON::toString (m.sources, true, 15)))
                return -1;

            if (++rows % 100 == 0 && ! execute (database.get(), "COMMIT"))
                return -1;
        }

        return (rows % 100 == 0 || execute (database.get(), "COMMIT")) ? rows : -1;
    }
}
