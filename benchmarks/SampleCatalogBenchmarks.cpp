/*
 * Benchmarks the sample catalog. It times paged searches on a large catalog through a per-search
 * or kept connection, with the sqlite3 shell running the plain statement as a baseline, and it
 * also times opening, upserting, and indexing a folder of 10,000 WAV files with sidecars while
 * another writer upserts. A grid of search cases is registered during static initialization, over
 * catalogs of 100,000 and 1,000,000 rows. Further groups time building the text index and widening
 * the sort indexes of older catalogs, and single-row writes. The WAV folder is filled lazily once
 * per process, and the indexing benchmarks delete its catalog files before each iteration and
 * after they finish.
 */
#include "LargeCatalog.h"
#include "library/PendingCatalogRows.h"
#include "library/SampleCatalog.h"
#include "support/TestFiles.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace
{
    using testing_support::TempFolder;
    using benchmark_support::largeCatalog;
    using benchmark_support::sourcesFor;

    // This is the number of WAV files in wavFolder; the indexing and sidecar benchmarks check
    // their counts against it.
    constexpr int indexedFiles = 10000;

    /** Searches the large catalog in every iteration; the source is its folder
        (a connection opened per search) or a kept catalog connection.
    */
    template <typename Source>
    void searchEveryIteration (benchmark::State& state, Source& source, bool sortByTitle, const char* text, int page, size_t expectedRows)
    {
        for (auto _ : state)
        {
            // The kind filter is left empty, so all kinds match.
            auto result = searchCatalog (source, text, {}, page, sortByTitle);

            // A wrong row count or any error stops the benchmark with a message instead of timing
            // a different query.
            if (result.error.isNotEmpty() || result.entries.size() != expectedRows)
            {
                state.SkipWithError (("unexpected page: " + result.error).toRawUTF8());
                break;
            }

            benchmark::DoNotOptimize (result);
        }
    }

    void BM_SearchCatalog (benchmark::State& state, bool sortByTitle, const char* text, int page, size_t expectedRows)
    {
        searchEveryIteration (state, largeCatalog(), sortByTitle, text, page, expectedRows);
    }

    // The library window's worker keeps its connection between searches.
    void BM_SearchKeptConnection (benchmark::State& state, bool sortByTitle, const char* text, int page, size_t expectedRows)
    {
        // One connection is opened before the loop and reused by every search.
        SampleCatalog catalog (largeCatalog());
        searchEveryIteration (state, catalog, sortByTitle, text, page, expectedRows);
    }

    /** The sqlite3 shell runs the search's statement with the same bindings
        three times in one session; the time of the last run, with the file
        in the system's cache and the shell's own cache as warm as it gets,
        is the iteration's time.
    */
    void BM_SearchSqliteShell (benchmark::State& state, bool sortByTitle, const char* text, int page)
    {
        const auto& folder = largeCatalog();
        const auto hasText = juce::String (text).isNotEmpty();
        // The leading 1=1 lets each optional filter start with AND.
        juce::String statement ("SELECT path,title,kind,parent,created,seconds,sources FROM samples WHERE 1=1 ");

        if (hasText)
            statement << "AND (title LIKE ? ESCAPE '\\' OR path LIKE ? ESCAPE '\\' OR sources LIKE ? ESCAPE '\\') ";

        // The offset is bound last. For example, page 500 gives OFFSET 50000 and asks for at most
        // 101 rows.
        statement << (sortByTitle ? "ORDER BY title COLLATE NOCASE,path " : "ORDER BY created DESC,path ")
                  << "LIMIT 101 OFFSET ?;\n";

        // The .timer setting prints one "Run Time:" line per statement, and /dev/null swallows the
        // rows themselves, so only the timer lines reach stdout.
        juce::String script (".timer on\n.output /dev/null\n");
        int parameter = 1;

        // The same pattern is bound to ?1, ?2 and ?3, one for each LIKE. For example, "needle"
        // gives '%needle%' three times and leaves the offset at ?4. With no text, the offset is
        // ?1.
        if (hasText)
            for (int i = 0; i < 3; ++i)
                script << ".parameter set ?" << parameter++ << " '%" << text << "%'\n";

        // The statement is appended three times, giving three runs in one session, each with its
        // own timer line.
        script << ".parameter set ?" << parameter << " " << page * 100 << "\n"
               << statement << statement << statement;

        const TempFolder scriptFolder;
        const auto scriptFile = scriptFolder.file ("search.sql");
        scriptFile.replaceWithText (script);
        const auto database = folder.getChildFile (SampleCatalog::databaseFileName).getFullPathName();

        for (auto _ : state)
        {
            juce::ChildProcess shell;

            // The shell is found through the search path. The database and a .read of the script
            // are passed as separate arguments.
            if (! shell.start (juce::StringArray { "sqlite3", database, ".read " + scriptFile.getFullPathName() }))
            {
                state.SkipWithError ("sqlite3 did not start");
                break;
            }

            const auto output = shell.readAllProcessOutput();
            const auto lines = juce::StringArray::fromLines (output.trim());
            const auto last = lines[lines.size() - 1];

            // Exactly three lines, one per run, are expected; anything else means the shell
            // printed an error or extra output.
            if (lines.size() != 3 || ! last.startsWith ("Run Time: real "))
            {
                state.SkipWithError (("unexpected shell output: " + output).toRawUTF8());
                break;
            }

            // The real seconds of the third run become the iteration's time; the process start and
            // the first two runs are not counted.
            state.SetIterationTime (last.fromFirstOccurrenceOf ("real ", false, false).getDoubleValue());
        }

    }

    // What every operation pays before its query: open, busy timeout, schema batch.
    void BM_OpenCatalog (benchmark::State& state)
    {
        const auto& folder = largeCatalog();

        for (auto _ : state)
        {
            // Each iteration opens a new catalog and closes it when the object goes out of scope,
            // so both open and close are timed.
            SampleCatalog catalog (folder);
            benchmark::DoNotOptimize (catalog.getHandle());
        }
    }

    // One sidecar write's catalog step: open, replace one row, close.
    void BM_UpsertSample (benchmark::State& state)
    {
        const auto& folder = largeCatalog();
        // The path is fixed, so after the first iteration each upsert replaces the same row.
        SampleMetadata row { folder.getChildFile ("upserted.wav").getFullPathName(), "Upserted", "Edit", {},
                             "2026-01-01T00:00:00.000Z", 1.0, sourcesFor ("https://media.example.org/x", 0) };

        for (auto _ : state)
        {
            if (const auto error = upsertSample (folder, row); error.isNotEmpty())
            {
                state.SkipWithError (error.toRawUTF8());
                break;
            }
        }
    }

    //==============================================================================
    void writeTinyWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(),
                                                                              48000.0, 2, 16, {}, 0));
        // Ten milliseconds of stereo silence at 48 kHz is 480 frames.
        juce::AudioBuffer<float> silence (2, 480);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    /** 10,000 WAV files, each with a sidecar as the processor writes it. */
    const juce::File& wavFolder()
    {
        // Both statics are initialized on the first call only, so the 10,000 files and sidecars
        // are written once per process and shared by every benchmark that uses this folder.
        static TempFolder bench;
        static const bool filled = [&]
        {
            for (int i = 0; i < indexedFiles; ++i)
            {
                const auto file = bench.file ("take " + juce::String (i) + ".wav");
                writeTinyWav (file);

                auto object = std::make_unique<juce::DynamicObject>();
                object->setProperty ("schema", 1);
                object->setProperty ("path", file.getFullPathName());
                object->setProperty ("title", "Take " + juce::String (i));
                object->setProperty ("kind", "Recording");
                object->setProperty ("parent", juce::String());
                // The created time is taken when the sidecar is written, so it differs between
                // runs of the process.
                object->setProperty ("created", juce::Time::getCurrentTime().toISO8601 (true));
                object->setProperty ("seconds", 0.01);
                object->setProperty ("sources", sourcesFor ("https://media.example.org/watch?v=" + juce::String (i), i));
                // Each sidecar goes where sidecarFileFor puts it for that WAV, as multi-line JSON.
                replaceFileWithText (sidecarFileFor (file), toMultiLineJson (juce::var (object.release())));
            }

            return true;
        }();

        juce::ignoreUnused (filled);
        return bench.get();
    }

    void removeCatalog (const juce::File& folder)
    {
        // The database and its WAL and shared-memory companions are all deleted, so the next open
        // starts from an empty catalog.
        for (auto* suffix : { "", "-wal", "-shm" })
            folder.getChildFile (SampleCatalog::databaseFileName + juce::String (suffix)).deleteFile();
    }

    /** Indexes the folder of 10,000 WAV files into a new catalog every iteration,
        as this version does (older false) or as korvid 1.0.1 did.
    */
    void BM_IndexExistingWavs (benchmark::State& state, bool older)
    {
        const auto& folder = wavFolder();

        for (auto _ : state)
        {
            // Deleting the old catalog is kept out of the timing.
            state.PauseTiming();
            removeCatalog (folder);
            state.ResumeTiming();

            // The older path reports the rows it indexed, and any count other than 10,000 becomes
            // an error. The current path returns an error string directly.
            const auto error = older ? juce::String (benchmark_support::indexAsOlderVersion (folder) == indexedFiles ? "" : "indexing failed")
                                     : indexExistingWavs (folder);

            if (error.isNotEmpty())
            {
                state.SkipWithError (error.toRawUTF8());
                break;
            }
        }

        // This lets the report show files per second. For example, three iterations count 30,000
        // items.
        state.SetItemsProcessed (state.iterations() * indexedFiles);
        // The folder is left without a catalog for the next benchmark that uses it.
        removeCatalog (folder);
    }

    // Another instance files takes (one upsert every few milliseconds) while the
    // folder is indexed: its longest wait, and the writes that ran out of the
    // busy timeout.
    void BM_UpsertWhileIndexing (benchmark::State& state)
    {
        const auto& folder = wavFolder();
        double longestMs = 0.0;
        int writes = 0, failedWrites = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            removeCatalog (folder);
            // Opening a catalog here, untimed, creates the database before the indexer and the
            // writer start. This connection stays open until the iteration ends.
            SampleCatalog created (folder);
            state.ResumeTiming();

            std::atomic<bool> indexed { false };
            // The indexer's error string is ignored; the flag only marks that it has returned.
            std::thread indexer ([&] { indexExistingWavs (folder); indexed = true; });

            // Upserts run only while the indexer works. If indexing finishes before the first
            // check, no write is made.
            while (! indexed)
            {
                const SampleMetadata row { folder.getChildFile ("second writer " + juce::String (writes) + ".wav").getFullPathName(),
                                           "Second writer", "Recording", {}, "2026-01-01T00:00:00.000Z", 1.0,
                                           juce::Array<juce::var>() };
                const auto start = juce::Time::getMillisecondCounterHiRes();
                // A non-empty error string from upsertSample counts as a failed write.
                failedWrites += upsertSample (folder, row).isNotEmpty() ? 1 : 0;
                // This keeps the slowest single upsert, in milliseconds, across all iterations.
                longestMs = std::max (longestMs, juce::Time::getMillisecondCounterHiRes() - start);
                ++writes;
                juce::Thread::sleep (5);
            }

            // The thread is joined before the next iteration deletes the catalog it writes.
            indexer.join();
        }

        // The counters add up over all iterations. The benchmark is registered with one iteration,
        // so they describe one indexing run.
        state.counters["longest_wait_ms"] = longestMs;
        state.counters["writes"] = writes;
        state.counters["failed_writes"] = failedWrites;
        removeCatalog (folder);
    }

    // The indexer's walk and sidecar reading alone, without SQLite.
    void BM_ReadAllSidecars (benchmark::State& state)
    {
        const auto& folder = wavFolder();

        for (auto _ : state)
        {
            int count = 0;

            // The walk is non-recursive and matches files ending in .wav only, the same files
            // wavFolder wrote.
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.wav", juce::File::findFiles))
            {
                auto metadata = readSampleMetadata (entry.getFile());
                benchmark::DoNotOptimize (metadata);
                ++count;
            }

            // The error marks the run as skipped, but this iteration's time has already been
            // measured.
            if (count != indexedFiles)
                state.SkipWithError ("wrong file count");
        }

        state.SetItemsProcessed (state.iterations() * indexedFiles);
    }
}

