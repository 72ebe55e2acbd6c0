// The browser's own output on the real sound server: streams that start during
// a take are recorded whole from their first frame, nothing of another program
// reaches the take, streams that play elsewhere are still followed, and the
// output cleans up after itself and after instances that crashed.

#include "capture/BrowserCapture.h"
#include "capture/PulseBrowserOutput.h"
#include "core/PlatformTexts.h"
#include "plugin/KorvidProcessor.h"
#include "support/CaptureTestFiles.h"
#include "support/CaptureTestProcesses.h"
#include "support/Eventually.h"
#include "support/SignalComparison.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

using namespace testing_support;

namespace
{
    /** Keeps every core busy with other work while it lives, as a user's
        machine is while it renders or builds.
    */
    class BusyCores
    {
    public:
        BusyCores()
        {
            for (unsigned i = 0; i < std::max (2u, std::thread::hardware_concurrency()); ++i)
                threads.emplace_back ([this]
                {
                    volatile std::uint64_t x = 0;

                    while (! stop.load (std::memory_order_relaxed))
                        x = x + 1;
                });
        }

        ~BusyCores()
        {
            stop = true;

            for (auto& t : threads)
                t.join();
        }

    private:
        std::atomic<bool> stop { false };
        std::vector<std::thread> threads;
    };

    std::vector<std::string> playingInto (const juce::String& sink)
    {
        return { "PULSE_SINK=" + sink.toStdString() };
    }

    std::int64_t soundingFrames (const std::vector<std::int16_t>& samples)
    {
        std::int64_t count = 0;

        for (size_t i = 0; i + 1 < samples.size(); i += 2)
            count += (samples[i] != 0 || samples[i + 1] != 0) ? 1 : 0;

        return count;
    }

    /** Waits until the last frames of a stream that has ended are in the take:
        the take runs on with the browser sink's silence for the given time, or
        (a take of streams followed one by one) stops growing for 2 s. A busy
        machine can hold the sound server or the capture thread back for half
        a second, and a take stopped then loses the frames still on their way.
    */
    void waitForTheTakeToPass (const BrowserCapture& capture, double seconds)
    {
        const auto target = capture.framesWritten() + static_cast<std::uint64_t> (seconds * 48000.0);
        auto last = capture.framesWritten();

        for (int quiet = 0; quiet < 20 && capture.framesWritten() < target && capture.isRunning();)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto now = capture.framesWritten();
            quiet = now == last ? quiet + 1 : 0;
            last = now;
        }
    }

    CaptureResult stopAndTake (BrowserCapture& capture)
    {
        capture.requestStop();
        EXPECT_TRUE (eventually ([&] { return ! capture.isRunning(); }));
        return capture.takeResult().value_or (CaptureResult {});
    }

    juce::String modules()
    {
        return runPactl ({ "list", "short", "modules" });
    }

    class OwnOutputCapture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_GE (countPlaybackStreams(), 0) << "run under scripts/with-services.sh";
            defaultSink = runPactl ({ "get-default-sink" });
            ASSERT_TRUE (output.open (juce::Uuid().toString()));
            capture.setBrowserSink (output.sinkName());
        }

        /** KORVID_MEASURE_LOOPBACK_MS=40 measures the same takes with another loopback latency. */
        static int loopbackLatency()
        {
            const auto* measured = std::getenv ("KORVID_MEASURE_LOOPBACK_MS");
            return measured != nullptr ? juce::String (measured).getIntValue() : PulseBrowserOutput::defaultLatencyMs;
        }

        TempFolder folder;
        juce::String defaultSink;
        PulseBrowserOutput output { loopbackLatency() };
        BrowserCapture capture;   // after the output: its runs end before the output goes
    };

    class StreamsStartingDuringATake : public OwnOutputCapture,
                                       public ::testing::WithParamInterface<Player> {};
}

