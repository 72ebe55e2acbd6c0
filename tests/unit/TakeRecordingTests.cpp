/*
 * Drives KorvidProcessor through recorded takes supplied by a fake capture client. The fixture
 * points the processor at a temporary sample folder and feeds interleaved 16-bit packets into a
 * FakeCaptureScript. It waits until the capture has written them, stops the run, waits for it to
 * end and then calls timerCallback. The helpers keep that order so the clip is only inspected
 * after the timer runs. Tests then check the clip buffer, selection, take state and status text,
 * plus the sample files and metadata sidecars left in the folder.
 */
#include "plugin/KorvidProcessor.h"
#include "support/Eventually.h"
#include "support/FakeCaptureClient.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

using namespace testing_support;

namespace
{
    // Process id passed to every startRecording call.
    constexpr std::uint32_t browserPid = 4242;
    // URL set in SetUp. The tests expect it to be copied into each take's source metadata.
    const juce::String pageUrl = "https://www.example.org/watch?v=1";


    // Left = value, right = -value, so a take is recognisable in the clip.
    float takeSample (std::int16_t value, int channel)
    {
        // Mirrors pushFrames, which writes value on the left and -value on the right. Dividing by
        // 32768 maps int16 to float, so 1000 becomes about 0.0305 on the left and -0.0305 on the
        // right.
        return static_cast<float> (channel == 0 ? value : -value) / 32768.0f;
    }

    bool matches (const juce::String& text, const std::string& pattern)
    {
        // Whole-string match, so a pattern must cover every character of the file name.
        return std::regex_match (text.toStdString(), std::regex (pattern));
    }
}

class TakeRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before any take starts. The folder decides where take files land. The URL feeds the
        // source metadata and, when a title is unusable, the file name.
        processor.setSampleFolder (folder.getFullPathName());
        processor.setCurrentUrl (pageUrl);
    }

    void pushFrames (int frames, std::int16_t value)
    {
        // Splits the frames into packets of at most 4800 frames. For example, 10000 frames go as
        // 4800, 4800 and 400.
        for (int done = 0; done < frames;)
        {
            const auto count = std::min (4800, frames - done);
            std::vector<std::int16_t> samples;

            for (int i = 0; i < count; ++i)
            {
                // Interleaved stereo: each frame is value then -value, so samples ends with 2 ×
                // count entries.
                samples.push_back (value);
                samples.push_back (static_cast<std::int16_t> (-value));
            }

            script.pushPacket (FakePacket::audio (std::move (samples)));
            done += count;
        }
    }

    /** Waits for the run to end by itself or after a stop, then runs the timer. */
    void fileWhenEnded()
    {
        // Waits until the capture has stopped, whether by stopRecording, pause or a limit, before
        // the timer runs that the tests expect to file the take.
        ASSERT_TRUE (eventually ([this] { return ! processor.getCapture().isRunning(); }));
        processor.timerCallback();
    }

    void recordTake (int frames, std::int16_t value, bool appendAtEnd, const juce::String& title = "Night drive")
    {
        // An ASSERT inside a helper only returns from the helper, so the calling test keeps
        // running after a failure.
        ASSERT_TRUE (processor.startRecording (browserPid, appendAtEnd, title));
        pushFrames (frames, value);
        // Stopping before all pushed frames are written would cut the take short, so the wait
        // comes first.
        ASSERT_TRUE (eventually ([&] { return processor.getCapture().framesWritten() >= static_cast<std::uint64_t> (frames); }));
        processor.stopRecording();
        fileWhenEnded();
    }

    void loadClip (int frames)
    {
        const auto file = temp.file ("Clip.wav");
        // A 32-bit WAV holding a sawtooth with a 1000-frame period, inverted on the right channel.
        // Its values differ from any take sample, so the take is easy to spot.
        writeWav (file, 48000.0, 2, frames, [] (int c, juce::int64 i) { return (c == 0 ? 1.0f : -1.0f) * static_cast<float> (i % 1000) / 4000.0f; }, 32);
        ASSERT_TRUE (processor.loadSampleFile (file, true));
    }

    juce::Array<juce::File> filesMatching (const juce::String& pattern) const
    {
        // Non-recursive search of the sample folder only.
        return folder.findChildFiles (juce::File::findFiles, false, pattern);
    }

    TempFolder temp;
    juce::File folder = temp.file ("samples");
    FakeCaptureScript script;
    // Declared after script because its initialiser calls script.factory(). Members are built in
    // declaration order and destroyed in reverse, so the processor goes before the script and temp
    // folder.
    KorvidProcessor processor { scratchSettings(), script.factory() };
};