// The last argument is the number of rows each search must return: a full page of 100, or exactly
// 1 for "needle".
BENCHMARK_CAPTURE (BM_SearchCatalog, newest_no_text_page0,     false, "",            0,   100)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchCatalog, title_no_text_page0,      true,  "",            0,   100)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchCatalog, newest_most_match_page0,  false, "example.org", 0,   100)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchCatalog, title_most_match_page0,   true,  "example.org", 0,   100)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchCatalog, newest_one_match_page0,   false, "needle",      0,   1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchCatalog, title_one_match_page0,    true,  "needle",      0,   1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchCatalog, newest_no_text_page500,   false, "",            500, 100)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchCatalog, title_no_text_page500,    true,  "",            500, 100)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OpenCatalog)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_UpsertSample)->Unit (benchmark::kMillisecond);
// Three fixed iterations are timed as wall-clock time, so the result is not limited to the main
// thread's CPU time.
BENCHMARK_CAPTURE (BM_IndexExistingWavs, this_version, false)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (BM_IndexExistingWavs, older_catalog_1_0_1, true)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
// The indexer runs on another thread, so only real time captures it.
BENCHMARK (BM_UpsertWhileIndexing)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK (BM_ReadAllSidecars)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

BENCHMARK_CAPTURE (BM_SearchKeptConnection, newest_no_text_page0,   false, "",       0,   100)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchKeptConnection, newest_one_match_page0, false, "needle", 0,   1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchKeptConnection, title_one_match_page0,  true,  "needle", 0,   1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchKeptConnection, newest_no_text_page500, false, "",       500, 100)->Unit (benchmark::kMillisecond);
// Manual time reports the seconds the shell printed for its third run, not the time spent starting
// the process.
BENCHMARK_CAPTURE (BM_SearchSqliteShell,    newest_no_text_page0,   false, "",       0)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE (BM_SearchSqliteShell,    newest_one_match_page0, false, "needle", 0)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE (BM_SearchSqliteShell,    title_one_match_page0,  true,  "needle", 0)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE (BM_SearchSqliteShell,    newest_no_text_page500, false, "",       500)->Unit (benchmark::kMillisecond)->UseManualTime();

