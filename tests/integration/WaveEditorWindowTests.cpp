#include "editing/WaveEditor.h"
#include "plugin/KorvidProcessor.h"
#include "support/BrowserTestSupport.h"
#include "support/TestPointer.h"
#include "support/Eventually.h"
#include "support/FakeCaptureClient.h"
#include "support/Screenshots.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // A 976 x 356 editor has a wave area of (8, 32, 960, 300); with a clip of
    // 96,000 frames every pixel is 100 frames, and the region 20,000 .. 50,000
    // runs from pixel 200 to pixel 500 of the area (300 pixels).
    constexpr int areaX = 8;
    constexpr int rowY = 150;
    constexpr int clipFrames = 96000;
    const ClipSelection region { 20000, 50000 };

    juce::Point<int> at (int areaPixel)  { return { areaX + areaPixel, rowY }; }

    constexpr int leftButton = 1, middleButton = 2, rightButton = 3, wheelUp = 4, wheelDown = 5;

    /** Lets the message loop handle what the display has sent. */
    void settle (int milliseconds = 60)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    bool showsCursor (juce::Component& c, juce::MouseCursor::StandardCursorType type)
    {
        return c.getMouseCursor() == juce::MouseCursor (type);
    }

    /** Where the pointer last met the component, in its own coordinates. */
    struct PointerLog : juce::MouseListener
    {
        void mouseEnter (const juce::MouseEvent& e) override  { last = e.getPosition(); }
        void mouseMove (const juce::MouseEvent& e) override   { last = e.getPosition(); }
        void mouseDown (const juce::MouseEvent& e) override   { last = e.getPosition(); ++presses; }
        void mouseDrag (const juce::MouseEvent& e) override   { last = e.getPosition(); }
        void mouseUp (const juce::MouseEvent& e) override     { last = e.getPosition(); ++releases; }
        juce::Point<int> last { -1, -1 };
        int presses = 0, releases = 0;
    };

    /** The window manager places and frames a new window in its own time: the
        window is ready once the pointer arrives where the editor thinks it sent
        it. The pointer moves each time, as a window mapped under a still pointer
        may not hear of it.
    */
    bool pointerArrives (WaveEditor& editor, Pointer& input, int areaPixel)
    {
        PointerLog log;
        editor.addMouseListener (&log, false);
        const auto target = at (areaPixel);
        const auto arrived = runUntil ([&]
        {
            input.moveTo (editor.localPointToGlobal (target.translated (0, 1)));
            input.moveTo (editor.localPointToGlobal (target));
            settle (20);
            return log.last == target;
        }, 10000);
        editor.removeMouseListener (&log);
        return arrived;
    }

    /** Records the wheel steps the editor receives, to compare its scrolling with them. */
    struct WheelLog : juce::MouseListener
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override  { deltas.add (wheel.deltaY); }
        juce::Array<float> deltas;
    };

    /** A desktop window of its own around the editor. */
    class EditorWindow
    {
    public:
        explicit EditorWindow (WaveEditor& editor, int desktopFlags = 0)
        {
            window.setBounds (40, 40, 976, 356);
            window.addAndMakeVisible (editor);
            editor.setBounds (window.getLocalBounds());
            window.addToDesktop (desktopFlags);
            window.setVisible (true);
        }

        ~EditorWindow()
        {
            window.removeAllChildren();
            window.removeFromDesktop();
        }

    private:
        juce::Component window;
    };

    struct PressCase
    {
        const char* name;
        ClipSelection before;
        unsigned long heldKey;  // 0, XK_Alt_L or XK_Control_L
        int button;
        int pressAt, dragTo;    // pixels of the wave area; dragTo < 0: no drag
        ClipSelection afterPress, afterDrag;
        bool holdsEdge;         // the left-right cursor while pressed
    };
}

class WaveEditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<EditorWindow> (editor, desktopFlags());
        clip.commit (makeClip (clipFrames, [] (int c, int i) { return (c == 0 ? 0.4f : -0.4f) * std::sin (i * 0.01f); }), region);
        editor.refresh();
        editor.onSelectionChanged = [this] { ++selectionChanges; };

        ASSERT_TRUE (pointerArrives (editor, input, 800));
    }

    /** Presses, drags and lets go, with a key held throughout when given. */
    void gesture (unsigned long heldKey, int button, int pressAt, int dragTo,
                  const std::function<void()>& whilePressed = {})
    {
        if (heldKey != 0)
            input.holdKey (heldKey);

        // The press lands where it is meant to even if the window has just moved.
        ASSERT_TRUE (pointerArrives (editor, input, pressAt));

        // Each step waits until the editor has had it (after its own handler,
        // the listener hears of it).
        PointerLog log;
        editor.addMouseListener (&log, false);
        input.press (button);
        EXPECT_TRUE (runUntil ([&] { return log.presses == 1; }, 10000)) << "the press never arrived";

        if (whilePressed)
            whilePressed();

        if (dragTo >= 0)
        {
            input.moveTo (editor.localPointToGlobal (at ((pressAt + dragTo) / 2)));
            input.moveTo (editor.localPointToGlobal (at (dragTo)));
            EXPECT_TRUE (runUntil ([&] { return log.last == at (dragTo); }, 10000)) << "the drag never arrived";
        }

        input.release (button);
        EXPECT_TRUE (runUntil ([&] { return log.releases == 1; }, 10000)) << "the release never arrived";
        editor.removeMouseListener (&log);

        if (heldKey != 0)
            input.releaseKey (heldKey);

        settle();
    }

    virtual int desktopFlags() const  { return 0; }

    ClipState clip;
    FakeCaptureScript script;
    BrowserCapture capture { script.factory() };
    WaveEditor editor { clip, capture, [this] (int a, int b) { clip.setSelection (a, b); } };
    std::unique_ptr<EditorWindow> window;
    Pointer input;
    int selectionChanges = 0;
};

//==============================================================================
class WaveEditorPress : public WaveEditorWindow, public ::testing::WithParamInterface<PressCase>
{
protected:
    // Window managers commonly take Alt-drags to move the window (the test
    // display's does); a window they do not manage receives them as the editor
    // does on a desktop that leaves Alt to the applications.
    int desktopFlags() const override
    {
        return GetParam().heldKey == XK_Alt_L ? juce::ComponentPeer::windowIsTemporary : 0;
    }
};

TEST_P (WaveEditorPress, SetsTheSelectionAsTheGestureSays)
{
    const auto& c = GetParam();
    clip.setSelection (c.before.in, c.before.out);
    ClipSelection afterPress;
    bool heldEdge = false;

    gesture (c.heldKey, c.button, c.pressAt, c.dragTo, [&]
    {
        afterPress = clip.selection;
        heldEdge = showsCursor (editor, juce::MouseCursor::LeftRightResizeCursor);
    });

    EXPECT_EQ (afterPress.in, c.afterPress.in);
    EXPECT_EQ (afterPress.out, c.afterPress.out);
    EXPECT_EQ (clip.selection.in, c.afterDrag.in);
    EXPECT_EQ (clip.selection.out, c.afterDrag.out);
    EXPECT_EQ (heldEdge, c.holdsEdge);
    EXPECT_GT (selectionChanges, 0);
    EXPECT_TRUE (editor.hasKeyboardFocus (false));
    EXPECT_EQ (editor.getDragMode(), 0);
}

