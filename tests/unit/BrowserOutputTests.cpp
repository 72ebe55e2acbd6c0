/*
 * Tests how browser output sinks are named after the process that made them and read back, how a
 * recorded owner counts as running only when its process id and start time both match, and how a
 * start time is parsed from process stat text. The second half builds a KorvidProcessor around a
 * scripted BrowserOutput and checks the status text and which sink a take records. The test sets
 * whether that output opens, and sets its restored and reopened flags. The fixture and the output
 * share these flags by reference, so setting one before timerCallback decides what the processor
 * reports.
 */
#include "capture/ProcessTree.h"
#include "capture/PulseBrowserOutput.h"
#include "core/PlatformTexts.h"
#include "plugin/KorvidProcessor.h"
#include "support/Eventually.h"
#include "support/FakeCaptureClient.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

TEST (BrowserOutputNames, CarryTheMakingProcessAndAreReadBackOnlyWhenWhollyKorvids)
{
    // Owner pairs a process id with its start time, and the sink name carries both so that a
    // reused id can be told apart from the process that made the sink.
    const PulseBrowserOutput::Owner owner { 4321, 987654 };
    // The instance id is cut to its first eight characters and lowered, so 3F9A07C2 becomes
    // 3f9a07c2, and it follows the id 4321 and start time 987654, all joined by dots.
    const auto name = PulseBrowserOutput::sinkNameFor (owner, "3F9A07C2-11aa-4bcd-8000-123456789abc");
    EXPECT_EQ (name, "korvid_browser.4321.987654.3f9a07c2");

    const auto read = PulseBrowserOutput::ownerOf (name);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->processId, 4321);
    EXPECT_EQ (read->startTime, 987654u);

    // Each rejected name breaks one rule: a wrong or bare prefix, a tail that is not eight
    // lower-case hex digits, an extra suffix, or an empty, non-numeric, zero or too-large process
    // id.
    for (const auto* other : { "korvid_test", "korvid_browser", "korvid_browser.1.2.notours", "korvid_browser.x.2.3f9a07c2",
                               "korvid_browser.1.2.3f9a07c2.monitor", "korvid_browser..2.3f9a07c2", "korvid_browser.0.2.3f9a07c2",
                               "korvid_browser.99999999999.2.3f9a07c2", "alsa_output.pci-0000_00_1f.3.analog-stereo",
                               "korvid_browser.1.2.3F9A07C2" })
        EXPECT_FALSE (PulseBrowserOutput::ownerOf (other).has_value()) << other;
}

TEST (BrowserOutputNames, AnOwnerRunsOnlyWithItsOwnStartTime)
{
    // The test process itself is a running process, so its own start time can always be read.
    const auto self = static_cast<int> (getpid());
    const auto started = ProcessTree::startTime (self);
    ASSERT_TRUE (started.has_value());

    EXPECT_TRUE (PulseBrowserOutput::ownerRuns ({ self, *started }));
    // The same id with a different start time stands for another process, so it must not count as
    // running.
    EXPECT_FALSE (PulseBrowserOutput::ownerRuns ({ self, *started + 1 })) << "the id was reused by another process";

    // A child that exits and is reaped gives an id that is known to be gone.
    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
        _exit (0);

    // Waiting for the child makes sure it has ended before its start time is asked for.
    ASSERT_EQ (waitpid (child, nullptr, 0), child);
    EXPECT_FALSE (ProcessTree::startTime (child).has_value());
}

TEST (ProcessTree, StartTimeIsReadFromStatTextOfARunningProcessOnly)
{
    // Each stat text is paired with the start time expected from its 22nd field. A command name
    // with parentheses inside must not shift the fields. A zombie in state Z, too few fields, a
    // negative value or text that cannot be parsed all give no value.
    const std::pair<const char*, std::optional<juce::uint64>> cases[] {
        { "1234 (bash) S 1000 1234 1234 0 -1 4194304 100 0 0 0 1 2 0 0 20 0 1 0 5555 1000 10\n", 5555 },
        { "77 (Web (Content)) R 76 77 0 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 123456789012 0 0", 123456789012u },
        { "99 (x) Z 1 99 99 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 42 0 0", std::nullopt },
        { "12 (name) S 1 2 3", std::nullopt },
        { "12 (name) S 1 2 3 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 -5 0 0", std::nullopt },
        { "garbage", std::nullopt },
    };

    for (const auto& [text, start] : cases)
        EXPECT_EQ (ProcessTree::startTimeFromStat (text), start) << text;
}

//==============================================================================
namespace
{
    /** An output whose sound server answers as the test says. */
    class ScriptedOutput : public BrowserOutput
    {
    public:
        // opens decides whether open succeeds, and the two flags belong to the fixture and are
        // read and cleared here.
        ScriptedOutput (bool opens, std::atomic<bool>& restored, std::atomic<bool>& reopened)
            : opensWell (opens), restoredFlag (restored), reopenedFlag (reopened) {}

