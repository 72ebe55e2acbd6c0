#include "support/TestPointer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
    /** A display number that no server on this machine answers. */
    juce::String unservedDisplay()
    {
        for (int number = 4242;; ++number)
            if (! juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists()
                && ! juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
                return ":" + juce::String (number);
    }
}

// JUCE's message manager and its singletons live for the whole test run.
int main (int argc, char** argv)
{
    // Without DISPLAY, JUCE falls back to ":0.0", which may be someone else's
    // display on this machine: tests use the display they were given, or none.
    if (const auto* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", unservedDisplay().toRawUTF8(), 1);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    // Hosts keep an X error handler of their own, as JUCE's standalone apps do:
    // a request about a window that another process has just destroyed must
    // not end the process (Xlib's default handler would).
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    // Every test process shares the display: none starts with a button or a
    // key that an earlier one left held down.
    testing_support::Pointer::releaseEverythingHeld();
    return RUN_ALL_TESTS();
}
