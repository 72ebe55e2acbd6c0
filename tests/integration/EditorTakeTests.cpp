// A take recorded through the editor's buttons from a real page in the
// embedded browser, with the real sound server.

#include "browser/BrowserView.h"
#include "library/SampleMetadata.h"
#include "support/BrowserTestSupport.h"
#include "support/CaptureTestProcesses.h"
#include "support/DesktopInput.h"
#include "support/EditorTestSupport.h"
#include "support/LocalWebServer.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (EditorTake, PauseEditResumeAndStopFileTheTakesWithThePagesTheyCameFrom)
{
    TempSettings settings;
    LocalWebServer server;
    server.respond ("/tone.wav", { 200, "audio/wav", makeToneWav (440.0, 60.0), {} });
    server.page ("/tone.html", "<!doctype html><title>Tone page</title>"
                               "<audio src=\"/tone.wav\" title=\"Test tone\" autoplay loop></audio>");
    const auto folder = settings.folder.file ("samples");
    ASSERT_TRUE (settings.store.savePreferences (server.url ("/tone.html"), "google", folder.getFullPathName(), false).wasOk());

    KorvidProcessor processor { AppSettings (settings.file) };
    const auto streamsBefore = countPlaybackStreams();
    EditorWindow window (processor);
    ASSERT_TRUE (window.waitUntilShown());
    auto& editor = window.editor();
    const auto& capture = processor.getCapture();

    // RECORD is enabled once the browser is known; the take needs the tone itself.
    ASSERT_TRUE (runUntil ([&] { return editor.recordButton.isEnabled(); }, 60000));
    ASSERT_TRUE (runUntil ([&] { return countPlaybackStreams() > streamsBefore; }, 30000)) << "the page plays no sound";
    // The browser's own output adds its loopback stream before any page plays,
    // so the page is known to be there once it has named itself.
    ASSERT_TRUE (runUntil ([&] { return editor.browser->getDocumentTitle() == "Tone page"; }, 30000))
        << editor.browser->getDocumentTitle();

    const auto recordFor = [&] (double seconds)
    {
        desktop::click (editor.recordButton);
        ASSERT_TRUE (runUntil ([&] { return capture.isRecording(); }, 30000)) << processor.getStatusText();
        ASSERT_TRUE (runUntil ([&] { return (double) capture.framesWritten() >= seconds * 48000.0; }, 30000))
            << capture.framesWritten() << " frames; " << processor.getStatusText() << " | "
            << capture.statusText() << " | playback streams: " << countPlaybackStreams();
    };

    recordFor (0.5);
    desktop::screenshot (editor, "editor-recording");
    desktop::click (editor.recordButton);  // pause for editing
    ASSERT_TRUE (runUntil ([&] { return processor.getTakeState() == KorvidProcessor::TakeState::paused; }, 30000));
    const auto firstLength = processor.getClip().getLength();
    ASSERT_GE (firstLength, 24000);

    // An edit while paused: the deleted region's start becomes the record cursor.
    ASSERT_TRUE (desktop::focus (editor.waveEditor));
    processor.setSelection (4800, 9600);
    desktop::pressKeys ("Delete");
    ASSERT_TRUE (becomes ([&] { return processor.getClip().getLength(); }, firstLength - 4800));
    ASSERT_EQ (processor.getClip().selection.in, 4800);
    ASSERT_EQ (processor.getClip().selection.out, 4800);

    recordFor (0.5);
    desktop::click (editor.stopRecordButton);
    ASSERT_TRUE (runUntil ([&] { return processor.getTakeState() == KorvidProcessor::TakeState::idle
                                            && processor.getClip().getLength() > firstLength - 4800; }, 30000))
        << processor.getStatusText();
    desktop::screenshot (editor, "editor-after-two-takes");

    // Each take has its own file and sidecar with the page's media title and address.
    juce::Array<juce::File> takes;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
        if (readSampleMetadata (file).kind == "Recording")
            takes.add (file);

    ASSERT_EQ (takes.size(), 2);

    for (const auto& file : takes)
    {
        const auto info = readSampleMetadata (file);
        EXPECT_EQ (info.title, "Test tone") << file.getFileName();
        ASSERT_TRUE (info.sources.isArray());
        EXPECT_EQ (info.sources[0]["url"].toString(), server.url ("/tone.html"));
        EXPECT_EQ (info.sources[0]["title"].toString(), "Test tone");
    }

    // The second take went in at the cursor; the clip's sources list both in order.
    const auto second = readSampleMetadata (takes[0]).created > readSampleMetadata (takes[1]).created ? takes[0] : takes[1];
    const auto secondAudio = readAudioFile (second);
    ASSERT_TRUE (secondAudio.result.wasOk());
    const auto& clip = *processor.getClip().buffer;
    const auto secondLength = secondAudio.buffer->getNumSamples();
    ASSERT_EQ (processor.getClip().getLength(), firstLength - 4800 + secondLength);

    for (int i = 0; i < secondLength; i += 97)
        ASSERT_EQ (clip.getSample (0, 4800 + i), secondAudio.buffer->getSample (0, i)) << "frame " << i;

    const auto current = readSampleMetadata (processor.getSamplePath());
    ASSERT_EQ (current.sources.size(), 2);
    EXPECT_LT (current.sources[0]["capturedAt"].toString(), current.sources[1]["capturedAt"].toString());
}