TEST_F (TakeRecording, AFirstTakeBecomesTheClipWithItsOwnRecordingFile)
{
    // 4800 frames into an empty processor: the take becomes the whole clip, and the cursor sits at
    // its end (4800, 4800).
    recordTake (4800, 1000, false);

    const auto& clip = processor.getClip();
    ASSERT_EQ (clip.getLength(), 4800);
    EXPECT_FLOAT_EQ (clip.buffer->getSample (0, 10), takeSample (1000, 0));
    EXPECT_FLOAT_EQ (clip.buffer->getSample (1, 4799), takeSample (1000, 1));
    EXPECT_EQ (clip.selection, (ClipSelection { 4800, 4800 }));

    const juce::File sample (processor.getSamplePath());
    EXPECT_EQ (sample.getParentDirectory(), folder);
    // The name is the title, an 8-digit date, a 6-digit time and 8 hex digits. No _edit_ file
    // appears because a first take is not combined with anything.
    EXPECT_TRUE (matches (sample.getFileName(), "Night drive_[0-9]{8}_[0-9]{6}_[0-9a-f]{8}\\.wav")) << sample.getFileName();
    EXPECT_EQ (filesMatching ("*_edit_*").size(), 0);

    const auto info = readSampleMetadata (sample);
    EXPECT_EQ (info.kind, "Recording");
    EXPECT_EQ (info.title, "Night drive");
    // 4800 frames at 48 kHz gives 0.1 seconds.
    EXPECT_DOUBLE_EQ (info.seconds, 0.1);
    ASSERT_EQ (info.sources.size(), 1);
    EXPECT_EQ (info.sources[0]["url"].toString(), pageUrl);
    EXPECT_EQ (info.sources[0]["title"].toString(), "Night drive");
    // The source's capture time must equal the sidecar's created stamp.
    EXPECT_EQ (info.sources[0]["capturedAt"].toString(), info.created);
    EXPECT_EQ (processor.getTakeState(), KorvidProcessor::TakeState::idle);
}

TEST_F (TakeRecording, TakesAreInsertedAtTheEndOrAtTheRecordCursor)
{
    // One pass appends at the end and one inserts at the cursor. newBlankClip at the end of each
    // pass resets the clip.
    for (const auto appendAtEnd : { true, false })
    {
        SCOPED_TRACE (appendAtEnd ? "append" : "at cursor");
        loadClip (1000);
        // With selection 200 to 600, an at-cursor take goes in at 200 and is inserted, not written
        // over the selection, so the length becomes 1000 + 480 = 1480.
        processor.setSelection (200, 600);
        const auto before = processor.getClip().buffer;

        recordTake (480, 2000, appendAtEnd);

        const auto at = appendAtEnd ? 1000 : 200;
        const auto& clip = processor.getClip();
        ASSERT_EQ (clip.getLength(), 1480);
        EXPECT_EQ (clip.selection, (ClipSelection { at + 480, at + 480 }));

        for (int c = 0; c < 2; ++c)
        {
            // The frame before the insert point is unchanged. Frames at through at + 479 are the
            // take, and at the cursor the old frame 200 moves to 680.
            EXPECT_EQ (clip.buffer->getSample (c, at - 1), before->getSample (c, at - 1));
            EXPECT_FLOAT_EQ (clip.buffer->getSample (c, at), takeSample (2000, c));
            EXPECT_FLOAT_EQ (clip.buffer->getSample (c, at + 479), takeSample (2000, c));

            // The selected region's audio stays in place after the take.
            if (! appendAtEnd)
                EXPECT_EQ (clip.buffer->getSample (c, at + 480), before->getSample (c, at));
        }

        // The combined clip is a new Edit file; the take keeps its Recording file.
        const auto current = readSampleMetadata (juce::File (processor.getSamplePath()));
        EXPECT_EQ (current.kind, "Edit");
        // One undo returns to the 1000-frame clip, so the insert is a single undoable step.
        EXPECT_TRUE (processor.undoRedo (false));
        EXPECT_EQ (processor.getClip().getLength(), 1000);
        processor.newBlankClip();
    }

    // Each pass leaves its own take file, so exactly two names match.
    EXPECT_EQ (filesMatching ("Night drive_*.wav").size(), 2);
}

