/*
 * Measures the CPU cost of the capture path without a sound server. EndlessClient hands out the
 * same noise packet on every request, so BrowserCapture runs flat out instead of at real time. Two
 * further benchmarks time the pieces separately: appending one packet to a WAV file, and mixing
 * one packet per stream into a ring. Each benchmark converts its time through reportAudio.
 */
#include "capture/BrowserCapture.h"
#include "capture/CaptureMixer.h"
#include "capture/CaptureRing.h"
#include "capture/WavStreamWriter.h"

#include <benchmark/benchmark.h>

#include <thread>

// Every benchmark here reports "coreShare": CPU seconds per second of captured
// audio, the share of one core that capture at real time would take.

namespace
{
    // At 48000 Hz, 480 frames are 10 ms, so reportAudio counts packetFrames / 48000.0 = 0.01 s of
    // audio per iteration.
    constexpr std::uint32_t packetFrames = 480;   // 10 ms, the size a sound server typically delivers

    // Interleaved stereo, two samples per frame. The fixed seed 1 gives the same values on every
    // call, and nextInt (65536) - 32768 spans -32768 to 32767.
    std::vector<std::int16_t> noise (std::uint32_t frames)
    {
        std::vector<std::int16_t> samples (frames * 2);
        juce::Random random (1);

        for (auto& s : samples)
            s = static_cast<std::int16_t> (random.nextInt (65536) - 32768);

        return samples;
    }

    void reportAudio (benchmark::State& state, double audioSecondsPerIteration)
    {
        // The counter holds total audio seconds; kIsRate divides it by elapsed time and kInvert
        // flips the result. For example, 100 iterations of 0.01 s make 1 s of audio; taking 0.02 s
        // gives a rate of 50, which inverts to a coreShare of 0.02.
        state.counters["coreShare"] = benchmark::Counter (audioSecondsPerIteration * static_cast<double> (state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    /** A sound server that always has the next packet ready. */
    class EndlessClient : public CaptureClient
    {
    public:
        // Every setup step succeeds at once, so the measured time is spent in the packet loop.
        CaptureStatus initializeThread() override                { return CaptureStatus::success(); }
        CaptureStatus activate (std::uint32_t, const std::string&) override { return CaptureStatus::success(); }
        bool waitForActivation (int) override                    { return true; }
        CaptureStatus activationResult() override                { return CaptureStatus::success(); }
        CaptureStatus initializeFormat() override                { return CaptureStatus::success(); }
        CaptureStatus setEvent (CaptureEvent&) override          { return CaptureStatus::success(); }
        CaptureStatus openStream() override                      { return CaptureStatus::success(); }
        CaptureStatus start() override                           { return CaptureStatus::success(); }
        CaptureStatus stop() override                            { return CaptureStatus::success(); }

        // Always reporting a full packet means the capture loop never finds an empty queue.
        CaptureStatus nextPacketSize (std::uint32_t& frames) override
        {
            frames = packetFrames;
            return CaptureStatus::success();
        }

        CaptureStatus getPacket (const std::int16_t*& data, std::uint32_t& frames, bool& silent) override
        {
            data = packet.data();
            frames = packetFrames;
            silent = false;
            return CaptureStatus::success();
        }

        CaptureStatus releasePacket (std::uint32_t) override     { return CaptureStatus::success(); }

    private:
        // One buffer is owned by the client and returned on every call, so the pointer stays valid
        // until the client is destroyed.
        std::vector<std::int16_t> packet = noise (packetFrames);
    };
}

static void BM_CaptureRunOfTwoMinutes (benchmark::State& state)
{
    const auto folder = juce::File::createTempFile ("korvid-bench");
    folder.createDirectory();
    BrowserCapture capture ([] { return std::make_unique<EndlessClient>(); });

    for (auto _ : state)
    {
        // Process id 1 is never used, because EndlessClient's activate ignores it. The run stops
        // on its own at frameLimit, and reportAudio charges 120 s of audio to each run.
        capture.start (1, folder.getChildFile ("Take.wav"), BrowserCapture::frameLimit);

        while (capture.isRunning())
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        benchmark::DoNotOptimize (capture.takeResult());
    }

    reportAudio (state, 120.0);
    folder.deleteRecursively();
}
BENCHMARK (BM_CaptureRunOfTwoMinutes)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

static void BM_WavAppendOfOnePacket (benchmark::State& state)
{
    const auto file = juce::File::createTempFile ("korvid-bench.wav");
    const auto packet = noise (packetFrames);
    WavStreamWriter writer;
    writer.open (file);
    std::uint32_t appended = 0;

    for (auto _ : state)
    {
        // 5760000 frames at 48000 Hz is 120 s; reopening the file at that point, outside the
        // timing, caps its length.
        if (appended >= 5760000)
        {
            state.PauseTiming();
            writer.open (file);
            appended = 0;
            state.ResumeTiming();
        }

        writer.appendFrames (packet.data(), packetFrames, false);
        appended += packetFrames;
    }

    reportAudio (state, packetFrames / 48000.0);
    writer.finalize();
    file.deleteFile();
}
BENCHMARK (BM_WavAppendOfOnePacket);

static void BM_MixerPacket (benchmark::State& state)
{
    const auto streams = static_cast<std::uint32_t> (state.range (0));
    const auto packet = noise (packetFrames);
    CaptureRing ring (4 * 48000);
    CaptureMixer mixer (ring, 24000);

    for (std::uint32_t s = 0; s < streams; ++s)
        mixer.addStream (s);

    for (auto _ : state)
    {
        for (std::uint32_t s = 0; s < streams; ++s)
            mixer.push (s, packet.data(), packetFrames);

        // Emptying the ring every iteration means push never meets a full ring.
        ring.release (ring.readableFrames());
        ring.release (ring.readableFrames());   // the part after the wrap
    }

    reportAudio (state, packetFrames / 48000.0);
}
BENCHMARK (BM_MixerPacket)->Arg (1)->Arg (2);
