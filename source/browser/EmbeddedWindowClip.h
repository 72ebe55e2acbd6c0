#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

struct _XDisplay;

/** Keeps a native child window at its place and shows only a part of it.

    The view moves with its ancestors (a scrolling editor, say) while the
    embedded window knows only its own parent, so the view tells it where it is
    and how much of it may be seen on every tick; X is asked to change anything
    only when one of those has changed. It has a display connection of its own:
    windows belong to the server, so any client may shape them.
*/
class EmbeddedWindowClip
{
public:
    EmbeddedWindowClip();
    ~EmbeddedWindowClip();

    /** Places the window at bounds (in its parent window's pixels) and clips it
        to visible (in the window's own pixels; empty hides it all).
    */
    void apply (unsigned long window, juce::Rectangle<int> bounds, juce::Rectangle<int> visible);

    /** Forgets what was applied, so that the next apply sets everything again. */
    void reset();

    /** Runs the action with X errors ignored. The embedded window belongs to
        another process that may end at any moment, and the first request about
        a window that is gone would otherwise end this process (a plugin host
        need not install an error handler of its own).
    */
    static void ignoringWindowErrors (const std::function<void()>& action);

private:
    _XDisplay* display = nullptr;
    unsigned long appliedWindow = 0;
    juce::Rectangle<int> appliedBounds, appliedVisible;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedWindowClip)
};