//==============================================================================
// The search grid: every text of the grid, both orders, pages 0 and 500, with
// and without the kind "Export", on catalogs of 100,000 and 1,000,000 rows.
namespace
{
    using benchmark_support::gridCatalog;
    using benchmark_support::gridTexts;

    // This describes one search case of the grid and supplies both its registered name and its
    // arguments.
    struct GridCase
    {
        int rows;
        juce::String text;
        bool sortByTitle;
        int page;
        juce::String kind;
        bool afterCursor;   // continue from page - 1 as the library window's Next does
        bool upgraded = false;   // a catalog of korvid 1.0.1 whose text index this version has built
    };

    juce::String gridName (const char* prefix, const GridCase& c, const juce::String& label)
    {
        // For example, 1,000,000 rows, label L, title order, an after-cursor search at page 500
        // and kind Export give "BM_SearchGrid/1000k/L/title/next_to_p500/export".
        return juce::String (prefix) + "/" + juce::String (c.rows / 1000) + (c.upgraded ? "k_upgraded/" : "k/") + label + "/"
               + (c.sortByTitle ? "title" : "newest") + "/" + (c.afterCursor ? "next_to_p" : "p") + juce::String (c.page)
               + (c.kind.isNotEmpty() ? "/export" : "/all");
    }