        bool open (const juce::String& instanceId) override
        {
            // A successful open builds the name the way the real output does, with pid and start
            // time both 1, so tests can predict it; a failed open leaves the name empty.
            name = opensWell ? "korvid_browser.1.1." + instanceId.substring (0, 8) : juce::String();
            return opensWell;
        }

        juce::String sinkName() const override   { return name; }
        // exchange(false) reports a set flag once and clears it, so the next poll sees false until
        // the test sets it again.
        bool takeDefaultRestored() override      { return restoredFlag.exchange (false); }
        bool takeReopened() override             { return reopenedFlag.exchange (false); }

    private:
        bool opensWell;
        std::atomic<bool>& restoredFlag;
        std::atomic<bool>& reopenedFlag;
        juce::String name;
    };

    // Bundles the processor with its scripted capture client and output. The processor is declared
    // last so that the folder, the script and the flags it uses are built before it.
    struct ProcessorWithOutput
    {
        // The output factory captures this, so each ScriptedOutput it makes is tied to this
        // fixture's restored and reopened flags.
        explicit ProcessorWithOutput (bool opens)
            : processor (scratchSettings(), script.factory(),
                         [this, opens] { return std::make_unique<ScriptedOutput> (opens, restored, reopened); })
        {
            processor.setSampleFolder (folder.file ("samples").getFullPathName());
        }

        // Opens the browser view and records a take for process 4242, waiting for capture to start
        // and then to end, and returns the sink the capture script saw activated.
        std::string recordAndTakeTheSink()
        {
            processor.getOrCreateBrowserView();
            EXPECT_TRUE (processor.startRecording (4242, true, "Take"));
            EXPECT_TRUE (eventually ([&] { return processor.getCapture().isRecording(); }));
            processor.stopRecording();
            EXPECT_TRUE (eventually ([&] { return ! processor.getCapture().isRunning(); }));
            return script.activatedSink();
        }

        TempFolder folder;
        FakeCaptureScript script;
        std::atomic<bool> restored { false }, reopened { false };
        KorvidProcessor processor;
    };
}

TEST (ProcessorBrowserOutput, TakesRecordTheBrowsersOwnSink)
{
    ProcessorWithOutput p (true);
    p.processor.getOrCreateBrowserView();
    EXPECT_EQ (p.processor.getStatusText(), "Browse | play media | record a sample");
    // With the output open, the take records from the name ScriptedOutput built from this
    // processor's instance id.
    EXPECT_EQ (p.recordAndTakeTheSink(), ("korvid_browser.1.1." + p.processor.getInstanceId().substring (0, 8)).toStdString());
}

TEST (ProcessorBrowserOutput, ARefusedOutputIsReportedAndTakesFollowEachStream)
{
    ProcessorWithOutput p (false);
    p.processor.getOrCreateBrowserView();
    EXPECT_EQ (p.processor.getStatusText(), platformTexts.browserOutputRefused);
    // When the output was refused, the capture is given no sink name at all.
    EXPECT_EQ (p.recordAndTakeTheSink(), "");
}

TEST (ProcessorBrowserOutput, AnOutputThatHadBecomeTheDefaultIsReportedOnce)
{
    ProcessorWithOutput p (true);
    p.processor.getOrCreateBrowserView();
    // Setting the shared flag stands for the output saying it had been the default, and the timer
    // poll consumes it.
    p.restored = true;
    p.processor.timerCallback();
    EXPECT_EQ (p.processor.getStatusText(), platformTexts.browserOutputWasDefault);
}

TEST (ProcessorBrowserOutput, ATakeCutShortByTheSoundServerIsKeptAndTheOutputsReturnIsReported)
{
    ProcessorWithOutput p (true);
    p.processor.getOrCreateBrowserView();
    ASSERT_TRUE (p.processor.startRecording (4242, true, "Take"));
    ASSERT_TRUE (eventually ([&] { return p.processor.getCapture().isRecording(); }));
    // 9600 samples, which is 4800 stereo frames, reach the take before the service goes away.
    p.script.pushPacket (FakePacket::audio (std::vector<std::int16_t> (2 * 4800, 1000)));
    p.script.serviceGone = true;
    ASSERT_TRUE (eventually ([&] { return ! p.processor.getCapture().isRunning(); }));

    p.processor.timerCallback();
    EXPECT_EQ (p.processor.getStatusText(), platformTexts.captureServiceEnded);
    // The clip keeps the 4800 frames pushed before the cut.
    EXPECT_EQ (p.processor.getClip().getLength(), 4800) << "the take holds what came before";

    p.reopened = true;
    p.processor.timerCallback();
    EXPECT_EQ (p.processor.getStatusText(), platformTexts.browserOutputReopened);
    // The first poll already cleared the flag, yet the status text stays as it was.
    p.processor.timerCallback();
    EXPECT_EQ (p.processor.getStatusText(), platformTexts.browserOutputReopened) << "said once, and kept";
}
