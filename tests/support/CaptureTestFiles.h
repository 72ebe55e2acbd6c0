#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace testing_support
{
    /** The 16-bit frames and the two size fields of a capture WAV file, read byte by byte. */
    struct CaptureFile
    {
        std::int64_t fileSize = -1;
        std::uint32_t riffSize = 0;
        std::uint32_t dataSize = 0;
        std::vector<std::int16_t> samples;  // interleaved left, right, from offset 44 to the end

        std::int64_t numFrames() const  { return static_cast<std::int64_t> (samples.size() / 2); }
    };

    CaptureFile readCaptureFile (const juce::File& file);

    /** The samples of a headerless 16-bit little-endian file, as parec --raw writes. */
    std::vector<std::int16_t> readRawSamples (const juce::File& file);

    /** The 44 header bytes that a capture file must start with. */
    std::vector<std::uint8_t> expectedCaptureHeader (std::uint32_t dataBytes);

    /** Limits the size of every file this process writes, as a full disk would;
        the signal that the limit raises is ignored while the object lives.
    */
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit (std::uint64_t maxBytes);
        ~FileSizeLimit();

    private:
        std::uint64_t previousSoft = 0, previousHard = 0;
        void (*previousHandler) (int) = nullptr;
    };
}
