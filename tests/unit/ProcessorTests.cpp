/*
 * Tests KorvidProcessor as an instrument plugin: its description and bus layouts, loading a WAV
 * into the clip, sound and preview, the status line, and MIDI playback through the sampler's
 * voices. LoadedProcessor writes a one-second 48 kHz stereo 32-bit ramp, prepares the processor at
 * 48 kHz with 512-sample blocks, and loads the file. renderBlocks sends MIDI in the first block
 * only and joins the blocks into one buffer. The last test counts heap allocations across many
 * blocks.
 */
#include "library/BackgroundAnalysis.h"
#include "plugin/KorvidProcessor.h"
#include "support/AllocationCounter.h"
#include "support/Eventually.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;
using testing_support::writeWav;

namespace
{
    constexpr int blockSize = 512;

    // A slow ramp that differs per channel, so pitch and channel show in the output.
    float sampleValue (int channel, juce::int64 frame)
    {
        // The ramp climbs from 0 to just under 1 over 4800 frames and then restarts, scaled by 0.5
        // on the left and -0.25 on the right. For example, frame 2400 is 0.25 on the left.
        return static_cast<float> ((frame % 4800) / 4800.0) * (channel == 0 ? 0.5f : -0.25f);
    }

    struct LoadedProcessor
    {
        LoadedProcessor()
        {
            writeWav (file, 48000.0, 2, 48000, sampleValue, 32);
            processor.prepareToPlay (48000.0, blockSize);
            EXPECT_TRUE (processor.loadSampleFile (file, true));
        }

        TempFolder folder;
        juce::File file { folder.file ("Sample.wav") };
        KorvidProcessor processor { testing_support::scratchSettings() };
    };

    juce::AudioBuffer<float> renderBlocks (KorvidProcessor& processor, juce::MidiBuffer firstBlockMidi,
                                           int numBlocks, int numChannels = 2)
    {
        juce::AudioBuffer<float> result (numChannels, numBlocks * blockSize);
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer none;

        for (int b = 0; b < numBlocks; ++b)
        {
            // The same block buffer is passed in each time, and whatever processBlock leaves in it
            // is copied out.
            processor.processBlock (block, b == 0 ? firstBlockMidi : none);

            for (int c = 0; c < numChannels; ++c)
                result.copyFrom (c, b * blockSize, block, c, 0, blockSize);
        }

        return result;
    }
}

TEST (Processor, DescribesAnInstrumentWithOneOutput)
{
    KorvidProcessor processor { testing_support::scratchSettings() };
    EXPECT_EQ (processor.getName(), "korvid");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    // The tail equals the 121-second sample limit named in the load-failure status.
    EXPECT_EQ (processor.getTailLengthSeconds(), 121.0);
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getStatusText(), "Browse | play media | record a sample");
}

TEST (Processor, AcceptsMonoAndStereoOutputsOnly)
{
    KorvidProcessor processor { testing_support::scratchSettings() };
    using Set = juce::AudioChannelSet;

    const auto layout = [] (Set input, Set output)
    {
        juce::AudioProcessor::BusesLayout result;

        // A disabled set means the layout gets no input bus at all.
        if (! input.isDisabled())
            result.inputBuses.add (input);

        result.outputBuses.add (output);
        return result;
    };

    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::disabled(), Set::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::disabled(), Set::createLCR())));
    // Any input bus makes a layout unsupported.
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
}

TEST (Processor, LoadingMakesTheFileTheClipTheSoundAndThePreview)
{
    LoadedProcessor loaded;
    auto& processor = loaded.processor;

    EXPECT_EQ (processor.getStatusText(), "Sample loaded | MIDI note 60 at original pitch | drag WAV to your DAW");
    EXPECT_EQ (processor.getSamplePath(), loaded.file.getFullPathName());
    EXPECT_TRUE (processor.getSampler().hasSound());
    EXPECT_EQ (processor.getSampler().getPreviewBuffer(), processor.getClip().buffer);
    // A freshly loaded clip counts as saved.
    EXPECT_EQ (processor.getSavedRevision(), processor.getClip().revision);
    EXPECT_EQ (processor.getCurrentInfo().kind, "Imported");
    // The title is the file name without its extension.
    EXPECT_EQ (processor.getCurrentInfo().title, "Sample");
}

TEST (Processor, UnusableFileChangesNothingButTheStatus)
{
    LoadedProcessor loaded;
    auto& processor = loaded.processor;
    const auto buffer = processor.getClip().buffer;
    const auto revision = processor.getClip().revision;

    const auto missing = loaded.folder.file ("gone.wav");
    // A failed load changes only the status. The clip, its revision, the path, the sound and the
    // preview all stay.
    EXPECT_FALSE (processor.loadSampleFile (missing, true));
    EXPECT_EQ (processor.getStatusText(), "Sample missing, unreadable, or longer than 121 seconds: " + missing.getFullPathName());
    EXPECT_EQ (processor.getClip().buffer, buffer);
    EXPECT_EQ (processor.getClip().revision, revision);
    EXPECT_EQ (processor.getSamplePath(), loaded.file.getFullPathName());
    EXPECT_TRUE (processor.getSampler().hasSound());
    EXPECT_EQ (processor.getSampler().getPreviewBuffer(), buffer);
}

