#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
    /** Real pointer and key events on the test display, made by the X server's
        test extension: they reach a window exactly as a user's would, through
        the window system and JUCE's own event handling. Each call waits until
        the server has the event; run the message loop to have JUCE see it.
    */
    class PointerInput
    {
    public:
        PointerInput();
        ~PointerInput();

        PointerInput (const PointerInput&) = delete;
        PointerInput& operator= (const PointerInput&) = delete;

        enum Button { left = 1, middle = 2, right = 3, wheelUp = 4, wheelDown = 5 };

        /** Moves the pointer to a point of the component, in its own coordinates. */
        void moveTo (juce::Component& component, juce::Point<int> local);

        void press (Button button = left);
        void release (Button button = left);

        /** One step of the wheel (a press and release of its button). */
        void wheel (Button direction);

        /** Holds or lets go of a key named by its X key symbol, e.g. XK_Alt_L. */
        void keyDown (unsigned long keySym);
        void keyUp (unsigned long keySym);

        /** A press and release of the key. */
        void type (unsigned long keySym);

        /** Runs the message loop for a while, so that JUCE handles what was sent. */
        static void settle (int milliseconds = 60);

    private:
        void sync();

        void* display = nullptr;
    };
}
