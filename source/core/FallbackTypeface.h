#pragma once

#include <juce_graphics/juce_graphics.h>

#include <unordered_map>

/** A typeface that draws each character its main typeface lacks with a
    fallback typeface instead: page titles carry emoji and symbols that the
    usual desktop fonts do not have.

    JUCE 7's Linux typefaces answer a character they lack with their
    "missing glyph" shape (an empty box), so a character counts as lacking
    when its shape is exactly the one drawn for a non-character (U+FFFF).
    Text without such characters is laid out by the main typeface alone.
*/
class FallbackTypeface : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr mainFace, juce::Typeface::Ptr fallbackFace);

    /** Whether the typeface has a real glyph for the character. */
    static bool drawsCharacter (juce::Typeface& face, juce::juce_wchar character);

    float getAscent() const override                    { return main->getAscent(); }
    float getDescent() const override                   { return main->getDescent(); }
    float getHeightToPointsFactor() const override      { return main->getHeightToPointsFactor(); }
    bool isSuitableForFont (const juce::Font& font) const override  { return main->isSuitableForFont (font); }
    bool isHinted() const override                      { return main->isHinted(); }

    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;

private:
    // Glyphs of the fallback typeface are numbered from here on, above every
    // Unicode character, so that each glyph number names its typeface.
    static constexpr int fallbackGlyphBase = 0x200000;

    bool usesFallback (juce::juce_wchar character);

    juce::Typeface::Ptr main, fallback;
    juce::CriticalSection lock;
    std::unordered_map<juce::juce_wchar, bool> fallbackFor;

    JUCE_DECLARE_NON_COPYABLE (FallbackTypeface)
};