TEST (Processor, NewBlankClipEmptiesEverything)
{
    LoadedProcessor loaded;
    auto& processor = loaded.processor;
    const auto revision = processor.getClip().revision;

    EXPECT_TRUE (processor.newBlankClip());
    EXPECT_EQ (processor.getStatusText(), "New blank clip | ready to record");
    EXPECT_EQ (processor.getClip().buffer, nullptr);
    EXPECT_EQ (processor.getClip().clipboard, nullptr);
    // Blanking counts as one edit, and the blank clip counts as saved.
    EXPECT_EQ (processor.getClip().revision, revision + 1);
    EXPECT_EQ (processor.getSavedRevision(), processor.getClip().revision);
    EXPECT_FALSE (processor.getSampler().hasSound());
    EXPECT_TRUE (processor.getSamplePath().isEmpty());
    EXPECT_TRUE (processor.getCurrentInfo().path.isEmpty());

    processor.startPreview();
    // Without a buffer, startPreview does not start playing.
    EXPECT_EQ (processor.getPreviewSeconds(), -1.0);
}

TEST (Processor, StatusLineAppendsTheLibraryMessage)
{
    TempFolder folder;
    KorvidProcessor processor { testing_support::scratchSettings() };
    processor.setStatus ("Saved");
    EXPECT_EQ (processor.getStatusText(), "Saved");

    // A folder where the sidecar must go makes the sidecar write fail.
    const auto wav = folder.file ("Take.wav");
    // Creating a file inside the sidecar path turns that path into a non-empty folder, so the
    // sidecar cannot be written there.
    ASSERT_TRUE (sidecarFileFor (wav).getChildFile ("x").create().wasOk());
    processor.writeSidecar (wav, {});
    // The library message is appended after " | ".
    EXPECT_EQ (processor.getStatusText(), "Saved | Audio saved, but source metadata could not be saved.");

    ASSERT_TRUE (sidecarFileFor (wav).deleteRecursively());
    processor.writeSidecar (wav, {});
    // A sidecar write that succeeds removes the appended message again.
    EXPECT_EQ (processor.getStatusText(), "Saved");
}

TEST (Processor, LoopSwitchRestartsOnlyAPlayingPreview)
{
    LoadedProcessor loaded;
    auto& processor = loaded.processor;

    processor.setLoop (true);
    // Switching loop while no preview plays does not start one.
    EXPECT_EQ (processor.getPreviewSeconds(), -1.0);

    processor.setLoop (false);
    processor.startPreview();   // cursor at 0, no loop: 0 to the end
    renderBlocks (processor, {}, 4);
    // Four 512-sample blocks at 48 kHz advance the preview to 2048/48000 s, about 0.043 s.
    EXPECT_NEAR (processor.getPreviewSeconds(), 4.0 * blockSize / 48000.0, 1.0e-9);

    processor.setLoop (true);   // restarts at the start of the new range
    // A playing preview restarts, and with loop on and the cursor at 0 it plays the whole clip
    // from 0.
    EXPECT_EQ (processor.getPreviewSeconds(), 0.0);
}

TEST (Processor, MidiNotesPlayTheSampleTransposedFromNote60)
{
    for (const auto note : { 60, 72 })
    {
        LoadedProcessor loaded;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);

        const auto out = renderBlocks (loaded.processor, midi, 8);
        // Note 72 is an octave up, so it reads the file at twice the speed.
        const auto speed = note == 60 ? 1 : 2;

        // Past the 3 ms attack the output is the file at the note's speed.
        for (int i = 200; i < 8 * blockSize; i += 37)
            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR (out.getSample (c, i), sampleValue (c, i * speed), 1.0e-5)
                    << "note " << note << " sample " << i;
    }
}

TEST (Processor, NotesPlayFilesOfAnyRateAndChannelsAtPitchOnBothChannels)
{
    struct FileCase { double rate; int channels; };

    for (const auto format : { FileCase { 44100.0, 1 }, FileCase { 96000.0, 2 } })
    {
        TempFolder folder;
        const auto file = folder.file ("Sample.wav");
        writeWav (file, format.rate, format.channels, static_cast<juce::int64> (format.rate), sampleValue, 32);

        KorvidProcessor processor { testing_support::scratchSettings() };
        processor.prepareToPlay (48000.0, blockSize);
        ASSERT_TRUE (processor.loadSampleFile (file, true));
        processor.stopPreview();

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        const auto out = renderBlocks (processor, midi, 8);

        // Past the 3 ms attack the output is the file at its own speed; a mono
        // file sounds on both channels. The ramp is straight, so interpolation
        // is exact except across its wrap.
        for (int i = 200; i < 8 * blockSize; i += 37)
        {
            // The file position of output i. For a 44100 Hz file the step is 0.91875 frames per
            // output sample.
            const auto position = i * format.rate / 48000.0;
            const auto frame = static_cast<juce::int64> (position);

            // Positions whose next frame falls on the ramp's restart are skipped, because
            // interpolation there blends across the drop.
            if (frame % 4800 >= 4798)
                continue;

            const auto fraction = static_cast<float> (position - static_cast<double> (frame));
            const auto expected = sampleValue (0, frame) + fraction * (sampleValue (0, frame + 1) - sampleValue (0, frame));

            for (int c = 0; c < 2; ++c)
            {
                // A mono file's single channel is expected on both outputs.
                const auto value = format.channels == 1 ? expected : sampleValue (c, frame) + fraction * (sampleValue (c, frame + 1) - sampleValue (c, frame));
                ASSERT_NEAR (out.getSample (c, i), value, 1.0e-4) << format.rate << " Hz, channel " << c << ", sample " << i;
            }
        }
    }
}

