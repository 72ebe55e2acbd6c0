// The editor window on the test display, as a user meets it: a real browser
// pane with a local page, real pointer input, and what the X server shows.

#include "browser/BrowserView.h"
#include "support/BrowserTestSupport.h"
#include "support/DesktopInput.h"
#include "support/EditorTestSupport.h"
#include "support/FakeCaptureClient.h"
#include "support/LocalWebServer.h"
#include "support/TestPointer.h"
#include "support/Screenshots.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using namespace testing_support;
using Rect = juce::Rectangle<int>;

namespace
{
    const juce::Colour pageColour (0xff2f6fd0);

    struct EditorOnScreen : ::testing::Test
    {
        TempSettings settings;
        LocalWebServer server;
        FakeCaptureScript script;
        std::unique_ptr<KorvidProcessor> processor;
        std::unique_ptr<EditorWindow> window;
        Pointer pointer;

        void SetUp() override
        {
            server.page ("/index.html", "<!doctype html><title>korvid test page</title>"
                                        "<body style='margin:0;background:#2f6fd0;color:white;font:32px sans-serif'>"
                                        "<p style='margin:40px'>A local page in the browser pane</p></body>");
            ASSERT_TRUE (settings.store.savePreferences (server.url ("/index.html"), "google",
                                                         settings.folder.file ("samples").getFullPathName(), false).wasOk());
            processor = std::make_unique<KorvidProcessor> (AppSettings (settings.file), script.factory());
        }

        void TearDown() override
        {
            window.reset();
            processor.reset();
        }

        KorvidEditor& editor()  { return window->editor(); }
        BrowserView& browser()  { return processor->getOrCreateBrowserView(); }

        /** Opens the editor; a size of 0 keeps the size the editor chose itself. */
        void open (int width = 1120, int height = 800)
        {
            window = std::make_unique<EditorWindow> (*processor, width, height);
            ASSERT_TRUE (window->waitUntilShown());
        }

        void waitForPage()
        {
            ASSERT_TRUE (runUntil ([this] { return browser().isReady() && browser().getDocumentTitle() == "korvid test page"; }));
            // The page is painted once the window shows its colour.
            ASSERT_TRUE (runUntil ([this]
            {
                const auto shown = BrowserView::visiblePartOf (browser()) + browserPaneOnScreen().getPosition();
                return coloursNear (grabScreen (shown).getPixelAt (shown.getWidth() / 2, shown.getHeight() / 2), pageColour);
            }));
        }

        Rect browserPaneOnScreen()   { return browser().getScreenBounds(); }

        /** The embedded browser's window, as the X server has it. */
        std::optional<NativeWindow> browserWindow()
        {
            for (const auto& child : nativeChildrenOf (window->window()))
                if (child.screenBounds.getWidth() == browser().getWidth() && child.screenBounds.getHeight() == browser().getHeight())
                    return child;

            return std::nullopt;
        }

        /** Writes what the display shows of the window into the build folder, and
            returns the same pixels for checks.
        */
        juce::Image screenshot (const juce::String& name)
        {
            desktop::screenshot (editor(), name);
            return grabScreen (editor().getScreenBounds());
        }

        /** A real press, moves and release, in screen pixels. */
        void clickAt (juce::Point<int> screenPosition)
        {
            pointer.moveTo (screenPosition);
            pointer.press();
            pointer.release();
            desktop::settle();
        }

        void wheelDownAt (juce::Point<int> screenPosition)
        {
            pointer.moveTo (screenPosition);
            pointer.press (5);
            pointer.release (5);
            desktop::settle (100);
        }
    };
}

TEST_F (EditorOnScreen, TheWindowShowsTheBrowserPaneWithItsPageAtBothSizes)
{
    open();
    waitForPage();
    EXPECT_EQ (editor().addressBar.getText(), server.url ("/index.html"));

    struct Size { int width, height; const char* name; };

    for (const auto& size : { Size { 1120, 800, "editor-1120x800" }, Size { 640, 440, "editor-640x440" } })
    {
        editor().setSize (size.width, size.height);
        desktop::settle (400);
        ASSERT_EQ (window->window().getBounds().getWidth(), size.width);

        const auto picture = screenshot (size.name);
        const auto pane = browserPaneOnScreen() - editor().getScreenPosition();
        const auto visiblePane = pane.getIntersection (editor().viewport.getBounds());
        EXPECT_GT (countPixelsNear (picture, visiblePane, pageColour), visiblePane.getWidth() * visiblePane.getHeight() / 2) << size.name;
        EXPECT_TRUE (coloursNear (picture.getPixelAt (30, 20), editor().appearance.colour ("background"), 30));
    }
}

