/*
 * Runs BrowserCapture against a live sound server. Tests start players, either alone or as process
 * trees held back by a gate file, and capture a tree's process id. They read the take back to
 * check its length, tone levels, bit-exact content and which streams it holds. Before each test
 * the fixture writes two test tones into a temporary folder and names the files there. One test
 * runs this binary again as a child that records until killed, to check the partial file it leaves
 * behind. Others measure the capture's CPU cost or follow a stream moved to a second null sink.
 */
#include "capture/BrowserCapture.h"
#include "support/Eventually.h"
#include "support/CaptureTestFiles.h"
#include "support/CaptureTestProcesses.h"
#include "support/SignalComparison.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace testing_support;

namespace
{
    /** Waits until the take stops growing: the last frames of an ended stream have landed. */
    void waitForTheTakeToSettle (const BrowserCapture& capture)
    {
        // Five quiet 100 ms polls in a row, half a second with no new frames, count as settled;
        // any growth sets the count back to 0.
        auto last = capture.framesWritten();

        for (int quiet = 0; quiet < 5;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto now = capture.framesWritten();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
    }

    CaptureResult stopAndTake (BrowserCapture& capture)
    {
        // requestStop only asks; the wait for the thread to end comes before takeResult, and an
        // empty result becomes a default CaptureResult.
        capture.requestStop();
        EXPECT_TRUE (eventually ([&] { return ! capture.isRunning(); }));
        return capture.takeResult().value_or (CaptureResult {});
    }

    class BrowserCaptureWithSoundServer : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A negative count stops every test here, with the hint on how to run it.
            ASSERT_GE (countPlaybackStreams(), 0) << "run under scripts/with-services.sh";
            // A 6 s, 1 kHz tone and an 8 s, 440 Hz tone at level 0.5, matching the 0.5 level and
            // the 6 * 48000 bound checked below.
            writeStereo16 (tone1k, sineFrames (1000.0, 6.0, 0.5));
            writeStereo16 (tone440, sineFrames (440.0, 8.0, 0.5));
        }

        TempFolder folder;
        // folder is declared before these paths, so it exists when they are built from it.
        juce::File tone1k = folder.file ("tone1k.wav");
        juce::File tone440 = folder.file ("tone440.wav");
        juce::File gate = folder.file ("gate");
        juce::File destination = folder.file ("Take.wav");
        BrowserCapture capture;
    };

    class ProcessTreeCapture : public BrowserCaptureWithSoundServer,
                               public ::testing::WithParamInterface<bool> {};
}

TEST_P (ProcessTreeCapture, HearsTheTreeAndNotAnUnrelatedPlayer)
{
    // Players with long buffers, so that a loaded machine never lets them run dry
    // and the take can be compared sample by sample.
    const auto treeStartsFirst = GetParam();
    // The unrelated player must already be the only stream before the tree appears.
    const auto unrelated = startPlayer (tone440, 2000);
    ASSERT_TRUE (eventually ([] { return countPlaybackStreams() == 1; }));

    const auto tree = startPlayerTree (gate, tone1k, 2000);

    // In beforeTheTake the gate opens first, and the test waits until the tree's stream exists
    // beside the unrelated one.
    if (treeStartsFirst)
    {
        ASSERT_TRUE (gate.create().wasOk());
        ASSERT_TRUE (eventually ([] { return countPlaybackStreams() == 2; }));
    }

    ASSERT_TRUE (capture.start (static_cast<std::uint32_t> (tree->pid()), destination, BrowserCapture::frameLimit));
    ASSERT_TRUE (eventually ([&] { return capture.isRecording(); }));

    if (! treeStartsFirst)
    {
        ASSERT_TRUE (gate.create().wasOk());   // the stream starts while the take runs
    }

    // wait returns once the tree's player has exited; settling then collects the frames still on
    // their way.
    tree->wait();
    waitForTheTakeToSettle (capture);
    const auto result = stopAndTake (capture);

    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_FALSE (result.silent);
    EXPECT_EQ (capture.statusText(), "Capture saved");

    const auto take = readCaptureFile (destination);
    // At 48000 frames per second: at least 2 s of the 6 s tone, and at most 6 s plus 9600 frames
    // (0.2 s) of drain silence.
    ASSERT_GE (take.numFrames(), 2 * 48000) << "the take holds the tone from when the take could hear it";
    // Beyond the tone: the silence its stream plays while it drains, a few blocks.
    EXPECT_LE (take.numFrames(), 6 * 48000 + 9600);

    // A window of 48000 frames starting 24000 before the middle; for the shortest allowed take of
    // 96000 frames it covers frames 24000 to 72000.
    const auto middle = take.numFrames() / 2 - 24000;
    EXPECT_NEAR (toneLevel (take.samples, middle, 48000, 1000.0), 0.5, 0.01);
    EXPECT_LT (toneLevel (take.samples, middle, 48000, 440.0), 1e-4) << "the unrelated player was heard";
}

