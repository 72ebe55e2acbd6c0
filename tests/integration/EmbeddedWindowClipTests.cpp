/*
 * Tests that EmbeddedWindowClip::apply places a native X window at the given bounds and shapes it
 * to only the visible rectangle, and that applying to a window that no longer exists does not end
 * the process.
 */
#include "support/BrowserTestSupport.h"

#include "browser/EmbeddedWindowClip.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

using testing_support::SpareNativeWindow;
using Rect = juce::Rectangle<int>;

TEST (EmbeddedWindowClip, PlacesTheWindowAndShowsOnlyTheVisiblePart)
{
    SpareNativeWindow window;
    EmbeddedWindowClip clip;

    struct Step { Rect bounds, visible; juce::Array<Rect> expectedShape; };
    // The window and clip are reused across steps, so each apply must replace the previous shape.
    // An empty visible rectangle gives an empty shape. The visible rectangle stays in window-local
    // coordinates even when the bounds start off to the left, at x -40.
    const Step steps[] = {
        { { 20, 30, 200, 100 }, { 0, 0, 200, 100 },  { Rect (0, 0, 200, 100) } },
        { { 20, 30, 200, 100 }, { 50, 0, 150, 40 },  { Rect (50, 0, 150, 40) } },
        { { -40, 10, 200, 100 }, { 40, 0, 160, 100 }, { Rect (40, 0, 160, 100) } },
        { { -40, 10, 200, 100 }, {},                  {} },
        { { 5, 5, 120, 80 },    { 0, 0, 120, 80 },    { Rect (0, 0, 120, 80) } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.bounds.toString() + " / " + step.visible.toString());
        clip.apply (window.id(), step.bounds, step.visible);
        EXPECT_EQ (window.bounds(), step.bounds);
        EXPECT_EQ (window.shape(), step.expectedShape);
    }
}

TEST (EmbeddedWindowClip, AWindowThatIsGoneIsNoError)
{
    EmbeddedWindowClip clip;
    unsigned long gone = 0;
    {
        // The window is destroyed when this scope ends, leaving an id that names nothing.
        SpareNativeWindow window;
        gone = window.id();
    }

    // Under Xlib's own handler, as in a host without one, an error ends the process.
    const auto testHandler = XSetErrorHandler (nullptr);
    clip.apply (gone, { 0, 0, 50, 50 }, { 0, 0, 10, 10 });
    XSetErrorHandler (testHandler);
    SUCCEED() << "the process is still here";
}
