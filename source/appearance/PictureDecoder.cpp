/*
 * Decodes a memory block into a software JUCE image, choosing PNG or JPEG by its first bytes. For
 * PNG, the chunk lengths are walked first; libpng then reads through a memory callback, with its
 * output converted so that it writes 4-byte rows straight into the image, which are then
 * premultiplied. For JPEG, libjpeg reads from memory, the header size is checked before
 * decompression starts, and scanlines are copied pixel by pixel into an RGB image. Each library
 * stage that can fail runs in its own setjmp helper that returns false, and the caller then
 * returns a null image. The reader structs free the library state on every exit.
 */
#include "appearance/PictureDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

extern "C"
{
#include <jpeglib.h>
}

// Both libraries report a fatal error by a long jump back to where it was set up.
// Each function below that sets one up calls only C code after it and owns nothing
// with a destructor, so the jump cannot skip any C++ clean-up.

namespace
{
    //==============================================================================
    struct PngSource
    {
        const png_byte* bytes;
        size_t size;
        size_t position;
    };

    void readPngBytes (png_structp png, png_bytep destination, png_size_t count)
    {
        auto* source = static_cast<PngSource*> (png_get_io_ptr (png));

        // Comparing against the bytes left avoids overflow, since position never passes size; a
        // short read raises a libpng error instead of copying.
        if (source->size - source->position < count)
            png_error (png, "truncated");

        std::memcpy (destination, source->bytes + source->position, count);
        source->position += count;
    }

    [[noreturn]] void onPngError (png_structp png, png_const_charp)
    {
        // Jumps back to the setjmp of whichever helper is running; the message is dropped.
        png_longjmp (png, 1);
    }

    // Warnings are ignored so nothing is printed for a picture that still decodes.
    void onPngWarning (png_structp, png_const_charp) {}

    /** Reads the header and asks for 8-bit BGRA rows, the layout of a JUCE ARGB image. */
    bool readPngHeader (png_structp png, png_infop info, png_uint_32& width, png_uint_32& height)
    {
        // setjmp returns nonzero only when an error jumps back here.
        if (setjmp (png_jmpbuf (png)))
            return false;

        png_read_info (png, info);
        png_set_expand (png);
        png_set_strip_16 (png);
        png_set_gray_to_rgb (png);
        png_set_filler (png, 0xff, PNG_FILLER_AFTER);
        png_set_bgr (png);
        // Lets png_read_image fill every row of an interlaced picture in one call.
        png_set_interlace_handling (png);
        png_read_update_info (png, info);

        width = png_get_image_width (png, info);
        height = png_get_image_height (png, info);
        // Confirms the transforms gave 4 bytes per pixel: a width of 100 must give 400 bytes per
        // row.
        return png_get_rowbytes (png, info) == static_cast<png_size_t> (width) * 4;
    }

    bool readPngRows (png_structp png, png_bytepp rows)
    {
        if (setjmp (png_jmpbuf (png)))
            return false;

        png_read_image (png, rows);
        return true;
    }

    /** True when every chunk of the picture ends within its bytes. libpng reads
        a text or other ancillary chunk whole into a cleared buffer of the length
        the chunk claims: 188 bytes claiming a 125 MB comment had it allocate and
        clear that much before it found the end of the data.
    */
    bool pngChunksFit (const juce::MemoryBlock& data)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
        const auto size = static_cast<std::uint64_t> (data.getSize());

        // Each step moves on by at least the 12 bytes of a chunk's length, type and checksum.
        for (std::uint64_t at = 8; at + 8 <= size;)
        {
            // The length is big-endian and the walk starts past the 8-byte signature: an IHDR
            // claiming 13 bytes moves at from 8 to 33.
            const auto length = (std::uint64_t { bytes[at] } << 24) | (std::uint64_t { bytes[at + 1] } << 16)
                              | (std::uint64_t { bytes[at + 2] } << 8) | std::uint64_t { bytes[at + 3] };
            at += 12 + length;

            // A claimed length past the end rejects the picture before libpng can allocate for it.
            if (at > size)
                return false;
        }

