/*
 * Tests BrowserCapture against the fake capture clients that FakeCaptureScript's factory creates.
 * The script queues packets, can fail a chosen CaptureStep with a code, and counts waits, released
 * frames and destroyed clients. The fixture starts a run into a temporary folder and may request a
 * stop once recording begins. It then waits until the run is no longer running and takes the
 * single result. A run writes to a .partial.wav next to the destination and moves it to the
 * destination only when it finishes without error. readCaptureFile reads back the header fields
 * and frame counts that the tests check.
 */
#include "capture/BrowserCapture.h"
#include "core/PlatformTexts.h"
#include "support/Eventually.h"
#include "support/CaptureTestFiles.h"
#include "support/FakeCaptureClient.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace testing_support;

namespace
{
    // Builds interleaved stereo 16-bit frames that flip between full positive and full negative
    // every 50 frames. For example, 480 frames give 960 samples, or 1920 bytes of data.
    std::vector<std::int16_t> squareWave (std::uint32_t frames)
    {
        std::vector<std::int16_t> samples;

        for (std::uint32_t i = 0; i < frames; ++i)
        {
            const auto value = static_cast<std::int16_t> ((i / 50) % 2 == 0 ? 32767 : -32768);
            samples.push_back (value);
            samples.push_back (value);
        }

        return samples;
    }

    // Any nonzero process id works here; start refuses 0.
    constexpr std::uint32_t browserPid = 4242;

    class BrowserCaptureTest : public ::testing::Test
    {
    protected:
        /** Runs one capture to its end and returns its result. */
        CaptureResult runToEnd (juce::int64 maxFrames = BrowserCapture::frameLimit, bool stopWhenRecording = false)
        {
            // The default maxFrames is BrowserCapture::frameLimit, so only the queued packets or a
            // stop end the run.
            EXPECT_TRUE (capture.start (browserPid, destination, maxFrames));

            if (stopWhenRecording)
            {
                // Waiting for either recording or an ended run keeps failure cases from hanging
                // before the stop.
                EXPECT_TRUE (eventually ([this] { return capture.isRecording() || ! capture.isRunning(); }));
                capture.requestStop();
            }

            EXPECT_TRUE (eventually ([this] { return ! capture.isRunning(); }));
            auto result = capture.takeResult();
            EXPECT_TRUE (result.has_value());
            // If no result came, the test goes on with an empty one; the expectation above has
            // already failed.
            return result.value_or (CaptureResult {});
        }

        TempFolder folder;
        juce::File destination = folder.file ("Take.wav");
        // The run writes here first; this is the destination's name with .partial before the
        // extension.
        juce::File partial = folder.file ("Take.partial.wav");
        FakeCaptureScript script;
        // Built with the script's factory, so every client it creates follows the script's
        // settings.
        BrowserCapture capture { script.factory() };
    };

    struct FailureCase
    {
        // The step the fake client fails at, with code as the value it reports.
        CaptureStep step;
        std::uint32_t code;
        // The exact error text the result and the status must show.
        std::string error;
        bool leavesPartialFile;
    };

    class BrowserCaptureFailures : public BrowserCaptureTest,
                                   public ::testing::WithParamInterface<FailureCase> {};
}