TEST (Processor, ANoteEndsWithItsReleaseOrItsSampleAndFreesItsVoice)
{
    LoadedProcessor loaded;
    auto& processor = loaded.processor;
    processor.stopPreview();
    auto& sampler = processor.getSampler();
    // Counts the sampler voices that are currently active.
    const auto playing = [&sampler]
    {
        int count = 0;

        for (int v = 0; v < sampler.getNumVoices(); ++v)
            count += sampler.getVoice (v)->isVoiceActive() ? 1 : 0;

        return count;
    };

    // Released: silent and free once the 50 ms release has passed, long before the 1 s sample ends.
    juce::MidiBuffer held;
    held.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    // The note-off lands on the last sample of the first block.
    held.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize - 1);
    renderBlocks (processor, held, 2);
    EXPECT_EQ (playing(), 1) << "releasing";
    // Six more blocks are 3072 samples, about 64 ms, which is past the 50 ms release.
    renderBlocks (processor, {}, 6);
    EXPECT_EQ (playing(), 0);
    EXPECT_EQ (renderBlocks (processor, {}, 1).getMagnitude (0, blockSize), 0.0f);

    // Held: an octave up, the 1 s sample ends after 0.5 s, and the voice with it.
    juce::MidiBuffer octave;
    octave.addEvent (juce::MidiMessage::noteOn (1, 72, 1.0f), 0);
    // 46 blocks are 23552 samples, just short of the 24000 that the 48000-frame file lasts at
    // double speed. Two more blocks reach 24576.
    renderBlocks (processor, octave, 46);
    EXPECT_EQ (playing(), 1) << "before the sample's end";
    renderBlocks (processor, {}, 2);
    EXPECT_EQ (playing(), 0);
}

TEST (Processor, PlayAndStopCutSoundingNotes)
{
    LoadedProcessor loaded;
    auto& processor = loaded.processor;
    processor.stopPreview();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    renderBlocks (processor, midi, 2);

    // stopPreview also cuts notes that are already sounding, so the next block is silent.
    processor.stopPreview();
    const auto out = renderBlocks (processor, {}, 1);
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
}

TEST (Processor, ProcessBlockAllocatesNothing)
{
    LoadedProcessor loaded;
    auto& processor = loaded.processor;
    processor.setLoop (true);
    processor.startPreview();

    juce::MidiBuffer notes;
    // One note per voice, three semitones apart and 7 samples apart, so every voice is in use.
    for (int i = 0; i < Sampler::numVoices; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 48 + i * 3, 0.8f), i * 7);

    // A library window's audition plays beside them.
    auto heard = std::make_shared<juce::AudioBuffer<float>> (1, 4800);
    for (int i = 0; i < heard->getNumSamples(); ++i)
        heard->setSample (0, i, (i % 48) < 24 ? 0.5f : -0.5f);
    processor.getAudition()->want (1);
    ASSERT_TRUE (processor.getAudition()->play (1, { heard, 48000.0, 1.0f }));

    juce::MidiBuffer none;
    juce::AudioBuffer<float> block (2, blockSize);
    std::size_t allocations = 0;

    // The counter counts every thread's allocations: the sound analysis thread,
    // which looks at the sample folder when a processor starts, is let finish first.
    const juce::SharedResourcePointer<BackgroundAnalysis> soundAnalysis;
    // eventually polls until the analysis thread is idle, so its allocations are not counted.
    ASSERT_TRUE (testing_support::eventually ([&] { return soundAnalysis->isIdle(); }));

    {
        // Counts allocations only while in scope, over 201 blocks of notes, looping preview and
        // audition.
        testing_support::ScopedAllocationCounter counter;
        processor.processBlock (block, notes);

        for (int b = 0; b < 200; ++b)
            processor.processBlock (block, none);

        allocations = counter.getCount();
    }

    EXPECT_EQ (allocations, 0u);
    // With loop on, the preview is still playing after all the blocks.
    EXPECT_GE (processor.getPreviewSeconds(), 0.0);
    // The last block is not silent, so the counted blocks really rendered audio.
    EXPECT_GT (block.getMagnitude (0, blockSize), 0.0f);
}
