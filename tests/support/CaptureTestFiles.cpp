/*
 * Reads and builds the bytes of 16-bit stereo WAV capture files for tests, and caps file sizes to
 * imitate a full disk. readCaptureFile parses by fixed offsets, so it fits only the plain 44-byte
 * layout that expectedCaptureHeader produces, while readRawSamples takes headerless data.
 * FileSizeLimit's lifetime bounds the limit: it swaps the limit and the SIGXFSZ handler in, and
 * back out.
 */
#include "support/CaptureTestFiles.h"

#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace testing_support
{
    namespace
    {
        // Assembles an unsigned 32-bit value from four bytes, lowest first, as the WAV size fields
        // are stored.
        std::uint32_t readLittleEndian (const std::uint8_t* p)
        {
            return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
                 | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
        }
    }

    CaptureFile readCaptureFile (const juce::File& file)
    {
        CaptureFile result;
        juce::MemoryBlock data;

        if (! file.existsAsFile() || ! file.loadFileAsData (data))
            return result;

        result.fileSize = static_cast<std::int64_t> (data.getSize());
        const auto* bytes = static_cast<const std::uint8_t*> (data.getData());

        // Shorter files keep zero sizes and no samples. The division below drops a trailing odd
        // byte: a 49-byte file gives 2 samples.
        if (data.getSize() >= 44)
        {
            result.riffSize = readLittleEndian (bytes + 4);
            result.dataSize = readLittleEndian (bytes + 40);

            result.samples.resize ((data.getSize() - 44) / 2);

            for (size_t i = 0; i < result.samples.size(); ++i)
                result.samples[i] = static_cast<std::int16_t> (bytes[44 + 2 * i] | (bytes[45 + 2 * i] << 8));
        }

        return result;
    }

    std::vector<std::uint8_t> expectedCaptureHeader (std::uint32_t dataBytes)
    {
        std::vector<std::uint8_t> h;
        const auto text = [&h] (const char* t) { while (*t != 0) h.push_back (static_cast<std::uint8_t> (*t++)); };
        const auto number = [&h] (std::uint32_t v, int n) { for (int i = 0; i < n; ++i) h.push_back (static_cast<std::uint8_t> (v >> (8 * i))); };

        // 36 + dataBytes counts the header bytes after the RIFF size field, plus the data. Then
        // come PCM format 1, 2 channels, 48000 Hz, 192000 bytes per second (48000 frames of 4
        // bytes), 4-byte frames and 16 bits.
        text ("RIFF"); number (36 + dataBytes, 4); text ("WAVEfmt "); number (16, 4);
        number (1, 2); number (2, 2); number (48000, 4); number (192000, 4); number (4, 2); number (16, 2);
        text ("data"); number (dataBytes, 4);
        return h;
    }

    FileSizeLimit::FileSizeLimit (std::uint64_t maxBytes)
    {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process. Only the soft limit changes; the old hard limit is kept.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit old {};
        getrlimit (RLIMIT_FSIZE, &old);
        previousSoft = old.rlim_cur;
        previousHard = old.rlim_max;
        rlimit limited { static_cast<rlim_t> (maxBytes), old.rlim_max };
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    FileSizeLimit::~FileSizeLimit()
    {
        rlimit old { static_cast<rlim_t> (previousSoft), static_cast<rlim_t> (previousHard) };
        setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, previousHandler);
    }

    std::vector<std::int16_t> readRawSamples (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        std::vector<std::int16_t> samples (bytes.getSize() / 2);
        std::memcpy (samples.data(), bytes.getData(), samples.size() * 2);
        return samples;
    }
}