// A host hides the plugin window (or the user closes it) while a take runs:
// the page must go on playing into the take, as a page in a background tab
// would not. The page loops a short clip by scheduling it from its own timers,
// so a page that was throttled or suspended once hidden leaves a gap at once.
TEST (EditorTake, CaptureGoesOnWithoutAGapWhileTheWindowIsClosed)
{
    TempSettings settings;
    LocalWebServer server;
    server.respond ("/clip.wav", { 200, "audio/wav", makeToneWav (1000.0, 0.5), {} });
    server.page ("/loop.html", "<!doctype html><title>Waiting</title><body><script>"
                               "const context = new AudioContext();"
                               "fetch('/clip.wav').then(r => r.arrayBuffer()).then(b => context.decodeAudioData(b)).then(clip => {"
                               "  let next = context.currentTime + 0.1;"
                               "  setInterval(() => {"
                               "    while (next < context.currentTime + 0.3) {"
                               "      const source = context.createBufferSource();"
                               "      source.buffer = clip; source.connect(context.destination); source.start(next);"
                               "      next += clip.duration; } }, 50);"
                               "  document.title = 'Looping'; });</script>");
    ASSERT_TRUE (settings.store.savePreferences (server.url ("/loop.html"), "google",
                                                 settings.folder.file ("samples").getFullPathName(), false).wasOk());

    KorvidProcessor processor { AppSettings (settings.file) };
    const auto& capture = processor.getCapture();
    auto window = std::make_unique<EditorWindow> (processor);
    ASSERT_TRUE (window->waitUntilShown());
    ASSERT_TRUE (runUntil ([&] { return window->editor().recordButton.isEnabled()
                                        && processor.getOrCreateBrowserView().getDocumentTitle() == "Looping"; }, 60000));

    desktop::click (window->editor().recordButton);
    ASSERT_TRUE (runUntil ([&] { return capture.framesWritten() >= 72000; }, 30000)) << processor.getStatusText();

    const auto closedAt = (int) capture.framesWritten();
    window.reset();
    ASSERT_TRUE (runUntil ([&] { return capture.framesWritten() >= 336000; }, 30000))
        << "the page fell silent after the window closed, at frame " << capture.framesWritten();

    // Opened again, the window shows the take still running, and STOP ends it.
    window = std::make_unique<EditorWindow> (processor);
    ASSERT_TRUE (window->waitUntilShown());
    EXPECT_EQ (window->editor().recordButton.getProperties()["appearanceKey"].toString(), "recordPause");
    desktop::click (window->editor().stopRecordButton);
    ASSERT_TRUE (runUntil ([&] { return processor.getTakeState() == KorvidProcessor::TakeState::idle
                                        && processor.getClip().getLength() >= 336000; }, 30000));

    // From the page's first sound on, the clip follows itself: a throttled page
    // would miss its 0.3 s lead by most of a second, every second, and a
    // suspended one would fall silent for good. A busy machine may stall the
    // page now and then for half a second (seen beside other builds, up to
    // four times in seven seconds with both cores loaded seven times over);
    // that is a gap now and then and a sixth of the sound at most, not a gap
    // each second and most of the sound.
    const auto& take = *processor.getClip().buffer;
    const auto silent = [&] (int i) { return std::abs (take.getSample (0, i)) < 1.0e-4f; };
    auto first = 0;

    while (first < take.getNumSamples() && silent (first))
        ++first;

    ASSERT_LT (first, closedAt) << "the page's sound never reached the take";
    // (A tone crosses zero now and then: silence is a run of a millisecond or more.)
    constexpr int gapFrames = 4800, quietFrames = 48;
    auto run = 0, silentFrames = 0;
    juce::StringArray gaps;   // where each silence of a tenth of a second or more began

    for (int i = first; i <= take.getNumSamples(); ++i)
    {
        if (i < take.getNumSamples() && silent (i))
        {
            if (++run == gapFrames)
                gaps.add (juce::String (i + 1 - gapFrames));

            continue;
        }

        silentFrames += run >= quietFrames ? run : 0;
        run = 0;
    }

    const auto heard = take.getNumSamples() - first;
    EXPECT_LE (gaps.size() * 72000, heard) << "gaps of a tenth of a second or more, from frames " << gaps.joinIntoString (", ")
                                          << "; the window closed at " << closedAt;
    EXPECT_LT (silentFrames * 4, heard) << silentFrames << " of " << heard << " frames silent";
}
