#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Shows the content in a new top-level window that is not modal and owns
    itself: it stays open, whoever opened it, until the user closes it (its
    close button or Escape), or until JUCE shuts down. The window has the
    native title bar, can be resized, and starts centred at the content's size.
    Returns the window, which is valid until it closes.
*/
juce::DialogWindow& showFloatingWindow (const juce::String& title, juce::Colour background,
                                        std::unique_ptr<juce::Component> content);
