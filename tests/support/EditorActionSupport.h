#pragma once

#include "plugin/KorvidProcessor.h"
#include "support/EditorTestSupport.h"
#include "support/FakeCaptureClient.h"
#include "support/LocalWebServer.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

namespace testing_support
{
    /** An editor on the test display over a processor whose clip is a take of
        the given length in a sample folder of its own; takes run on a scripted
        capture client, so a test can have a capture running whenever it likes.
    */
    class EditorWithClip : public ::testing::Test
    {
    protected:
        void SetUp() override;
        void TearDown() override;

        /** Opens the window once the fixture's clip is in place. */
        void open();

        KorvidEditor& editor()           { return window->editor(); }
        const ClipState& clip() const    { return processor->getClip(); }

        /** Starts a take that runs until stopTake: the scripted client plays nothing. */
        void startTake();
        void stopTake();

        /** The first window on the desktop of the given kind, if any. */
        template <typename Kind>
        static Kind* findWindowOf()
        {
            auto& desktop = juce::Desktop::getInstance();

            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* window = dynamic_cast<Kind*> (desktop.getComponent (i)))
                    if (window->isVisible())
                        return window;

            return nullptr;
        }

        /** The visible button with this text somewhere inside the component. */
        static juce::Button* findButton (juce::Component& root, const juce::String& text);

        int clipFrames = 48000;
        TempSettings settings;
        LocalWebServer server;
        FakeCaptureScript script;
        juce::File folder { settings.folder.file ("samples") };
        juce::File take { folder.getChildFile ("Take.wav") };
        std::unique_ptr<KorvidProcessor> processor;
        std::unique_ptr<EditorWindow> window;
    };
}