TEST_P (BrowserCaptureFailures, EndTheRunWithTheStepAndItsCode)
{
    const auto& param = GetParam();
    script.failingStep = param.step;
    script.failureCode = param.code;
    // One 480-frame packet gives the packet-reading steps something to read before they fail.
    script.pushPacket (FakePacket::audio (squareWave (480)));

    // Every failing step but the stop ends the run by itself. A stop asked for
    // as soon as the run records could come before the run reads its packet
    // (a busy machine is that slow), and would end it without that step.
    const auto result = runToEnd (BrowserCapture::frameLimit, param.step == CaptureStep::stop);

    EXPECT_EQ (result.error, juce::String (param.error));
    EXPECT_EQ (result.file, juce::File());
    EXPECT_FALSE (result.silent);
    EXPECT_EQ (capture.statusText(), juce::String (param.error));
    EXPECT_FALSE (capture.isRecording());
    EXPECT_EQ (capture.level(), 0.0f);
    EXPECT_FALSE (destination.exists());
    // A partial file exists only for steps from start onward; earlier failures stop before the
    // file is made.
    EXPECT_EQ (partial.existsAsFile(), param.leavesPartialFile);
    // Whichever step fails, the single client is destroyed exactly once.
    EXPECT_EQ (script.clientsDestroyed.load(), 1);

    if (param.step == CaptureStep::releasePacket || param.step == CaptureStep::nextPacketSize)
    {
        const auto file = readCaptureFile (partial);
        // 480 stereo 16-bit frames are 480 × 4 = 1920 data bytes.
        EXPECT_EQ (file.dataSize, 480u * 4u) << "the packet was written before the failure, and the header patched";
        EXPECT_EQ (file.numFrames(), 480);
    }
}

// Each error text is the step's name followed by its code in hex inside parentheses.
INSTANTIATE_TEST_SUITE_P (EveryStep, BrowserCaptureFailures, ::testing::Values (
    FailureCase { CaptureStep::initializeThread, 0x80010106u, "Initialize capture thread (0x80010106)", false },
    FailureCase { CaptureStep::activate, 0x6u, std::string (platformTexts.captureActivateStep) + " (0x6)", false },
    FailureCase { CaptureStep::activationResult, 0x80070005u, "Activate process audio (0x80070005)", false },
    FailureCase { CaptureStep::initializeFormat, 0x88890008u, "Initialize stereo loopback (0x88890008)", false },
    FailureCase { CaptureStep::setEvent, 0x80070057u, "Set capture event (0x80070057)", false },
    FailureCase { CaptureStep::openStream, 0x80004002u, "Open capture stream (0x80004002)", false },
    FailureCase { CaptureStep::start, 0x88890004u, "Start browser capture (0x88890004)", true },
    FailureCase { CaptureStep::firstPacketSize, 0xffffffffu, "Read capture packet (0xffffffff)", true },
    FailureCase { CaptureStep::getPacket, 0x8000000au, "Read browser samples (0x8000000a)", true },
    FailureCase { CaptureStep::releasePacket, 0x10u, "Release capture packet (0x10)", true },
    FailureCase { CaptureStep::nextPacketSize, 0x88890001u, "Read next capture packet (0x88890001)", true },
    FailureCase { CaptureStep::stop, 0x88890003u, "Stop capture (0x88890003)", true }));

TEST_F (BrowserCaptureTest, StartRefusesProcessZeroAndASecondRun)
{
    // Process 0 is refused before any client is made, and the status stays at its idle text.
    EXPECT_FALSE (capture.start (0, destination, 1000));
    EXPECT_FALSE (capture.isRunning());
    EXPECT_EQ (capture.statusText(), "Ready to capture browser audio");
    EXPECT_EQ (script.clientsDestroyed.load(), 0);

    ASSERT_TRUE (capture.start (browserPid, destination, 1000));
    ASSERT_TRUE (eventually ([this] { return capture.isRecording(); }));
    EXPECT_EQ (capture.statusText(), "Recording this browser | 48 kHz stereo");
    // A second start is refused while a run is active, and it must not create its own partial
    // file.
    EXPECT_FALSE (capture.start (browserPid, folder.file ("Other.wav"), 1000));

    capture.requestStop();
    ASSERT_TRUE (eventually ([this] { return ! capture.isRunning(); }));
    EXPECT_FALSE (folder.file ("Other.partial.wav").exists());
}

TEST_F (BrowserCaptureTest, StopWithoutPacketsReportsThatNoAudioArrived)
{
    const auto result = runToEnd (BrowserCapture::frameLimit, true);

    EXPECT_EQ (result.error, "No browser audio arrived. Start media playback before recording.");
    EXPECT_FALSE (destination.exists());

    const auto file = readCaptureFile (partial);
    // A header-only WAV: 44 bytes, with a RIFF size of 44 − 8 = 36 and an empty data chunk.
    EXPECT_EQ (file.fileSize, 44);
    EXPECT_EQ (file.riffSize, 36u);
    EXPECT_EQ (file.dataSize, 0u);
}

