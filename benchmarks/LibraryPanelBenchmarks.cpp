// The message thread while the library window searches a 100,000-row catalog
// and shows the results. Needs a display:
//   scripts/with-services.sh build/benchmarks/korvid_benchmarks --benchmark_filter=Library

#include "LargeCatalog.h"
#include "library/LibraryPanel.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
    double threadCpuMs()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    }

    /** The longest single dispatch of the message loop: its wall time, which a
        busy machine stretches, and the processor time the thread spent in it.
    */
    struct Stall
    {
        double wallMs = 0.0, cpuMs = 0.0;

        void include (const Stall& other)
        {
            wallMs = juce::jmax (wallMs, other.wallMs);
            cpuMs = juce::jmax (cpuMs, other.cpuMs);
        }
    };

    /** Runs the message loop one dispatch at a time until the condition holds,
        then a little longer so that the window paints what changed.
    */
    template <typename Condition>
    Stall longestDispatchUntil (Condition condition)
    {
        Stall longest;
        auto settledAt = 0.0;

        for (;;)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto startCpu = threadCpuMs();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
            const auto end = juce::Time::getMillisecondCounterHiRes();
            longest.include ({ end - start, threadCpuMs() - startCpu });

            if (settledAt == 0.0 && condition())
                settledAt = end;

            if (settledAt != 0.0 && end - settledAt > 50.0)
                return longest;
        }
    }

    // Each round asks for a page and waits until it is shown and painted: all
    // rows, the one row that matches "needle" (the search walks the whole
    // catalog), the rows that most match, and both sort orders.
    void BM_LibraryResultsLongestStall (benchmark::State& state)
    {
        LibraryPanel panel (benchmark_support::largeCatalog(), {}, {});
        juce::Component window;
        window.setBounds (40, 40, LibraryPanel::width, LibraryPanel::height);
        window.addAndMakeVisible (panel);
        window.addToDesktop (0);
        window.setVisible (true);

        auto* status = dynamic_cast<juce::Label*> (panel.findChildWithID ("library-status"));
        auto* search = dynamic_cast<juce::TextEditor*> (panel.findChildWithID ("library-search"));
        auto* sort = dynamic_cast<juce::ComboBox*> (panel.findChildWithID ("library-sort"));
        const auto pageShown = [status] { return status->getText().startsWith ("Page "); };
        longestDispatchUntil (pageShown);

        const juce::StringArray texts { "", "needle", "example.org" };
        Stall longest;
        int round = 0;

        for (auto _ : state)
        {
            search->setText (texts[round % texts.size()], false);
            sort->setSelectedId (1 + (round / texts.size()) % 2, juce::dontSendNotification);
            panel.refreshLibrary (false);
            longest.include (longestDispatchUntil (pageShown));
            ++round;
        }

        state.counters["longest_stall_ms"] = longest.wallMs;
        state.counters["longest_stall_cpu_ms"] = longest.cpuMs;
        window.removeAllChildren();
    }
}

BENCHMARK (BM_LibraryResultsLongestStall)->Unit (benchmark::kMillisecond)->Iterations (30)->UseRealTime();
