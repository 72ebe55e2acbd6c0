// The two waits a user feels around a sample: from a drag's start until its file
// is ready, for a full-length (120-second) clip, and from a click on RECORD until
// the take's first frame is on disk. The second needs a display, the browser and
// a sound server:
//   scripts/with-services.sh build/benchmarks/korvid_benchmarks --benchmark_filter='Drag|RecordStart'

#include "support/BrowserTestSupport.h"
#include "support/LocalWebServer.h"

#include "browser/BrowserView.h"
#include "plugin/KorvidProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    using testing_support::runUntil;

    /** A folder under the temporary folder, removed with the object. */
    struct ScratchFolder
    {
        ScratchFolder()   { folder.createDirectory(); }
        ~ScratchFolder()  { folder.deleteRecursively(); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("korvid-drag-bench", {});
    };

    /** A processor whose clip and current sample are a full-length take. */
    struct FullClip
    {
        FullClip()
        {
            ClipState clip;
            auto buffer = std::make_shared<ClipBuffer> (ClipFormat::numChannels, ClipFormat::maxFrames);

            for (int c = 0; c < ClipFormat::numChannels; ++c)
                for (int i = 0; i < ClipFormat::maxFrames; ++i)
                    buffer->setSample (c, i, 0.5f * std::sin ((float) i * 0.001f + (float) c));

            clip.buffer = buffer;
            const auto take = root.folder.getChildFile ("Take.wav");
            clip.writeWav (take, false);
            processor.setSampleFolder (root.folder.getFullPathName());
            processor.loadSampleFile (take, true);
        }

        ScratchFolder root;
        KorvidProcessor processor { AppSettings (root.folder.getChildFile ("settings/settings.json")) };
    };

    enum DragCase { wholeSaved, wholeAfterExportOntoIt, selectionOfAll };

    void dragFileReady (benchmark::State& state)
    {
        const auto dragCase = (DragCase) state.range (0);
        FullClip full;
        auto& processor = full.processor;
        processor.setSelection (0, ClipFormat::maxFrames);

        for (auto _ : state)
        {
            if (dragCase == wholeAfterExportOntoIt)
            {
                // The current sample no longer holds the clip: the drag writes it anew.
                state.PauseTiming();
                processor.exportWav (juce::File (processor.getSamplePath()), true);
                state.ResumeTiming();
            }

            const auto file = processor.fileForDrag (dragCase == selectionOfAll);
            benchmark::DoNotOptimize (file);

            if (! file.existsAsFile())
                state.SkipWithError ("no file to drag");
        }
    }

    //==============================================================================
    /** The processor's own browser in a window, on a page that plays a tone. */
    void recordStart (benchmark::State& state)
    {
        testing_support::LocalWebServer server;
        server.respond ("/tone.wav", { 200, "audio/wav", testing_support::makeToneWav (440.0, 30.0), {} });
        server.page ("/tone.html", "<!doctype html><title>Tone page</title>"
                                   "<audio src=\"/tone.wav\" title=\"Tone\" autoplay loop></audio>");
        ScratchFolder root;
        KorvidProcessor processor { AppSettings (root.folder.getChildFile ("settings/settings.json")) };
        processor.setSampleFolder (root.folder.getChildFile ("samples").getFullPathName());

        auto& view = processor.getOrCreateBrowserView();
        view.navigate (server.url ("/tone.html"));
        testing_support::BrowserWindow window (view, 800, 500);

        if (! runUntil ([&] { return view.isReady(); }, 60000))
        {
            state.SkipWithError ("the browser did not start");
            return;
        }

        // Let the page's stream reach the sound server before the first take.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);
        double titleTotal = 0.0, captureTotal = 0.0;

        for (auto _ : state)
        {
            const auto clicked = juce::Time::getMillisecondCounterHiRes();
            double titled = 0.0;

            // What RECORD does: ask the page for the playing media's title, then
            // start the take with the browser's process read at that moment.
            view.requestMediaTitle ([&] (const juce::String& title)
            {
                titled = juce::Time::getMillisecondCounterHiRes();
                processor.startRecording (view.getBrowserProcessId(), false, title);
            });

            if (! runUntil ([&] { return titled != 0.0 && processor.getCapture().framesWritten() > 0; }, 30000))
            {
                state.SkipWithError ("the take wrote no frame");
                break;
            }

            const auto firstFrame = juce::Time::getMillisecondCounterHiRes();
            state.SetIterationTime ((firstFrame - clicked) / 1000.0);
            titleTotal += titled - clicked;
            captureTotal += firstFrame - titled;

            processor.stopRecording();
            runUntil ([&] { processor.timerCallback(); return ! processor.getCapture().isRunning(); }, 30000);
            processor.timerCallback();
            processor.newBlankClip();
        }

        const auto runs = (double) state.iterations();
        state.counters["media_title_ms"] = titleTotal / runs;
        state.counters["capture_start_ms"] = captureTotal / runs;
    }
}

BENCHMARK (dragFileReady)->Name ("DragFileReady120s")->ArgName ("case")
    ->Arg (wholeSaved)->Arg (wholeAfterExportOntoIt)->Arg (selectionOfAll)
    ->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (recordStart)->Name ("RecordStartToFirstFrame")
    ->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
