/*
 * Moves keyboard focus from a JUCE peer's top-level X window to the window JUCE picks for that
 * peer's keys. It uses a display connection of its own; when no display opens, that connection
 * stays null and update does nothing.
 */
#include "browser/EmbeddedKeyFocus.h"

#include "browser/EmbeddedWindowClip.h"

#include <X11/Xlib.h>

namespace juce
{
    // JUCE's choice of the window that should hold a peer's keys while it
    // embeds a foreign window; defined by its XEmbed support.
    unsigned long juce_getCurrentFocusWindow (ComponentPeer*);
}

EmbeddedKeyFocus::EmbeddedKeyFocus()
    : display (XOpenDisplay (nullptr))
{
}

EmbeddedKeyFocus::~EmbeddedKeyFocus()
{
    if (display != nullptr)
        EmbeddedWindowClip::ignoringWindowErrors ([this] { XCloseDisplay (display); });
}

void EmbeddedKeyFocus::update (juce::ComponentPeer* peer)
{
    if (display == nullptr || peer == nullptr)
        return;

    // The peer's native handle holds its X window id in pointer form.
    const auto top = static_cast<Window> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));

    EmbeddedWindowClip::ignoringWindowErrors ([&]
    {
        Window current = 0;
        int revertTo = 0;
        XGetInputFocus (display, &current, &revertTo);

        if (current != top)
            return;

        const auto wanted = static_cast<Window> (juce::juce_getCurrentFocusWindow (peer));

        // No chosen window, or the top-level window itself, leaves nothing to move.
        if (wanted == 0 || wanted == top)
            return;

        XSetInputFocus (display, wanted, RevertToParent, CurrentTime);
        XFlush (display);
    });
}