        return true;
    }

    struct PngReader
    {
        png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
        // Made only when the read struct exists, so a null info also covers a failed png.
        png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;

        ~PngReader()  { png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr); }
    };

    //==============================================================================
    struct JpegErrors
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    [[noreturn]] void onJpegError (j_common_ptr info)
    {
        // info->err points at manager, the first member of JpegErrors, so the cast recovers the
        // jump buffer beside it.
        std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
    }

    // Silences libjpeg's messages, which it would otherwise print.
    void onJpegMessage (j_common_ptr) {}

    bool readJpegHeader (jpeg_decompress_struct& info, JpegErrors& errors, const unsigned char* bytes,
                         unsigned long size, int maxSide)
    {
        if (setjmp (errors.jump))
            return false;

        jpeg_mem_src (&info, bytes, size);
        jpeg_read_header (&info, TRUE);

        // Rejected from the header alone, before jpeg_start_decompress allocates anything for the
        // picture.
        if (info.image_width > static_cast<JDIMENSION> (maxSide) || info.image_height > static_cast<JDIMENSION> (maxSide))
            return false;

        info.out_color_space = JCS_RGB;
        jpeg_start_decompress (&info);
        // RGB output must give 3 samples per pixel, the layout the copy loop reads.
        return info.output_components == 3;
    }

    bool readJpegLine (jpeg_decompress_struct& info, JpegErrors& errors, JSAMPROW row)
    {
        if (setjmp (errors.jump))
            return false;

        // Reads one scanline; any count other than one fails the picture.
        return jpeg_read_scanlines (&info, &row, 1) == 1;
    }

    struct JpegReader
    {
        JpegReader()
        {
            info.err = jpeg_std_error (&errors.manager);
            errors.manager.error_exit = onJpegError;
            errors.manager.output_message = onJpegMessage;
            jpeg_create_decompress (&info);
        }

        ~JpegReader()  { jpeg_destroy_decompress (&info); }

        jpeg_decompress_struct info {};
        JpegErrors errors {};
    };
}

//==============================================================================
bool PictureDecoder::isPng (const juce::MemoryBlock& data)
{
    // Compares all 8 bytes of the PNG signature.
    return data.getSize() >= 8 && png_sig_cmp (static_cast<png_const_bytep> (data.getData()), 0, 8) == 0;
}

bool PictureDecoder::isJpeg (const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    // A JPEG starts with the FF D8 start marker followed by the FF of the next marker.
    return data.getSize() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

juce::Image PictureDecoder::decode (const juce::MemoryBlock& data, int maxSide)
{
    if (isPng (data))
        return decodePng (data, maxSide);

    if (isJpeg (data))
        return decodeJpeg (data, maxSide);

    return {};
}

juce::Image PictureDecoder::decodePng (const juce::MemoryBlock& data, int maxSide)
{
    // Checked before any libpng state exists, so a lying chunk never reaches the library.
    if (! pngChunksFit (data))
        return {};

    PngReader reader;

    if (reader.info == nullptr)
        return {};

    PngSource source { static_cast<const png_byte*> (data.getData()), data.getSize(), 0 };
    png_set_read_fn (reader.png, &source, readPngBytes);

    png_uint_32 width = 0, height = 0;

    if (! readPngHeader (reader.png, reader.info, width, height)
        || width == 0 || height == 0
        || width > static_cast<png_uint_32> (maxSide) || height > static_cast<png_uint_32> (maxSide))
        return {};

    // Not cleared, since libpng writes every row.
    juce::Image image (juce::Image::ARGB, static_cast<int> (width), static_cast<int> (height), false,
                       juce::SoftwareImageType());

    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        // Rows are written in place only if each pixel takes exactly 4 bytes.
        if (pixels.pixelStride != 4)
            return {};

        // The row pointers point into the image's own memory, valid while pixels is in scope, so
        // libpng writes straight into the image.
        std::vector<png_bytep> rows (height);

        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = pixels.getLinePointer (static_cast<int> (y));

        if (! readPngRows (reader.png, rows.data()))
            return {};

        // libpng gives straight alpha; JUCE keeps its pixels premultiplied.
        for (png_uint_32 y = 0; y < height; ++y)
            for (png_uint_32 x = 0; x < width; ++x)
                reinterpret_cast<juce::PixelARGB*> (rows[y] + x * 4)->premultiply();
    }

    return image;
}

juce::Image PictureDecoder::decodeJpeg (const juce::MemoryBlock& data, int maxSide)
{
    JpegReader reader;

    if (! readJpegHeader (reader.info, reader.errors, static_cast<const unsigned char*> (data.getData()),
                          static_cast<unsigned long> (data.getSize()), maxSide))
        return {};

    const auto width = static_cast<int> (reader.info.output_width);
    const auto height = static_cast<int> (reader.info.output_height);

    if (width <= 0 || height <= 0)
        return {};

    // No alpha channel, as JPEG has none; not cleared, since every pixel is set.
    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    // Holds one scanline at 3 bytes per pixel: a width of 640 needs 1920 bytes.
    std::vector<JSAMPLE> line (static_cast<size_t> (width) * 3);

    for (int y = 0; y < height; ++y)
    {
        if (! readJpegLine (reader.info, reader.errors, line.data()))
            return {};

        for (int x = 0; x < width; ++x)
        {
            const auto* rgb = line.data() + x * 3;
            // Set per pixel through PixelRGB so that its byte order, which need not match
            // libjpeg's R, G, B, is kept.
            reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y))->setARGB (0xff, rgb[0], rgb[1], rgb[2]);
        }
    }

    return image;
}