TEST_F (TakeRecording, ATakeIntoA100SecondClipStopsAtExactly120Seconds)
{
    // 100 s at 48 kHz against a 120 s limit. Only 20 s, or 960000 of the 1000000 pushed frames,
    // may be written.
    loadClip (100 * 48000);
    ASSERT_TRUE (processor.startRecording (browserPid, true, "Long"));
    pushFrames (1000000, 300);
    // No stopRecording call here: the test expects the capture to stop by itself at the limit.
    fileWhenEnded();

    EXPECT_EQ (processor.getCapture().framesWritten(), 960000u);
    EXPECT_EQ (processor.getClip().getLength(), ClipFormat::maxFrames);

    // A full clip refuses the next take and changes nothing.
    const auto revision = processor.getClip().revision;
    // revision is compared afterwards to show that the refused start left the clip untouched.
    EXPECT_FALSE (processor.startRecording (browserPid, true, "More"));
    EXPECT_EQ (processor.getStatusText(), "Sample is already 120 seconds long. Trim it before appending.");
    EXPECT_FALSE (processor.getCapture().isRunning());
    EXPECT_EQ (processor.getClip().revision, revision);
}

TEST_F (TakeRecording, PauseThenResumeContinuesWhereTheFirstTakeEnded)
{
    ASSERT_TRUE (processor.startRecording (browserPid, false, "First"));
    pushFrames (480, 1000);
    ASSERT_TRUE (eventually ([this] { return processor.getCapture().framesWritten() >= 480; }));

    // Pausing ends the capture run, so fileWhenEnded is still needed before the paused state and
    // its status appear.
    processor.pauseForEditing();
    EXPECT_EQ (processor.getStatusText(), "Preparing paused audio for editing...");
    fileWhenEnded();
    EXPECT_EQ (processor.getTakeState(), KorvidProcessor::TakeState::paused);
    EXPECT_EQ (processor.getStatusText(), "Paused | edit the clip, choose a cursor position, then Resume recording");
    // The cursor is placed at the end of the 480-frame first take, which is where the resume
    // inserts.
    EXPECT_EQ (processor.getClip().selection, (ClipSelection { 480, 480 }));

    // Inserting at that cursor puts the second take straight after the first: 480 + 240 = 720
    // frames, with frame 479 from the first take and frame 480 from the second.
    recordTake (240, 3000, false, "Second");
    EXPECT_EQ (processor.getTakeState(), KorvidProcessor::TakeState::idle);

    const auto& clip = processor.getClip();
    ASSERT_EQ (clip.getLength(), 720);
    EXPECT_FLOAT_EQ (clip.buffer->getSample (0, 479), takeSample (1000, 0));
    EXPECT_FLOAT_EQ (clip.buffer->getSample (0, 480), takeSample (3000, 0));

    const auto combined = readSampleMetadata (juce::File (processor.getSamplePath()));
    // The combined clip's metadata lists both takes' sources in recording order.
    ASSERT_EQ (combined.sources.size(), 2);
    EXPECT_EQ (combined.sources[0]["title"].toString(), "First");
    EXPECT_EQ (combined.sources[1]["title"].toString(), "Second");
}