// The name generator turns true and false into readable test names instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P (WhenTheStreamStarts, ProcessTreeCapture, ::testing::Values (true, false),
    [] (const auto& testInfo) { return testInfo.param ? std::string ("beforeTheTake") : std::string ("duringTheTake"); });

TEST_F (BrowserCaptureWithSoundServer, AnotherProgramsSoundIsNeverHeard)
{
    const auto unrelated = startPlayer (tone440);
    ASSERT_TRUE (eventually ([] { return countPlaybackStreams() == 1; }));
    // A tree that never plays, so the only stream belongs to the unrelated player.
    SpawnedProcess quietTree ({ "sleep", "60" });

    ASSERT_TRUE (capture.start (static_cast<std::uint32_t> (quietTree.pid()), destination, BrowserCapture::frameLimit));
    ASSERT_TRUE (eventually ([&] { return capture.isRecording(); }));
    std::this_thread::sleep_for (std::chrono::milliseconds (500));   // the other player keeps playing meanwhile
    // Still one stream: the unrelated player keeps playing, and the capture has added no playback
    // stream.
    EXPECT_EQ (countPlaybackStreams(), 1);

    EXPECT_EQ (stopAndTake (capture).error, "No browser audio arrived. Start media playback before recording.");
    // Not one frame of the other player reached the file.
    EXPECT_EQ (capture.framesWritten(), 0u);
}

TEST_F (BrowserCaptureWithSoundServer, TakeStopsByItselfAtMaxFrames)
{
    const auto tree = startPlayerTree (gate, tone1k);
    // 24000 frames is this take's limit; at 4 bytes per frame (two 16-bit channels) its data chunk
    // is 96000 bytes.
    ASSERT_TRUE (capture.start (static_cast<std::uint32_t> (tree->pid()), destination, 24000));
    ASSERT_TRUE (eventually ([&] { return capture.isRecording(); }));
    ASSERT_TRUE (gate.create().wasOk());

    // No stop request: the capture ends by itself on reaching the limit.
    ASSERT_TRUE (eventually ([&] { return ! capture.isRunning(); }));
    const auto result = capture.takeResult().value_or (CaptureResult {});
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (capture.framesWritten(), 24000u);

    const auto take = readCaptureFile (destination);
    EXPECT_EQ (take.numFrames(), 24000);
    EXPECT_EQ (take.dataSize, 96000u);
}

TEST_F (BrowserCaptureWithSoundServer, NoSoundServerFailsActivationWithItsCode)
{
    // A server address where nothing listens: the run must say what is missing.
    const juce::String previous = std::getenv ("PULSE_SERVER") != nullptr ? std::getenv ("PULSE_SERVER") : "";
    setenv ("PULSE_SERVER", ("unix:" + folder.file ("no-server").getFullPathName()).toRawUTF8(), 1);

    // start accepts an arbitrary process id; the failure comes from the capture thread, which then
    // stops.
    ASSERT_TRUE (capture.start (4242, destination, 1000));
    ASSERT_TRUE (eventually ([&] { return ! capture.isRunning(); }));

    // The variable is restored before the checks, so a failing expectation cannot leave it changed
    // for later tests; an empty previous value is restored as unset.
    if (previous.isEmpty())
        unsetenv ("PULSE_SERVER");
    else
        setenv ("PULSE_SERVER", previous.toRawUTF8(), 1);

    // 0x6: PulseAudio's "connection refused".
    EXPECT_EQ (capture.takeResult().value_or (CaptureResult {}).error,
               "Activate browser audio capture (requires a PulseAudio or PipeWire sound server) (0x6)");
}

//==============================================================================
// A recording process that is killed mid-take: the test runs this binary again
// as that process.

TEST (CaptureChildProcess, RecordsUntilKilled)
{
    const auto* destination = std::getenv ("KORVID_CAPTURE_CHILD_DESTINATION");
    const auto* processId = std::getenv ("KORVID_CAPTURE_CHILD_PROCESS");

    // Both variables are set only when KilledRecordingLeavesAReadablePartialFile spawns this
    // binary, so a normal run skips this test.
    if (destination == nullptr || processId == nullptr)
        GTEST_SKIP() << "runs only as the recording process of KilledRecordingLeavesAReadablePartialFile";

    BrowserCapture capture;
    ASSERT_TRUE (capture.start (static_cast<std::uint32_t> (std::atoi (processId)), juce::File (destination), BrowserCapture::frameLimit));

    // Loops until the process is killed; reaching FAIL means the capture stopped on its own, and
    // its error is reported.
    while (capture.isRunning())
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

    FAIL() << capture.takeResult().value_or (CaptureResult {}).error;
}