INSTANTIATE_TEST_SUITE_P (Gestures, WaveEditorPress, ::testing::Values (
    // Inside the region the nearer edge is taken; at the exact middle, IN.
    PressCase { "insideNearIn", region, 0, leftButton, 300, 250, { 30000, 50000 }, { 25000, 50000 }, true },
    PressCase { "insideMiddle", region, 0, leftButton, 350, 250, { 35000, 50000 }, { 25000, 50000 }, true },
    PressCase { "insideNearOut", region, 0, leftButton, 400, 600, { 20000, 40000 }, { 20000, 60000 }, true },
    PressCase { "tenLeftOfIn", region, 0, leftButton, 190, 150, { 19000, 50000 }, { 15000, 50000 }, true },
    PressCase { "elevenLeftOfIn", region, 0, leftButton, 189, 100, { 18900, 18900 }, { 10000, 18900 }, false },
    PressCase { "newRegionLeftwards", region, 0, leftButton, 700, 600, { 70000, 70000 }, { 60000, 70000 }, false },
    PressCase { "altInsideRegion", region, XK_Alt_L, leftButton, 300, 350, { 30000, 30000 }, { 30000, 35000 }, false },
    // The middle button does what Alt does, in a window the window manager manages.
    PressCase { "middleInsideRegion", region, 0, middleButton, 300, 350, { 30000, 30000 }, { 30000, 35000 }, false },
    PressCase { "middleDraggedLeftwards", { 30000, 30000 }, 0, middleButton, 700, 600, { 70000, 70000 }, { 60000, 70000 }, false },
    PressCase { "inDraggedPastOut", region, 0, leftButton, 200, 700, { 20000, 50000 }, { 49999, 50000 }, true },
    PressCase { "outDraggedPastIn", region, 0, leftButton, 500, 50, { 20000, 50000 }, { 20000, 20001 }, true },
    PressCase { "ctrlTakesIn", region, XK_Control_L, leftButton, 50, 100, { 5000, 50000 }, { 10000, 50000 }, true },
    PressCase { "rightFromACursor", { 20000, 20000 }, 0, rightButton, 300, 100, { 20000, 30000 }, { 20000, 20001 }, true },
    PressCase { "rightWithARegion", region, 0, rightButton, 900, -1, { 20000, 90000 }, { 20000, 90000 }, true },
    PressCase { "cursorAtTheEnd", { clipFrames, clipFrames }, 0, rightButton, 959, -1, { 95999, 96000 }, { 95999, 96000 }, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (WaveEditorWindow, PlaceCursorModePlacesTheCursorOnce)
{
    editor.placeCursorMode = true;
    gesture (0, leftButton, 300, -1);

    EXPECT_EQ (clip.selection, (ClipSelection { 30000, 30000 }));
    EXPECT_FALSE (editor.placeCursorMode);
    EXPECT_TRUE (showsCursor (editor, juce::MouseCursor::IBeamCursor));
    EXPECT_EQ (editor.getHoverMode(), 0);

    // While it is set, the mouse shows the crosshair wherever it goes.
    editor.placeCursorMode = true;
    input.moveTo (editor.localPointToGlobal (at (200)));
    ASSERT_TRUE (runUntil ([this] { return showsCursor (editor, juce::MouseCursor::CrosshairCursor); }, 5000));
}

//==============================================================================
TEST_F (WaveEditorWindow, HighlightsTheEdgeUnderThePointer)
{
    const auto render = [this] (const juce::String& name)
    {
        auto image = renderInSoftware (editor);
        saveScreenshot (image, "WaveEditorWindow-" + name);
        return image;
    };

    input.moveTo (editor.localPointToGlobal (at (495)));
    ASSERT_TRUE (runUntil ([this] { return editor.getHoverMode() == 2; }, 5000));
    EXPECT_TRUE (showsCursor (editor, juce::MouseCursor::LeftRightResizeCursor));

    // The OUT edge at pixel 508: a white bar 3 pixels wide and a 12 x 14 handle;
    // IN stays a thin bar in the selection colour.
    auto image = render ("hoverOut");
    EXPECT_TRUE (coloursNear (image.getPixelAt (areaX + 500, 200), juce::Colours::white, 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (areaX + 500 + 5, 34), juce::Colours::white, 3));
    EXPECT_EQ (countPixelsNear (image, { areaX + 198, 200, 5, 1 }, juce::Colours::white, 40), 0);

    // With Alt nothing is highlighted: a press would start a new region.
    input.holdKey (XK_Alt_L);
    input.moveTo (editor.localPointToGlobal (at (496)));
    ASSERT_TRUE (runUntil ([this] { return editor.getHoverMode() == 0; }, 5000));
    EXPECT_TRUE (showsCursor (editor, juce::MouseCursor::IBeamCursor));
    input.releaseKey (XK_Alt_L);

    // With Ctrl the IN edge is highlighted wherever the pointer is.
    input.holdKey (XK_Control_L);
    input.moveTo (editor.localPointToGlobal (at (800)));
    ASSERT_TRUE (runUntil ([this] { return editor.getHoverMode() == 1; }, 5000));
    image = render ("ctrlHoverIn");
    EXPECT_TRUE (coloursNear (image.getPixelAt (areaX + 200, 200), juce::Colours::white, 3));
    input.releaseKey (XK_Control_L);

    // Far from both edges, then out of the window.
    input.moveTo (editor.localPointToGlobal (at (800)));
    input.moveTo (editor.localPointToGlobal (at (850)));
    ASSERT_TRUE (runUntil ([this] { return editor.getHoverMode() == 0; }, 5000));
    input.moveTo (editor.localPointToGlobal (at (495)));
    ASSERT_TRUE (runUntil ([this] { return editor.getHoverMode() == 2; }, 5000));
    input.moveTo (editor.localPointToGlobal (juce::Point<int> (2000, 900)));
    ASSERT_TRUE (runUntil ([this] { return editor.getHoverMode() == 0 && ! editor.isMouseOver(); }, 5000));

    // A cursor has no edges to highlight.
    clip.setSelection (30000, 30000);
    ASSERT_TRUE (pointerArrives (editor, input, 300));
    EXPECT_EQ (editor.getHoverMode(), 0);
    EXPECT_TRUE (showsCursor (editor, juce::MouseCursor::IBeamCursor));
}

TEST_F (WaveEditorWindow, TheWheelScrollsAndWithCtrlZooms)
{
    WheelLog log;
    editor.addMouseListener (&log, false);
    editor.setView (40000, 24000);

    ASSERT_TRUE (pointerArrives (editor, input, 300));
    input.press (wheelDown);
    input.release (wheelDown);
    ASSERT_TRUE (runUntil ([&] { return log.deltas.size() == 1; }, 5000));
    EXPECT_DOUBLE_EQ (editor.getViewStart(), 40000 - static_cast<double> (log.deltas[0]) * 24000 * 0.3);
    EXPECT_EQ (editor.getViewLength(), 24000);
    EXPECT_DOUBLE_EQ (editor.getScrollBar().getCurrentRangeStart(), editor.getViewStart());

    // Scrolling stops at the clip's ends.
    editor.setView (100, 24000);
    input.press (wheelUp);
    input.release (wheelUp);
    ASSERT_TRUE (runUntil ([&] { return log.deltas.size() == 2; }, 5000));
    EXPECT_EQ (editor.getViewStart(), 0);

    // Ctrl zooms around the middle of the region (35,000): in by 1.5, out by 1.5.
    editor.fitAll();
    input.holdKey (XK_Control_L);
    input.press (wheelUp);
    input.release (wheelUp);
    ASSERT_TRUE (runUntil ([&] { return log.deltas.size() == 3; }, 5000));
    EXPECT_DOUBLE_EQ (editor.getViewLength(), 64000);
    EXPECT_DOUBLE_EQ (editor.getViewStart(), 3000);

    input.press (wheelDown);
    input.release (wheelDown);
    ASSERT_TRUE (runUntil ([&] { return log.deltas.size() == 4; }, 5000));
    input.releaseKey (XK_Control_L);
    EXPECT_DOUBLE_EQ (editor.getViewLength(), clipFrames);
    EXPECT_DOUBLE_EQ (editor.getViewStart(), 0);

    editor.removeMouseListener (&log);
}

TEST_F (WaveEditorWindow, ADoubleClickSelectsTheWholeClip)
{
    clip.setSelection (30000, 30000);
    ASSERT_TRUE (pointerArrives (editor, input, 700));
    input.doubleClick();
    ASSERT_TRUE (runUntil ([this] { return clip.selection == ClipSelection { 0, clipFrames }; }, 5000));
    EXPECT_GT (selectionChanges, 0);
}

TEST_F (WaveEditorWindow, KeysGoToTheEditorsHandlerOnceItHasTheFocus)
{
    juce::Array<juce::KeyPress> keys;
    editor.onKey = [&] (const juce::KeyPress& key) { keys.add (key); return true; };

    gesture (0, leftButton, 700, -1);
    ASSERT_TRUE (runUntil ([this] { return editor.hasKeyboardFocus (false); }, 5000));

    input.holdKey (XK_space);
    input.releaseKey (XK_space);
    ASSERT_TRUE (runUntil ([&] { return keys.size() == 1; }, 5000));
    EXPECT_EQ (keys[0], juce::KeyPress (juce::KeyPress::spaceKey));
}

//==============================================================================
// A real take through the processor and the scripted capture client, inserted at
// the record cursor: while it runs, the view is the clip plus the take and the
// mouse does nothing; the first refresh afterwards shows the clip with the take.
TEST (WaveEditorLiveTake, ShowsTheGrowingTakeAndThenTheFiledClip)
{
    TempFolder temp;
    FakeCaptureScript script;
    KorvidProcessor processor { scratchSettings(), script.factory() };
    processor.setSampleFolder (temp.file ("samples").getFullPathName());

    const auto clipFile = temp.file ("Clip.wav");
    writeWav (clipFile, 48000.0, 2, clipFrames, [] (int, juce::int64) { return -0.25f; });
    ASSERT_TRUE (processor.loadSampleFile (clipFile, true));
    processor.setSelection (48000, 48000);

    WaveEditor editor { processor };
    EditorWindow window { editor };
    Pointer input;
    editor.refresh();
    editor.setView (10000, 20000);

    ASSERT_TRUE (processor.startRecording (4242, false, "Night drive"));
    EXPECT_EQ (editor.insertPosition(), 48000);

    for (int i = 0; i < 5; ++i)
        script.pushPacket (FakePacket::audio (std::vector<std::int16_t> (2 * 4800, 24576)));

    ASSERT_TRUE (eventually ([&] { return processor.getCapture().framesWritten() == 24000; }));
    editor.refresh();

    EXPECT_TRUE (editor.showsRecording());
    EXPECT_EQ (editor.getViewStart(), 0);
    EXPECT_EQ (editor.getViewLength(), clipFrames + 24000);
    EXPECT_FALSE (editor.getScrollBar().isVisible());
    EXPECT_EQ (editor.getLivePeakBlocks().size(), 94u);  // 93 whole blocks and 192 frames

    auto image = renderInSoftware (editor);
    saveScreenshot (image, "WaveEditorWindow-liveTake");
    EXPECT_GT (countPixelsNear (image, { 16, 24, 295, 20 }, editor.getWaveformLiveColour(), 60), 40);

    // Press, drag, double-click and wheel change neither the selection nor the view.
    ASSERT_TRUE (pointerArrives (editor, input, 300));
    input.press();
    input.moveTo (editor.localPointToGlobal (at (600)));
    input.release();
    input.press();
    input.release();
    input.press (wheelDown);
    input.release (wheelDown);
    input.holdKey (XK_Control_L);
    input.press (wheelUp);
    input.release (wheelUp);
    input.releaseKey (XK_Control_L);
    settle (300);

    EXPECT_EQ (processor.getClip().selection, (ClipSelection { 48000, 48000 }));
    EXPECT_EQ (editor.getViewStart(), 0);
    EXPECT_EQ (editor.getViewLength(), clipFrames + 24000);
    EXPECT_EQ (editor.hitTestEdges (at (300)), 0);

    processor.stopRecording();
    ASSERT_TRUE (eventually ([&] { return ! processor.getCapture().isRunning(); }));
    processor.timerCallback();
    ASSERT_EQ (processor.getClip().getLength(), clipFrames + 24000);

    editor.refresh();
    EXPECT_FALSE (editor.showsRecording());
    EXPECT_EQ (editor.getViewStart(), 0);
    EXPECT_EQ (editor.getViewLength(), clipFrames + 24000);
    ASSERT_EQ (editor.getPeakBlocks().size(), 469u);
    EXPECT_FLOAT_EQ (editor.getPeakBlocks()[200].maxL, 0.75f);  // frames 51,200 .. 51,455: the take
    EXPECT_FLOAT_EQ (editor.getPeakBlocks()[100].minL, -0.25f);

    saveScreenshot (renderInSoftware (editor), "WaveEditorWindow-takeFiled");
}
