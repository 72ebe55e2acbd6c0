#include "support/TestPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace testing_support
{
    namespace
    {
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
    }

    void Pointer::moveTo (juce::Point<int> screenPosition)
    {
        if (display == nullptr)
            return;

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

        for (auto down : { True, False, True, False })
            XTestFakeButtonEvent (asDisplay (display), (unsigned int) button, down, CurrentTime);

        XSync (asDisplay (display), False);
    }

    void Pointer::holdKey (unsigned long keySym)
    {
        if (display == nullptr)
            return;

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
