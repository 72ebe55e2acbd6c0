#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
    /** The component and its children drawn by the software renderer. */
    juce::Image renderInSoftware (juce::Component& component);

    /** Writes the image as "screenshots/<name>.png" in the working directory (the
        build folder under ctest), for a person to look at.
    */
    juce::File saveScreenshot (const juce::Image& image, const juce::String& name);

    /** Each of the three colour channels differs by at most the tolerance. */
    bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 12);

    /** How many pixels of the area are within the tolerance of the colour. */
    int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12);
}
