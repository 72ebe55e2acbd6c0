#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct _XDisplay;

/** Keeps the keyboard away from an embedded page that does not hold the focus.

    X gives a key to the window under the pointer whenever that window lies
    inside the focus window. A window manager that activates korvid's window
    may focus the top-level window itself, and the page lies inside it: a key
    typed with the pointer resting on the page then went to the page, while
    the window showed another control focused (Ctrl+Z after an edit chosen
    from the Edit menu, whose items lie over the page). JUCE keeps a key window
    of its own beside the page for this and moves the focus there when the
    window manager asks it to take the focus, but not every activation asks.
    This moves the focus where JUCE wants it whenever it sits on the top-level
    window itself; a focus anywhere else belongs to someone else and is left.
    It has a display connection of its own, like EmbeddedWindowClip.
*/
class EmbeddedKeyFocus
{
public:
    EmbeddedKeyFocus();
    ~EmbeddedKeyFocus();

    /** Moves the keyboard focus off the peer's own window, if it is there, to
        the window JUCE has chosen for the peer's keys (its key window, or the
        page's window while the page has the focus). Cheap enough for a timer:
        one request to the server when nothing needs to move.
    */
    void update (juce::ComponentPeer* peer);

private:
    _XDisplay* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedKeyFocus)
};
