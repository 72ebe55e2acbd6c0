/*
 * Draws buttons from a shared Appearance that is read on every paint. Each button gets a rounded
 * body in its colour, darker when pressed and brighter when hovered. When the button's
 * appearanceKey property names a decoded picture, that picture is clipped to the same shape, with
 * white overlays for press and hover. Text is drawn in the button font unless the appearance hides
 * it over a picture.
 */
#include "appearance/AppearanceLookAndFeel.h"

namespace
{
    constexpr float disabledAlpha = 0.4f;

    // Used for the body, the picture and the text alike, so a disabled button fades as one at 40%.
    float enabledAlpha (const juce::Button& button)
    {
        return button.isEnabled() ? 1.0f : disabledAlpha;
    }
}

AppearanceLookAndFeel::AppearanceLookAndFeel (const Appearance& appearanceToUse)
    : appearance (appearanceToUse)
{
}

juce::Image AppearanceLookAndFeel::pictureFor (const juce::Button& button) const
{
    // Looked up at each paint, so a reloaded picture shows without touching the button; the key is
    // "button." followed by the button's appearanceKey property.
    return appearance.image ("button." + button.getProperties()[appearanceKeyProperty].toString());
}

void AppearanceLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                  const juce::Colour& backgroundColour,
                                                  bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds();
    const auto fillHeight = juce::jmax (0, bounds.getHeight() - 1);
    // The radius is capped at half the fill height: a 24-pixel-high button fills 23 pixels, so a
    // document radius of 20 becomes 11.5 and the ends stay round without the arcs overlapping.
    const auto radius = juce::jmin (static_cast<float> (fillHeight) * 0.5f, appearance.buttonRadius());

    auto colour = backgroundColour;

    if (shouldDrawButtonAsDown)
        colour = colour.darker (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter (0.15f);

    // Half-pixel inset: the edges then fall on pixel centres and stay crisp.
    const juce::Rectangle<float> area (static_cast<float> (bounds.getX()) + 0.5f,
                                       static_cast<float> (bounds.getY()) + 0.5f,
                                       static_cast<float> (juce::jmax (0, bounds.getWidth() - 1)),
                                       static_cast<float> (fillHeight));

    g.setColour (colour.withMultipliedAlpha (enabledAlpha (button)));
    g.fillRoundedRectangle (area, radius);

    const auto picture = pictureFor (button);

    if (! picture.isValid())
        return;

    // Restores the clip and opacity on return, so the text drawn afterwards is neither clipped nor
    // faded a second time.
    juce::Graphics::ScopedSaveState state (g);

    juce::Path shape;
    shape.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), radius, radius);
    g.reduceClipRegion (shape);

    g.setOpacity (enabledAlpha (button));
    // Stretched over the full bounds rather than the inset area, then trimmed to the rounded body
    // by the clip.
    g.drawImage (picture, button.getLocalBounds().toFloat().withPosition (0.0f, 0.0f),
                 juce::RectanglePlacement::stretchToFit);

    // The picture hides the background, so the press and hover feedback goes on top of it.
    if (shouldDrawButtonAsDown)
    {
        g.setColour (juce::Colours::white.withAlpha (0.16f));
        g.fillRoundedRectangle (area, radius);
    }
    else if (shouldDrawButtonAsHighlighted)
    {
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillRoundedRectangle (area, radius);
    }
}

void AppearanceLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    if (appearance.hideTextWhenImagePresent() && pictureFor (button).isValid())
        return;

    // The off colour also when toggled on: the look has one text colour per button.
    g.setColour (button.findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (enabledAlpha (button)));
    g.setFont (appearance.font ("buttonSize"));

    const auto bounds = button.getLocalBounds();
    // A 100 by 24 button gets a 92 by 22 area at (4, 1); the text may wrap to two lines before it
    // is squeezed to fit.
    const juce::Rectangle<int> area (bounds.getX() + 4, bounds.getY() + 1,
                                     juce::jmax (0, bounds.getWidth() - 8), juce::jmax (0, bounds.getHeight() - 2));

    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 2);
}
