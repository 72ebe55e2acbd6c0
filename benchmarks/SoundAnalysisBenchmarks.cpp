#include "LargeCatalog.h"
#include "analysis/AubioLibrary.h"
#include "analysis/LikenessFeatures.h"
#include "analysis/SoundAnalyser.h"
#include "analysis/TruePeakMeter.h"
#include "library/AnalysisStore.h"
#include "library/BackgroundAnalysis.h"
#include "library/LibraryQueries.h"
#include "library/SampleCatalog.h"
#include "library/SoundSearch.h"
#include "support/SyntheticSounds.h"
#include "support/TestFiles.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

namespace
{
    using testing_support::TempFolder;

    /** A drum loop under a chord progression: every stage has something to find. */
    juce::AudioBuffer<float> musicalLoop (double seconds)
    {
        auto audio = synthetic::drumLoop (120.0, static_cast<juce::int64> (seconds * synthetic::rate), { 0.5, 0.01f, 3 });
        const auto chords = synthetic::chordProgression (9, true, seconds);

        for (int channel = 0; channel < 2; ++channel)
            audio.addFrom (channel, 0, chords, channel, 0, std::min (audio.getNumSamples(), chords.getNumSamples()));

        return audio;
    }

    /** Writes the first channels of the audio (a mono file from its left channel). */
    void writeSound (const juce::File& file, const juce::AudioBuffer<float>& audio, int channels = 2)
    {
        testing_support::writeWav (file, synthetic::rate, channels, audio.getNumSamples(),
                                   [&audio] (int channel, juce::int64 frame) { return audio.getSample (channel, static_cast<int> (frame)); });
    }

    const juce::File& longFile (int channels = 2)
    {
        static const TempFolder folder;
        static const juce::File stereo = [] { auto made = folder.file ("two minutes.wav"); writeSound (made, musicalLoop (120.0)); return made; }();
        static const juce::File mono = [] { auto made = folder.file ("two minutes mono.wav"); writeSound (made, musicalLoop (120.0), 1); return made; }();
        return channels == 1 ? mono : stereo;
    }

    double processCpuSeconds()
    {
        return static_cast<double> (std::clock()) / CLOCKS_PER_SEC;
    }

