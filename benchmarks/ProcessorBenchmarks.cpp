/*
 * Measures the processor and audio-file reading with Google Benchmark. A helper writes stereo
 * 16-bit WAV files of seeded noise into the temp folder once and reuses them on later runs. The
 * benchmarks then time block processing with a looping preview and held notes, decoding a
 * two-minute file, reading its raw bytes, and loading it as the processor's sample.
 */
#include "plugin/KorvidProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int blockSize = 512;
    constexpr double hostRate = 48000.0;

    // Writes a file of uniform noise in [-0.25, 0.25) with the given rate and frame count, or
    // returns the existing file of that name.
    juce::File writeTestWav (const juce::String& name, double rate, juce::int64 frames)
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);

        // An existing file is returned without checking it, so rate and frames only apply the
        // first time a name is written.
        if (file.existsAsFile())
            return file;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
        // One 48,000-frame block is refilled for each chunk. For example, 120 × 44,100 = 5,292,000
        // frames gives 110 full chunks and a last chunk of 12,000 frames.
        juce::AudioBuffer<float> block (2, 48000);
        // A fixed seed makes the noise the same on every run.
        juce::Random random (1);

        for (juce::int64 done = 0; done < frames; done += block.getNumSamples())
        {
            // This clamps the last chunk to the frames left, so the file is never longer than
            // asked.
            const auto count = static_cast<int> (juce::jmin<juce::int64> (block.getNumSamples(), frames - done));

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < count; ++i)
                    block.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

            writer->writeFromAudioSampleBuffer (block, 0, count);
        }

        return file;
    }
}

// CPU time of one block as a fraction of the block's real-time length.
static void BM_ProcessBlockPreviewAndEightVoices (benchmark::State& state)
{
    // A settings file that is never created: the benchmark leaves the user's own alone.
    KorvidProcessor processor { AppSettings (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                 .getChildFile ("korvid-bench-settings/settings.json")) };
    processor.prepareToPlay (hostRate, blockSize);
    // 480,000 frames at 48 kHz make a ten-second clip.
    processor.loadSampleFile (writeTestWav ("korvid-bench-10s.wav", 48000.0, 480000), true);
    processor.setLoop (true);
    processor.startPreview();

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer notes;
    // Note i is MIDI note 48 + 3i at velocity 0.8, all at sample 0 on channel 1.
    for (int i = 0; i < Sampler::numVoices; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 48 + i * 3, 0.8f), 0);

    // The note-ons go through one untimed block so the voices are already sounding. The timed loop
    // then passes only empty MIDI.
    processor.processBlock (block, notes);
    juce::MidiBuffer none;

    for (auto _ : state)
    {
        processor.processBlock (block, none);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    // Each iteration stands for 512 / 48,000 ≈ 10.7 ms of audio. The rate flag divides total audio
    // time by measured time, and kInvert flips that into CPU seconds per audio second. A value of
    // 0.05 therefore means a block costs 5% of its real-time length.
    state.counters["realtimeFraction"] = benchmark::Counter (blockSize / hostRate,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_ProcessBlockPreviewAndEightVoices);

// Decoding a 120-second 44.1 kHz file into the clip format, against reading its bytes.
static void BM_ReadAudioFile120s44k (benchmark::State& state)
{
    // This is the same name as in the two benchmarks below, so the 5,292,000-frame file is written
    // once and shared.
    const auto file = writeTestWav ("korvid-bench-120s-44k.wav", 44100.0, 120 * 44100);

    for (auto _ : state)
        benchmark::DoNotOptimize (readAudioFile (file).buffer);
}
BENCHMARK (BM_ReadAudioFile120s44k)->Unit (benchmark::kMillisecond);

static void BM_ReadRawBytes120s44k (benchmark::State& state)
{
    const auto file = writeTestWav ("korvid-bench-120s-44k.wav", 44100.0, 120 * 44100);

    for (auto _ : state)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        benchmark::DoNotOptimize (bytes.getData());
    }
}
BENCHMARK (BM_ReadRawBytes120s44k)->Unit (benchmark::kMillisecond);

// Opening a 120-second 44.1 kHz file as the clip and the sampler's sound, as
// Open audio... does, against decoding it once (BM_ReadAudioFile120s44k).
static void BM_LoadSampleFile120s44k (benchmark::State& state)
{
    const auto file = writeTestWav ("korvid-bench-120s-44k.wav", 44100.0, 120 * 44100);
    KorvidProcessor processor { AppSettings (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                 .getChildFile ("korvid-bench-settings/settings.json")) };

    // The same file is loaded again on every iteration into the one processor built above.
    for (auto _ : state)
        benchmark::DoNotOptimize (processor.loadSampleFile (file, true));
}
BENCHMARK (BM_LoadSampleFile120s44k)->Unit (benchmark::kMillisecond);