TEST_F (BrowserCaptureTest, AServiceThatGoesMidRunEndsTheTakeWithWhatCameBeforeAndSaysSo)
{
    // A sound server restarted during a take: the packets that came before it
    // went are the take, and it ends there by itself, saying why.
    EXPECT_TRUE (capture.start (browserPid, destination, BrowserCapture::frameLimit));
    ASSERT_TRUE (eventually ([this] { return capture.isRecording(); }));
    // 700 + 300 frames arrive before the service goes, so the saved take holds exactly 1000
    // frames.
    script.pushPacket (FakePacket::audio (squareWave (700)));
    script.pushPacket (FakePacket::audio (squareWave (300)));
    script.serviceGone = true;

    ASSERT_TRUE (eventually ([this] { return ! capture.isRunning(); })) << "the run must not wait for a stop";
    const auto result = capture.takeResult().value_or (CaptureResult {});

    EXPECT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (result.file, destination);
    // The take succeeds, with no error, but the note and status carry the reason it ended.
    EXPECT_EQ (result.note, platformTexts.captureServiceEnded);
    EXPECT_EQ (capture.statusText(), platformTexts.captureServiceEnded);
    EXPECT_EQ (readCaptureFile (destination).numFrames(), 1000);
    EXPECT_FALSE (partial.exists());
}

TEST_F (BrowserCaptureTest, AServiceThatGoesBeforeAnyAudioFailsWithThatReason)
{
    script.serviceGone = true;
    const auto result = runToEnd();

    EXPECT_EQ (result.error, platformTexts.captureServiceEnded);
    EXPECT_FALSE (destination.exists());
}

TEST_F (BrowserCaptureTest, ActivationThatNeverCompletesTimesOutAfter101Slices)
{
    // Without completion the run waits in 100 ms slices and gives up after the 101st.
    script.activationCompletes = false;

    const auto result = runToEnd();

    EXPECT_EQ (result.error, juce::String (platformTexts.captureActivationTimedOut));
    EXPECT_EQ (script.activationWaits.load(), 101);
    EXPECT_EQ (script.lastActivationWaitMs.load(), 100);
    EXPECT_FALSE (partial.exists());
}

TEST_F (BrowserCaptureTest, StopDuringActivationCancelsWithinOneSlice)
{
    script.activationCompletes = false;
    // The waits take real time, so the stop arrives while a slice is under way.
    script.activationWaitsTakeTime = true;

    ASSERT_TRUE (capture.start (browserPid, destination, 1000));
    ASSERT_TRUE (eventually ([this] { return script.activationWaits.load() >= 2; }));
    // The count is taken before the stop, so the difference shows how many slices ran after it.
    const auto waitsAtStop = script.activationWaits.load();
    capture.requestStop();
    ASSERT_TRUE (eventually ([this] { return ! capture.isRunning(); }));

    // The request is seen at the end of the slice under way: one slice of 100 ms at most.
    EXPECT_LE (script.activationWaits.load() - waitsAtStop, 1);
    EXPECT_EQ (script.lastActivationWaitMs.load(), 100);
    EXPECT_EQ (capture.takeResult().value_or (CaptureResult {}).error, "Capture cancelled");
    EXPECT_FALSE (partial.exists());
}

