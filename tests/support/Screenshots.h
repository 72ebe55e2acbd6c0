#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
    /** The component and its children drawn by the software renderer, scaled
        (larger text reads better, see readText).
    */
    juce::Image renderInSoftware (juce::Component& component, float scale = 1.0f);

    /** The build folder's "screenshots", where every test leaves its pictures
        for a person to look at.
    */
    juce::File screenshotFolder();

    /** Writes the image as "<name>.png" in the screenshot folder (the name may
        hold a subfolder).
    */
    juce::File saveScreenshot (const juce::Image& image, const juce::String& name);

    /** The text that a reader finds in the image (tesseract), its words on one
        line: for checking what a window says without asking the component.
        Screen-sized text is best drawn three times larger first.
    */
    juce::String readText (const juce::Image& image);

    /** Each of the three colour channels differs by at most the tolerance. */
    bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 12);

    /** How many pixels of the area are within the tolerance of the colour. */
    int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12);
}
