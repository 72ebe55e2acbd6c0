/*
 * Drives one recording end to end through KorvidProcessor. The sample folder and current URL are
 * set first because the filed sample and its sidecar are checked against them. Recording targets
 * the player tree's pid, and each step waits on the capture's state before the next. timerCallback
 * is then called by hand once capture has stopped.
 */
#include "plugin/KorvidProcessor.h"
#include "support/Eventually.h"
#include "support/CaptureTestProcesses.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace testing_support;

// A tone played by a process tree is recorded through the processor with the
// real sound server, filed on the timer and becomes the clip with its sidecar.
TEST (TakeRecordingWithSoundServer, ARecordedToneBecomesTheClip)
{
    TempFolder temp;
    const auto tone = temp.file ("tone.wav");
    writeStereo16 (tone, sineFrames (1000.0, 1.0, 0.5));
    const auto gate = temp.file ("gate");
    const auto folder = temp.file ("samples");

    KorvidProcessor processor { scratchSettings() };
    processor.setSampleFolder (folder.getFullPathName());
    processor.setCurrentUrl ("https://media.example.net/clip");

    const auto tree = startPlayerTree (gate, tone, 2000);
    ASSERT_TRUE (processor.startRecording (static_cast<std::uint32_t> (tree->pid()), false, "Test tone"));
    ASSERT_TRUE (eventually ([&] { return processor.getCapture().isRecording(); }));
    // The gate, startPlayerTree's first argument, is created only after capture reports recording.
    ASSERT_TRUE (gate.create().wasOk());

    tree->wait();
    // 48000 frames is the same floor the clip length is held to below, and the divisor the
    // sidecar's seconds are checked with.
    ASSERT_TRUE (eventually ([&] { return processor.getCapture().framesWritten() >= 48000; }));
    processor.stopRecording();
    ASSERT_TRUE (eventually ([&] { return ! processor.getCapture().isRunning(); }));
    processor.timerCallback();

    ASSERT_EQ (processor.getStatusText(), "Sample loaded | MIDI note 60 at original pitch | drag WAV to your DAW");
    const juce::File sample (processor.getSamplePath());
    EXPECT_EQ (sample.getParentDirectory(), folder);
    EXPECT_TRUE (sample.getFileName().startsWith ("Test tone_"));

    const auto& clip = processor.getClip();
    ASSERT_GE (clip.getLength(), 48000);
    // The new clip's selection must be the empty range at its end, start and end both equal to its
    // length.
    EXPECT_EQ (clip.selection, (ClipSelection { clip.getLength(), clip.getLength() }));
    EXPECT_GT (clip.buffer->getMagnitude (0, 0, clip.getLength()), 0.4f);

    const auto info = readSampleMetadata (sample);
    EXPECT_EQ (info.kind, "Recording");
    EXPECT_DOUBLE_EQ (info.seconds, clip.getLength() / 48000.0);
    ASSERT_EQ (info.sources.size(), 1);
    EXPECT_EQ (info.sources[0]["url"].toString(), "https://media.example.net/clip");
    EXPECT_EQ (info.sources[0]["title"].toString(), "Test tone");
    EXPECT_EQ (info.sources[0]["capturedAt"].toString(), info.created);
}