    /** The kept connection of the library window's worker, searched every iteration. */
    void BM_SearchGrid (benchmark::State& state, GridCase c)
    {
        // The second argument false selects the catalog in this version's layout; an upgraded case
        // uses the older catalog after its text index has been built.
        const auto folder = c.upgraded ? benchmark_support::upgradedGridCatalog (c.rows) : gridCatalog (c.rows, false);
        SampleCatalog catalog (folder);

        // This returns rather than breaks because the timed loop has not started.
        if (! isTextIndexComplete (catalog))
        {
            state.SkipWithError ("text index incomplete");
            return;
        }

        CatalogCursor cursor;

        // The cursor is the last row of the previous page, fetched once and untimed. For example,
        // page 500 takes its cursor from page 499.
        if (c.afterCursor)
            cursor = searchCatalog (catalog, c.text, c.kind, c.page - 1, c.sortByTitle).last;

        size_t rows = 0;

        for (auto _ : state)
        {
            // An after-cursor case fetches the page that follows the cursor. Other cases use page
            // and offset.
            auto result = c.afterCursor ? searchCatalogAfter (catalog, c.text, c.kind, c.sortByTitle, cursor)
                                        : searchCatalog (catalog, c.text, c.kind, c.page, c.sortByTitle);

            if (result.error.isNotEmpty())
            {
                state.SkipWithError (result.error.toRawUTF8());
                break;
            }

            rows = result.entries.size();
            benchmark::DoNotOptimize (result);
        }

        // Only the last iteration's row count is reported; unlike the earlier searches, it is not
        // checked.
        state.counters["rows"] = static_cast<double> (rows);
    }

