#include "editing/WaveEditor.h"
#include "core/ClipBuffers.h"
#include "support/FakeCaptureClient.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

// The waveform editor's per-tick costs, to be read as ratios: a refresh that
// finds nothing new against one paint, the overview of a 120-second clip against
// the sample-by-sample drawing of a 1-second one, a paint against the editor's
// 66 ms tick, and the peak-cache rebuild against one read pass over the samples.

namespace
{
    // A wave area of 960 x 300 pixels.
    constexpr int editorWidth = 976;
    constexpr int editorHeight = 356;

    SharedClipBuffer makeSine (int frames)
    {
        auto buffer = makeClipBuffer (frames);

        for (int c = 0; c < ClipFormat::numChannels; ++c)
        {
            auto* data = buffer->getWritePointer (c);

            for (int i = 0; i < frames; ++i)
                data[i] = 0.5f * std::sin (static_cast<float> (i) * 0.003f + static_cast<float> (c));
        }

        return buffer;
    }

    /** An editor on a clip of the given length, showing all of it, with a region selected. */
    struct EditorOnClip
    {
        explicit EditorOnClip (int frames)
        {
            clip.commit (makeSine (frames), { frames / 4, frames / 2 });
            editor.setSize (editorWidth, editorHeight);
            editor.playheadSeconds = [frames] { return frames / 3.0 / ClipFormat::sampleRate; };
            editor.refresh();
        }

        ClipState clip;
        testing_support::FakeCaptureScript script;
        BrowserCapture capture { script.factory() };
        WaveEditor editor { clip, capture, [this] (int a, int b) { clip.setSelection (a, b); } };
    };

    void paintRepeatedly (benchmark::State& state, WaveEditor& editor)
    {
        juce::Image image (juce::Image::ARGB, editorWidth, editorHeight, true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            juce::Graphics g (image);
            editor.paint (g);
            benchmark::ClobberMemory();
        }
    }
}

static void PaintOneSecondDetailed (benchmark::State& state)
{
    EditorOnClip view (ClipFormat::sampleRate);
    paintRepeatedly (state, view.editor);
}
BENCHMARK (PaintOneSecondDetailed)->Unit (benchmark::kMicrosecond);

static void PaintTwoMinutesOverview (benchmark::State& state)
{
    EditorOnClip view (ClipFormat::maxFrames);
    paintRepeatedly (state, view.editor);
}
BENCHMARK (PaintTwoMinutesOverview)->Unit (benchmark::kMicrosecond);

// Nothing changed: no peak-cache rebuild; the paint it schedules is not counted
// (the editor has no window).
static void RefreshUnchanged (benchmark::State& state)
{
    EditorOnClip view (ClipFormat::maxFrames);

    for (auto _ : state)
        view.editor.refresh();
}
BENCHMARK (RefreshUnchanged)->Unit (benchmark::kMicrosecond);

static void PeakCacheRebuildTwoMinutes (benchmark::State& state)
{
    EditorOnClip view (ClipFormat::maxFrames);

    for (auto _ : state)
    {
        ++view.clip.revision;
        view.editor.refresh();
    }
}
BENCHMARK (PeakCacheRebuildTwoMinutes)->Unit (benchmark::kMillisecond);

// The floor for the rebuild: one vectorised min/max pass over each channel.
static void ReadPassTwoMinutes (benchmark::State& state)
{
    const auto clip = makeSine (ClipFormat::maxFrames);

    for (auto _ : state)
        for (int c = 0; c < ClipFormat::numChannels; ++c)
            benchmark::DoNotOptimize (juce::FloatVectorOperations::findMinAndMax (clip->getReadPointer (c),
                                                                                  ClipFormat::maxFrames));
}
BENCHMARK (ReadPassTwoMinutes)->Unit (benchmark::kMillisecond);

// A refresh while a take of nearly 120 seconds runs: one copy of its block list.
static void RefreshDuringTwoMinuteTake (benchmark::State& state)
{
    const auto destination = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("korvid-bench-take.wav");
    EditorOnClip view (0);
    const auto frames = ClipFormat::maxFrames - 256;

    if (! view.capture.start (4242, destination, ClipFormat::maxFrames))
    {
        state.SkipWithError ("the capture did not start");
        return;
    }

    const std::vector<std::int16_t> packet (2 * 4800, 8000);

    for (int done = 0; done < frames; done += 4800)
        view.script.pushPacket (testing_support::FakePacket::audio (
            std::vector<std::int16_t> (packet.begin(), packet.begin() + 2 * std::min (4800, frames - done))));

    while (view.capture.framesWritten() < static_cast<std::uint64_t> (frames))
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    for (auto _ : state)
        view.editor.refresh();

    state.counters["blocks"] = static_cast<double> (view.editor.getLivePeakBlocks().size());
    view.capture.requestStop();

    while (view.capture.isRunning())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    destination.deleteFile();
}
BENCHMARK (RefreshDuringTwoMinuteTake)->Unit (benchmark::kMicrosecond);