TEST_P (StreamsStartingDuringATake, AreRecordedWholeFromTheirFirstFrameAndNothingElseIs)
{
    // A 0.5 s burst of noise starts at a random moment of each take, while
    // another program plays a tone on the default output throughout and every
    // core is busy: each take must hold the burst bit-exact from its first
    // frame, and nothing but the burst.
    constexpr int takes = 20;
    const auto burstFile = folder.file ("burst.wav");
    const auto burst = writeNoise (burstFile, 0.5);

    // Silence after the burst: a player that ends its stream before the
    // server has played all of it (gst-launch does) cuts that, not the burst.
    auto played = burst;
    played.resize (burst.size() + 2 * 14400, 0);
    writeStereo16 (burstFile, played);
    const auto toneFile = folder.file ("tone440.wav");
    writeStereo16 (toneFile, sineFrames (440.0, 120.0, 0.5));
    const auto other = startPlayer (toneFile, 2000);
    ASSERT_TRUE (eventually ([] { return countPlaybackStreams() >= 2; })) << "the loopback and the other player";

    // KORVID_MEASURE_PER_STREAM=1 measures the same takes followed stream by
    // stream, as when the sound server refuses the output, without judging them.
    const auto perStream = std::getenv ("KORVID_MEASURE_PER_STREAM") != nullptr;
    const auto environment = perStream ? std::vector<std::string> {} : playingInto (output.sinkName());

    if (perStream)
        capture.setBrowserSink ({});

    const BusyCores busy;
    juce::Random moments (29);
    std::ostringstream report;
    int complete = 0;

    for (int take = 0; take < takes; ++take)
    {
        const auto gate = folder.file ("gate" + juce::String (take));
        const auto destination = folder.file ("Take" + juce::String (take) + ".wav");
        const auto tree = startPlayerTreeOfKind (GetParam(), gate, burstFile, environment);

        ASSERT_TRUE (capture.start (static_cast<std::uint32_t> (tree->pid()), destination, BrowserCapture::frameLimit));
        ASSERT_TRUE (eventually ([&] { return capture.isRecording(); }));
        std::this_thread::sleep_for (std::chrono::milliseconds (moments.nextInt (700)));   // when the page starts its sound
        ASSERT_TRUE (gate.create().wasOk());

        tree->wait();

        waitForTheTakeToPass (capture, 0.3);

        const auto result = stopAndTake (capture);

        if (perStream && result.error.isNotEmpty())
        {
            report << "take " << take << ": " << result.error << "\n";
            continue;
        }

        ASSERT_TRUE (result.error.isEmpty()) << result.error;

        const auto samples = readCaptureFile (destination).samples;
        const auto c = compare (burst, samples);
        // GStreamer keeps its stream on time by replacing what it could not
        // deliver on a busy machine with silence: frames silenced by the
        // player, but no other difference, are the player's.
        std::int64_t silenced = 0, altered = 0;
        const auto start = static_cast<size_t> (std::max (c.offset, (std::int64_t) 0)) * 2;

        for (size_t i = 0; c.offset >= 0 && i < burst.size() && start + i < samples.size(); ++i)
            if (samples[start + i] != burst[i])
                ++(samples[start + i] == 0 ? silenced : altered);

        // A take of the browser's own output starts at its first sound; one
        // followed stream by stream starts at RECORD, before the burst.
        const auto linedUp = perStream ? c.offset >= 0 : c.offset == 0;

        // paplay's underruns instead insert the server's silence, which the comparison tells apart.
        const auto whole = linedUp && c.headMissing == 0 && c.missingFrames == 0 && c.repeatedFrames == 0
                        && (c.differingSamples == 0 || (c.insertedSilence == 0 && altered == 0))
                        && soundingFrames (samples) <= soundingFrames (burst);
        complete += whole ? 1 : 0;

        report << "take " << take << ": from take frame " << c.offset << ", head missing " << c.headMissing
               << ", missing " << c.missingFrames << ", repeated " << c.repeatedFrames << ", differing samples "
               << c.differingSamples << " (silenced by the player " << silenced << "), player underruns " << c.insertedSilence << " frames, sounding frames "
               << soundingFrames (samples) << " of " << soundingFrames (burst) << "\n";
    }

    std::cout << "heads complete: " << complete << " of " << takes << "\n" << report.str();
    RecordProperty ("headsComplete", complete);

    if (! perStream)
    {
        EXPECT_EQ (complete, takes) << report.str();
    }
}

INSTANTIATE_TEST_SUITE_P (Players, StreamsStartingDuringATake, ::testing::Values (Player::gstreamer, Player::paplay),
    [] (const auto& testInfo) { return testInfo.param == Player::gstreamer ? std::string ("gstreamer") : std::string ("paplay"); });

//==============================================================================
namespace
{
    /** A second output, as headphones are, unloaded with the object. */
    struct SecondSink
    {
        SecondSink()   { module = runPactl ({ "load-module", "module-null-sink", "sink_name=korvid_second", "rate=48000", "channels=2" }); }
        ~SecondSink()  { runPactl ({ "unload-module", module }); }

