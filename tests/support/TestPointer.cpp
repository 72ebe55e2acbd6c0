/*
 * A Pointer opens its own connection to the X display named by DISPLAY. Each move, press or key
 * call sends one fake XTest event on that connection and syncs, so the server has the event before
 * the call returns. When no display could be opened, every call does nothing.
 * releaseEverythingHeld opens a separate connection, asks the server which buttons and keys are
 * down, and sends a release for each one. The destructor calls it after closing its own
 * connection.
 */
#include "support/TestPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace testing_support
{
    namespace
    {
        // The header stores the connection as void*, so it need not include Xlib; this cast gets
        // the real type back.
        Display* asDisplay (void* display)  { return static_cast<Display*> (display); }
    }

    Pointer::Pointer()
        : display (XOpenDisplay (nullptr))
    {
    }

    Pointer::~Pointer()
    {
        if (display != nullptr)
            XCloseDisplay (asDisplay (display));

        // A test that stopped half way through a press or a drag.
        releaseEverythingHeld();
    }

    void Pointer::releaseEverythingHeld()
    {
        auto* d = XOpenDisplay (nullptr);

        if (d == nullptr)
            return;

        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        // Only the button state mask is used; the positions and windows it returns are ignored.
        XQueryPointer (d, DefaultRootWindow (d), &root, &child, &rootX, &rootY, &x, &y, &mask);

        // Button n is checked against the entry at index n - 1, so buttons 1 to 5 line up with
        // Button1Mask to Button5Mask.
        const unsigned int buttonMasks[] = { Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask };

        for (unsigned int button = 1; button <= 5; ++button)
            if ((mask & buttonMasks[button - 1]) != 0)
                XTestFakeButtonEvent (d, button, False, CurrentTime);

        // The keymap has one bit per keycode: keycode n is bit n % 8 of byte n / 8, so keycode 50
        // is bit 2 of byte 6. The loop starts at 8 because X keycodes start there.
        char keys[32] = {};
        XQueryKeymap (d, keys);

        for (int code = 8; code < 256; ++code)
            if ((keys[code / 8] & (1 << (code % 8))) != 0)
                XTestFakeKeyEvent (d, (unsigned int) code, False, CurrentTime);

        // The sync waits until the server has taken every fake release before the connection is
        // closed.
        XSync (d, False);
        XCloseDisplay (d);
    }

    void Pointer::moveTo (juce::Point<int> screenPosition)
    {
        if (display == nullptr)
            return;

        // Screen -1 tells XTest to use the screen the pointer is on now.
        XTestFakeMotionEvent (asDisplay (display), -1, screenPosition.x, screenPosition.y, CurrentTime);
        XSync (asDisplay (display), False);
    }

    void Pointer::press (int button)
    {
        if (display == nullptr)
            return;

        XTestFakeButtonEvent (asDisplay (display), (unsigned int) button, True, CurrentTime);
        XSync (asDisplay (display), False);
    }

    void Pointer::release (int button)
    {
        if (display == nullptr)
            return;

        XTestFakeButtonEvent (asDisplay (display), (unsigned int) button, False, CurrentTime);
        XSync (asDisplay (display), False);
    }

    void Pointer::doubleClick (int button)
    {
        if (display == nullptr)
            return;

        // All four events are queued one after another and then flushed by one sync, so they reach
        // the server back to back.
        for (auto down : { True, False, True, False })
            XTestFakeButtonEvent (asDisplay (display), (unsigned int) button, down, CurrentTime);

        XSync (asDisplay (display), False);
    }

    void Pointer::holdKey (unsigned long keySym)
    {
        if (display == nullptr)
            return;

        // The key symbol is turned into a keycode through the server's current keymap.
        XTestFakeKeyEvent (asDisplay (display), XKeysymToKeycode (asDisplay (display), keySym), True, CurrentTime);
        XSync (asDisplay (display), False);
    }

    void Pointer::releaseKey (unsigned long keySym)
    {
        if (display == nullptr)
            return;

        XTestFakeKeyEvent (asDisplay (display), XKeysymToKeycode (asDisplay (display), keySym), False, CurrentTime);
        XSync (asDisplay (display), False);
    }
}
