/*
 * Installs itself as the process's default look-and-feel when built, and withdraws only if it is
 * still the default when destroyed. Every typeface lookup wraps the usual face together with the
 * Symbola face, when that family was found.
 */
#include "core/FallbackFontLookAndFeel.h"

#include "core/FallbackTypeface.h"

FallbackFontLookAndFeel::FallbackFontLookAndFeel()
{
    const juce::Font font (fallbackFamily, 10.0f, juce::Font::plain);

    // Without the family JUCE hands out its default typeface instead.
    if (juce::Font::findAllTypefaceNames().contains (fallbackFamily))
        fallback = juce::LookAndFeel_V4::getTypefaceForFont (font);

    juce::LookAndFeel::setDefaultLookAndFeel (this);
    // Typefaces cached before the switch are dropped, so later lookups pass through this class.
    juce::Typeface::clearTypefaceCache();
}

FallbackFontLookAndFeel::~FallbackFontLookAndFeel()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr FallbackFontLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    auto face = juce::LookAndFeel_V4::getTypefaceForFont (font);

    // Nothing is wrapped when no fallback was found, or when the requested face already is the
    // fallback.
    if (fallback == nullptr || face->getName() == fallback->getName())
        return face;

    return new FallbackTypeface (face, fallback);
}
