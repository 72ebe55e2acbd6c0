// A JPEG picture named in appearance.json.
#include "PictureFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    return fuzzPicture (data, size, PictureDecoder::isJpeg);
}