TEST_F (BrowserCaptureTest, FramesAreLimitedAndAPacketIsCutAtTheLimit)
{
    struct Case { juce::int64 maxFrames; std::vector<std::uint32_t> packets; std::uint64_t expectedFrames; };
    // A maxFrames of 0 or below still yields one frame. With limit 1000, the second 600-frame
    // packet is cut at 400 frames. With limit 1200, exactly two packets are taken. A limit above
    // frameLimit gives 5760000 frames, the frameLimit cap.
    const Case cases[] {
        { 0, { 10 }, 1 },
        { -7, { 10 }, 1 },
        { 1000, { 600, 600, 600 }, 1000 },
        { 1200, { 600, 600, 600 }, 1200 },
        { BrowserCapture::frameLimit + 1, { 6000000 }, 5760000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.maxFrames);
        script.releasedFrames = 0;
        std::uint64_t released = 0;

        for (auto frames : c.packets)
        {
            // Packets over 100000 frames are sent as null-data packets instead of square-wave
            // samples.
            script.pushPacket (frames > 100000 ? FakePacket::nullData (frames) : FakePacket::audio (squareWave (frames)));

            // Counts whole packets up to the one that reaches the limit; the run takes none after
            // it. For limit 1000 this gives 600 + 600 = 1200.
            if (released < c.expectedFrames)
                released += frames;
        }

        const auto result = runToEnd (c.maxFrames);

        EXPECT_TRUE (result.error.isEmpty()) << result.error;
        EXPECT_EQ (result.file, destination);
        EXPECT_EQ (capture.framesWritten(), c.expectedFrames);
        EXPECT_EQ (script.releasedFrames.load(), released) << "every packet taken is released whole";

        const auto file = readCaptureFile (destination);
        // The file is the 44-byte header plus 4 bytes per stereo 16-bit frame.
        EXPECT_EQ (file.fileSize, 44 + 4 * static_cast<std::int64_t> (c.expectedFrames));
        EXPECT_EQ (file.dataSize, 4 * c.expectedFrames);
        EXPECT_FALSE (partial.exists());

        // Untaken packets are cleared so they do not feed the next case.
        script.clearPackets();   // what the run did not take
    }
}

TEST_F (BrowserCaptureTest, PeakFeedFollowsThePacketsInBlocksOf256Frames)
{
    script.pushPacket (FakePacket::audio (squareWave (600)));

    const auto result = runToEnd (600);
    EXPECT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_FALSE (result.silent);
    EXPECT_EQ (capture.statusText(), "Capture saved");
    EXPECT_EQ (capture.level(), 0.0f) << "whatever the last packet held";

    const auto peaks = capture.copyLivePeaks();
    // 600 frames split into blocks of 256, 256 and 88.
    ASSERT_EQ (peaks.size(), 3u) << "two blocks and a partial one of 88 frames";

    for (const auto& block : peaks)
    {
        EXPECT_EQ (block.minL, -1.0f);
        EXPECT_EQ (block.minR, -1.0f);
        // Samples are scaled by 1/32768, so −32768 reads −1 and 32767 reads just under 1.
        EXPECT_EQ (block.maxL, 32767.0f / 32768.0f);
        EXPECT_EQ (block.maxR, 32767.0f / 32768.0f);
    }

    // The next run starts from an empty feed, and silence folds in as zeros.
    ASSERT_TRUE (capture.start (browserPid, destination, 300));
    EXPECT_TRUE (capture.copyLivePeaks().empty());
    script.pushPacket (FakePacket::silence (300));
    ASSERT_TRUE (eventually ([this] { return ! capture.isRunning(); }));

    const auto silentResult = capture.takeResult().value_or (CaptureResult {});
    EXPECT_TRUE (silentResult.error.isEmpty()) << silentResult.error;
    EXPECT_TRUE (silentResult.silent);
    EXPECT_EQ (capture.statusText(), "Saved silence | check media playback and browser volume");

    const auto silentPeaks = capture.copyLivePeaks();
    // 300 frames give blocks of 256 and 44.
    ASSERT_EQ (silentPeaks.size(), 2u);

    for (const auto& block : silentPeaks)
        EXPECT_TRUE (block.minL == 0.0f && block.minR == 0.0f && block.maxL == 0.0f && block.maxR == 0.0f);

    const auto file = readCaptureFile (destination);
    // 300 stereo frames are 600 samples, all zero.
    EXPECT_EQ (file.samples, std::vector<std::int16_t> (600, 0)) << "a packet flagged silent is written as zeros";
}

