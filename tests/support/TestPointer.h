#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
    /** The pointer of the test display, moved and pressed through the X test
        extension as a user's mouse would be: every event goes through the X
        server to whichever window is under the pointer or holds a grab.
    */
    class Pointer
    {
    public:
        Pointer();
        ~Pointer();

        Pointer (const Pointer&) = delete;
        Pointer& operator= (const Pointer&) = delete;

        /** Each call returns once the X server has the event; run the message loop
            afterwards so that the windows see it.
        */
        void moveTo (juce::Point<int> screenPosition);
        void press (int button = 1);
        void release (int button = 1);

        /** Two clicks sent together, so that a busy machine cannot stretch the
            time between them past the double-click interval.
        */
        void doubleClick (int button = 1);

        /** Holds or lets go of a key named by its X key symbol (XK_Alt_L,
            XK_Control_L), for gestures made with a modifier held.
        */
        void holdKey (unsigned long keySym);
        void releaseKey (unsigned long keySym);

        /** Lets go of every button and key the display holds down. The display
            outlives each test process, and a button that a failed test pressed
            and never released would hold the pointer for every test after it.
        */
        static void releaseEverythingHeld();

    private:
        void* display = nullptr;
    };
}