TEST_F (BrowserCaptureWithSoundServer, KilledRecordingLeavesAReadablePartialFile)
{
    const auto longTone = folder.file ("long1k.wav");
    // 20 s of tone, so the player is still playing when the recorder is killed.
    writeStereo16 (longTone, sineFrames (1000.0, 20.0, 0.5));
    const auto player = startPlayer (longTone, 2000);
    // The recording goes into this partial file; after the kill the destination name must not
    // exist.
    const auto partial = folder.file ("Take.partial.wav");

    // The recorder is this test binary, filtered to the child test, with the destination and the
    // player's pid passed through the environment.
    SpawnedProcess recorder ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(),
                               "--gtest_filter=CaptureChildProcess.RecordsUntilKilled" },
                             { "KORVID_CAPTURE_CHILD_DESTINATION=" + destination.getFullPathName().toStdString(),
                               "KORVID_CAPTURE_CHILD_PROCESS=" + std::to_string (player->pid()) });

    // Wait until the header covers more than a second of audio, then kill without warning.
    ASSERT_TRUE (eventually ([&] { return readCaptureFile (partial).dataSize > 48000u * 4u; }));
    // SIGKILL gives the recorder no chance to finish the file, so only what it kept valid while
    // writing is checked.
    recorder.kill (SIGKILL);
    const auto status = recorder.wait();
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);

    const auto file = readCaptureFile (partial);
    // With a 44-byte header the file must hold at least header plus declared data, and the RIFF
    // size is data plus 36: for example, 192000 data bytes give 192036.
    EXPECT_GE (file.fileSize, 44 + static_cast<std::int64_t> (file.dataSize));
    EXPECT_EQ (file.riffSize, 36u + file.dataSize);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (partial.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // Four bytes per stereo 16-bit frame, so the reader's length is dataSize / 4 frames.
    EXPECT_EQ (reader->lengthInSamples, static_cast<juce::int64> (file.dataSize / 4));
    EXPECT_NEAR (toneLevel (file.samples, 0, 48000, 1000.0), 0.5, 0.05);
    EXPECT_FALSE (destination.exists());
}

//==============================================================================
// Fidelity over a long take, with what the capture costs.

TEST_F (BrowserCaptureWithSoundServer, LongNoiseArrivesBitExactAndCheaply)
{
    // KORVID_NOISE_SECONDS sets the length of the run; without it the run lasts 62 s.
    const double seconds = std::getenv ("KORVID_NOISE_SECONDS") ? std::atof (std::getenv ("KORVID_NOISE_SECONDS")) : 62.0;
    const auto noiseFile = folder.file ("noise.wav");
    const auto noise = writeNoise (noiseFile, seconds);

    const auto tree = startPlayerTree (gate, noiseFile, 2000);
    ASSERT_TRUE (capture.start (static_cast<std::uint32_t> (tree->pid()), destination, BrowserCapture::frameLimit));
    ASSERT_TRUE (eventually ([&] { return capture.isRecording(); }));
    // CPU time is sampled by thread name once recording is on and before the gate opens, so
    // start-up cost is left out.
    const auto cpuAtStart = threadCpuSeconds ("korvid capture");
    const auto mainloopCpuAtStart = threadCpuSeconds ("threaded-ml");
    ASSERT_TRUE (gate.create().wasOk());

    tree->wait();
    waitForTheTakeToSettle (capture);
    const auto captureCpu = threadCpuSeconds ("korvid capture") - cpuAtStart;
    const auto mainloopCpu = threadCpuSeconds ("threaded-ml") - mainloopCpuAtStart;
    const auto result = stopAndTake (capture);
    ASSERT_TRUE (result.error.isEmpty()) << result.error;

    const auto take = readCaptureFile (destination);
    const auto c = compare (noise, take.samples);
    const auto recordedSeconds = static_cast<double> (take.numFrames()) / 48000.0;

    std::cout << "fidelity: take " << take.numFrames() << " frames, signal from take frame " << c.offset
              << ", head of the signal not captured " << c.headMissing << " frames"
              << ", compared " << c.framesCompared << " frames, differing samples " << c.differingSamples
              << ", missing frames " << c.missingFrames << ", repeated frames " << c.repeatedFrames
              << ", silent frames inserted (player underruns) " << c.insertedSilence << "\n"
              << "cost: capture thread " << captureCpu << " s CPU, sound-server callback thread " << mainloopCpu
              << " s CPU, for " << recordedSeconds << " s of audio ("
              << 100.0 * captureCpu / recordedSeconds << " % and " << 100.0 * mainloopCpu / recordedSeconds << " % of one core)\n";

    // Also stored as test properties, so they appear in gtest's XML report.
    RecordProperty ("differingSamples", static_cast<int> (c.differingSamples));
    RecordProperty ("missingFrames", static_cast<int> (c.missingFrames));
    RecordProperty ("repeatedFrames", static_cast<int> (c.repeatedFrames));
    RecordProperty ("insertedSilence", static_cast<int> (c.insertedSilence));

    ASSERT_GE (c.offset, 0) << "the noise was not found in the take";
    // 4800 frames is 0.1 s at 48000 Hz.
    EXPECT_LT (c.headMissing, 4800) << "a stream that starts during the take is heard from (nearly) its beginning";
    // Every noise frame is either compared or counted as a missing head frame; noise.size() / 2
    // turns samples into frames at two per frame.
    EXPECT_EQ (c.framesCompared + c.headMissing, static_cast<std::int64_t> (noise.size() / 2));
    EXPECT_EQ (c.differingSamples, 0);
    EXPECT_EQ (c.missingFrames, 0);
    EXPECT_EQ (c.repeatedFrames, 0);
}

