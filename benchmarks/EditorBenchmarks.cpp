// The editor window: one idle tick of its live display, opening it with and
// without a running browser, and the memory of many open/close cycles while
// a page plays. Opening needs a display and a sound server:
//   scripts/with-services.sh build/benchmarks/korvid_benchmarks --benchmark_filter=Editor

#include "support/BrowserTestSupport.h"
#include "support/EditorTestSupport.h"
#include "support/LocalWebServer.h"
#include "support/TestSettings.h"

#include "browser/BrowserView.h"
#include "editor/KorvidEditor.h"

#include <benchmark/benchmark.h>

namespace
{
    using testing_support::EditorWindow;
    using testing_support::runUntil;

    /** A processor on settings of its own in a scratch folder, removed afterwards. */
    struct ScratchProcessor
    {
        /** With a homepage, the browser opens that page first. */
        explicit ScratchProcessor (const juce::String& homepage = {})
        {
            if (homepage.isNotEmpty())
                settings.store.savePreferences (homepage, "google", settings.folder.file ("samples").getFullPathName(), false);

            processor = std::make_unique<KorvidProcessor> (settings.store);
        }

        void loadClip (int frames)
        {
            const auto file = settings.folder.file ("clip.wav");
            testing_support::writeWav (file, 48000.0, 2, frames, [] (int, juce::int64 i) { return std::sin ((float) i * 0.01f) * 0.5f; });
            processor->loadSampleFile (file, true);
        }

        testing_support::TempSettings settings;
        std::unique_ptr<KorvidProcessor> processor;
    };

    long residentKilobytes()
    {
        const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
        return (long) (fields[1].getLargeIntValue() * (juce::int64) getpagesize() / 1024);
    }

    void idleTick (benchmark::State& state)
    {
        ScratchProcessor scratch;
        scratch.loadClip (48000 * 10);
        KorvidEditor editor (*scratch.processor);
        editor.setSize (1120, 800);
        scratch.processor->setSelection (48000, 96000);

        // Eight ticks make one appearance look, so the loop counts that in too.
        for (auto _ : state)
            editor.timerCallback();

    }

    /** Opening until the window shows and the browser is ready; arg 1: the browser already runs. */
    void opening (benchmark::State& state)
    {
        const auto browserRunning = state.range (0) == 1;
        testing_support::LocalWebServer server;
        server.page ("/index.html", "<!doctype html><title>bench</title><body style='background:#2f6fd0'>");
        std::unique_ptr<ScratchProcessor> scratch;

        const auto fresh = [&]
        {
            scratch = std::make_unique<ScratchProcessor> (server.url ("/index.html"));
        };

        if (browserRunning)
        {
            fresh();
            EditorWindow first (*scratch->processor);
            runUntil ([&] { return scratch->processor->getOrCreateBrowserView().isReady(); }, 60000);
        }

        for (auto _ : state)
        {
            if (! browserRunning)
                fresh();

            const auto started = juce::Time::getMillisecondCounterHiRes();
            {
                EditorWindow window (*scratch->processor);
                auto& view = scratch->processor->getOrCreateBrowserView();

                if (! runUntil ([&] { return window.editor().isShowing() && view.isReady(); }, 60000))
                    state.SkipWithError ("the browser did not get ready");

                state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
            }

            if (! browserRunning)
                scratch.reset();
        }
    }

    /** 50 open/close cycles while a page plays a tone: the process's memory after
        the first and the last.
    */
    void openCloseCycles (benchmark::State& state)
    {
        testing_support::LocalWebServer server;
        testing_support::LocalWebServer::Response tone;
        tone.contentType = "audio/wav";
        tone.body = testing_support::makeToneWav (440.0, 5.0, 0.2f);
        server.respond ("/tone.wav", tone);
        server.page ("/index.html", "<!doctype html><title>tone</title><audio src='/tone.wav' autoplay loop></audio>");

        ScratchProcessor scratch (server.url ("/index.html"));
        auto& view = scratch.processor->getOrCreateBrowserView();

        for (auto _ : state)
        {
            long afterFirst = 0, afterHalf = 0, afterLast = 0;

            for (int cycle = 1; cycle <= 50; ++cycle)
            {
                {
                    EditorWindow window (*scratch.processor);
                    runUntil ([&] { return window.editor().isShowing() && view.isReady(); }, 60000);
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
                }

                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

                if (cycle == 1)
                    afterFirst = residentKilobytes();

                if (cycle == 25)
                    afterHalf = residentKilobytes();
            }

            afterLast = residentKilobytes();
            state.counters["rss_after_1_MB"] = (double) afterFirst / 1024.0;
            state.counters["rss_after_25_MB"] = (double) afterHalf / 1024.0;
            state.counters["rss_after_50_MB"] = (double) afterLast / 1024.0;
            state.counters["helper_unchanged"] = view.isReady() ? 1.0 : 0.0;
        }
    }
}

BENCHMARK (idleTick)->Name ("EditorIdleTick")->Unit (benchmark::kMicrosecond);
BENCHMARK (opening)->Name ("EditorOpening")->ArgName ("browserRunning")->Arg (0)->Arg (1)
    ->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (openCloseCycles)->Name ("EditorOpenCloseCycles")->Iterations (1)->Unit (benchmark::kMillisecond);
