/*
 * Places and shape-clips a native child window through a display connection of its own. It
 * remembers the last window, bounds and visible area it sent, so repeating the same values sends
 * no request; reset makes the next apply send everything.
 */
#include "browser/EmbeddedWindowClip.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace
{
    int ignoreError (Display*, XErrorEvent*)
    {
        return 0;
    }
}

void EmbeddedWindowClip::ignoringWindowErrors (const std::function<void()>& action)
{
    // The Xlib error handler is process-wide, so it is set only around the action and the previous
    // one is restored afterwards.
    const auto previous = XSetErrorHandler (ignoreError);
    action();
    XSetErrorHandler (previous);
}

EmbeddedWindowClip::EmbeddedWindowClip()
    : display (XOpenDisplay (nullptr))
{
}

EmbeddedWindowClip::~EmbeddedWindowClip()
{
    if (display != nullptr)
        ignoringWindowErrors ([this] { XCloseDisplay (display); });
}

void EmbeddedWindowClip::reset()
{
    appliedWindow = 0;
}

void EmbeddedWindowClip::apply (unsigned long window, juce::Rectangle<int> bounds, juce::Rectangle<int> visible)
{
    if (display == nullptr || window == 0)
        return;

    const auto sameWindow = (window == appliedWindow);
    // Example: the same window and bounds with a new visible area send only the shape request.
    const auto move = ! sameWindow || bounds != appliedBounds;
    const auto shape = ! sameWindow || visible != appliedVisible;

    appliedWindow = window;
    appliedBounds = bounds;
    appliedVisible = visible;

    if (! move && ! shape)
        return;

    ignoringWindowErrors ([&]
    {
        // X refuses zero sizes, hence the minimum of 1.
        if (move)
            XMoveResizeWindow (display, window, bounds.getX(), bounds.getY(),
                               static_cast<unsigned int> (juce::jmax (1, bounds.getWidth())),
                               static_cast<unsigned int> (juce::jmax (1, bounds.getHeight())));

        if (shape)
        {
            XRectangle shown { static_cast<short> (visible.getX()), static_cast<short> (visible.getY()),
                               static_cast<unsigned short> (visible.getWidth()), static_cast<unsigned short> (visible.getHeight()) };
            // An empty visible area sets the shape from zero rectangles, so nothing of the window
            // shows.
            XShapeCombineRectangles (display, window, ShapeBounding, 0, 0, &shown, visible.isEmpty() ? 0 : 1, ShapeSet, Unsorted);
        }

        // Errors about a window that is gone arrive now, while they are ignored.
        XSync (display, False);
    });
}
