#pragma once

#include "appearance/Appearance.h"
#include "appearance/PictureDecoder.h"
#include "FuzzSupport.h"

/** A picture named in appearance.json, of the kind the test tells apart: it
    decodes to nothing or to a picture within the size limit.
*/
inline int fuzzPicture (const std::uint8_t* data, size_t size, bool (*isKind) (const juce::MemoryBlock&))
{
    const juce::MemoryBlock bytes (data, size);

    if (isKind (bytes))
    {
        const auto image = PictureDecoder::decode (bytes, Appearance::maxImagePixels);
        fuzz_support::require (image.isNull() || (image.getWidth() <= Appearance::maxImagePixels
                                                  && image.getHeight() <= Appearance::maxImagePixels),
                               "pictures stay within the size limit");
    }

    return 0;
}