TEST_F (TakeRecording, TakeNamesFallBackToTheDomainThenToRecording)
{
    struct Case { const char* title; const char* url; std::string pattern; };
    // Each title shows a naming rule. Only dots and spaces falls back to the URL's host. An empty
    // title with no URL falls back to Recording. Separators and wildcard characters are dropped,
    // while dots stay but slashes go. Tildes and inner spaces are kept. An over-long title still
    // ends in the hex suffix.
    const Case cases[] = {
        { " . .. . ", "https://www.example.org/watch", "www\\.example\\.org_[0-9]{8}_[0-9]{6}_[0-9a-f]{8}\\.wav" },
        { "", "", "Recording_[0-9]{8}_[0-9]{6}_[0-9a-f]{8}\\.wav" },
        { "a/b\\c:d*e?f", "", "abcdef_.*\\.wav" },
        { "../../etc/passwd", "", "\\.\\.\\.\\.etcpasswd_.*\\.wav" },
        { "~ chill mix ~", "", "~ chill mix ~_[0-9]{8}_[0-9]{6}_[0-9a-f]{8}\\.wav" },
        // 120 three-byte characters would not fit a file name's 255 bytes.
        { "\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57"
          "\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57"
          "\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57"
          "\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57"
          "\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57"
          "\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57", "", ".*_[0-9a-f]{8}\\.wav" },
    };

    for (const auto& c : cases)
    {
        // A fresh blank clip each time, so every take is a first take with its own Recording file.
        processor.newBlankClip();
        processor.setCurrentUrl (c.url);
        recordTake (48, 100, false, juce::String::fromUTF8 (c.title));
        const juce::File sample (processor.getSamplePath());
        EXPECT_EQ (sample.getParentDirectory(), folder) << c.title;
        EXPECT_EQ (readSampleMetadata (sample).kind, "Recording") << "the sidecar lies beside the take: " << c.title;
        EXPECT_TRUE (matches (sample.getFileName(), c.pattern)) << c.title << " gave " << sample.getFileName();
    }
}

TEST_F (TakeRecording, AFailedRunLeavesClipCursorAndPauseAsTheyWere)
{
    // Leaves a paused take with the cursor at 300, ready for a resume that will fail.
    loadClip (1000);
    processor.setSelection (300, 300);
    ASSERT_TRUE (processor.startRecording (browserPid, false, "Take"));
    pushFrames (96, 500);
    ASSERT_TRUE (eventually ([this] { return processor.getCapture().framesWritten() >= 96; }));
    processor.pauseForEditing();
    fileWhenEnded();
    ASSERT_EQ (processor.getTakeState(), KorvidProcessor::TakeState::paused);

    const auto buffer = processor.getClip().buffer;
    const auto selection = processor.getClip().selection;
    // Makes the fake fail at the open-stream step with code 0x6. The status text is expected to
    // give that step's name and the code in hex.
    script.failingStep = CaptureStep::openStream;
    script.failureCode = 0x6;

    // The start itself succeeds; the failure shows only once the run has ended.
    ASSERT_TRUE (processor.startRecording (browserPid, false, "Take"));
    fileWhenEnded();
    EXPECT_EQ (processor.getStatusText(), "Open capture stream (0x6)");
    EXPECT_EQ (processor.getClip().buffer, buffer);
    EXPECT_EQ (processor.getClip().selection, selection);
    EXPECT_EQ (processor.getTakeState(), KorvidProcessor::TakeState::idle)
        << "a resumed start clears the pause, as a successful start does";
}

TEST_F (TakeRecording, EveryOtherClipChangeIsRefusedWhileATakeRuns)
{
    loadClip (1000);
    processor.setSelection (0, 500);
    // The copied selection sets up the copySelection refusal below. Each refused call must leave
    // revision and take state as they were.
    ASSERT_TRUE (processor.copySelection());
    ASSERT_TRUE (processor.startRecording (browserPid, true, "Take"));
    const auto revision = processor.getClip().revision;

    EXPECT_FALSE (processor.applyEdit (EditOp::deleteSelection));
    EXPECT_EQ (processor.getStatusText(), "Stop recording before editing.");
    EXPECT_FALSE (processor.undoRedo (false));
    EXPECT_FALSE (processor.undoRedo (true));
    EXPECT_FALSE (processor.copySelection());
    EXPECT_FALSE (processor.newBlankClip());
    // An empty File stands for a refused drag.
    EXPECT_EQ (processor.fileForDrag (false), juce::File());
    EXPECT_FALSE (processor.startRecording (browserPid, true, "Again"));
    EXPECT_EQ (processor.getClip().revision, revision);
    EXPECT_EQ (processor.getTakeState(), KorvidProcessor::TakeState::recording);

    // Pushes audio and stops, so the run has ended before the fixture is torn down.
    pushFrames (48, 1);
    ASSERT_TRUE (eventually ([this] { return processor.getCapture().framesWritten() >= 48; }));
    processor.stopRecording();
    fileWhenEnded();
}

