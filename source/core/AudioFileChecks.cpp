#include "core/AudioFileChecks.h"

#include <array>
#include <cstring>

namespace AudioFileChecks
{
    namespace
    {
        // A FLAC frame holds at most 65,535 frames of audio and takes at least
        // 8 bytes (header, one subframe per channel, checksum), even for silence.
        constexpr juce::int64 maxFlacFramesPerByte = 65535 / 8;

        bool isUncompressed (const juce::AudioFormatReader& reader)
        {
            const auto& name = reader.getFormatName();
            return name == juce::WavAudioFormat().getFormatName() || name == juce::AiffAudioFormat().getFormatName();
        }

        bool isFlac (const juce::AudioFormatReader& reader)
        {
            return reader.getFormatName() == juce::FlacAudioFormat().getFormatName();
        }

        using ChunkId = std::array<char, 4>;

        ChunkId readId (juce::InputStream& in)
        {
            ChunkId id {};
            in.read (id.data(), 4);
            return id;
        }

        bool is (const ChunkId& id, const char* name)
        {
            return std::memcmp (id.data(), name, 4) == 0;
        }

        /** Walks a MARK or COMT list as JUCE's reader does and tells whether
            every entry it counts lies within the chunk, which lies within the
            stream.
        */
        bool listFits (juce::InputStream& in, const ChunkId& id, juce::int64 chunkEnd)
        {
            // A comment: time stamp, marker, text length (2 bytes), then the text
            // padded to an even length. A marker: id, position, text length
            // (1 byte), then the text padded so that length and text are even.
            const auto comments = is (id, "COMT");
            const auto headerBytes = comments ? 8 : 7;
            const auto count = static_cast<std::uint16_t> (in.readShortBigEndian());
            auto entry = in.getPosition();

            for (int i = 0; i < count; ++i)
            {
                if (entry + headerBytes > chunkEnd || ! in.setPosition (entry + 6))
                    return false;

                const auto textLength = comments ? static_cast<int> (static_cast<std::uint16_t> (in.readShortBigEndian()))
                                                 : static_cast<int> (static_cast<std::uint8_t> (in.readByte()));
                const auto padding = comments ? (textLength & 1) : 1 - (textLength & 1);
                entry += headerBytes + textLength + padding;
            }

            return entry <= chunkEnd;
        }

        bool claimsHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
        {
            if (! (reader.sampleRate >= minSampleRate && reader.sampleRate <= maxSampleRate)
                || reader.numChannels < 1 || reader.lengthInSamples < 0)
                return false;

            if (isFlac (reader))
                return reader.lengthInSamples <= fileBytes * maxFlacFramesPerByte;

            if (! isUncompressed (reader))
                return true;

            const auto bytesPerFrame = static_cast<juce::int64> (reader.numChannels) * ((reader.bitsPerSample + 7) / 8);
            return bytesPerFrame > 0 && reader.lengthInSamples <= fileBytes / bytesPerFrame;
        }
    }

    bool aiffChunksHoldWhatTheyClaim (juce::InputStream& in)
    {
        const auto streamEnd = in.getTotalLength();

        if (! is (readId (in), "FORM"))
            return true;

        const auto formLength = static_cast<std::uint32_t> (in.readIntBigEndian());
        const auto formEnd = std::min (in.getPosition() + formLength, streamEnd);
        const auto type = readId (in);

        if (! is (type, "AIFF") && ! is (type, "AIFC"))
            return true;

        // Each step moves on by at least the 8 bytes of a chunk header.
        while (in.getPosition() + 8 <= formEnd)
        {
            const auto id = readId (in);
            const auto length = static_cast<std::uint32_t> (in.readIntBigEndian());
            const auto chunkEnd = in.getPosition() + length;
            const auto isList = is (id, "MARK") || is (id, "COMT");

            if ((isList || is (id, "INST")) && chunkEnd > streamEnd)
                return false;

            if (isList && ! listFits (in, id, chunkEnd))
                return false;

            if (! in.setPosition (chunkEnd + (chunkEnd & 1)))
                break;
        }

        return true;
    }

    bool wavChannelsCanBeNamed (juce::InputStream& in)
    {
        const auto streamEnd = in.getTotalLength();
        const auto riff = readId (in);

        if (! is (riff, "RIFF") && ! is (riff, "RF64"))
            return true;

        in.readInt();

        if (! is (readId (in), "WAVE"))
            return true;

        // Each step moves on by at least the 8 bytes of a chunk header.
        while (in.getPosition() + 8 <= streamEnd)
        {
            const auto id = readId (in);
            const auto length = static_cast<std::uint32_t> (in.readInt());

            if (is (id, "fmt "))
            {
                in.readShort();   // the format tag
                return static_cast<std::uint16_t> (in.readShort()) <= maxWavChannels;
            }

            const auto chunkEnd = in.getPosition() + length;

            // Audio data may be cut short (a take still being written); the
            // chunks JUCE reads whole may not.
            if (chunkEnd > streamEnd && ! is (id, "data"))
                return false;

            if (! in.setPosition (chunkEnd + (chunkEnd & 1)))
                break;
        }

        return true;
    }

    std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file)
    {
        {
            juce::FileInputStream raw (file);

            if (raw.openedOk())
            {
                juce::BufferedInputStream buffered (raw, 8192);

                if (! aiffChunksHoldWhatTheyClaim (buffered) || ! buffered.setPosition (0) || ! wavChannelsCanBeNamed (buffered))
                    return nullptr;
            }
        }

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr || ! claimsHold (*reader, file.getSize()))
            return nullptr;

        return reader;
    }
}