    double childCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_CHILDREN, &usage);
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
    }

    /** Runs a program to its end with its output discarded; returns its exit status. */
    int runQuietly (const juce::StringArray& arguments)
    {
        juce::StringArray quoted;

        for (const auto& argument : arguments)
            quoted.add (argument.quoted ('\''));

        return std::system ((quoted.joinIntoString (" ") + " >/dev/null 2>&1").toRawUTF8());
    }

    //==============================================================================
    /** The whole analysis of a 120 s file (range 0: its channels), with each stage's
        CPU time. aubio, with the codec libraries it needs, is loaded once per process,
        when the first sample is analysed: that cost is its own figure, paid before
        the timed runs, so the runs show what every further sample costs.
    */
    void BM_AnalyseTwoMinuteFile (benchmark::State& state)
    {
        const auto& file = longFile (static_cast<int> (state.range (0)));
        const auto beforeLoading = processCpuSeconds();
        AubioLibrary::get();
        state.counters["aubio_load_s"] = processCpuSeconds() - beforeLoading;
        SoundAnalyser::StageTimes times;
        int runs = 0;

        for (auto _ : state)
        {
            juce::String error;
            auto analysis = SoundAnalyser::analyseFile (file, error, {}, &times);

            if (! analysis)
            {
                state.SkipWithError (error.toRawUTF8());
                break;
            }

            benchmark::DoNotOptimize (analysis);
            ++runs;
        }

        const auto per = [runs] (double total) { return runs > 0 ? total / runs : 0.0; };
        state.counters["decode_s"] = per (times.decodeSeconds);
        state.counters["resample_s"] = per (times.resampleSeconds);
        state.counters["loudness_s"] = per (times.loudnessSeconds);
        state.counters["tempo_s"] = per (times.tempoSeconds);
        state.counters["key_s"] = per (times.keySeconds);
        state.counters["likeness_s"] = per (times.likenessSeconds);
    }
    BENCHMARK (BM_AnalyseTwoMinuteFile)->ArgName ("channels")->Arg (2)->Arg (1)
        ->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations (3);

    /** The true peak alone, over the same music in the analyser's blocks: the part
        of the loudness stage shaped by what it can skip.
    */
    void BM_TruePeakTwoMinutes (benchmark::State& state)
    {
        static const auto audio = musicalLoop (120.0);
        constexpr int blockFrames = 65536;

        for (auto _ : state)
        {
            TruePeakMeter meter (synthetic::rate, audio.getNumChannels());

            for (int start = 0; start < audio.getNumSamples(); start += blockFrames)
            {
                const float* channels[] = { audio.getReadPointer (0, start), audio.getReadPointer (1, start) };
                meter.add (channels, std::min (blockFrames, audio.getNumSamples() - start));
            }

            benchmark::DoNotOptimize (meter.finish());
        }
    }
    BENCHMARK (BM_TruePeakTwoMinutes)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();

    /** The libraries' own command-line tools on the same file, where Debian ships
        them (aubio-tools, and ffmpeg's EBU R128 filter with its true peak, since
        libebur128 has no tool of its own): their CPU time as children.
    */
    void BM_LibraryTool (benchmark::State& state, juce::StringArray command)
    {
        command.set (command.indexOf ("FILE"), longFile().getFullPathName());

        for (auto _ : state)
        {
            const auto before = childCpuSeconds();

            if (runQuietly (command) != 0)
            {
                state.SkipWithError ((command[0] + " failed (is it installed?)").toRawUTF8());
                break;
            }

            state.SetIterationTime (childCpuSeconds() - before);
        }
    }
    // korvid's whole analysis the same way, as a program started for the one file.
    BENCHMARK_CAPTURE (BM_LibraryTool, korvid_catalog_analyse, juce::StringArray { KORVID_CATALOG_PROGRAM, "analyse", "FILE", "--json" })
        ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (3);
    BENCHMARK_CAPTURE (BM_LibraryTool, aubio_tempo, juce::StringArray { "aubio", "tempo", "FILE" })
        ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (3);
    BENCHMARK_CAPTURE (BM_LibraryTool, aubio_mfcc, juce::StringArray { "aubio", "mfcc", "FILE" })
        ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (3);
    BENCHMARK_CAPTURE (BM_LibraryTool, aubio_onset, juce::StringArray { "aubio", "onset", "FILE" })
        ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (3);
    BENCHMARK_CAPTURE (BM_LibraryTool, ffmpeg_ebur128, juce::StringArray { "ffmpeg", "-nostdin", "-nostats", "-i", "FILE", "-af", "ebur128=peak=true", "-f", "null", "-" })
        ->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (3);

    //==============================================================================
    /** A folder of 30 s samples analysed by the background worker while another
        thread searches the catalog and files take rows as the app does; the
        longest search and the longest row write are the delays a user could feel.
        The files are links to one recording, so the folder costs one file's disk.
    */
    void BM_AnalyseFolderWhileSearching (benchmark::State& state)
    {
        const auto files = static_cast<int> (state.range (0));
        TempFolder folder;
        const auto source = folder.file ("source.audio");
        writeSound (source, musicalLoop (30.0));

        for (int i = 0; i < files; ++i)
            source.createSymbolicLink (folder.file ("sample " + juce::String (i) + ".wav"), false);

        indexExistingWavs (folder.get());

        for (auto _ : state)
        {
            std::atomic<bool> done { false };
            double longestSearchMs = 0.0;
            double longestWriteMs = 0.0;
            int searches = 0;

            std::thread user ([&]
            {
                int take = 0;

                while (! done)
                {
                    auto started = std::chrono::steady_clock::now();
                    SampleCatalog catalog (folder.get());
                    SoundQuery query;
                    query.order = SoundQuery::Order::tempo;
                    benchmark::DoNotOptimize (SoundSearch::search (catalog, query));
                    benchmark::DoNotOptimize (searchCatalog (catalog, "sample", {}, 0, false));
                    longestSearchMs = std::max (longestSearchMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count());

                    started = std::chrono::steady_clock::now();
                    upsertSample (folder.get(), { folder.file ("take " + juce::String (take++) + ".wav").getFullPathName(), "take",
                                                  "Recording", {}, {}, 1.0, juce::Array<juce::var>() });
                    longestWriteMs = std::max (longestWriteMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count());
                    ++searches;
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                }
            });

            const auto started = std::chrono::steady_clock::now();
            BackgroundAnalysis analysis;
            analysis.analyseFolder (folder.get());

            // Done when every file of the folder has its analysis. The take rows
            // written meanwhile have no audio and keep coming, so waiting until
            // nothing at all is pending could wait for ever.
            for (;;)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                SampleCatalog catalog (folder.get());
                CatalogStatement analysed (catalog, "SELECT count(*) FROM sample_analysis WHERE version=? AND readable=1");
                analysed.bind (1, SoundAnalysis::analyserVersion);

                if (analysed.step() && analysed.integer (0) >= files)
                    break;

                analysis.analyseFolder (folder.get());
            }

            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
            done = true;
            user.join();
            state.counters["longest_search_ms"] = longestSearchMs;
            state.counters["longest_take_row_ms"] = longestWriteMs;
            state.counters["searches"] = searches;
        }
    }
    BENCHMARK (BM_AnalyseFolderWhileSearching)->Arg (100)->Arg (1000)->Unit (benchmark::kSecond)->UseManualTime()->Iterations (1);

    //==============================================================================
    /** The large catalog's 100,000 samples, each with an analysis: tempos from 60 to
        180, every key, loudness from -30 to -5 LUFS.
    */
    const juce::File& analysedLargeCatalog()
    {
        static const TempFolder folder;
        static const juce::File made = []
        {
            const auto& source = benchmark_support::largeCatalog();
            { SampleCatalog flush (source); }
            source.getChildFile (SampleCatalog::databaseFileName).copyFileTo (folder.file (SampleCatalog::databaseFileName));
            SampleCatalog catalog (folder.get());
            AnalysisStore::prepare (catalog);
            sqlite3_exec (catalog.getHandle(), "BEGIN", nullptr, nullptr, nullptr);
            juce::Random random (7);
            std::vector<juce::String> paths;
            CatalogStatement select (catalog, "SELECT path FROM samples");

            while (select.step())
                paths.push_back (select.text (0));

            for (const auto& path : paths)
            {
                SoundAnalysis analysis;
                analysis.seconds = 8.0;
                analysis.bpm = 60.0 + 120.0 * random.nextDouble();
                analysis.keyTonic = random.nextInt (12);
                analysis.keyMinor = random.nextBool();
                analysis.integratedLufs = -30.0 + 25.0 * random.nextDouble();
                analysis.likeness.assign (LikenessFeatures::size, random.nextFloat());
                AnalysisStore::store (catalog, path, analysis);
            }

            sqlite3_exec (catalog.getHandle(), "COMMIT", nullptr, nullptr, nullptr);
            return folder.get();
        }();

        return made;
    }

    void BM_SearchBySound (benchmark::State& state)
    {
        SampleCatalog catalog (analysedLargeCatalog());
        SoundQuery query;
        query.minBpm = 120.0;
        query.maxBpm = 130.0;
        query.keyCode = 21;
        query.order = static_cast<SoundQuery::Order> (state.range (0));

        for (auto _ : state)
        {
            const auto page = SoundSearch::search (catalog, query);

            if (page.error.isNotEmpty() || page.entries.empty())
            {
                state.SkipWithError ("no page");
                break;
            }

            benchmark::DoNotOptimize (page);
        }
    }
    BENCHMARK (BM_SearchBySound)->Arg (static_cast<int> (SoundQuery::Order::newest))->Arg (static_cast<int> (SoundQuery::Order::tempo))
        ->Arg (static_cast<int> (SoundQuery::Order::loudness))->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();

    /** "More like this" over the same 100,000 samples: every likeness vector is read
        and weighed by the folder's spread before the nearest ten are taken.
    */
    void BM_SimilarBySound (benchmark::State& state)
    {
        SampleCatalog catalog (analysedLargeCatalog());
        const std::vector<float> query (LikenessFeatures::size, 0.5f);

        for (auto _ : state)
        {
            juce::String error;
            const auto found = SoundSearch::similar (catalog, query, 10, {}, error);

            if (error.isNotEmpty() || found.size() != 10)
            {
                state.SkipWithError ("no neighbours");
                break;
            }

            benchmark::DoNotOptimize (found);
        }
    }
    BENCHMARK (BM_SimilarBySound)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();

    /** The library window's sorts at 100,000 analysed rows: a page of each column
        in each direction (range 0 the column, 1 descending, 2 the page), as the
        window's worker asks for it on its kept connection.
    */
    void BM_LibrarySort (benchmark::State& state)
    {
        SampleCatalog catalog (analysedLargeCatalog());
        LibraryQueries queries (catalog);
        LibraryQuery query;
        query.sortBy = static_cast<LibraryQuery::Column> (state.range (0));
        query.descending = state.range (1) != 0;
        query.page = static_cast<int> (state.range (2));

        for (auto _ : state)
        {
            const auto page = queries.search (query);

            if (page.error.isNotEmpty() || page.rows.size() != CatalogLimits::entriesPerPage)
            {
                state.SkipWithError ("no full page");
                break;
            }

            benchmark::DoNotOptimize (page);
        }

        state.SetLabel (juce::String (query.descending ? "descending" : "ascending").toStdString());
    }
    BENCHMARK (BM_LibrarySort)->ArgsProduct ({ { static_cast<int> (LibraryQuery::Column::created), static_cast<int> (LibraryQuery::Column::title),
                                                static_cast<int> (LibraryQuery::Column::tempo), static_cast<int> (LibraryQuery::Column::key),
                                                static_cast<int> (LibraryQuery::Column::loudness), static_cast<int> (LibraryQuery::Column::length) },
                                              { 0, 1 }, { 0, 20 } })
        ->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();

    /** The program itself, start to end, as a shell runs it: its CPU time as a child. */
    void BM_CatalogProgramSearch (benchmark::State& state)
    {
        const auto& folder = analysedLargeCatalog();

        for (auto _ : state)
        {
            const auto before = childCpuSeconds();

            if (runQuietly ({ KORVID_CATALOG_PROGRAM, "search", folder.getFullPathName(), "--bpm", "120-130", "--key", "Am", "--sort", "bpm", "--json" }) != 0)
            {
                state.SkipWithError ("korvid-catalog failed");
                break;
            }

            state.SetIterationTime (childCpuSeconds() - before);
        }
    }
    BENCHMARK (BM_CatalogProgramSearch)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (10);
}