TEST_F (BrowserCaptureTest, QuietPacketsGiveASilentResult)
{
    // Peaks of 3/32768 stay under 0.0001; 4/32768 would not.
    script.pushPacket (FakePacket::audio (std::vector<std::int16_t> (400, 3)));
    script.pushPacket (FakePacket::nullData (100));

    const auto result = runToEnd (300);

    EXPECT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_TRUE (result.silent);
    EXPECT_EQ (readCaptureFile (destination).numFrames(), 300);
}

TEST_F (BrowserCaptureTest, ResultIsStoredBeforeRunningEndsAndDeliveredOnce)
{
    // A busy-wait on isRunning instead of eventually checks, 25 times, that the result is already
    // stored when running ends.
    for (int run = 0; run < 25; ++run)
    {
        script.pushPacket (FakePacket::audio (squareWave (64)));
        ASSERT_TRUE (capture.start (browserPid, destination, 64));

        while (capture.isRunning())
            std::this_thread::yield();

        const auto first = capture.takeResult();
        ASSERT_TRUE (first.has_value()) << "run " << run;
        EXPECT_TRUE (first->error.isEmpty()) << first->error;
        EXPECT_FALSE (capture.takeResult().has_value());
    }

    // A result nobody took is dropped by the next start.
    script.pushPacket (FakePacket::audio (squareWave (64)));
    ASSERT_TRUE (capture.start (browserPid, destination, 64));
    ASSERT_TRUE (eventually ([this] { return ! capture.isRunning(); }));
    // The result from the run before was never taken, so this start discards it.
    ASSERT_TRUE (capture.start (browserPid, destination, 64));
    EXPECT_FALSE (capture.takeResult().has_value());
    capture.requestStop();
}

TEST_F (BrowserCaptureTest, FileFailuresAreReportedAndTheAppendFailureStillReleasesThePacket)
{
    {
        const auto result = [this]
        {
            // The folder does not exist, so the partial file cannot be created.
            destination = folder.file ("missing/Take.wav");
            return runToEnd (BrowserCapture::frameLimit, true);
        }();
        EXPECT_EQ (result.error, "Cannot create recording file");
    }

    destination = folder.file ("Take.wav");
    // A folder now sits at the destination path, so moving the finished partial file there fails.
    ASSERT_TRUE (destination.getChildFile ("inside").create().wasOk());
    script.pushPacket (FakePacket::audio (squareWave (100)));
    EXPECT_EQ (runToEnd (100).error, "Could not finalize recording filename");
    EXPECT_EQ (readCaptureFile (partial).numFrames(), 100) << "the finished partial file stays";
    ASSERT_TRUE (destination.deleteRecursively());

    script.releasedFrames = 0;
    script.pushPacket (FakePacket::audio (squareWave (480)));
    {
        // The file may grow to the header plus 100 bytes, so the 1920 bytes of a 480-frame packet
        // cannot be appended.
        FileSizeLimit limit (44 + 100);
        EXPECT_EQ (runToEnd (1000).error, "Disk write failed");
    }
    // The packet is released whole even though its write failed.
    EXPECT_EQ (script.releasedFrames.load(), 480u);
    // Nothing of the failed packet stays; only the header remains.
    EXPECT_EQ (readCaptureFile (partial).fileSize, 44);
}

TEST_F (BrowserCaptureTest, DestructionStopsAndJoinsAnActiveRun)
{
    // A separate instance, so its destruction during recording can be observed apart from the
    // fixture's capture.
    auto owned = std::make_unique<BrowserCapture> (script.factory());
    ASSERT_TRUE (owned->start (browserPid, destination, 1000));
    ASSERT_TRUE (eventually ([&] { return owned->isRecording(); }));
    owned.reset();
    EXPECT_EQ (script.clientsDestroyed.load(), 1);
    EXPECT_EQ (readCaptureFile (partial).fileSize, 44) << "the partial file is finalized";
}
