#include "plugin/KorvidProcessor.h"
#include "support/FakeCaptureClient.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
    juce::File benchFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvid-bench-takes");
        folder.createDirectory();
        return folder;
    }

    AppSettings benchSettings()
    {
        return AppSettings (benchFolder().getChildFile ("settings").getChildFile ("settings.json"));
    }

    /** Records a full 120-second take through a scripted client and waits for the run to end. */
    void recordFullTake (KorvidProcessor& processor, testing_support::FakeCaptureScript& script)
    {
        processor.startRecording (4242, false, "Bench");
        const std::vector<std::int16_t> packet (2 * 48000, 1000);

        for (int i = 0; i < 120; ++i)
            script.pushPacket (testing_support::FakePacket::audio (packet));

        while (processor.getCapture().isRunning())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

// From the end of a 120-second take to the clip holding it: the timer's filing
// (sidecar, decode into the clip, the sampler's sound).
static void BM_FileA120SecondTake (benchmark::State& state)
{
    testing_support::FakeCaptureScript script;
    KorvidProcessor processor { benchSettings(), script.factory() };
    const auto folder = benchFolder().getChildFile ("takes");
    processor.setSampleFolder (folder.getFullPathName());

    for (auto _ : state)
    {
        state.PauseTiming();
        processor.newBlankClip();
        folder.deleteRecursively();
        recordFullTake (processor, script);
        state.ResumeTiming();

        processor.timerCallback();
        benchmark::DoNotOptimize (processor.getClip().buffer);
    }

    folder.deleteRecursively();
}
BENCHMARK (BM_FileA120SecondTake)->Unit (benchmark::kMillisecond)->Iterations (4);

// Decoding the same kind of file alone, for comparison.
static void BM_DecodeA120SecondTake (benchmark::State& state)
{
    testing_support::FakeCaptureScript script;
    KorvidProcessor processor { benchSettings(), script.factory() };
    const auto folder = benchFolder().getChildFile ("decode");
    processor.setSampleFolder (folder.getFullPathName());
    recordFullTake (processor, script);
    processor.timerCallback();
    const juce::File take (processor.getSamplePath());

    for (auto _ : state)
        benchmark::DoNotOptimize (readAudioFile (take).buffer);

    folder.deleteRecursively();
}
BENCHMARK (BM_DecodeA120SecondTake)->Unit (benchmark::kMillisecond)->Iterations (4);
