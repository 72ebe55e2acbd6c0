/*
 * Sends fake pointer, wheel and key events to the X server through one display connection, opened
 * when the object is made and closed when it goes. Every event call goes straight to the XTest
 * extension and then waits in XSync, so the server holds the events in call order. JUCE reacts to
 * them only once settle has run its message loop.
 */
#include "PointerInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace testing_support
{
    namespace
    {
        // The header keeps the connection untyped, which keeps Xlib out of it; this gives the
        // connection back its Display type.
        Display* asDisplay (void* d)  { return static_cast<Display*> (d); }
    }

    PointerInput::PointerInput()
        : display (XOpenDisplay (nullptr))
    {
        jassert (display != nullptr);
    }

    PointerInput::~PointerInput()
    {
        if (display != nullptr)
            XCloseDisplay (asDisplay (display));
    }

    void PointerInput::sync()
    {
        XSync (asDisplay (display), False);
    }

    void PointerInput::moveTo (juce::Component& component, juce::Point<int> local)
    {
        const auto screen = component.localPointToGlobal (local);
        // XTest takes screen coordinates, hence the conversion; screen -1 means whichever screen
        // the pointer is on.
        XTestFakeMotionEvent (asDisplay (display), -1, screen.x, screen.y, CurrentTime);
        sync();
    }

    void PointerInput::press (Button button)
    {
        // The enum values are X button numbers, so wheelUp and wheelDown press buttons 4 and 5.
        XTestFakeButtonEvent (asDisplay (display), static_cast<unsigned int> (button), True, CurrentTime);
        sync();
    }

    void PointerInput::release (Button button)
    {
        XTestFakeButtonEvent (asDisplay (display), static_cast<unsigned int> (button), False, CurrentTime);
        sync();
    }

    void PointerInput::wheel (Button direction)
    {
        press (direction);
        release (direction);
    }

    void PointerInput::keyDown (unsigned long keySym)
    {
        XTestFakeKeyEvent (asDisplay (display), XKeysymToKeycode (asDisplay (display), keySym), True, CurrentTime);
        sync();
    }

    void PointerInput::keyUp (unsigned long keySym)
    {
        XTestFakeKeyEvent (asDisplay (display), XKeysymToKeycode (asDisplay (display), keySym), False, CurrentTime);
        sync();
    }

    void PointerInput::type (unsigned long keySym)
    {
        keyDown (keySym);
        keyUp (keySym);
    }

    void PointerInput::settle (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}
