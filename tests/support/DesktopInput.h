#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
    /** Input that reaches the windows on the test display the way a user's does:
        through the X server's test extension (xdotool), not through calls into
        the components. Each call returns once the display has the events and the
        message loop has had a moment to handle them; tests still wait for the
        effect they expect.
    */
    namespace desktop
    {
        /** A window manager on the test display while the object lives, unless
            one runs there already: windows then get the focus when clicked, as
            on a user's desktop (without one, the focus is lost when a window
            closes and typing goes nowhere).
        */
        class WindowManager
        {
        public:
            WindowManager();
            ~WindowManager();

        private:
            juce::ChildProcess process;
        };

        void clickAt (juce::Point<int> screenPosition);

        /** A click in the middle of the component. */
        void click (const juce::Component& component);

        /** Rests the pointer in the middle of the component, without a click. */
        void hover (const juce::Component& component);

        /** Clicks the component until it has the keyboard focus, so that the
            keys that follow reach it: the window manager may pass a click on
            later than keys sent after it, or take it for itself. False if the
            component never gets the focus.
        */
        bool focus (juce::Component& component);

        /** Gives the keyboard focus to the window's own X window, as a window
            manager may when it activates the window.
        */
        void focusWindowItself (const juce::Component& window);

        /** The X window that holds the keyboard focus now. */
        unsigned long focusedWindow();

        void typeText (const juce::String& text);

        /** Keys by their X names, as xdotool takes them: "Escape", "Return", "ctrl+a". */
        void pressKeys (const juce::String& keys);

        /** Sends the window the close request that a window manager's close
            button sends (WM_DELETE_WINDOW).
        */
        void askToClose (const juce::Component& window);

        /** Writes what the display shows of the component's area into
            screenshots/NAME.png in the build folder, and returns the file.
        */
        juce::File screenshot (const juce::Component& component, const juce::String& name);

        /** The desktop window whose name (its title) is the given text, if one is there. */
        juce::Component* findWindow (const juce::String& name);

        /** Lets the message loop run for a while (painting, asynchronous calls). */
        void settle (int milliseconds = 150);
    }
}
