#include "browser/EmbeddedWindowClip.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

EmbeddedWindowClip::EmbeddedWindowClip()
    : display (XOpenDisplay (nullptr))
{
}

EmbeddedWindowClip::~EmbeddedWindowClip()
{
    if (display != nullptr)
        XCloseDisplay (display);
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

    if (! sameWindow || bounds != appliedBounds)
        XMoveResizeWindow (display, window, bounds.getX(), bounds.getY(),
                           static_cast<unsigned int> (juce::jmax (1, bounds.getWidth())),
                           static_cast<unsigned int> (juce::jmax (1, bounds.getHeight())));

    if (! sameWindow || visible != appliedVisible)
    {
        XRectangle shown { static_cast<short> (visible.getX()), static_cast<short> (visible.getY()),
                           static_cast<unsigned short> (visible.getWidth()), static_cast<unsigned short> (visible.getHeight()) };
        XShapeCombineRectangles (display, window, ShapeBounding, 0, 0, &shown, visible.isEmpty() ? 0 : 1, ShapeSet, Unsorted);
    }

    if (! sameWindow || bounds != appliedBounds || visible != appliedVisible)
        XFlush (display);

    appliedWindow = window;
    appliedBounds = bounds;
    appliedVisible = visible;
}