        juce::String module;
    };

    /** How a stream of the browser's tree comes to play on another output. */
    enum class Elsewhere { movedMidTake, ignoresItsSink };

    class StreamsPlayingElsewhere : public OwnOutputCapture,
                                    public ::testing::WithParamInterface<Elsewhere> {};
}

TEST_P (StreamsPlayingElsewhere, AreFollowedThere)
{
    SecondSink headphones;
    ASSERT_TRUE (headphones.module.containsOnly ("0123456789") && headphones.module.isNotEmpty()) << headphones.module;

    const auto noiseFile = folder.file ("noise.wav");
    const auto noise = writeNoise (noiseFile, 6.0);
    const auto moved = GetParam() == Elsewhere::movedMidTake;
    const auto gate = folder.file ("gate");
    const auto tree = startPlayerTree (gate, noiseFile, 2000, moved ? playingInto (output.sinkName()) : std::vector<std::string> {});

    ASSERT_TRUE (capture.start (static_cast<std::uint32_t> (tree->pid()), folder.file ("Take.wav"), BrowserCapture::frameLimit));
    ASSERT_TRUE (eventually ([&] { return capture.isRecording(); }));
    ASSERT_TRUE (gate.create().wasOk());
    ASSERT_TRUE (eventually ([&] { return capture.framesWritten() >= 2 * 48000; }));

    if (moved)
    {
        // The only stream on the browser's sink is the player's.
        const auto sinkIndex = runPactl ({ "list", "short", "sinks" });
        juce::String input;

        for (const auto& line : juce::StringArray::fromLines (runPactl ({ "list", "short", "sink-inputs" })))
        {
            const auto fields = juce::StringArray::fromTokens (line, "\t", {});

            for (const auto& sink : juce::StringArray::fromLines (sinkIndex))
                if (sink.contains (output.sinkName()) && fields[1] == sink.upToFirstOccurrenceOf ("\t", false, false))
                    input = fields[0];
        }

        ASSERT_TRUE (input.isNotEmpty()) << "the player's stream is not on the browser's sink";
        EXPECT_EQ (runPactl ({ "move-sink-input", input, "korvid_second" }), "");
    }

    tree->wait();
    waitForTheTakeToPass (capture, 0.5);
    const auto result = stopAndTake (capture);
    ASSERT_TRUE (result.error.isEmpty()) << result.error;

    const auto take = readCaptureFile (folder.file ("Take.wav"));
    const auto c = compare (noise, take.samples);
    std::cout << (moved ? "moved" : "ignoring its sink") << ": take " << take.numFrames() << " frames; head not captured "
              << c.headMissing << ", missing " << c.missingFrames << ", repeated " << c.repeatedFrames
              << ", differing samples " << c.differingSamples << ", silence inserted " << c.insertedSilence << "\n";

    ASSERT_GE (c.offset, 0) << "the noise was not found in the take";
    EXPECT_GE (c.framesCompared, 4 * 48000) << "the stream was not followed";

    if (moved)
    {
        // The browser's sink and the monitor that follows the stream on its
        // new sink deliver with different delays, so the moment of the move
        // may be blurred; from the next seconds on the stream is whole.
        const std::vector<std::int16_t> lastSeconds (noise.end() - 2 * 48000 * 2, noise.end());
        const auto tail = compare (lastSeconds, take.samples);
        std::cout << "after the move: the last 2 s of the stream from their frame " << tail.headMissing << " on\n";
        // Every other sink is held to a short latency during a take, so the
        // sink the stream moves to has not rendered far ahead of the monitor
        // that follows it there (about 1 s of the stream was lost before).
        const auto blurred = c.differingSamples / 2 + c.missingFrames + c.insertedSilence;
        std::cout << "frames blurred at the move: " << blurred << "\n";
        EXPECT_LE (blurred, 48000 / 2);
        EXPECT_EQ (c.headMissing, 0);
        EXPECT_EQ (tail.headMissing, 0);
        EXPECT_EQ (tail.differingSamples + tail.missingFrames + tail.repeatedFrames, 0);
    }
    else
    {
        // Followed one by one, a stream that starts in the take may lose its first moments.
        EXPECT_EQ (c.differingSamples, 0);
        EXPECT_EQ (c.repeatedFrames, 0);
        EXPECT_LE (c.missingFrames + c.insertedSilence, 48000 / 4);
        EXPECT_LE (c.headMissing, 48000 / 4);
    }
}

