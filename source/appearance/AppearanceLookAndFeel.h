#pragma once

#include "appearance/Appearance.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws the editor's buttons from the appearance document: its corner radius,
    button font and per-button pictures, with press and hover feedback that stays
    visible over a picture. Everything else is LookAndFeel_V4 in the colours the
    editor sets on it.

    Holds no state of its own, so a reload shows at the next repaint.
*/
class AppearanceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The appearance must outlive every drawing call. */
    explicit AppearanceLookAndFeel (const Appearance& appearanceToUse);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The name of the component property that ties a button to its label key. */
    static inline const juce::Identifier appearanceKeyProperty { "appearanceKey" };

private:
    juce::Image pictureFor (const juce::Button&) const;

    const Appearance& appearance;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppearanceLookAndFeel)
};