//==============================================================================
// The user plugs in headphones during a take: the browser's stream moves to
// another sink and goes on being recorded.

namespace
{
    /** A second null sink, unloaded with the object. */
    struct SecondSink
    {
        // load-module prints the new module's index, which is kept for unload-module in the
        // destructor.
        SecondSink()   { module = runPactl ({ "load-module", "module-null-sink", "sink_name=korvid_second", "rate=48000", "channels=2" }); }
        ~SecondSink()  { runPactl ({ "unload-module", module }); }

        juce::String module;
    };
}

TEST_F (BrowserCaptureWithSoundServer, AStreamMovedToAnotherSinkKeepsBeingRecorded)
{
    SecondSink headphones;
    ASSERT_TRUE (headphones.module.containsOnly ("0123456789") && headphones.module.isNotEmpty()) << headphones.module;

    const auto noiseFile = folder.file ("noise.wav");
    const auto noise = writeNoise (noiseFile, 8.0);

    const auto tree = startPlayerTree (gate, noiseFile, 2000);
    ASSERT_TRUE (capture.start (static_cast<std::uint32_t> (tree->pid()), destination, BrowserCapture::frameLimit));
    ASSERT_TRUE (eventually ([&] { return capture.isRecording(); }));
    ASSERT_TRUE (gate.create().wasOk());

    // Two seconds are recorded on the first sink before the stream moves.
    ASSERT_TRUE (eventually ([&] { return capture.framesWritten() >= 2 * 48000; }));
    // No other player runs in this test, so the id in the first field of the sink-input list
    // belongs to the tree's stream.
    const auto input = runPactl ({ "list", "short", "sink-inputs" }).upToFirstOccurrenceOf ("\t", false, false);
    const auto framesBeforeTheMove = capture.framesWritten();
    // pactl prints nothing on success.
    EXPECT_EQ (runPactl ({ "move-sink-input", input, "korvid_second" }), "");

    tree->wait();
    waitForTheTakeToSettle (capture);
    const auto result = stopAndTake (capture);
    ASSERT_TRUE (result.error.isEmpty()) << result.error;

    const auto take = readCaptureFile (destination);
    const auto c = compare (noise, take.samples);
    std::cout << "moved stream: take " << take.numFrames() << " frames, " << framesBeforeTheMove
              << " before the move; head not captured " << c.headMissing << ", missing " << c.missingFrames
              << ", repeated " << c.repeatedFrames << ", differing samples " << c.differingSamples
              << ", silence inserted " << c.insertedSilence << "\n";

    ASSERT_GE (c.offset, 0) << "the noise was not found in the take";
    // More than 4 s recorded after the move shows the capture followed the stream to its new sink.
    EXPECT_GT (take.numFrames(), framesBeforeTheMove + 4 * 48000) << "the stream was not followed to its new sink";
    EXPECT_EQ (c.differingSamples, 0);
    EXPECT_EQ (c.repeatedFrames, 0);
    // What the stream played while the capture took it up again on the new sink.
    EXPECT_LE (c.missingFrames + c.insertedSilence, 48000 / 4);
}
