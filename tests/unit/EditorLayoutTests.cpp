// The editor window's geometry, painting and theming, built off screen: every
// cell comes from component bounds, every drawing from the editor's own paint.

#include "browser/BrowserView.h"
#include "editor/KorvidEditor.h"
#include "support/AppearanceFiles.h"
#include "support/Screenshots.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using namespace testing_support;
using Rect = juce::Rectangle<int>;

namespace
{
    // The fixture builds the editor on a processor whose settings live in a temporary file, and
    // never puts it in a window. Members are built in the order they are declared, so the settings
    // exist before the processor reads them and the processor before the editor. They are
    // destroyed in reverse, so the editor goes before its processor.
    struct EditorOffScreen : ::testing::Test
    {
        TempSettings settings;
        KorvidProcessor processor { AppSettings (settings.file) };
        std::unique_ptr<KorvidEditor> editor = std::make_unique<KorvidEditor> (processor);

        // The image is only 100 pixels high, so only the top band of the editor's own paint lands
        // in it. It is cleared first, so anything left unpainted stays black.
        juce::Image paintTitleBand()
        {
            juce::Image image (juce::Image::RGB, editor->getWidth(), 100, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            editor->paint (g);
            return image;
        }
    };

    using Pick = juce::Component& (*) (KorvidEditor&);

    // One row of the expected layout: the control's name for failure messages, a function that
    // picks the control out of an editor, and its bounds at the largest and smallest window sizes.
    struct Cell
    {
        const char* name;
        Pick control;
        Rect atLargest, atSmallest;   // at 1120 x 800 and at 640 x 440
    };

    // Expands to two initializers, the stringified member name and a lambda with no captures. Only
    // a lambda with no captures converts to the Pick function pointer.
    #define CONTROL(member) #member, [] (KorvidEditor& e) -> juce::Component& { return e.member; }

    // Bounds are x, y, width, height, relative to each control's parent. The rows from backButton
    // down sit in the workspace, which stays at least 960 wide. So shortcutButton is 106 pixels
    // from the workspace's right edge at both sizes: 1080 - 106 = 974 and 960 - 106 = 854. The
    // rows above it follow the window: the viewport is 1120 - 32 = 1088 by 800 - 150 = 650, and
    // privacyButton is at 1120 - 102 = 1018.
    const Cell cells[] = {
        { CONTROL (menuBar),            { 24, 68, 1072, 26 },   { 24, 68, 592, 26 } },
        { CONTROL (viewport),           { 16, 104, 1088, 650 }, { 16, 104, 608, 290 } },
        { CONTROL (socialLink),         { 24, 764, 270, 26 },   { 24, 404, 270, 26 } },
        { CONTROL (privacyButton),      { 1018, 766, 76, 22 },  { 538, 406, 76, 22 } },
        { CONTROL (websiteLink),        { 866, 764, 150, 26 },  { 386, 404, 150, 26 } },
        { CONTROL (backButton),         { 10, 10, 32, 30 },     { 10, 10, 32, 30 } },
        { CONTROL (addressBar),         { 148, 8, 708, 34 },    { 148, 8, 588, 34 } },
        { CONTROL (shortcutButton),     { 974, 10, 96, 30 },    { 854, 10, 96, 30 } },
        { CONTROL (divider),            { 8, 270, 1064, 14 },   { 8, 270, 944, 14 } },
        { CONTROL (messageLabel),       { 8, 284, 1064, 24 },   { 8, 284, 944, 24 } },
        { CONTROL (recordButton),       { 10, 310, 164, 34 },   { 10, 310, 164, 34 } },
        { CONTROL (recordTimeLabel),    { 372, 308, 108, 38 },  { 372, 308, 108, 38 } },
        { CONTROL (statusLabel),        { 486, 308, 440, 38 },  { 486, 308, 320, 38 } },
        { CONTROL (sampleFolderButton), { 934, 310, 136, 34 },  { 814, 310, 136, 34 } },
        { CONTROL (sampleLabel),        { 8, 346, 1064, 30 },   { 8, 346, 944, 30 } },
        { CONTROL (trimButton),         { 394, 378, 60, 28 },   { 394, 378, 60, 28 } },
        { CONTROL (cursorButton),       { 654, 378, 136, 28 },  { 654, 378, 136, 28 } },
        { CONTROL (inField),            { 62, 410, 88, 26 },    { 62, 410, 88, 26 } },
        { CONTROL (outField),           { 214, 410, 88, 26 },   { 214, 410, 88, 26 } },
        { CONTROL (selectionLabel),     { 304, 408, 768, 30 },  { 304, 408, 648, 30 } },
        { CONTROL (dragButton),         { 880, 440, 190, 32 },  { 760, 440, 190, 32 } },
        { CONTROL (selectionOnlyToggle),{ 878, 474, 194, 26 },  { 758, 474, 194, 26 } },
        { CONTROL (stopPlayButton),     { 966, 502, 104, 30 },  { 846, 502, 104, 30 } },
        { CONTROL (loopToggle),         { 878, 534, 194, 26 },  { 758, 534, 194, 26 } },
        { CONTROL (newClipButton),      { 880, 652, 190, 26 },  { 760, 652, 190, 26 } },
        { CONTROL (fitButton),          { 976, 682, 94, 24 },   { 856, 682, 94, 24 } },
        { CONTROL (destinationLabel),   { 8, 690, 870, 26 },    { 8, 690, 750, 26 } },
        { CONTROL (waveEditor),         { 10, 440, 866, 248 },  { 10, 440, 746, 248 } },
    };

