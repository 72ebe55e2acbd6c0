#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

namespace testing_support
{
    /** A GTK window on the test display that accepts file drops (text/uri-list over
        XDND) like a workstation or a file manager, in a process of its own.
    */
    class DropTargetWindow
    {
    public:
        /** Starts the program with its window asked for at the given place. */
        DropTargetWindow (const juce::String& program, juce::Point<int> position);
        ~DropTargetWindow();

        /** Waits until the window is on screen; its place then, or empty. */
        juce::Rectangle<int> waitUntilShown (int timeoutMilliseconds = 20000);

        /** True once a drag has moved over the window and it has answered. */
        bool dragIsOver() const;

        /** The URIs dropped so far, in order. */
        juce::StringArray droppedUris() const;

    private:
        juce::ChildProcess process;
        juce::StringArray lines;
        mutable juce::CriticalSection lock;
        std::thread reader;
    };
}