TEST_F (TakeRecording, AnUnwritableFolderRefusesTheStart)
{
    // A plain file is used as a parent directory, so the samples folder beneath it can never be
    // created.
    const auto blocker = temp.file ("file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    processor.setSampleFolder (blocker.getChildFile ("samples").getFullPathName());

    EXPECT_FALSE (processor.startRecording (browserPid, false, "Take"));
    EXPECT_EQ (processor.getStatusText(), "Cannot write to sample folder. Choose another destination.");
    EXPECT_FALSE (processor.getCapture().isRunning());
}

TEST_F (TakeRecording, ATakeThatNoLongerFitsIsKeptSeparately)
{
    loadClip (1000);
    ASSERT_TRUE (processor.startRecording (browserPid, true, "Take"));

    // While the take runs, a restored state replaces the clip with a longer one.
    const auto longer = temp.file ("Longer.wav");
    // maxFrames - 1000 frames leaves room for only 1000 more, so the 4800-frame take pushed below
    // cannot be inserted.
    writeWav (longer, 48000.0, 2, ClipFormat::maxFrames - 1000, [] (int, juce::int64) { return 0.0f; }, 16);
    // A minimal saved state with schema 1 and a sample path. The test expects the following
    // timerCallback to load it into the clip.
    const auto state = "{\"schema\":1,\"sample\":" + juce::JSON::toString (longer.getFullPathName()) + "}";
    processor.setStateInformation (state.toRawUTF8(), static_cast<int> (state.getNumBytesAsUTF8()));
    processor.timerCallback();
    ASSERT_EQ (processor.getClip().getLength(), ClipFormat::maxFrames - 1000);

    pushFrames (4800, 700);
    ASSERT_TRUE (eventually ([this] { return processor.getCapture().framesWritten() >= 4800; }));
    processor.stopRecording();
    fileWhenEnded();

    // The clip keeps its length, and the take is found instead as a lone Recording file.
    EXPECT_EQ (processor.getStatusText(), "Insertion would exceed 120 seconds. The new take is saved separately.");
    EXPECT_EQ (processor.getClip().getLength(), ClipFormat::maxFrames - 1000);
    const auto takes = filesMatching ("Take_*.wav");
    ASSERT_EQ (takes.size(), 1);
    EXPECT_EQ (readSampleMetadata (takes[0]).kind, "Recording");
}

TEST (TakeRecordingShutdown, DestroyingTheProcessorMidTakeKeepsTheAudio)
{
    TempFolder temp;
    FakeCaptureScript script;
    // Held in a unique_ptr so that reset can destroy it while the take is still running.
    auto processor = std::make_unique<KorvidProcessor> (scratchSettings(), script.factory());
    processor->setSampleFolder (temp.get().getFullPathName());
    ASSERT_TRUE (processor->startRecording (browserPid, false, "Closing"));

    // 4800 stereo frames of value 99, interleaved, so 9600 samples.
    std::vector<std::int16_t> samples (2 * 4800, 99);
    script.pushPacket (FakePacket::audio (samples));
    ASSERT_TRUE (eventually ([&] { return processor->getCapture().framesWritten() >= 4800; }));

    processor.reset();

    const auto files = temp.get().findChildFiles (juce::File::findFiles, false, "Closing_*.wav");
    ASSERT_EQ (files.size(), 1);
    // A 44-byte header plus 4800 frames × 2 channels × 2 bytes gives 19244 bytes, so destruction
    // left the whole 16-bit stereo take on disk.
    EXPECT_EQ (files[0].getSize(), 44 + 4800 * 4);
}