    /** The plain statement in the sqlite3 shell, on the catalog as korvid 1.0.1
        left it: the CPU time (user and system) of the third of three runs.
    */
    void BM_SearchGridSqliteShell (benchmark::State& state, GridCase c)
    {
        // True selects the catalog in the older layout. The shell only reads it.
        const auto folder = gridCatalog (c.rows, true);
        const auto hasText = c.text.isNotEmpty();
        juce::String statement ("SELECT path,title,kind,parent,created,seconds,sources FROM samples WHERE 1=1 ");

        // The numbered parameter ?1 lets one bound pattern serve all three columns.
        if (hasText)
            statement << "AND (title LIKE ?1 ESCAPE '\\' OR path LIKE ?1 ESCAPE '\\' OR sources LIKE ?1 ESCAPE '\\') ";

        // Asking for kind Export also matches rows of kind "Selection export".
        if (c.kind.isNotEmpty())
            statement << "AND (kind = ?2 OR (?2 = 'Export' AND kind = 'Selection export')) ";

        statement << (c.sortByTitle ? "ORDER BY title COLLATE NOCASE,path " : "ORDER BY created DESC,path ")
                  << "LIMIT 101 OFFSET ?3;\n";

        juce::String script (".timer on\n.output /dev/null\n");
        // Backslash is escaped first so that the backslashes added for % and _ are not doubled.
        // For example, "50%_off" becomes "%50\%\_off%".
        const auto pattern = "%" + c.text.replace ("\\", "\\\\").replace ("%", "\\%").replace ("_", "\\_") + "%";
        // Single quotes are doubled inside the shell's quoted literal. ?1 and ?2 are set even when
        // the statement does not use them.
        script << ".parameter set ?1 '" << pattern.replace ("'", "''") << "'\n"
               << ".parameter set ?2 '" << c.kind << "'\n"
               << ".parameter set ?3 " << c.page * 100 << "\n"
               << statement << statement << statement;

        const TempFolder scriptFolder;
        const auto scriptFile = scriptFolder.file ("search.sql");
        scriptFile.replaceWithText (script);
        const auto database = folder.getChildFile (SampleCatalog::databaseFileName).getFullPathName();

        for (auto _ : state)
        {
            juce::ChildProcess shell;

            // Read-only mode keeps the shared grid catalog unchanged across runs.
            if (! shell.start (juce::StringArray { "sqlite3", "-readonly", database, ".read " + scriptFile.getFullPathName() }))
            {
                state.SkipWithError ("sqlite3 did not start");
                break;
            }

            const auto lines = juce::StringArray::fromLines (shell.readAllProcessOutput().trim());
            const auto last = lines[lines.size() - 1];

            if (lines.size() != 3 || ! last.startsWith ("Run Time: real "))
            {
                state.SkipWithError (("unexpected shell output: " + lines.joinIntoString (" / ")).toRawUTF8());
                break;
            }

            // For a line such as "Run Time: real 0.120 user 0.080 sys 0.010", this takes 0.080 up
            // to the next space, and sys takes 0.010. The iteration then counts 0.090 CPU seconds.
            const auto user = last.fromFirstOccurrenceOf ("user ", false, false).upToFirstOccurrenceOf (" ", false, false);
            const auto system = last.fromFirstOccurrenceOf ("sys ", false, false);
            state.SetIterationTime (user.getDoubleValue() + system.getDoubleValue());
        }
    }

    // Registration runs during static initialization, before the benchmark library parses its
    // arguments. For each rows, text, order and kind, page 0 adds 2 searches and page 500 adds 4:
    // plain, next-after-cursor, and upgraded with and without a cursor. Only at 100,000 rows is
    // each page also run once in the shell.
    const bool gridRegistered = []
    {
        for (const auto rows : { 100000, 1000000 })
            for (const auto& [label, text] : gridTexts())
                for (const auto sortByTitle : { false, true })
                    for (const juce::String kind : { "", "Export" })
                        for (const auto page : { 0, 500 })
                        {
                            // The plain case uses page and offset on the catalog in this version's
                            // layout.
                            const GridCase c { rows, text, sortByTitle, page, kind, false };
                            benchmark::RegisterBenchmark (gridName ("BM_SearchGrid", c, label).toRawUTF8(), BM_SearchGrid, c)
                                ->Unit (benchmark::kMillisecond)->MinTime (0.2);

                            // The shell runs only on the smaller catalog, with two manual-time
                            // iterations.
                            if (rows == 100000)
                                benchmark::RegisterBenchmark (gridName ("BM_SearchGridSqliteShell", c, label).toRawUTF8(),
                                                              BM_SearchGridSqliteShell, c)
                                    ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (2);

                            if (page > 0)
                            {
                                const GridCase next { rows, text, sortByTitle, page, kind, true };
                                benchmark::RegisterBenchmark (gridName ("BM_SearchGrid", next, label).toRawUTF8(), BM_SearchGrid, next)
                                    ->Unit (benchmark::kMillisecond)->MinTime (0.2);
                            }

                            for (const auto afterCursor : { false, true })
                            {
                                const GridCase upgraded { rows, text, sortByTitle, page, kind, afterCursor, true };

                                // An after-cursor case at page 0 would fetch its cursor from page
                                // -1, so it is registered only for later pages.
                                if (page > 0 || ! afterCursor)
                                    benchmark::RegisterBenchmark (gridName ("BM_SearchGrid", upgraded, label).toRawUTF8(), BM_SearchGrid, upgraded)
                                        ->Unit (benchmark::kMillisecond)->MinTime (0.2);
                            }
                        }

        return true;
    }();
}