INSTANTIATE_TEST_SUITE_P (Ways, StreamsPlayingElsewhere, ::testing::Values (Elsewhere::movedMidTake, Elsewhere::ignoresItsSink),
    [] (const auto& testInfo) { return testInfo.param == Elsewhere::movedMidTake ? std::string ("movedMidTake") : std::string ("ignoringItsSink"); });

//==============================================================================
TEST_F (OwnOutputCapture, TheOutputNeverStaysTheDefault)
{
    ASSERT_TRUE (defaultSink.isNotEmpty());
    EXPECT_FALSE (output.takeDefaultRestored());

    // As a mixer, or a server that switches to every new output, would do.
    EXPECT_EQ (runPactl ({ "set-default-sink", output.sinkName() }), "");
    EXPECT_TRUE (eventually ([&] { return runPactl ({ "get-default-sink" }) == defaultSink; }));
    EXPECT_TRUE (eventually ([&] { return output.takeDefaultRestored(); }));
    EXPECT_FALSE (output.takeDefaultRestored()) << "said once";
}

//==============================================================================
namespace
{
    /** Restarts the private sound server as a user's `pulseaudio -k` or a
        restart of pipewire-pulse does; returns once the new one answers.
    */
    bool restartSoundServer()
    {
        SpawnedProcess restart ({ KORVID_RESTART_SOUND_SERVER });
        return restart.wait() == 0;
    }

    /** Everything that reaches a sink, recorded beside korvid as a witness:
        where a player falls behind on a busy machine the server plays silence
        in place of its frames, and the take must hold exactly what was played.
    */
    class SinkWitness
    {
    public:
        SinkWitness (const juce::String& sink, const juce::File& file) : raw (file)
        {
            started = recorder.start (juce::StringArray { "parec", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                                                          "--latency-msec=20", "-d", sink + ".monitor",
                                                          file.getFullPathName() })
                   && eventually ([&] { return file.getSize() > 0; });
        }

        /** What the sink played, from its first sound on. */
        std::vector<std::int16_t> played()
        {
            recorder.kill();
            const auto samples = readRawSamples (raw);
            size_t first = 0;

            while (first + 1 < samples.size() && samples[first] == 0 && samples[first + 1] == 0)
                first += 2;

            return { samples.begin() + static_cast<std::ptrdiff_t> (first), samples.end() };
        }

        bool started = false;

    private:
        juce::File raw;
        juce::ChildProcess recorder;
    };

    /** Samples of the take unlike what the sink played, where both have them. */
    std::int64_t unlikeThePlayed (const std::vector<std::int16_t>& take, const std::vector<std::int16_t>& played)
    {
        std::int64_t differing = 0;

        for (size_t i = 0; i < std::min (take.size(), played.size()); ++i)
            differing += take[i] != played[i] ? 1 : 0;

        return differing;
    }

    std::string describe (const Comparison& c)
    {
        std::ostringstream text;
        text << "from take frame " << c.offset << ", head missing " << c.headMissing << ", missing " << c.missingFrames
             << ", repeated " << c.repeatedFrames << ", differing samples " << c.differingSamples << ", player underruns "
             << c.insertedSilence << " frames, compared " << c.framesCompared;
        return text.str();
    }
}

