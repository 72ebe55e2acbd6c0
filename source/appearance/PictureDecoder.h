#pragma once

#include <juce_graphics/juce_graphics.h>

/** Decodes PNG and JPEG pictures told apart by their content.

    The system libpng and libjpeg are called directly, with their errors caught:
    JUCE 7's own loaders, built against those libraries, crash the process on a
    damaged or truncated file, and a picture named in appearance.json may be any
    file at all. The size is checked from the header, before any pixel memory is
    taken, so a small file cannot ask for a huge picture.
*/
class PictureDecoder
{
public:
    /** A null image when the data is neither format, damaged, or wider or higher
        than maxSide pixels.
    */
    static juce::Image decode (const juce::MemoryBlock& data, int maxSide);

    static bool isPng (const juce::MemoryBlock& data);
    static bool isJpeg (const juce::MemoryBlock& data);

private:
    static juce::Image decodePng (const juce::MemoryBlock& data, int maxSide);
    static juce::Image decodeJpeg (const juce::MemoryBlock& data, int maxSide);
};
