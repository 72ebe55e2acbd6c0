#include "LargeCatalog.h"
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

    constexpr int indexedFiles = 10000;

    /** Searches the large catalog in every iteration; the source is its folder
        (a connection opened per search) or a kept catalog connection.
    */
    template <typename Source>
    void searchEveryIteration (benchmark::State& state, Source& source, bool sortByTitle, const char* text, int page, size_t expectedRows)
    {
        for (auto _ : state)
        {
            auto result = searchCatalog (source, text, {}, page, sortByTitle);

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
        juce::String statement ("SELECT path,title,kind,parent,created,seconds,sources FROM samples WHERE 1=1 ");

        if (hasText)
            statement << "AND (title LIKE ? ESCAPE '\\' OR path LIKE ? ESCAPE '\\' OR sources LIKE ? ESCAPE '\\') ";

        statement << (sortByTitle ? "ORDER BY title COLLATE NOCASE,path " : "ORDER BY created DESC,path ")
                  << "LIMIT 101 OFFSET ?;\n";

        juce::String script (".timer on\n.output /dev/null\n");
        int parameter = 1;

        if (hasText)
            for (int i = 0; i < 3; ++i)
                script << ".parameter set ?" << parameter++ << " '%" << text << "%'\n";

        script << ".parameter set ?" << parameter << " " << page * 100 << "\n"
               << statement << statement << statement;

        const TempFolder scriptFolder;
        const auto scriptFile = scriptFolder.file ("search.sql");
        scriptFile.replaceWithText (script);
        const auto database = folder.getChildFile (SampleCatalog::databaseFileName).getFullPathName();

        for (auto _ : state)
        {
            juce::ChildProcess shell;

            if (! shell.start (juce::StringArray { "sqlite3", database, ".read " + scriptFile.getFullPathName() }))
            {
                state.SkipWithError ("sqlite3 did not start");
                break;
            }

            const auto output = shell.readAllProcessOutput();
            const auto lines = juce::StringArray::fromLines (output.trim());
            const auto last = lines[lines.size() - 1];

            if (lines.size() != 3 || ! last.startsWith ("Run Time: real "))
            {
                state.SkipWithError (("unexpected shell output: " + output).toRawUTF8());
                break;
            }

            state.SetIterationTime (last.fromFirstOccurrenceOf ("real ", false, false).getDoubleValue());
        }

    }

    // What every operation pays before its query: open, busy timeout, schema batch.
    void BM_OpenCatalog (benchmark::State& state)
    {
        const auto& folder = largeCatalog();

        for (auto _ : state)
        {
            SampleCatalog catalog (folder);
            benchmark::DoNotOptimize (catalog.getHandle());
        }
    }

    // One sidecar write's catalog step: open, replace one row, close.
    void BM_UpsertSample (benchmark::State& state)
    {
        const auto& folder = largeCatalog();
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
        juce::AudioBuffer<float> silence (2, 480);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    /** 10,000 WAV files, each with a sidecar as the processor writes it. */
    const juce::File& wavFolder()
    {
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
                object->setProperty ("created", juce::Time::getCurrentTime().toISO8601 (true));
                object->setProperty ("seconds", 0.01);
                object->setProperty ("sources", sourcesFor ("https://media.example.org/watch?v=" + juce::String (i), i));
                replaceFileWithText (sidecarFileFor (file), toMultiLineJson (juce::var (object.release())));
            }

            return true;
        }();

        juce::ignoreUnused (filled);
        return bench.get();
    }

    void removeCatalog (const juce::File& folder)
    {
        for (auto* suffix : { "", "-wal", "-shm" })
            folder.getChildFile (SampleCatalog::databaseFileName + juce::String (suffix)).deleteFile();
    }

    void BM_IndexExistingWavs (benchmark::State& state)
    {
        const auto& folder = wavFolder();

        for (auto _ : state)
        {
            state.PauseTiming();
            removeCatalog (folder);
            state.ResumeTiming();

            if (const auto error = indexExistingWavs (folder); error.isNotEmpty())
            {
                state.SkipWithError (error.toRawUTF8());
                break;
            }
        }

        state.SetItemsProcessed (state.iterations() * indexedFiles);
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
            SampleCatalog created (folder);
            state.ResumeTiming();

            std::atomic<bool> indexed { false };
            std::thread indexer ([&] { indexExistingWavs (folder); indexed = true; });

            while (! indexed)
            {
                const SampleMetadata row { folder.getChildFile ("second writer " + juce::String (writes) + ".wav").getFullPathName(),
                                           "Second writer", "Recording", {}, "2026-01-01T00:00:00.000Z", 1.0,
                                           juce::Array<juce::var>() };
                const auto start = juce::Time::getMillisecondCounterHiRes();
                failedWrites += upsertSample (folder, row).isNotEmpty() ? 1 : 0;
                longestMs = std::max (longestMs, juce::Time::getMillisecondCounterHiRes() - start);
                ++writes;
                juce::Thread::sleep (5);
            }

            indexer.join();
        }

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

            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.wav", juce::File::findFiles))
            {
                auto metadata = readSampleMetadata (entry.getFile());
                benchmark::DoNotOptimize (metadata);
                ++count;
            }

            if (count != indexedFiles)
                state.SkipWithError ("wrong file count");
        }

        state.SetItemsProcessed (state.iterations() * indexedFiles);
    }
}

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
BENCHMARK (BM_IndexExistingWavs)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_UpsertWhileIndexing)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
BENCHMARK (BM_ReadAllSidecars)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

BENCHMARK_CAPTURE (BM_SearchKeptConnection, newest_no_text_page0,   false, "",       0,   100)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchKeptConnection, newest_one_match_page0, false, "needle", 0,   1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchKeptConnection, title_one_match_page0,  true,  "needle", 0,   1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchKeptConnection, newest_no_text_page500, false, "",       500, 100)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_SearchSqliteShell,    newest_no_text_page0,   false, "",       0)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE (BM_SearchSqliteShell,    newest_one_match_page0, false, "needle", 0)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE (BM_SearchSqliteShell,    title_one_match_page0,  true,  "needle", 0)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE (BM_SearchSqliteShell,    newest_no_text_page500, false, "",       500)->Unit (benchmark::kMillisecond)->UseManualTime();