    #undef CONTROL
}

// The workspace is 724 high at both sizes: the 220-pixel default browser plus 504. That is taller
// than either viewport, so the vertical bar always shows. Only at 640 is the 960-pixel workspace
// wider than the 608-pixel viewport, so the horizontal bar shows only there.
TEST_F (EditorOffScreen, EveryCellAtTheLargestStartSizeAndAtTheSmallestWindow)
{
    struct Size { int width, height; Rect workspace; bool horizontalBar; };

    for (const auto& size : { Size { 1120, 800, { 0, 0, 1080, 724 }, false }, Size { 640, 440, { 0, 0, 960, 724 }, true } })
    {
        // Labels each failure with the window size, because the same cells are checked once per
        // size.
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        editor->setSize (size.width, size.height);

        // The width picks which column of the table applies to this pass.
        for (const auto& cell : cells)
            EXPECT_EQ (cell.control (*editor).getBounds(), size.width == 1120 ? cell.atLargest : cell.atSmallest) << cell.name;

        EXPECT_EQ (editor->workspace.getBounds(), size.workspace);
        // The browser sits 50 pixels down, with 8 pixels of margin on each side, and keeps the
        // default height of 220.
        EXPECT_EQ (editor->browser->getBounds(), Rect (8, 50, size.workspace.getWidth() - 16, 220));
        EXPECT_TRUE (editor->viewport.getVerticalScrollBar().isVisible());
        EXPECT_EQ (editor->viewport.getHorizontalScrollBar().isVisible(), size.horizontalBar);
    }
}

// Without a display, the start size is 1120 x 800. A 1000 x 700 user area gives 920 x 600, which
// is 80 narrower and 100 lower. A 640 x 480 area gives 640 x 440, the smallest window of the
// layout test. The function takes a pointer, so a missing area is passed as nullptr.
TEST_F (EditorOffScreen, TheStartSizeComesFromTheDisplaysUserArea)
{
    struct Case { std::optional<Rect> userArea; Rect expected; };
    const Case cases[] = {
        { std::nullopt,               { 0, 0, 1120, 800 } },  // no display
        { Rect (0, 0, 1920, 1080),    { 0, 0, 1120, 860 } },
        { Rect (0, 0, 1000, 700),     { 0, 0, 920, 600 } },
        { Rect (0, 0, 640, 480),      { 0, 0, 640, 440 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KorvidEditor::startSizeFor (c.userArea ? &*c.userArea : nullptr), c.expected);
}

// findChildWithID looks only at direct children. The first two ids are found on the editor itself,
// and the rest only through the workspace, which proves where each control is placed.
TEST_F (EditorOffScreen, ControlsStartWithTheirIdsTooltipsAndThemedTexts)
{
    EXPECT_EQ (editor->findChildWithID ("workspace-viewport"), &editor->viewport);
    EXPECT_EQ (editor->findChildWithID ("privacy-policy"), &editor->privacyButton);

    struct Id { juce::Component* control; const char* id; };
    for (const auto& id : { Id { &editor->addressBar, "browser-address" }, Id { &editor->divider, "browser-divider" },
                            Id { &editor->playButton, "sample-play" }, Id { &editor->loopToggle, "sample-loop" },
                            Id { &editor->inField, "selection-start" }, Id { &editor->newClipButton, "new-blank-clip" } })
        EXPECT_EQ (editor->workspace.findChildWithID (id.id), id.control) << id.id;

    // The appearance's labels replace the creation texts, and tie each button to its picture.
    EXPECT_EQ (editor->recordButton.getButtonText(), "RECORD AT CURSOR");
    // The appearanceKey property is what ties a button to its picture in the appearance.
    EXPECT_EQ (editor->zoomInButton.getProperties()["appearanceKey"].toString(), "zoomIn");
    EXPECT_EQ (editor->socialLink.getButtonText(), "Copyright (c) 2026 vorquist");
    EXPECT_EQ (editor->inCaption.getText(), "IN (s)");
    EXPECT_EQ (editor->addressBar.getTextToShowWhenEmpty(), "Search the web or enter a URL");
    EXPECT_TRUE (editor->trimButton.getTooltip().startsWith ("Keep only the selected audio."));

    // The fields take seconds only.
    editor->inField.setText ({}, false);
    // The letters are dropped, and the 14 digits after the point are cut to 10, giving
    // 1.5000000000.
    editor->inField.insertTextAtCaret ("1a.5x0000000000000");
    EXPECT_EQ (editor->inField.getText(), "1.5000000000");
}

// The tagline box must show no pixels near the muted colour at 849 pixels wide, and more than 50
// at 850. The tolerance of 20 allows for anti-aliased edges.
TEST_F (EditorOffScreen, TheTaglineNeedsAtLeast850PixelsAndTheMeterShowsAtLeastOnePixel)
{
    const auto muted = editor->appearance.colour ("muted");
    const Rect taglineBox (270, 14, 450, 32);

    editor->setSize (849, 600);
    EXPECT_EQ (countPixelsNear (paintTitleBand(), taglineBox, muted, 20), 0);

    editor->setSize (850, 600);
    const auto band = paintTitleBand();
    EXPECT_GT (countPixelsNear (band, taglineBox, muted, 20), 50);
    saveScreenshot (band, "editor-title-band-850");

    // Level 0 without a capture: one pixel of accent, the rest of the track in the button colour.
    EXPECT_TRUE (coloursNear (band.getPixelAt (24, 55), editor->appearance.colour ("accent"), 40));
    EXPECT_TRUE (coloursNear (band.getPixelAt (200, 55), editor->appearance.colour ("button"), 4));
    EXPECT_TRUE (coloursNear (band.getPixelAt (200, 58), editor->appearance.colour ("background"), 4));
}

// A request of 20 is raised to 100 and one of 5000 is lowered to 1000. The value is stored only
// when the drag is finished, so the first step keeps the default 220. The workspace height is
// shown + 504, and the divider sits right under the browser at 50 + shown.
TEST_F (EditorOffScreen, TheBrowserPaneIsClampedAndItsHeightSharedWithTheNextEditor)
{
    struct Step { int requested; bool finished; int shown; int stored; };
    const Step steps[] = {
        { 20, false, 100, 220 },     // a drag does not store anything yet
        { 20, true, 100, 100 },
        { 5000, true, 1000, 1000 },
        { 480, true, 480, 480 },
    };

    for (const auto& step : steps)
    {
        editor->resizeBrowserPane (step.requested, step.finished);
        EXPECT_EQ (editor->browserHeight, step.shown);
        EXPECT_EQ (editor->workspace.getHeight(), step.shown + 504);
        EXPECT_EQ (editor->divider.getY(), 50 + step.shown);
        EXPECT_EQ (settings.store.snapshot().browserHeight, step.stored);
    }

    // A second processor and editor on the same file start at 480, the last height stored.
    KorvidProcessor another { AppSettings (settings.file) };
    KorvidEditor anotherEditor (another);
    EXPECT_EQ (anotherEditor.browserHeight, 480);
}

// The height applies on screen even though saving it fails. One tick later, the status label shows
// the processor's status text, which is no longer the idle text.
TEST_F (EditorOffScreen, AHeightThatCannotBeSavedIsReportedInTheStatusLine)
{
    // A settings file that cannot be read is never rewritten.
    ASSERT_TRUE (settings.file.replaceWithText ("{ \"homepage\": "));

    editor->resizeBrowserPane (300, true);
    EXPECT_EQ (editor->browserHeight, 300);

    // No message loop runs here, so the test drives the editor's tick itself.
    editor->timerCallback();
    EXPECT_TRUE (editor->statusLabel.getText().isNotEmpty());
    EXPECT_EQ (editor->statusLabel.getText(), processor.getStatusText());
    EXPECT_NE (processor.getStatusText(), "Browse | play media | record a sample");
}

// The appearance file must sit in the same folder as the settings file.
TEST_F (EditorOffScreen, TheAppearanceFileSitsBesideTheSettingsFile)
{
    EXPECT_EQ (editor->appearance.getFile(), settings.folder.file ("appearance.json"));
}