TEST_F (EditorOnScreen, ScrollingTheWorkspaceMovesAndClipsTheNativeBrowserWindow)
{
    open (640, 440);
    waitForPage();

    const auto check = [this] (const char* when)
    {
        SCOPED_TRACE (when);
        desktop::settle (200);
        const auto native = browserWindow();
        ASSERT_TRUE (native.has_value());
        EXPECT_EQ (native->screenBounds, browserPaneOnScreen());

        Rect shown;
        for (const auto& r : native->shape)
            shown = shown.isEmpty() ? r : shown.getUnion (r);

        EXPECT_EQ (shown, BrowserView::visiblePartOf (browser()));

        // What the page shows through the new opening is painted, not left blank.
        const auto onScreen = shown + browserPaneOnScreen().getPosition();
        EXPECT_TRUE (runUntil ([&] { return countPixelsNear (grabScreen (onScreen), { 0, 0, onScreen.getWidth(), onScreen.getHeight() }, pageColour, 60)
                                             > onScreen.getWidth() * onScreen.getHeight() * 9 / 10; }, 5000));
    };

    check ("at the start");
    const auto start = browserPaneOnScreen();

    // The wheel over the divider scrolls the workspace down.
    wheelDownAt (editor().divider.getScreenBounds().getCentre());
    wheelDownAt (editor().divider.getScreenBounds().getCentre());
    desktop::settle (200);
    const auto down = editor().viewport.getViewPositionY();
    ASSERT_GT (down, 0);
    EXPECT_EQ (browserPaneOnScreen().getY(), start.getY() - down);
    check ("scrolled down");

    // Dragging the horizontal bar's thumb scrolls it sideways.
    auto& bar = editor().viewport.getHorizontalScrollBar();
    const auto thumb = bar.getScreenPosition() + juce::Point<int> (20, bar.getHeight() / 2);
    pointer.moveTo (thumb);
    pointer.press();
    desktop::settle (50);
    pointer.moveTo (thumb + juce::Point<int> (120, 0));
    desktop::settle (50);
    pointer.release();
    desktop::settle (200);
    const auto across = editor().viewport.getViewPositionX();
    ASSERT_GT (across, 0);
    EXPECT_EQ (browserPaneOnScreen().getX(), start.getX() - across);
    check ("scrolled across");
    screenshot ("editor-640x440-scrolled");
}

TEST_F (EditorOnScreen, TheDividerStopsAt100And1000AndTheNextEditorStartsWithTheStoredHeight)
{
    open();
    auto& divider = editor().divider;

    // Screen positions: the divider itself moves while it is dragged.
    const auto drag = [&] (int dy)
    {
        const auto start = divider.getScreenBounds().getCentre();
        pointer.moveTo (start);
        pointer.press();

        for (int step = 1; step <= 5; ++step)
        {
            pointer.moveTo (start + juce::Point<int> (0, dy * step / 5));
            desktop::settle (30);
        }
    };

    // Far up: the pane stops at 100 while dragging, and releasing stores it.
    drag (-400);
    EXPECT_EQ (editor().browserHeight, 100);
    EXPECT_EQ (settings.store.snapshot().browserHeight, 220);
    pointer.release();
    desktop::settle();
    EXPECT_EQ (settings.store.snapshot().browserHeight, 100);

    // Far down, in two drags as a user would on a screen this size.
    drag (+600);
    pointer.release();
    desktop::settle();
    editor().viewport.setViewPosition (0, divider.getY() - 40);
    desktop::settle();
    drag (+400);
    EXPECT_EQ (editor().browserHeight, 1000);
    pointer.release();
    desktop::settle();
    EXPECT_EQ (settings.store.snapshot().browserHeight, 1000);
    EXPECT_EQ (editor().workspace.getHeight(), 1504);

    KorvidProcessor another { AppSettings (settings.file) };
    KorvidEditor anotherEditor (another);
    EXPECT_EQ (anotherEditor.browserHeight, 1000);
}

TEST_F (EditorOnScreen, ReopeningRestoresTheViewAndKeepsThePagePlayingWithoutANewNavigation)
{
    const auto clipFile = settings.folder.file ("clip.wav");
    writeWav (clipFile, 48000.0, 2, 96000, [] (int, juce::int64 i) { return std::sin ((float) i * 0.01f) * 0.5f; });
    ASSERT_TRUE (processor->loadSampleFile (clipFile, true));

    open (900, 700);
    waitForPage();
    const auto helper = browser().getBrowserProcessId();
    const auto requests = server.requestsFor ("/index.html");

    clickAt (editor().selectionOnlyToggle.getScreenPosition() + juce::Point<int> (10, editor().selectionOnlyToggle.getHeight() / 2));
    ASSERT_TRUE (editor().selectionOnlyToggle.getToggleState());
    editor().waveEditor.setView (24000.0, 48000.0);
    editor().viewport.setViewPosition (40, 150);

    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE (cycle);
        window.reset();
        desktop::settle();
        EXPECT_TRUE (browser().isReady());

        open (0, 0);
        EXPECT_EQ (editor().getBounds().getWidth(), 900);
        EXPECT_EQ (editor().getBounds().getHeight(), 700);
        EXPECT_EQ (editor().viewport.getViewPosition(), juce::Point<int> (40, 150));
        EXPECT_EQ (editor().waveEditor.getViewStart(), 24000.0);
        EXPECT_EQ (editor().waveEditor.getViewLength(), 48000.0);
        EXPECT_TRUE (editor().selectionOnlyToggle.getToggleState());
        EXPECT_EQ (editor().addressBar.getText(), server.url ("/index.html"));

        // The same helper shows the same page in the new window.
        waitForPage();
        EXPECT_EQ (browser().getBrowserProcessId(), helper);
        EXPECT_EQ (server.requestsFor ("/index.html"), requests);
        EXPECT_TRUE (browserWindow().has_value());
    }

    screenshot ("editor-reopened-900x700");
}
