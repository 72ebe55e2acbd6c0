// Start-up time and memory of a browser view with its real helper. Needs a
// display and a sound server:
//   scripts/with-services.sh build/benchmarks/korvid_benchmarks --benchmark_filter=Browser

#include "support/BrowserTestSupport.h"
#include "support/LocalWebServer.h"

#include "browser/BrowserView.h"
#include "browser/HelperProcessEngine.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
    // The status text the view reports once the page has loaded; the handler compares each status
    // against it exactly, so if the view's wording changes, start() waits out its 60-second
    // timeout and returns false.
    constexpr auto pageReady = "Browser ready | play media, then Record";

    using testing_support::runUntil;

    /** A view in a desktop window that records when it got where. */
    struct TimedView
    {
        TimedView (const juce::File& root, const juce::String& address)
            : view ("bench", std::make_unique<HelperProcessEngine>(), root)
        {
            // Only the first match is kept, because loaded is set only while it is still zero;
            // later repeats of the same status leave the timestamp alone.
            view.onStatus = [this] (const juce::String& text)
            {
                if (text == pageReady && loaded == 0.0)
                    loaded = juce::Time::getMillisecondCounterHiRes();
            };

            view.navigate (address);
            // The window is made after navigate has been called; start() waits for creation to
            // begin once the view has this window.
            window = std::make_unique<testing_support::BrowserWindow> (view, 800, 500);
        }

        // Returns false as soon as any of the three waits times out. All three timestamps come
        // from the same high-resolution millisecond counter, so callers subtract them to get
        // durations counted from the start of creation.
        bool start()
        {
            // The first tick with a peer is the one that creates the browser.
            if (! runUntil ([this] { return view.creationStarted(); }, 60000))
                return false;

            firstTick = juce::Time::getMillisecondCounterHiRes();

            if (! runUntil ([this] { return view.isReady(); }, 60000))
                return false;

            ready = juce::Time::getMillisecondCounterHiRes();
            return runUntil ([this] { return loaded != 0.0; }, 60000);
        }

        BrowserView view;
        std::unique_ptr<testing_support::BrowserWindow> window;
        // Zero means "not reached yet"; loaded is written by the status handler, firstTick and
        // ready by start().
        double firstTick = 0.0, ready = 0.0, loaded = 0.0;
    };

    /** A folder under the temporary folder, removed with the object. */
    struct ScratchFolder
    {
        ~ScratchFolder()  { folder.deleteRecursively(); }

        // getNonexistentChildFile only picks an unused name and nothing here creates the folder;
        // the destructor removes whatever was made under it.
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("korvid-browser-bench", {});
    };

    // Arg 0 selects warm. When set, one untimed start first fills root.folder and every timed run
    // reuses it; otherwise each run gets a fresh, unused folder. The reported counters are mean
    // milliseconds per iteration.
    void startUp (benchmark::State& state)
    {
        const auto warm = state.range (0) != 0;
        testing_support::LocalWebServer server;
        server.page ("/index.html", "<!doctype html><title>Start</title><h1>Start</h1>");
        ScratchFolder root;

        if (warm)
        {
            // This view is destroyed at the closing brace, so only the files it left in
            // root.folder carry over to the timed runs.
            TimedView first (root.folder, server.url ("/index.html"));
            first.start();
        }

        double readyTotal = 0.0, loadedTotal = 0.0;

        for (auto _ : state)
        {
            // Declared before timed, so it is destroyed after the view that uses it.
            const ScratchFolder fresh;
            TimedView timed (warm ? root.folder : fresh.folder, server.url ("/index.html"));

            if (! timed.start())
            {
                state.SkipWithError ("the browser did not start");
                break;
            }

            // The counter gives milliseconds while SetIterationTime takes seconds: firstTick
            // 1000.0 and ready 2350.0 record 1.35 s.
            state.SetIterationTime ((timed.ready - timed.firstTick) / 1000.0);
            readyTotal += timed.ready - timed.firstTick;
            loadedTotal += timed.loaded - timed.firstTick;
        }

        const auto runs = (double) state.iterations();
        state.counters["ready_ms"] = readyTotal / runs;
        state.counters["first_page_ms"] = loadedTotal / runs;
    }

    //==============================================================================
    /** Resident and proportional memory of a process and all its descendants, in kB. */
    std::pair<double, double> treeMemory (int rootPid)
    {
        // Maps each pid to its parent. The parent is the second field after the last ")" of
        // /proc/<pid>/stat, the first being the state; cutting at the last ")" keeps a command
        // name containing spaces or parentheses from shifting the fields.
        std::map<int, int> parents;

        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            // Non-numeric entries such as "self" give 0 and fail the pid > 0 test.
            const auto pid = entry.getFileName().getIntValue();
            const auto stat = entry.getChildFile ("stat").loadFileAsString();

            if (pid > 0 && stat.isNotEmpty())
                parents[pid] = stat.fromLastOccurrenceOf (")", false, false).trim()
                                   .fromFirstOccurrenceOf (" ", false, false).getIntValue();
        }

        double rss = 0.0, pss = 0.0;

        for (const auto& [pid, parent] : parents)
        {
            auto inTree = (pid == rootPid);

            // Climbs the parent chain until it meets rootPid or reaches pid 1; a parent missing
            // from the map, for example one that exited during the scan, yields 0 and ends the
            // climb.
            for (auto p = parent; ! inTree && p > 1; p = parents.count (p) != 0 ? parents[p] : 0)
                inTree = (p == rootPid);

            if (! inTree)
                continue;

            juce::StringArray lines;
            // A process that has since exited gives an empty file and adds nothing; the Rss and
            // Pss values there are in kB.
            lines.addLines (juce::File ("/proc/" + juce::String (pid) + "/smaps_rollup").loadFileAsString());

            for (const auto& line : lines)
            {
                if (line.startsWith ("Rss:"))
                    rss += line.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
                else if (line.startsWith ("Pss:"))
                    pss += line.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
            }
        }

        return { rss, pss };
    }

    // Arg 0 chooses between a page with a looping autoplay tone and a blank page; the tree sizes
    // are converted from kB to MB by dividing by 1024.
    void helperMemory (benchmark::State& state)
    {
        const auto withMedia = state.range (0) != 0;
        testing_support::LocalWebServer server;
        server.respond ("/tone.wav", { 200, "audio/wav", testing_support::makeToneWav (1000.0, 4.0), {} });
        server.page ("/blank.html", "<!doctype html><title>Blank</title>");
        server.page ("/media.html", "<!doctype html><title>Media</title><audio src=\"/tone.wav\" autoplay loop></audio>");
        const ScratchFolder root;

        for (auto _ : state)
        {
            TimedView timed (root.folder, server.url (withMedia ? "/media.html" : "/blank.html"));

            if (! timed.start())
            {
                state.SkipWithError ("the browser did not start");
                break;
            }

            // Let the media start and the processes settle.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);
            // Takes the browser process id the view reports and sums it with every descendant.
            const auto [rss, pss] = treeMemory ((int) timed.view.getBrowserProcessId());
            state.counters["tree_rss_MB"] = rss / 1024.0;
            state.counters["tree_pss_MB"] = pss / 1024.0;
        }
    }
}

BENCHMARK (startUp)->Name ("BrowserViewStartUp")->ArgName ("warm")->Arg (0)->Arg (1)
    ->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (helperMemory)->Name ("BrowserHelperMemory")->ArgName ("media")->Arg (0)->Arg (1)
    ->Iterations (1)->Unit (benchmark::kMillisecond);
