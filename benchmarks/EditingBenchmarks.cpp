/*
 * Times edits and WAV writes of one full-length stereo clip against two floor measurements: a
 * plain memcpy of the clip, and a buffered write of the same byte count. Every benchmark shares
 * one sine-filled clip, which is built the first time fullClip is called. The edit benchmark
 * restores the clip state with timing paused before each timed applyEdit. The two write benchmarks
 * both report 6 bytes per frame and delete their temporary file outside the timed region, so their
 * throughputs can be compared directly.
 */
#include "core/ClipState.h"
#include "editing/EditOperations.h"
#include "editing/WavWriting.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

// Edits and writes of a full-length (120-second) clip, to be read as ratios
// against the physical floors measured alongside them: one memcpy of the clip's
// bytes, and the same number of bytes written through a plain buffered stream.

namespace
{
    // Frames in one second, so 10 * seconds is ten seconds of audio.
    constexpr int seconds = ClipFormat::sampleRate;
    constexpr int fullLength = ClipFormat::maxFrames;

    // A half-amplitude sine on each channel, with the channel index added to the phase so the
    // channels hold different data.
    SharedClipBuffer makeFullClip()
    {
        auto buffer = std::make_shared<ClipBuffer> (ClipFormat::numChannels, fullLength);

        for (int c = 0; c < ClipFormat::numChannels; ++c)
        {
            auto* data = buffer->getWritePointer (c);

            for (int i = 0; i < fullLength; ++i)
                data[i] = 0.5f * std::sin (static_cast<float> (i) * 0.001f + static_cast<float> (c));
        }

        return buffer;
    }

    // A function-local static, so the clip is built once per process on first use and then shared
    // read-only by every benchmark.
    const SharedClipBuffer& fullClip()
    {
        static const auto clip = makeFullClip();
        return clip;
    }

    juce::File benchmarkFile (const char* name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    }
}

static void MemcpyOfTheClip (benchmark::State& state)
{
    const auto& source = *fullClip();
    ClipBuffer dest (ClipFormat::numChannels, fullLength);
    // Without this first touch, page faults on the destination would be counted in the first timed
    // copy.
    dest.clear();  // touch every page before timing

    for (auto _ : state)
    {
        for (int c = 0; c < ClipFormat::numChannels; ++c)
            std::memcpy (dest.getWritePointer (c), source.getReadPointer (c), sizeof (float) * (size_t) fullLength);

        // These two calls keep the compiler from dropping copies whose result is never read.
        benchmark::DoNotOptimize (dest.getWritePointer (0));
        benchmark::ClobberMemory();
    }

    // Two channels of 4-byte floats per frame, counted once per iteration.
    state.SetBytesProcessed (state.iterations() * (int64_t) (sizeof (float) * 2 * (size_t) fullLength));
}
BENCHMARK (MemcpyOfTheClip)->Unit (benchmark::kMillisecond)->UseRealTime();

static void EditOfFullClip (benchmark::State& state)
{
    // DenseRange (0, 10) runs this once for each of the eleven EditOp values 0 to 10, and each
    // value is reported as its own benchmark.
    const auto op = static_cast<EditOp> (state.range (0));
    // Cut and Delete take out 10 seconds in the middle, Paste replaces them by 10
    // seconds, Trim keeps 110 seconds; the Process operations see the whole clip.
    ClipState clip;
    auto tenSeconds = std::make_shared<ClipBuffer> (ClipFormat::numChannels, 10 * seconds);
    tenSeconds->clear();
    const auto selection = isProcessOp (op)      ? ClipSelection {}
                         : op == EditOp::trim    ? ClipSelection { 5 * seconds, 115 * seconds }
                                                 : ClipSelection { 55 * seconds, 65 * seconds };

    for (auto _ : state)
    {
        // Restoring the buffer, clipboard, selection and both histories while timing is paused
        // makes every timed edit start from the same full clip, and stops the undo history growing
        // across iterations.
        state.PauseTiming();
        clip.buffer = fullClip();
        clip.clipboard = tenSeconds;
        clip.selection = selection;
        clip.undoHistory.clear();
        clip.redoHistory.clear();
        state.ResumeTiming();

        const auto result = clip.applyEdit (op);

        // A failed edit marks the whole run as skipped and shows the edit's message.
        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());

        benchmark::DoNotOptimize (clip.buffer.get());
    }

    // Reports the clip length left by the last edit, which shows whether the edit really changed
    // the length.
    state.SetLabel (std::to_string (clip.getLength()) + " frames");
}
BENCHMARK (EditOfFullClip)
    ->ArgName ("op")
    ->DenseRange (0, 10)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

static void PlainBufferedWriteOfTheFileBytes (benchmark::State& state)
{
    // As many bytes as the 24-bit stereo file's audio, through the same buffer size.
    constexpr size_t bytes = 6 * (size_t) fullLength;
    constexpr size_t piece = 4096;
    juce::HeapBlock<char> data (bytes);
    std::memset (data, 1, bytes);  // touch every page before timing
    const auto file = benchmarkFile ("korvid-bench-plain.bin");

    for (auto _ : state)
    {
        {
            // The stream lives in its own scope, so its destruction (closing the file) is timed
            // too. The setPosition and truncate calls drop anything left from an earlier run.
            juce::FileOutputStream out (file, WavWriting::streamBufferBytes);
            out.setPosition (0);
            out.truncate();

            for (size_t at = 0; at < bytes; at += piece)
                out.write (data + at, piece);

            out.flush();
        }

        // Deleting the file is kept out of timing, so each write starts without an existing file.
        state.PauseTiming();
        file.deleteFile();
        state.ResumeTiming();
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) bytes);
}
BENCHMARK (PlainBufferedWriteOfTheFileBytes)->Unit (benchmark::kMillisecond)->UseRealTime();

static void WriteWavOfFullClip (benchmark::State& state)
{
    ClipState clip;
    clip.buffer = fullClip();
    const auto file = benchmarkFile ("korvid-bench-clip.wav");

    for (auto _ : state)
    {
        const auto result = clip.writeWav (file, false);

        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());

        state.PauseTiming();
        file.deleteFile();
        state.ResumeTiming();
    }

    // The same byte count as the plain write, so the two throughputs can be compared directly.
    state.SetBytesProcessed (state.iterations() * (int64_t) (6 * (size_t) fullLength));
}
BENCHMARK (WriteWavOfFullClip)->Unit (benchmark::kMillisecond)->UseRealTime();
