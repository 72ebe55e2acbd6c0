/*
 * Draws text with two typefaces by splitting it into runs of characters, where each run comes
 * wholly from the main face or wholly from the fallback, and then placing the runs end to end.
 * Glyph numbers from the fallback are shifted up by fallbackGlyphBase, so the outline and
 * edge-table calls can send each glyph back to its own face. Per-character decisions are cached in
 * a map under a lock. Pure ASCII text skips all of this and goes straight to the main face.
 */
#include "core/FallbackTypeface.h"

namespace
{
    // Gives the outline of the first glyph the face lays out for the character, or an empty path
    // when it lays out none.
    juce::Path shapeOf (juce::Typeface& face, juce::juce_wchar character)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

        juce::Path shape;

        if (! glyphs.isEmpty())
            face.getOutlineForGlyph (glyphs.getFirst(), shape);

        return shape;
    }

    bool isAscii (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (p.getAndAdvance() >= 0x80)
                return false;

        return true;
    }
}

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr mainFace, juce::Typeface::Ptr fallbackFace)
    : juce::Typeface (mainFace->getName(), mainFace->getStyle()),
      main (std::move (mainFace)),
      fallback (std::move (fallbackFace))
{
}

bool FallbackTypeface::drawsCharacter (juce::Typeface& face, juce::juce_wchar character)
{
    // The shape of U+FFFF stands for the face's missing-glyph box.
    return ! (shapeOf (face, character) == shapeOf (face, 0xffff));
}

bool FallbackTypeface::usesFallback (juce::juce_wchar character)
{
    // ASCII characters always come from the main face and need no lookup.
    if (character < 0x80)
        return false;

    const juce::ScopedLock sl (lock);
    const auto known = fallbackFor.find (character);

    if (known != fallbackFor.end())
        return known->second;

    // The fallback is used only when the main face lacks the character and the fallback has it. A
    // character that neither face draws stays with the main face's box.
    const auto use = ! drawsCharacter (*main, character) && drawsCharacter (*fallback, character);
    fallbackFor.emplace (character, use);
    return use;
}

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    if (isAscii (text))
        return main->getStringWidth (text);

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    // The last offset is the right edge of the last glyph, which is the width of the whole text.
    return offsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    if (isAscii (text))
    {
        main->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    // Runs of characters from one typeface, laid out by it and placed one after the other.
    xOffsets.add (0.0f);
    // x holds the total width of the runs already placed.
    auto x = 0.0f;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        const auto fromFallback = usesFallback (*p);
        const auto start = p;

        while (! p.isEmpty() && usesFallback (*p) == fromFallback)
            ++p;

        auto& face = fromFallback ? *fallback : *main;
        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        face.getGlyphPositions (juce::String (start, p), runGlyphs, runOffsets);

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            // Fallback glyph 5, for example, is stored as 0x200005.
            glyphs.add (fromFallback ? runGlyphs[i] + fallbackGlyphBase : runGlyphs[i]);
            // runOffsets[i + 1] is the right edge of glyph i within its run. After a 10-unit main
            // run, a fallback glyph ending at 12 in its own run gets the offset 22.
            xOffsets.add (x + runOffsets[i + 1]);
        }

        x += runOffsets.getLast();
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    // Glyph numbers at or above the base are shifted back down and sent to the fallback face.
    return glyphNumber >= fallbackGlyphBase ? fallback->getOutlineForGlyph (glyphNumber - fallbackGlyphBase, path)
                                            : main->getOutlineForGlyph (glyphNumber, path);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    return glyphNumber >= fallbackGlyphBase ? fallback->getEdgeTableForGlyph (glyphNumber - fallbackGlyphBase, transform, fontHeight)
                                            : main->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
}