TEST_F (OwnOutputCapture, ARestartedSoundServerEndsTheTakeCleanlyAndGetsTheOutputBackForTheNext)
{
    const auto noiseFile = folder.file ("noise.wav");
    const auto noise = writeNoise (noiseFile, 4.0);
    const auto sink = output.sinkName();

    // A take running when the server goes keeps what it recorded and says why it ended.
    const auto across = folder.file ("Across.wav");
    const auto before = startPlayerTree (folder.file ("gate"), noiseFile, 100, playingInto (sink));
    ASSERT_TRUE (capture.start (static_cast<std::uint32_t> (before->pid()), across, BrowserCapture::frameLimit));
    ASSERT_TRUE (eventually ([&] { return capture.isRecording(); }));
    ASSERT_TRUE (folder.file ("gate").create().wasOk());
    ASSERT_TRUE (eventually ([&] { return capture.framesWritten() >= 48000; })) << capture.statusText();

    ASSERT_TRUE (restartSoundServer());
    const auto serverBack = juce::Time::getMillisecondCounterHiRes();
    before->wait();   // the player's stream went with the server

    ASSERT_TRUE (eventually ([&] { return ! capture.isRunning(); })) << "the take must end by itself";
    const auto result = capture.takeResult().value_or (CaptureResult {});
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (result.note, platformTexts.captureServiceEnded);

    const auto cut = readCaptureFile (across);
    const auto c = compare (noise, cut.samples);
    std::cout << "take across the restart: " << cut.numFrames() << " frames, " << describe (c) << "\n";
    EXPECT_GE (cut.numFrames(), 48000);
    EXPECT_TRUE (c.offset == 0 && c.headMissing == 0 && c.repeatedFrames == 0) << describe (c);

    // The output comes back under its name, so PULSE_SINK finds it again.
    ASSERT_TRUE (eventually ([&] { return modules().contains ("source=" + sink + ".monitor"); }, 20000)) << modules();
    const auto outputBackMs = juce::Time::getMillisecondCounterHiRes() - serverBack;
    EXPECT_TRUE (modules().contains ("sink_name=" + sink + " rate=48000 channels=2 norewinds=1"));
    EXPECT_EQ (output.sinkName(), sink);
    EXPECT_TRUE (eventually ([&] { return output.takeReopened(); }));

    // The page plays again: the next take holds its sound from the first frame.
    const auto next = folder.file ("Next.wav");
    const auto after = startPlayerTree (folder.file ("gate2"), noiseFile, 100, playingInto (sink));
    ASSERT_TRUE (capture.start (static_cast<std::uint32_t> (after->pid()), next, BrowserCapture::frameLimit));
    ASSERT_TRUE (eventually ([&] { return capture.isRecording(); })) << capture.statusText();
    SinkWitness witness (sink, folder.file ("witness.raw"));
    ASSERT_TRUE (witness.started);
    ASSERT_TRUE (folder.file ("gate2").create().wasOk());
    after->wait();
    waitForTheTakeToPass (capture, 0.3);
    const auto second = stopAndTake (capture);
    ASSERT_TRUE (second.error.isEmpty()) << second.error;

    const auto nextTake = readCaptureFile (next).samples;
    const auto whole = compare (noise, nextTake);
    std::cout << "the output was back " << juce::roundToInt (outputBackMs) << " ms after the server answered; "
              << "the next take, started then: " << describe (whole) << "\n";
    EXPECT_EQ (whole.offset, 0) << describe (whole);
    EXPECT_EQ (whole.headMissing, 0) << describe (whole);

    // Bit-exact what the output played, through the whole sound.
    const auto played = witness.played();
    EXPECT_EQ (unlikeThePlayed (nextTake, played), 0);
    EXPECT_GE (std::min (nextTake.size(), played.size()), size_t (2 * 4 * 48000)) << "the sound was cut short";
}

//==============================================================================
// Instances of korvid in processes of their own: the test runs this binary
// again as each of them.

TEST (BrowserOutputChildProcess, HoldsAnOutputUntilKilled)
{
    const auto* ready = std::getenv ("KORVID_OUTPUT_CHILD_READY");

    if (ready == nullptr)
        GTEST_SKIP() << "runs only as an instance of OutputsOfCrashedInstancesAreRemovedAndLiveOnesLeft";

    PulseBrowserOutput output;
    ASSERT_TRUE (output.open (juce::Uuid().toString()));
    ASSERT_TRUE (juce::File (ready).replaceWithText (output.sinkName()));

    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}

TEST_F (OwnOutputCapture, OutputsOfCrashedInstancesAreRemovedAndLiveOnesLeft)
{
    const auto startInstance = [&] (const juce::String& name)
    {
        return std::make_unique<SpawnedProcess> (
            std::vector<std::string> { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(),
                                       "--gtest_filter=BrowserOutputChildProcess.HoldsAnOutputUntilKilled" },
            std::vector<std::string> { "KORVID_OUTPUT_CHILD_READY=" + folder.file (name).getFullPathName().toStdString() });
    };

    auto crashed = startInstance ("crashed");
    auto live = startInstance ("live");
    ASSERT_TRUE (eventually ([&] { return folder.file ("crashed").existsAsFile() && folder.file ("live").existsAsFile(); }, 30000));
    const auto crashedSink = folder.file ("crashed").loadFileAsString();
    const auto liveSink = folder.file ("live").loadFileAsString();

    // Not korvid's, though named much like its outputs: never touched.
    const auto lookalike = runPactl ({ "load-module", "module-null-sink", "sink_name=korvid_browser.1.2.notours", "rate=48000" });

    crashed->kill (SIGKILL);
    crashed->wait();

    {
        PulseBrowserOutput next;
        ASSERT_TRUE (next.open (juce::Uuid().toString()));
        const auto now = modules();

        EXPECT_FALSE (now.contains (crashedSink)) << now;
        EXPECT_TRUE (now.contains ("sink_name=" + liveSink)) << now;
        EXPECT_TRUE (now.contains ("source=" + liveSink + ".monitor")) << now;
        EXPECT_TRUE (now.contains ("sink_name=" + output.sinkName())) << "this process's other instance";
        EXPECT_TRUE (now.contains ("korvid_browser.1.2.notours")) << now;
        EXPECT_TRUE (now.contains ("sink_name=" + next.sinkName())) << now;
        EXPECT_TRUE (now.contains ("source=" + next.sinkName() + ".monitor")) << now;
    }

    runPactl ({ "unload-module", lookalike });

    // The live instance ends too: the next output removes what it left.
    live->kill (SIGKILL);
    live->wait();
    PulseBrowserOutput after;
    ASSERT_TRUE (after.open (juce::Uuid().toString()));
    EXPECT_FALSE (modules().contains (liveSink));
}

