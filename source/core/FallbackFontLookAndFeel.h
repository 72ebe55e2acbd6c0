#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The process's default look-and-feel while any korvid window holds one
    (through juce::SharedResourcePointer): JUCE finds the typeface of every
    font through the default look-and-feel, whatever a component's own, so
    this is where characters that a font lacks, such as the emoji of page
    titles, get their fallback typeface (FallbackTypeface). It draws nothing
    differently from LookAndFeel_V4 otherwise.
*/
class FallbackFontLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The font family that draws what the others lack: Symbola (Debian's
        fonts-symbola) covers emoji and symbols with outlines that JUCE 7 can
        draw; colour emoji fonts hold bitmaps that it cannot.
    */
    static constexpr const char* fallbackFamily = "Symbola";

    FallbackFontLookAndFeel();
    ~FallbackFontLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    juce::Typeface::Ptr fallback;

    JUCE_DECLARE_NON_COPYABLE (FallbackFontLookAndFeel)
};
