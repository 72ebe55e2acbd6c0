// What the editor's ticks do without a window: the selection display, a
// looping preview that follows the selection, and the appearance reload.

#include "editor/KorvidEditor.h"
#include "support/AppearanceFiles.h"
#include "support/Screenshots.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // The fixture sets the sample folder inside the temporary folder and prepares playback at 48
    // kHz before any editor exists. openEditor is separate, so a test can load a clip before the
    // editor or after it.
    struct EditorTicks : ::testing::Test
    {
        TempSettings settings;
        KorvidProcessor processor { AppSettings (settings.file) };
        std::unique_ptr<KorvidEditor> editor;

        void SetUp() override
        {
            processor.setSampleFolder (settings.folder.file ("samples").getFullPathName());
            processor.prepareToPlay (48000.0, blockSize);
        }

        void openEditor()
        {
            editor = std::make_unique<KorvidEditor> (processor);
            editor->setSize (1120, 800);
        }

        // Writes a two-channel 48 kHz file whose samples rise from 0 to 0.495 and start again
        // every 100 frames, then loads it into the processor.
        void loadClip (int frames)
        {
            const auto file = settings.folder.file ("clip.wav");
            writeWav (file, 48000.0, 2, frames, [] (int, juce::int64 i) { return (float) (i % 100) / 200.0f; });
            ASSERT_TRUE (processor.loadSampleFile (file, true));
        }

        /** The audio thread's part: one block of the preview. */
        void renderBlock()
        {
            juce::AudioBuffer<float> output (2, blockSize);
            juce::MidiBuffer midi;
            processor.processBlock (output, midi);
        }

        // The ticks drive the editor's timer by hand, so each test decides exactly how many have
        // passed.
        void ticks (int count)
        {
            for (int i = 0; i < count; ++i)
                editor->timerCallback();
        }

        // At 48000 Hz a block of 480 frames is 10 ms. This also makes the preview arithmetic below
        // come out in whole blocks.
        static constexpr int blockSize = 480;
    };
}

// Frames 48000 to 72000 of 96000 at 48 kHz are 1.0 s to 1.5 s. That makes 0.5 s selected of 2.0 s
// in total. The fields show five decimals, the summary three.
TEST_F (EditorTicks, TheSelectionShowsInTheFieldsAndTheSummary)
{
    openEditor();
    EXPECT_EQ (editor->selectionLabel.getText(), "Selected 0.000s / Total 0.000s  |  Middle-click: record cursor");
    EXPECT_EQ (editor->sampleLabel.getText(), "NO SAMPLE YET");

    loadClip (96000);
    processor.setSelection (48000, 72000);
    ticks (1);

    EXPECT_EQ (editor->inField.getText(), "1.00000");
    EXPECT_EQ (editor->outField.getText(), "1.50000");
    EXPECT_EQ (editor->selectionLabel.getText(), "Selected 0.500s / Total 2.000s  |  Middle-click: record cursor");
    EXPECT_EQ (editor->sampleLabel.getText(), "clip.wav");
    EXPECT_EQ (editor->destinationLabel.getText(), "SAVE TO  " + processor.getSampleFolder());
    EXPECT_EQ (editor->recordTimeLabel.getText(), "0.0s / 120s");
}

// 100 blocks of 480 frames bring the preview to 48000 frames, or 1.0 s. Moving OUT to 0.5 s puts
// it behind the play position. A looping preview restarts at IN, so one block later it is at
// (12000 + 480) / 48000 = 0.26 s. Without looping it carries on to 48480 / 48000 = 1.01 s.
TEST_F (EditorTicks, ALoopingPreviewFollowsTheSelectionAtOnce)
{
    loadClip (96000);
    openEditor();

    struct Case { bool loop; double secondsAfterMove; };

    for (const auto& c : { Case { true, (12000.0 + blockSize) / 48000.0 }, Case { false, (48000.0 + blockSize) / 48000.0 } })
    {
        SCOPED_TRACE (c.loop ? "loop" : "no loop");
        processor.setLoop (c.loop);
        processor.setSelection (0, 96000);
        processor.startPreview();

        for (int i = 0; i < 48000 / blockSize; ++i)
            renderBlock();

        ASSERT_DOUBLE_EQ (processor.getPreviewSeconds(), 1.0);

        // OUT moves before the play position: a looping preview jumps to IN.
        processor.setSelection (12000, 24000);
        // The move must reach the preview through this call. It is checked on the very next block,
        // with no ticks between.
        editor->updateSelectionDisplay();
        renderBlock();
        EXPECT_DOUBLE_EQ (processor.getPreviewSeconds(), c.secondsAfterMove);

        processor.stopPreview();
    }
}

// Eight ticks must be enough for a changed file to reach labels, colours and button pictures.
// After the file is broken, eight more ticks put an "Appearance: " message in the status line, and
// the theme already applied stays.
TEST_F (EditorTicks, AnAppearanceChangeReachesTheControlsWithinEightTicksAndABrokenFileKeepsTheTheme)
{
    openEditor();
    const auto file = settings.folder.file ("appearance.json");
    writePicture (settings.folder.file ("home.png"), 40, 40, juce::Colour (0xff10e020));
    writeStamped (file, R"({ "schema": 1,
                             "colors": { "button": "#aa2020", "background": "#203040" },
                             "labels": { "play": "PLAY IT" },
                             "images": { "buttons": { "home": "home.png" } } })");

    ticks (8);
    EXPECT_EQ (editor->playButton.getButtonText(), "PLAY IT");
    EXPECT_EQ (editor->lookAndFeel.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffaa2020));
    EXPECT_EQ (editor->lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xff203040));
    EXPECT_EQ (editor->statusLabel.getText(), processor.getStatusText());

    // More than 100 pixels close to the picture's green show that the home button now draws the
    // file's image.
    const auto homeFace = editor->homeButton.createComponentSnapshot (editor->homeButton.getLocalBounds());
    EXPECT_GT (countPixelsNear (homeFace, homeFace.getBounds(), juce::Colour (0xff10e020), 30), 100);

    // The file ends in the middle of a value, so the reader must fail on it.
    writeStamped (file, "{ \"schema\": 1, \"colors\": { \"button\": ");
    ticks (8);
    EXPECT_TRUE (editor->statusLabel.getText().startsWith ("Appearance: ")) << editor->statusLabel.getText();
    EXPECT_EQ (editor->playButton.getButtonText(), "PLAY IT");
    EXPECT_EQ (editor->lookAndFeel.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffaa2020));
}
