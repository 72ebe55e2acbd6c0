// Characters that the desktop's font lacks, such as the emoji of page titles,
// drawn from the fallback font instead of as empty boxes.

#include "core/FallbackFontLookAndFeel.h"
#include "core/FallbackTypeface.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    constexpr juce::juce_wchar musicalNote = 0x1f3b5, umbrellaWithRain = 0x2614, cloudWithRain = 0x1f327;

    juce::Path shapeOf (juce::Typeface& face, const juce::String& text, int index)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face.getGlyphPositions (text, glyphs, offsets);

        juce::Path shape;
        face.getOutlineForGlyph (glyphs[index], shape);
        return shape;
    }

    juce::Typeface::Ptr systemFace (const juce::String& family)
    {
        return juce::Typeface::createSystemTypefaceFor (juce::Font (family, 16.0f, juce::Font::plain));
    }

    juce::String title()
    {
        return juce::String ("Rain ") + juce::String::charToString (cloudWithRain) + " "
             + juce::String::charToString (umbrellaWithRain) + " loop " + juce::String::charToString (musicalNote);
    }
}

TEST (FallbackFont, TheFallbackFamilyIsInstalled)
{
    ASSERT_TRUE (juce::Font::findAllTypefaceNames().contains (FallbackFontLookAndFeel::fallbackFamily))
        << "scripts/install-deps.sh installs fonts-symbola";
}

TEST (FallbackFont, CharactersTheFontLacksComeFromTheFallback)
{
    FallbackFontLookAndFeel fonts;
    const auto main = juce::LookAndFeel_V4().getTypefaceForFont (juce::Font (16.0f));
    const auto fallback = systemFace (FallbackFontLookAndFeel::fallbackFamily);
    ASSERT_TRUE (FallbackTypeface::drawsCharacter (*main, 'a'));
    ASSERT_FALSE (FallbackTypeface::drawsCharacter (*main, musicalNote)) << "the main font has the emoji after all";
    ASSERT_TRUE (FallbackTypeface::drawsCharacter (*fallback, musicalNote));

    // Every font's typeface now comes through the fallback.
    const auto face = juce::Font (16.0f).getTypefacePtr();
    const auto text = juce::String ("a") + juce::String::charToString (musicalNote) + "b";
    EXPECT_EQ (shapeOf (*face, text, 0), shapeOf (*main, "a", 0));
    EXPECT_EQ (shapeOf (*face, text, 1), shapeOf (*fallback, juce::String::charToString (musicalNote), 0));
    EXPECT_EQ (shapeOf (*face, text, 2), shapeOf (*main, "b", 0));
    EXPECT_GT (face->getStringWidth (text), main->getStringWidth ("ab"));

    // Text the font has is laid out by it alone, kerning and all.
    juce::Array<int> glyphs, mainGlyphs;
    juce::Array<float> offsets, mainOffsets;
    face->getGlyphPositions ("AVAWA Title", glyphs, offsets);
    main->getGlyphPositions ("AVAWA Title", mainGlyphs, mainOffsets);
    EXPECT_EQ (glyphs, mainGlyphs);
    EXPECT_EQ (offsets, mainOffsets);
}

TEST (FallbackFont, ALabelShowsTheEmojiOfATitle)
{
    // JUCE keeps the layout of fitted text by font, text and area, so the two
    // labels differ in width, which moves nothing in left-justified text.
    const auto render = [] (const juce::String& name, int width)
    {
        juce::Label label;
        label.setColour (juce::Label::backgroundColourId, juce::Colours::black);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setFont (juce::Font (17.0f));
        label.setText (title(), juce::dontSendNotification);
        label.setSize (width, 28);
        const auto image = renderInSoftware (label, 2.0f);
        saveScreenshot (image, name);
        return image;
    };

    const auto boxes = render ("fallback-font-without", 401);
    juce::Image drawn;

    {
        FallbackFontLookAndFeel fonts;
        drawn = render ("fallback-font-label", 400);
    }

    // The two symbols were boxes, now they differ; the words stay as they were.
    const auto wordArea = juce::Rectangle<int> (0, 0, 2 * 30, drawn.getHeight());
    const auto symbolArea = juce::Rectangle<int> (2 * 44, 0, drawn.getWidth() - 2 * 44, drawn.getHeight());
    const auto differing = [&] (juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += boxes.getPixelAt (x, y) != drawn.getPixelAt (x, y) ? 1 : 0;

        return count;
    };

    EXPECT_EQ (differing (wordArea), 0);
    EXPECT_GT (differing (symbolArea), 100);
}
