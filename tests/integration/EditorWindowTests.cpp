// The editor window on the test display, as a user meets it: a real browser
// pane with a local page, real pointer input, and what the X server shows.

#include "browser/BrowserView.h"
#include "support/BrowserTestSupport.h"
#include "support/DesktopInput.h"
#include "support/DropTargetWindow.h"
#include "support/Eventually.h"
#include "support/EditorTestSupport.h"
#include "support/FakeCaptureClient.h"
#include "support/LocalWebServer.h"
#include "support/TestPointer.h"
#include "support/Screenshots.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <set>

using namespace testing_support;
using Rect = juce::Rectangle<int>;

namespace
{
    // Matches the body background of the page served in SetUp, so a pixel of this colour shows
    // that the page itself was drawn, not the editor or an empty window.
    const juce::Colour pageColour (0xff2f6fd0);
    const juce::Colour unpainted (0xfff6f5f4);  // the browser window's own background

    // Each test gets its own settings folder, local server and fake capture script. SetUp stores
    // the page address and sample folder before the processor is built from that settings file, so
    // the processor starts on the test page. Each test opens the window itself with open.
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
            // The script's factory makes the processor capture from the fake client, so audio for
            // a take comes only from what pushFrames queues.
            processor = std::make_unique<KorvidProcessor> (AppSettings (settings.file), script.factory());
        }

        void TearDown() override
        {
            // The window goes before the processor it was opened on, since EditorWindow is built
            // from a reference to that processor.
            window.reset();
            processor.reset();
        }

        KorvidEditor& editor()  { return window->editor(); }
        // The view belongs to the processor, not the window, so it outlives each window; the
        // reopening test relies on this when it checks for the same helper process.
        BrowserView& browser()  { return processor->getOrCreateBrowserView(); }

        /** Opens the editor; a size of 0 keeps the size the editor chose itself. */
        void open (int width = 1120, int height = 800)
        {
            // Both sizes go straight to the window; open (0, 0) in the reopening test relies on
            // the editor bringing back its earlier size.
            window = std::make_unique<EditorWindow> (*processor, width, height);
            ASSERT_TRUE (window->waitUntilShown());
        }

        void waitForPage()
        {
            // Readiness alone is not enough, because a ready browser may still show an earlier
            // document; the title pins it to the test page.
            ASSERT_TRUE (runUntil ([this] { return browser().isReady() && browser().getDocumentTitle() == "korvid test page"; }));
            // The page is painted once the window shows its colour.
            ASSERT_TRUE (runUntil ([this]
            {
                // visiblePartOf is in the pane's own coordinates, so adding the pane's screen
                // position gives the screen rectangle to grab. Only its centre pixel is sampled.
                const auto shown = BrowserView::visiblePartOf (browser()) + browserPaneOnScreen().getPosition();
                return coloursNear (grabScreen (shown).getPixelAt (shown.getWidth() / 2, shown.getHeight() / 2), pageColour);
            }));
        }

        // These are the component's screen bounds, which the scrolling test compares with where
        // the X server put the native window.
        Rect browserPaneOnScreen()   { return browser().getScreenBounds(); }

        /** The embedded browser's window, as the X server has it. */
        std::optional<NativeWindow> browserWindow()
        {
            // The native child is picked by matching the view's size, and the first match is
            // taken. While the native window still has another size, none matches and the result
            // is empty, so callers keep waiting.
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
            // The grab is taken again from the display rather than read back from the written
            // file.
            return grabScreen (editor().getScreenBounds());
        }

        /** A real press, moves and release, in screen pixels. */
        void clickAt (juce::Point<int> screenPosition)
        {
            pointer.moveTo (screenPosition);
            pointer.press();
            pointer.release();
            // Settling lets the press and release reach the components before the caller checks
            // their state.
            desktop::settle();
        }

        void loadClip (int frames)
        {
            const auto file = settings.folder.file ("clip.wav");
            // Two channels at 48 kHz of a sine at half amplitude, so the clip is never silent;
            // 96000 frames make a 2.000 s clip.
            writeWav (file, 48000.0, 2, frames, [] (int, juce::int64 i) { return std::sin ((float) i * 0.01f) * 0.5f; });
            ASSERT_TRUE (processor->loadSampleFile (file, true));
        }

        /** Audio for the running take, as the browser's stream would bring it. */
        void pushFrames (int frames, std::int16_t value)
        {
            // Two values per frame, so 4800 frames become 9600 interleaved samples of one value;
            // 32767 is full scale for 16 bits.
            script.pushPacket (FakePacket::audio (std::vector<std::int16_t> (static_cast<size_t> (frames) * 2, value)));
        }

        void wheelDownAt (juce::Point<int> screenPosition)
        {
            pointer.moveTo (screenPosition);
            // On X, button 5 is one notch of the wheel downwards.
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
        // The check waits for the native top-level window to take the new width, because setSize
        // on the editor does not mean the X window has resized yet.
        ASSERT_TRUE (becomes ([this] { return window->window().getBounds().getWidth(); }, size.width));

        // The page follows the new size once the browser has drawn it again.
        const auto pane = browserPaneOnScreen() - editor().getScreenPosition();
        // At the small size the pane can run past the viewport, so only the part inside the
        // viewport is expected to show the page.
        const auto visiblePane = pane.getIntersection (editor().viewport.getBounds());
        const auto pagePixels = [&] { return countPixelsNear (grabScreen (editor().getScreenBounds()), visiblePane, pageColour); };
        // More than half of the visible pane must be page colour. For example, a 600x300 part
        // needs over 90000 such pixels, and the browser gets up to 10 s to redraw.
        EXPECT_TRUE (runUntil ([&] { return pagePixels() > visiblePane.getWidth() * visiblePane.getHeight() / 2; }, 10000))
            << size.name << ": " << pagePixels();
        const auto picture = screenshot (size.name);
        // This point in the editor's top-left corner should be the appearance's background, within
        // a tolerance of 30.
        EXPECT_TRUE (coloursNear (picture.getPixelAt (30, 20), editor().appearance.colour ("background"), 30));
    }
}