TEST (BrowserOutput, ClosingRemovesTheSinkAndItsLoopbackOnly)
{
    ASSERT_GE (countPlaybackStreams(), 0) << "run under scripts/with-services.sh";
    const auto before = modules();
    juce::String sink;

    {
        PulseBrowserOutput output;
        ASSERT_TRUE (output.open (juce::Uuid().toString()));
        sink = output.sinkName();

        const auto during = modules();
        EXPECT_TRUE (during.contains ("sink_name=" + sink + " rate=48000 channels=2 norewinds=1")) << during;
        EXPECT_TRUE (during.contains ("source=" + sink + ".monitor")) << during;
        EXPECT_TRUE (runPactl ({ "list", "sinks" }).contains ("korvid browser " + sink.fromLastOccurrenceOf (".", false, false)));
    }

    const auto after = modules();
    EXPECT_FALSE (after.contains (sink)) << after;

    for (const auto& line : juce::StringArray::fromLines (before))
        if (! line.contains (PulseBrowserOutput::sinkPrefix))
            EXPECT_TRUE (after.contains (line)) << line;
}

//==============================================================================
// A sound server that refuses the output: the processor says so, and its
// takes follow each stream of the browser instead.

namespace
{
    class RefusedOutput : public BrowserOutput
    {
    public:
        bool open (const juce::String&) override    { return false; }
        juce::String sinkName() const override      { return {}; }
        bool takeDefaultRestored() override         { return false; }
        bool takeReopened() override                { return false; }
    };
}

TEST (BrowserCaptureWithRefusedOutput, RecordsEachStreamAndSaysTheFirstMomentsMayBeCut)
{
    ASSERT_GE (countPlaybackStreams(), 0) << "run under scripts/with-services.sh";
    TempFolder folder;
    KorvidProcessor processor { AppSettings (folder.file ("vorquist/korvid/settings.json")), createPlatformCaptureClient,
                                [] { return std::make_unique<RefusedOutput>(); } };
    processor.setSampleFolder (folder.file ("samples").getFullPathName());

    processor.getOrCreateBrowserView();
    EXPECT_EQ (processor.getStatusText(), platformTexts.browserOutputRefused);

    const auto toneFile = folder.file ("tone1k.wav");
    writeStereo16 (toneFile, sineFrames (1000.0, 4.0, 0.5));
    const auto tree = startPlayerTree (folder.file ("gate"), toneFile, 2000);
    ASSERT_TRUE (processor.startRecording (static_cast<std::uint32_t> (tree->pid()), true, "Tone"));
    ASSERT_TRUE (eventually ([&] { return processor.getCapture().isRecording(); }));
    ASSERT_TRUE (folder.file ("gate").create().wasOk());

    ASSERT_TRUE (eventually ([&] { return processor.getCapture().framesWritten() >= 2 * 48000; }))
        << processor.getCapture().statusText();
    processor.stopRecording();
    ASSERT_TRUE (eventually ([&] { return ! processor.getCapture().isRunning(); }));
    processor.timerCallback();

    const auto take = readCaptureFile (juce::File (processor.getSamplePath()));
    ASSERT_GE (take.numFrames(), 2 * 48000) << processor.getStatusText();
    EXPECT_NEAR (toneLevel (take.samples, 24000, 48000, 1000.0), 0.5, 0.01);
}
