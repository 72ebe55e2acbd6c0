/*
 * A test fixture that serves a local page, stores settings pointing at it, and builds a processor
 * for an editor window that shows a generated clip. SetUp must run before open, and open before
 * startTake. TearDown stops any take, then destroys the window and after it the processor the
 * window was built on.
 */
#include "support/EditorActionSupport.h"

#include "support/BrowserTestSupport.h"
#include "support/TestFiles.h"

#include <cmath>

namespace testing_support
{
    void EditorWithClip::SetUp()
    {
        server.page ("/index.html", "<!doctype html><title>korvid test page</title><p>A local page</p>");
        // Preferences are saved before the processor is built, so the settings it is built from
        // already hold them.
        ASSERT_TRUE (settings.store.savePreferences (server.url ("/index.html"), "duckduckgo", folder.getFullPathName(), false).wasOk());
        processor = std::make_unique<KorvidProcessor> (AppSettings (settings.file), script.factory());
        processor->setSampleFolder (folder.getFullPathName());
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void EditorWithClip::open()
    {
        writeWav (take, 48000.0, 2, clipFrames, [] (int channel, juce::int64 frame)
        {
            // The channels differ in sign and level (0.5 and -0.25), so a test can tell left from
            // right.
            return (channel == 0 ? 0.5f : -0.25f) * std::sin ((float) frame * 0.01f);
        });
        ASSERT_TRUE (processor->loadSampleFile (take, true));
        window = std::make_unique<EditorWindow> (*processor);
        ASSERT_TRUE (window->waitUntilShown());
    }

    void EditorWithClip::TearDown()
    {
        stopTake();
        window.reset();
        processor.reset();
    }

    void EditorWithClip::startTake()
    {
        ASSERT_TRUE (processor->startRecording (42, false, "Scripted"));
        ASSERT_TRUE (processor->getCapture().isRunning());
    }

    void EditorWithClip::stopTake()
    {
        if (processor == nullptr || ! processor->getCapture().isRunning())
            return;

        processor->stopRecording();
        // Waits for capture to stop, then runs the processor's timer work at once instead of
        // waiting for its timer.
        runUntil ([this] { return ! processor->getCapture().isRunning(); });
        processor->timerCallback();
    }

    juce::Button* EditorWithClip::findButton (juce::Component& root, const juce::String& text)
    {
        // The search is depth first and returns the first showing button with exactly that text.
        // Hidden buttons are passed over, but their children are still searched.
        if (auto* button = dynamic_cast<juce::Button*> (&root); button != nullptr && button->getButtonText() == text
                                                                 && button->isShowing())
            return button;

        for (auto* child : root.getChildren())
            if (auto* found = findButton (*child, text))
                return found;

        return nullptr;
    }
}