TEST_F (EditorOnScreen, ScrollingTheWorkspaceMovesAndClipsTheNativeBrowserWindow)
{
    open (640, 440);
    waitForPage();

    // Each check compares three things: where the component puts the pane, where the X server
    // placed and clipped the native window, and which pixels show through.
    const auto check = [this] (const char* when)
    {
        SCOPED_TRACE (when);

        // The view's timer moves and clips the native window after the view.
        const auto shownPart = [this]
        {
            Rect shown;
            // The union of the shape rectangles is compared with visiblePartOf, so both are in the
            // pane's own coordinates. It stays empty when no native window matches, and becomes
            // then keeps waiting.
            if (const auto native = browserWindow())
                for (const auto& r : native->shape)
                    shown = shown.isEmpty() ? r : shown.getUnion (r);
            return shown;
        };
        const auto nativeBounds = [this] { const auto native = browserWindow(); return native.has_value() ? native->screenBounds : Rect(); };
        EXPECT_TRUE (becomes (nativeBounds, browserPaneOnScreen()));
        EXPECT_TRUE (becomes (shownPart, BrowserView::visiblePartOf (browser())));
        const auto shown = shownPart();

        // What the page shows through the new opening is painted, not left in
        // the blank colour of the browser's window.
        const auto onScreen = shown + browserPaneOnScreen().getPosition();
        // At most 1% of the opening may keep the unpainted colour (tolerance 3). A 600x200
        // opening, for example, allows fewer than 1200 such pixels.
        EXPECT_TRUE (runUntil ([&] { return countPixelsNear (grabScreen (onScreen), { 0, 0, onScreen.getWidth(), onScreen.getHeight() }, unpainted, 3)
                                             < onScreen.getWidth() * onScreen.getHeight() / 100; }, 5000));
    };

    check ("at the start");
    const auto start = browserPaneOnScreen();

    // The wheel over the divider scrolls the workspace down.
    wheelDownAt (editor().divider.getScreenBounds().getCentre());
    // Any downward scroll will do; two notches make sure the view moves off zero.
    wheelDownAt (editor().divider.getScreenBounds().getCentre());
    ASSERT_TRUE (runUntil ([this] { return editor().viewport.getViewPositionY() > 0; }));
    const auto down = editor().viewport.getViewPositionY();
    // The pane moves up on screen by exactly the viewport's vertical offset.
    EXPECT_EQ (browserPaneOnScreen().getY(), start.getY() - down);
    check ("scrolled down");

    // Dragging the horizontal bar's thumb scrolls it sideways.
    auto& bar = editor().viewport.getHorizontalScrollBar();
    // The point 20 px in from the bar's left end is on the thumb while the view is at x 0. The
    // settles split press, move and release into separate events, so the bar sees a drag.
    const auto thumb = bar.getScreenPosition() + juce::Point<int> (20, bar.getHeight() / 2);
    pointer.moveTo (thumb);
    pointer.press();
    desktop::settle (50);
    pointer.moveTo (thumb + juce::Point<int> (120, 0));
    desktop::settle (50);
    pointer.release();
    ASSERT_TRUE (runUntil ([this] { return editor().viewport.getViewPositionX() > 0; }));
    const auto across = editor().viewport.getViewPositionX();
    EXPECT_EQ (browserPaneOnScreen().getX(), start.getX() - across);
    check ("scrolled across");
    screenshot ("editor-640x440-scrolled");

}