//==============================================================================
// What the text index and the wider sort indexes cost: the build on a catalog
// written by korvid 1.0.1, each row written, and the file's size.
namespace
{
    using benchmark_support::catalogBytes;
    using benchmark_support::copyCatalog;

    /** Fills the text index of an older catalog; the copy is made untimed. */
    void BM_BuildTextIndexOfOlderCatalog (benchmark::State& state)
    {
        // The row count comes from Arg, either 100,000 or 1,000,000.
        const auto rows = static_cast<int> (state.range (0));
        const auto older = gridCatalog (rows, true);
        const TempFolder work;
        juce::int64 builtBytes = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            // A new copy of the older catalog for every iteration means each build starts without
            // a text index.
            copyCatalog (older, work.get());
            state.ResumeTiming();

            // The build is the only timed step.
            if (const auto error = completeTextIndex (work.get()); error.isNotEmpty())
            {
                state.SkipWithError (error.toRawUTF8());
                break;
            }

            // Measuring the file size is kept out of the timing; the last iteration's size is the
            // one reported.
            state.PauseTiming();
            builtBytes = catalogBytes (work.get());
            state.ResumeTiming();
        }

        const auto olderBytes = catalogBytes (older);
        state.counters["older_MB"] = static_cast<double> (olderBytes) / 1.0e6;
        state.counters["built_MB"] = static_cast<double> (builtBytes) / 1.0e6;
        // This is the size of a catalog of the same rows written in this version's layout, for
        // comparison with the built one.
        state.counters["new_MB"] = static_cast<double> (catalogBytes (gridCatalog (rows, false))) / 1.0e6;
        state.counters["built_ratio"] = static_cast<double> (builtBytes) / static_cast<double> (olderBytes);
        // Multiplying by 1.0e6 turns the megabyte counter back into bytes. For example, an older
        // 50 MB catalog and a new 65 MB catalog give 1.3.
        state.counters["new_ratio"] = state.counters["new_MB"] * 1.0e6 / static_cast<double> (olderBytes);
    }

    /** One row written through a kept connection, as korvid 1.0.1 wrote it into
        its catalog, or as this version writes it into one it made.
    */
    void BM_WriteOneRow (benchmark::State& state, bool older)
    {
        const TempFolder work;
        // A private copy keeps the rows written here out of the shared grid catalog.
        copyCatalog (gridCatalog (100000, older), work.get());
        sqlite3* raw = nullptr;
        // The file is opened read-write without the create flag, so the database must already
        // exist in the copy.
        sqlite3_open_v2 (work.get().getChildFile (SampleCatalog::databaseFileName).getFullPathName().toRawUTF8(), &raw,
                         SQLITE_OPEN_READWRITE, nullptr);
        const std::unique_ptr<sqlite3, decltype (&sqlite3_close)> database (raw, &sqlite3_close);
        // This lowers how often the connection syncs to disk, and only for this connection.
        sqlite3_exec (raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);

        // The older form is SQLite's INSERT OR REPLACE, which deletes a conflicting row before
        // inserting. The newer form updates the row that has the same path in place.
        const auto* sql = older ? "INSERT OR REPLACE INTO samples(path,title,kind,parent,created,seconds,sources) VALUES(?,?,?,?,?,?,?)"
                                : "INSERT INTO samples(path,title,kind,parent,created,seconds,sources) VALUES(?,?,?,?,?,?,?) "
                                  "ON CONFLICT(path) DO UPDATE SET title=excluded.title,kind=excluded.kind,parent=excluded.parent,"
                                  "created=excluded.created,seconds=excluded.seconds,sources=excluded.sources";
        sqlite3_stmt* rawStatement = nullptr;
        sqlite3_prepare_v2 (raw, sql, -1, &rawStatement, nullptr);
        const std::unique_ptr<sqlite3_stmt, decltype (&sqlite3_finalize)> statement (rawStatement, &sqlite3_finalize);
        const auto sources = juce::JSON::toString (sourcesFor ("https://media.example.org/watch?v=abcdef", 1), true, 15);
        int i = 0;

        for (auto _ : state)
        {
            // A new take, then an edit of it: one insert and one replacement.
            const auto path = work.get().getChildFile ("written " + juce::String (i / 2) + ".wav").getFullPathName();
            // These bind parameters 1 to 5. Because the path uses i / 2, iterations 0 and 1 both
            // write "written 0.wav", so every second step is a replacement.
            const juce::StringArray values { path, "Written take " + juce::String (i), "Recording", "",
                                             "2026-05-01T00:00:00.000Z" };
            ++i;

            for (int c = 0; c < values.size(); ++c)
                sqlite3_bind_text (rawStatement, c + 1, values[c].toRawUTF8(), -1, SQLITE_TRANSIENT);

            // Parameter 6 is the length in seconds and parameter 7 is the sources as compact JSON.
            sqlite3_bind_double (rawStatement, 6, 1.0);
            sqlite3_bind_text (rawStatement, 7, sources.toRawUTF8(), -1, SQLITE_TRANSIENT);

            // This version follows each row with a merge step of the text index, in the row's transaction.
            const auto written = older ? sqlite3_step (rawStatement) == SQLITE_DONE
                                       : sqlite3_exec (raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK
                                             && sqlite3_step (rawStatement) == SQLITE_DONE
                                             && sqlite3_exec (raw, "INSERT INTO samples_text(samples_text,rank) VALUES('merge',16);"
                                                                   "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;

            // The SQLite error message of the connection becomes the skip reason.
            if (! written)
            {
                state.SkipWithError (sqlite3_errmsg (raw));
                break;
            }

            // The statement is reset so it can be stepped again; the next iteration binds new
            // values over the old ones.
            sqlite3_reset (rawStatement);
        }
    }

    /** A take filed as each version files it, opening its own connection: korvid
        1.0.1 into its catalog, this version through upsertSample into one it made.
    */
    void BM_UpsertTakeRow (benchmark::State& state, bool older)
    {
        const TempFolder work;
        copyCatalog (gridCatalog (100000, older), work.get());
        const auto sources = juce::JSON::toString (sourcesFor ("https://media.example.org/watch?v=abcdef", 1), true, 15);
        int i = 0;

        for (auto _ : state)
        {
            const auto path = work.get().getChildFile ("filed " + juce::String (i++) + ".wav").getFullPathName();
            // Each path is new, so every iteration inserts a row. The older writer receives the
            // sources as JSON text, while upsertSample receives them as an array.
            const auto error = older ? benchmark_support::upsertAsOlderVersion (work.get(), path, sources)
                                     : upsertSample (work.get(), { path, "Written take", "Recording", {}, "2026-05-01T00:00:00.000Z",
                                                                   1.0, sourcesFor ("https://media.example.org/watch?v=abcdef", 1) });

            if (error.isNotEmpty())
            {
                state.SkipWithError (error.toRawUTF8());
                break;
            }
        }
    }
}

//==============================================================================
// Widening the sort indexes of an older catalog whose text index is built: the
// build's time, and what it costs a take filed every 20 ms meanwhile through
// writeSampleMetadata (a failure, or the delay until its row can be found).
namespace
{
    // Returns true when a row with exactly this path can be read through the given connection.
    bool rowIsThere (sqlite3* database, const juce::String& path)
    {
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2 (database, "SELECT 1 FROM samples WHERE path=?", -1, &raw, nullptr);
        const std::unique_ptr<sqlite3_stmt, decltype (&sqlite3_finalize)> statement (raw, &sqlite3_finalize);
        sqlite3_bind_text (raw, 1, path.toRawUTF8(), -1, SQLITE_TRANSIENT);
        // Only the first step is needed. The statement is finalized when the unique_ptr goes out
        // of scope.
        return sqlite3_step (raw) == SQLITE_ROW;
    }

    void BM_WidenSortIndexesOfOlderCatalog (benchmark::State& state)
    {
        const auto rows = static_cast<int> (state.range (0));
        // This is the older catalog with its text index already built, which is the starting point
        // for widening.
        const auto upgraded = benchmark_support::upgradedGridCatalog (rows);
        // A SharedResourcePointer keeps the one shared PendingCatalogRows instance alive for the
        // whole benchmark, so it is not created and destroyed around each use.
        const juce::SharedResourcePointer<PendingCatalogRows> pending;
        const TempFolder work;
        double longestDelayMs = 0.0, buildMs = 0.0;
        int takes = 0, failedTakes = 0, delayedTakes = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            copyCatalog (upgraded, work.get());
            state.ResumeTiming();

            // The clock starts after timing resumes, so build_wall_ms covers starting the filer
            // and the build.
            const auto started = juce::Time::getMillisecondCounterHiRes();
            std::atomic<bool> built { false };
            // The filer files one take, waits until its row can be read, then sleeps 20 ms, and
            // repeats until the build ends. Its counters add up across iterations.
            std::thread filer ([&]
            {
                sqlite3* raw = nullptr;
                // A read-only connection only checks for the rows; the takes are written through
                // writeSampleMetadata.
                sqlite3_open_v2 (work.get().getChildFile (SampleCatalog::databaseFileName).getFullPathName().toRawUTF8(),
                                 &raw, SQLITE_OPEN_READONLY, nullptr);
                const std::unique_ptr<sqlite3, decltype (&sqlite3_close)> reader (raw, &sqlite3_close);

                while (! built)
                {
                    const auto wav = work.file ("take during widening " + juce::String (takes++) + ".wav");
                    const auto filed = juce::Time::getMillisecondCounterHiRes();
                    failedTakes += writeSampleMetadata (wav, { {}, "Take", "Recording", {}, "2026-05-01T00:00:00.000Z",
                                                               1.0, juce::Array<juce::var>() }).isNotEmpty() ? 1 : 0;

                    // This polls every 2 ms, so a take's delay runs from filing until its row is
                    // visible to this reader.
                    while (! rowIsThere (raw, wav.getFullPathName()))
                        juce::Thread::sleep (2);

                    const auto delayMs = juce::Time::getMillisecondCounterHiRes() - filed;
                    longestDelayMs = std::max (longestDelayMs, delayMs);
                    // Delays longer than the catalog's busy timeout are counted separately from
                    // outright failures.
                    delayedTakes += delayMs > SampleCatalog::busyTimeoutMs ? 1 : 0;
                    juce::Thread::sleep (20);
                }
            });

            // The widening runs on the main thread while the filer writes to the same copy.
            const auto error = completeSortIndexes (work.get());
            buildMs = juce::Time::getMillisecondCounterHiRes() - started;
            // The filer finishes the take it is on and then exits. Joining before the error check
            // keeps the thread from outliving the locals it captured.
            built = true;
            filer.join();

            if (error.isNotEmpty())
            {
                state.SkipWithError (error.toRawUTF8());
                break;
            }
        }

        state.counters["build_wall_ms"] = buildMs;
        state.counters["takes"] = takes;
        state.counters["failed_takes"] = failedTakes;
        state.counters["takes_over_busy_timeout"] = delayedTakes;
        state.counters["longest_take_delay_ms"] = longestDelayMs;
        // This compares the copy after widening with the upgraded catalog it was copied from.
        state.counters["widened_MB"] = static_cast<double> (catalogBytes (work.get())) / 1.0e6;
        state.counters["narrow_MB"] = static_cast<double> (catalogBytes (upgraded)) / 1.0e6;
    }
}

// Each Arg becomes state.range(0). One iteration per size keeps the copy and build to a single
// run.
BENCHMARK (BM_WidenSortIndexesOfOlderCatalog)->Arg (100000)->Arg (1000000)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_BuildTextIndexOfOlderCatalog)->Arg (100000)->Arg (1000000)->Unit (benchmark::kMillisecond)->Iterations (1);
// Both single-row write benchmarks report microseconds, because a row is far cheaper than a
// search.
BENCHMARK_CAPTURE (BM_WriteOneRow, older_catalog_1_0_1, true)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_WriteOneRow, this_version, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_UpsertTakeRow, older_catalog_1_0_1, true)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_UpsertTakeRow, this_version, false)->Unit (benchmark::kMicrosecond);
