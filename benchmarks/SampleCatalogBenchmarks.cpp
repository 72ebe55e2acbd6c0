#include "library/SampleCatalog.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace
{
    constexpr int catalogRows = 100000;
    constexpr int indexedFiles = 10000;

    /** A folder under the temporary directory that goes away at the end of the run. */
    struct BenchFolder
    {
        explicit BenchFolder (const juce::String& name)
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, {}, false))
        {
            folder.createDirectory();
        }

        ~BenchFolder()    { folder.deleteRecursively(); }

        juce::File folder;
    };

    juce::var sourcesFor (const juce::String& url, int i)
    {
        auto source = std::make_unique<juce::DynamicObject>();
        source->setProperty ("url", url);
        source->setProperty ("title", "Page " + juce::String (i));
        source->setProperty ("capturedAt", "2026-01-01T00:00:00.000Z");
        return juce::Array<juce::var> { juce::var (source.release()) };
    }

    /** 100,000 rows in one transaction. Nine rows in ten come from "media.example.org",
        which is the text that most rows match; one title holds "needle".
    */
    const juce::File& largeCatalog()
    {
        static BenchFolder bench ("korvid-bench-catalog");
        static const bool filled = [&]
        {
            SampleCatalog catalog (bench.folder);
            auto* database = catalog.getHandle();
            sqlite3_exec (database, "BEGIN", nullptr, nullptr, nullptr);

            sqlite3_stmt* raw = nullptr;
            sqlite3_prepare_v2 (database, "INSERT INTO samples(path,title,kind,parent,created,seconds,sources) "
                                          "VALUES(?,?,?,?,?,?,?)", -1, &raw, nullptr);
            std::unique_ptr<sqlite3_stmt, decltype (&sqlite3_finalize)> insert (raw, &sqlite3_finalize);

            juce::Random random (42);
            const juce::StringArray kinds { "Recording", "Edit", "Export", "Selection export", "Imported" };
            const juce::StringArray words { "kick", "Snare", "vocal", "Pad", "bass", "Lead", "loop", "Choir" };
            const auto start = juce::Time (2025, 0, 1, 0, 0);

            for (int i = 0; i < catalogRows; ++i)
            {
                const auto title = words[random.nextInt (words.size())] + " " + juce::String (random.nextInt (1000000))
                                 + (i == catalogRows / 2 ? " needle" : "");
                const auto created = (start + juce::RelativeTime::seconds (random.nextInt (365 * 24 * 3600))).toISO8601 (true);
                const auto url = (i % 10 == 0 ? "https://other.invalid/v/" : "https://media.example.org/watch?v=")
                               + juce::String::toHexString (random.nextInt64());
                const auto values = juce::StringArray { bench.folder.getChildFile ("sample " + juce::String (i) + ".wav").getFullPathName(),
                                                        title, kinds[i % kinds.size()], juce::String(), created,
                                                        juce::JSON::toString (sourcesFor (url, i), true, 15) };
                for (int c = 0; c < 5; ++c)
                    sqlite3_bind_text (insert.get(), c + 1, values[c].toRawUTF8(), -1, SQLITE_TRANSIENT);

                sqlite3_bind_double (insert.get(), 6, random.nextDouble() * 120.0);
                sqlite3_bind_text (insert.get(), 7, values[5].toRawUTF8(), -1, SQLITE_TRANSIENT);
                sqlite3_step (insert.get());
                sqlite3_reset (insert.get());
            }

            sqlite3_exec (database, "COMMIT", nullptr, nullptr, nullptr);
            return true;
        }();

        juce::ignoreUnused (filled);
        return bench.folder;
    }

    void BM_SearchCatalog (benchmark::State& state, bool sortByTitle, const char* text, int page, size_t expectedRows)
    {
        const auto& folder = largeCatalog();

        for (auto _ : state)
        {
            auto result = searchCatalog (folder, text, {}, page, sortByTitle);

            if (result.error.isNotEmpty() || result.entries.size() != expectedRows)
            {
                state.SkipWithError (("unexpected page: " + result.error).toRawUTF8());
                break;
            }

            benchmark::DoNotOptimize (result);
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
        static BenchFolder bench ("korvid-bench-wavs");
        static const bool filled = [&]
        {
            for (int i = 0; i < indexedFiles; ++i)
            {
                const auto file = bench.folder.getChildFile ("take " + juce::String (i) + ".wav");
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
        return bench.folder;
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