TEST_F (EditorOnScreen, APaneUncoveredByAnotherWindowShowsItsPageAgain)
{
    open();
    waitForPage();
    const auto pane = BrowserView::visiblePartOf (browser()) + browserPaneOnScreen().getPosition();
    // Integer percent of the area. For example, 50 on a 200x100 area needs 10000 pixels of page
    // colour.
    const auto pageShown = [] (Rect area, int percent)
    {
        return countPixelsNear (grabScreen (area), { 0, 0, area.getWidth(), area.getHeight() }, pageColour)
             >= area.getWidth() * area.getHeight() * percent / 100;
    };

    // Off the middle, so that the uncovered part starts well inside the pane.
    struct Case { const char* name; juce::Point<int> offset; bool closeIt; };
    const Case cases[] = {
        { "editor-raised-over-another-window", { 200, -60 }, false },
        { "another-window-closed",             { -250, 40 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto other = std::make_unique<DropTargetWindow> (KORVID_DROP_TARGET, pane.getCentre() + c.offset);
        // Only the part of the other window that lies over the pane matters for the checks.
        const auto covered = other->waitUntilShown().getIntersection (pane);
        ASSERT_FALSE (covered.isEmpty());
        // The page must first be seen hidden there, so the later check proves a repaint and not
        // pixels that were never covered.
        ASSERT_TRUE (runUntil ([&] { return ! pageShown (covered, 50); }, 5000));

        if (c.closeIt)
            other.reset();
        else
            clickAt (editor().getScreenPosition() + juce::Point<int> (700, 30));  // the header: raises the window

        // Closed, the other window's frame (drawn by the window manager) uncovers a little more.
        const auto uncovered = c.closeIt ? covered.expanded (8, 30).getIntersection (pane) : covered;
        // Ninety percent of the uncovered part must show the page again within 3 s.
        EXPECT_TRUE (runUntil ([&] { return pageShown (uncovered, 90); }, 3000));
        screenshot (c.name);
    }
}

TEST_F (EditorOnScreen, TheAddressBarKeepsAnAddressThatFailedAndShowsWhereAPageLoaded)
{
    LocalWebServer::Response moved;
    // A 302 to /index.html, so the address bar and processor should end on the redirect's target,
    // not on the typed /moved.
    moved.status = 302;
    moved.headers.set ("Location", "/index.html");
    server.respond ("/moved", moved);

    // A port that nothing listens on: the connection is refused at once.
    juce::StreamingSocket probe;
    // Port 0 lets the system choose a free port; closing the listener right away leaves an address
    // that nothing serves.
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const auto refused = "http://127.0.0.1:" + juce::String (probe.getBoundPort()) + "/missing.html";
    probe.close();

    open();
    waitForPage();

    struct Case { juce::String typed, message, shown; };
    // The failure comes twice around a good load, so the third case shows that a failure after a
    // successful redirect still keeps the typed address.
    const Case cases[] = {
        { refused, "Page could not load | check the URL or connection", refused },
        { server.url ("/moved"), "Browser ready | play media, then Record", server.url ("/index.html") },
        { refused, "Page could not load | check the URL or connection", refused },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Clearing the label keeps becomes from being met at once by the previous case's text; the
        // third case repeats the first case's message.
        editor().messageLabel.setText ({}, juce::dontSendNotification);
        ASSERT_TRUE (desktop::focus (editor().addressBar));
        // Selecting all first makes the typed text replace the old address instead of adding to
        // it.
        desktop::pressKeys ("ctrl+a");
        desktop::typeText (c.typed);
        desktop::pressKeys ("Return");

        EXPECT_TRUE (becomes ([this] { return editor().messageLabel.getText(); }, c.message, 30000));
        EXPECT_TRUE (becomes ([this] { return editor().addressBar.getText(); }, c.shown));
        EXPECT_TRUE (becomes ([this] { return processor->getCurrentUrl(); }, c.shown));
    }

    screenshot ("editor-address-failed");
}

TEST_F (EditorOnScreen, TheDividerStopsAt100And1000AndTheNextEditorStartsWithTheStoredHeight)
{
    open();
    auto& divider = editor().divider;

    // Screen positions: the divider itself moves while it is dragged.
    const auto drag = [&] (int dy)
    {
        // The start is read once, before the press, because the divider moves under the pointer
        // while it is dragged.
        const auto start = divider.getScreenBounds().getCentre();
        pointer.moveTo (start);
        pointer.press();

        // Five moves of a fifth each, 30 ms apart: dy -400 goes to -80, -160, -240, -320 and -400.
        for (int step = 1; step <= 5; ++step)
        {
            pointer.moveTo (start + juce::Point<int> (0, dy * step / 5));
            desktop::settle (30);
        }
    };

    // Far up: the pane stops at 100 while dragging, and releasing stores it.
    const auto storedHeight = [this] { return settings.store.snapshot().browserHeight; };
    drag (-400);
    EXPECT_TRUE (becomes ([this] { return editor().browserHeight; }, 100));
    // While the button is still held, the store keeps the height from before the drag; only the
    // release writes the new one.
    EXPECT_EQ (storedHeight(), 220);
    pointer.release();
    EXPECT_TRUE (becomes (storedHeight, 100));

    // Far down, in two drags as a user would on a screen this size.
    drag (+600);
    pointer.release();
    // The first drag only needs to raise the stored height; how far it gets depends on how much
    // room the screen gives the pointer.
    ASSERT_TRUE (runUntil ([&] { return storedHeight() > 100; }));
    // This puts the divider 40 px below the top of the view, leaving room on screen for the second
    // downward drag.
    editor().viewport.setViewPosition (0, divider.getY() - 40);
    desktop::settle();
    drag (+400);
    EXPECT_TRUE (becomes ([this] { return editor().browserHeight; }, 1000));
    pointer.release();
    EXPECT_TRUE (becomes (storedHeight, 1000));
    EXPECT_EQ (editor().workspace.getHeight(), 1504);

    // A second processor on the same settings file builds an editor without any window, and that
    // editor must start at the stored 1000.
    KorvidProcessor another { AppSettings (settings.file) };
    KorvidEditor anotherEditor (another);
    EXPECT_EQ (anotherEditor.browserHeight, 1000);
}

TEST_F (EditorOnScreen, ReopeningRestoresTheViewAndKeepsThePagePlayingWithoutANewNavigation)
{
    loadClip (96000);

    open (900, 700);
    waitForPage();
    const auto helper = browser().getBrowserProcessId();
    // After each reopen the helper's process id and the page's request count must be unchanged,
    // meaning no new browser and no new navigation.
    const auto requests = server.requestsFor ("/index.html");

    clickAt (editor().selectionOnlyToggle.getScreenPosition() + juce::Point<int> (10, editor().selectionOnlyToggle.getHeight() / 2));
    ASSERT_TRUE (runUntil ([this] { return editor().selectionOnlyToggle.getToggleState(); }));
    // The view starts at 24000 frames and spans 48000 frames, the middle second of the 2 s clip
    // loaded above.
    editor().waveEditor.setView (24000.0, 48000.0);
    editor().viewport.setViewPosition (40, 150);

    // Several cycles make sure a view that was itself restored is restored again.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE (cycle);
        window.reset();
        desktop::settle();
        // With no window open, the browser view must still be ready.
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

//==============================================================================
TEST_F (EditorOnScreen, TheRecordButtonAndTheMeterFollowATakeThroughItsStates)
{
    open();
    waitForPage();
    auto& e = editor();

    const auto expect = [&] (const char* state, const char* key, bool recordEnabled, bool stopEnabled)
    {
        SCOPED_TRACE (state);
        // Calling the timer directly updates the buttons now instead of waiting for the editor's
        // own timer.
        e.timerCallback();
        EXPECT_EQ (e.recordButton.getProperties()["appearanceKey"].toString(), key);
        EXPECT_EQ (e.recordButton.getButtonText(), e.appearance.label (key));
        EXPECT_EQ (e.recordButton.isEnabled(), recordEnabled);
        EXPECT_EQ (e.stopRecordButton.isEnabled(), stopEnabled);
    };

    expect ("idle", "record", true, false);

    ASSERT_TRUE (processor->startRecording (browser().getBrowserProcessId(), false, "Take"));
    // 4800 frames at 48 kHz are 0.1 s, which is the elapsed part of the time label checked below.
    pushFrames (4800, 32767);
    ASSERT_TRUE (eventually ([this] { return processor->getCapture().framesWritten() >= 4800; }));
    expect ("recording", "recordPause", true, true);
    EXPECT_EQ (e.recordTimeLabel.getText(), "0.1s / 120s");

    // A full-scale packet fills the whole meter.
    juce::Image band (juce::Image::RGB, e.getWidth(), 100, true, juce::SoftwareImageType());
    {
        juce::Graphics g (band);
        // The top 100 px of the editor are painted into an image. The sampled pixel sits 3 px
        // inside the meter's right end, which shows the accent colour only when the level reaches
        // full scale.
        e.paint (g);
    }
    EXPECT_TRUE (coloursNear (band.getPixelAt (KorvidEditor::meterX + KorvidEditor::meterWidth - 3, 55), e.appearance.colour ("accent"), 20));

    // While holdStop is set, the fake capture does not finish stopping, so the pausing state can
    // be seen. Clearing it lets the capture stop and the take reach paused.
    script.holdStop = true;
    processor->pauseForEditing();
    expect ("pausing", "recordPreparing", false, true);

    script.holdStop = false;
    ASSERT_TRUE (eventually ([this] { return ! processor->getCapture().isRunning(); }));
    expect ("paused", "recordResume", true, true);
    // The clip holds exactly the 4800 pushed frames.
    EXPECT_EQ (processor->getClip().getLength(), 4800);

    processor->stopRecording();
    expect ("stopped", "record", true, false);
}

TEST_F (EditorOnScreen, ControlsAreEnabledByTheClipTheSelectionAndACapture)
{
    open();
    waitForPage();
    auto& e = editor();

    // Every control is checked in every row: a control named in the row's set must be enabled, and
    // any other must be disabled.
    const std::map<juce::String, juce::Component*> controls {
        { "play", &e.playButton }, { "stopPlay", &e.stopPlayButton }, { "reveal", &e.revealButton },
        { "export", &e.exportButton }, { "selectAll", &e.selectAllButton }, { "process", &e.processButton },
        { "cursor", &e.cursorButton }, { "zoomIn", &e.zoomInButton }, { "zoomOut", &e.zoomOutButton },
        { "fit", &e.fitButton }, { "selectionOnly", &e.selectionOnlyToggle }, { "newClip", &e.newClipButton },
        { "in", &e.inField }, { "out", &e.outField }, { "loop", &e.loopToggle }, { "append", &e.appendButton },
        { "cut", &e.cutButton }, { "copy", &e.copyButton }, { "delete", &e.deleteButton }, { "trim", &e.trimButton },
        { "undo", &e.undoButton }, { "redo", &e.redoButton }, { "paste", &e.pasteButton }, { "open", &e.openButton },
        { "drag", &e.dragButton }, { "shortcut", &e.shortcutButton }, { "record", &e.recordButton },
        { "sampleFolder", &e.sampleFolderButton }, { "back", &e.backButton }, { "address", &e.addressBar },
        { "wave", &e.waveEditor }
    };

    const std::set<juce::String> always { "shortcut", "record", "sampleFolder", "back", "address", "wave", "open" };
    const std::set<juce::String> withClip { "play", "stopPlay", "reveal", "export", "selectAll", "process", "cursor", "zoomIn",
                                            "zoomOut", "fit", "selectionOnly", "newClip", "in", "out", "loop", "append", "drag" };
    const std::set<juce::String> withSelection { "cut", "copy", "delete", "trim" };

    const auto join = [] (std::initializer_list<std::set<juce::String>> sets)
    {
        std::set<juce::String> all;
        for (const auto& set : sets)
            all.insert (set.begin(), set.end());
        return all;
    };

    struct Row { const char* state; std::function<void()> enter; std::set<juce::String> enabled; };
    // The rows build on each other, since each enter keeps what the rows before it left. The
    // capture row still has a clip, a selection and an edit, yet only six controls stay enabled,
    // and open is not among them.
    const Row rows[] = {
        { "an empty clip", [] {}, always },
        { "a clip", [&] { loadClip (96000); }, join ({ always, withClip }) },
        { "a selection", [&] { processor->setSelection (1000, 5000); }, join ({ always, withClip, withSelection }) },
        { "an edit and a copy", [&] { ASSERT_TRUE (processor->copySelection()); ASSERT_TRUE (processor->applyEdit (EditOp::reverse)); },
          join ({ always, withClip, withSelection, { "undo", "paste" } }) },
        { "a running capture", [&] { ASSERT_TRUE (processor->startRecording (browser().getBrowserProcessId(), false, "Take"));
                                     ASSERT_TRUE (eventually ([this] { return processor->getCapture().isRecording(); })); },
          { "shortcut", "record", "sampleFolder", "back", "address", "wave" } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.state);
        row.enter();
        e.timerCallback();

        for (const auto& [name, control] : controls)
            EXPECT_EQ (control->isEnabled(), row.enabled.count (name) == 1) << name;
    }

    // The capture is stopped and waited out before TearDown destroys the window and the processor.
    processor->stopRecording();
    ASSERT_TRUE (eventually ([this] { return ! processor->getCapture().isRunning(); }));
}

TEST_F (EditorOnScreen, AFocusedInFieldIsLeftAloneAndTheDragButtonFollowsTheExportSwitch)
{
    loadClip (96000);
    open();
    auto& e = editor();
    // The selection runs from 48000 to 72000 frames, 1.0 s to 1.5 s on the 2 s clip.
    processor->setSelection (48000, 72000);
    e.timerCallback();
    EXPECT_EQ (e.dragButton.getButtonText(), "DRAG WAV TO DAW");

    clickAt (e.inField.getScreenBounds().getCentre());
    ASSERT_TRUE (runUntil ([&] { return e.inField.hasKeyboardFocus (true); }));
    processor->setSelection (24000, 84000);
    e.timerCallback();
    // The focused IN field keeps 1.00000 (48000 / 48000) instead of showing the new 0.5 s. The OUT
    // field follows: 84000 / 48000 = 1.75. The label shows (84000 − 24000) / 48000 = 1.250 s of
    // 2.000 s.
    EXPECT_EQ (e.inField.getText(), "1.00000");
    EXPECT_EQ (e.outField.getText(), "1.75000");
    EXPECT_EQ (e.selectionLabel.getText(), "Selected 1.250s / Total 2.000s  |  Middle-click: record cursor");

    // Switched on with only a cursor: the drag button names the selection and waits for one.
    // (The click also commits the IN field, so the cursor is placed after it.)
    clickAt (e.selectionOnlyToggle.getScreenPosition() + juce::Point<int> (10, e.selectionOnlyToggle.getHeight() / 2));
    ASSERT_TRUE (runUntil ([&] { return e.selectionOnlyToggle.getToggleState(); }));
    // With IN equal to OUT there is only a cursor and nothing to drag.
    processor->setSelection (24000, 24000);
    e.timerCallback();
    EXPECT_EQ (e.dragButton.getButtonText(), "DRAG SELECTION");
    EXPECT_EQ (e.dragButton.getProperties()["appearanceKey"].toString(), "dragSelection");
    EXPECT_FALSE (e.dragButton.isEnabled());

    // A 1000-frame selection is enough to enable the drag button.
    processor->setSelection (1000, 2000);
    e.timerCallback();
    EXPECT_TRUE (e.dragButton.isEnabled());
}
