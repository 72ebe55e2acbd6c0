#include "core/AudioFileChecks.h"

#include <array>
#include <cstring>
#include <optional>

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

        /** How many bytes JUCE takes to follow a character's first byte in
            UTF-8: one for each 1 bit after the top one, at most three.
        */
        int bytesFollowing (std::uint8_t first)
        {
            auto following = 0;

            for (std::uint8_t bit = 0x40; (first & 0x80) != 0 && (first & bit) != 0 && bit > 0x08; bit >>= 1)
                ++following;

            return following;
        }

        /** Walks an Apple Loops category chunk's fixed fields as JUCE's reader
            does and tells whether it stays within the bytes it reads: it looks
            at three bytes of a tag before it knows they are there, and reads a
            tag's text on to a zero byte or the end, finishing a character whose
            first byte lies just before the end.
        */
        bool categoriesFit (const std::uint8_t* bytes, size_t size)
        {
            const auto upper = [] (std::uint8_t c) { return c >= 'A' && c <= 'Z'; };
            const auto lower = [] (std::uint8_t c) { return c >= 'a' && c <= 'z'; };

            // A tag: an upper-case letter, then two lower-case ones; empty when
            // telling would read past the end.
            const auto tagAt = [&] (size_t i) -> std::optional<bool>
            {
                if (! upper (bytes[i]))
                    return false;

                if (i + 1 >= size)
                    return std::nullopt;

                if (! lower (bytes[i + 1]))
                    return false;

                if (i + 2 >= size)
                    return std::nullopt;

                return lower (bytes[i + 2]);
            };

            // The text as UTF-8 up to a zero byte: a character's first byte
            // says how many follow, and those are read before the end is checked.
            const auto textEnd = [&] (size_t i) -> std::optional<size_t>
            {
                while (i < size && bytes[i] != 0)
                {
                    const auto following = bytesFollowing (bytes[i++]);

                    for (int k = 0; k < following; ++k, ++i)
                    {
                        if (i >= size)
                            return std::nullopt;

                        if ((bytes[i] & 0xc0) != 0x80)
                            break;
                    }
                }

                return i;
            };

            for (size_t i = 0; i < size;)
            {
                const auto tag = tagAt (i);

                if (! tag.has_value())
                    return false;

                auto genre = false;

                if (*tag)
                {
                    const auto end = textEnd (i);

                    if (! end.has_value())
                        return false;

                    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + i), static_cast<int> (*end - i));
                    genre = juce::StringArray { "Rock/Blues", "Electronic/Dance", "Jazz", "Urban", "World/Ethnic", "Cinematic/New Age",
                                                "Orchestral", "Country/Folk", "Experimental", "Other Genre" }.contains (text);
                }

                i += genre ? 118 : 50;

                // The reader checks its bounds before these further looks.
                if (i < size && bytes[i] == 0)
                {
                    if (i + 52 < size && tagAt (i + 50) == true)
                        i += 50;
                    else if (i + 120 < size && tagAt (i + 118) == true)
                        i += 118;
                    else if (i + 170 < size && tagAt (i + 168) == true)
                        i += 168;
                }
            }

            return true;
        }

        /** The category chunk's bytes as JUCE reads them: it skips four, then
            reads what the length claims past them, or on to the end of the
            stream when the length is under four.
        */
        bool categoryChunkFits (juce::InputStream& in, std::uint32_t length, juce::int64 streamEnd)
        {
            const auto start = in.getPosition() + 4;
            const auto available = std::max<juce::int64> (0, streamEnd - start);
            const auto size = length >= 4 ? std::min<juce::int64> (length - 4, available) : available;

            juce::MemoryBlock bytes;

            if (size > 0 && (! in.setPosition (start) || in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (size)) != static_cast<size_t> (size)))
                return false;

            return categoriesFit (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        }

        /** JUCE parses an iXML or axml chunk's text as XML, and its parser
            steps over a character by as many bytes as the first one claims
            while it reads the character from those that look like its own:
            in text that is not UTF-8 the two part ways, and the parser read
            past the end of its copy. iXML and axml are UTF-8 by definition.
        */
        bool xmlTextIsUtf8 (juce::InputStream& in, juce::int64 length)
        {
            juce::MemoryBlock text;

            if (in.readIntoMemoryBlock (text, static_cast<ssize_t> (length)) != static_cast<size_t> (length))
                return false;

            return juce::CharPointer_UTF8::isValidString (static_cast<const char*> (text.getData()), static_cast<int> (text.getSize()));
        }

        // "RIFF" or "RF64", then the length that counts from here.
        constexpr juce::int64 riffHeaderBytes = 8;

        /** The chunks JUCE's WAV reader reads into memory or walks entry by
            entry. Audio data, which it reads as asked, is not among them.
        */
        bool isReadIntoMemory (const ChunkId& id)
        {
            for (const auto* name : { "bext", "smpl", "inst", "INST", "cue ", "LIST", "acid", "axml", "iXML", "Trkn" })
                if (is (id, name))
                    return true;

            return false;
        }

        /** Walks the entries of a LIST chunk lying within the stream as JUCE's
            reader does and tells whether each label, note and text region is
            long enough for its own fields: JUCE reads the text of a shorter
            one as everything left in the file, once per entry.
        */
        bool labelsHoldTheirHeaders (juce::InputStream& in, juce::int64 chunkEnd)
        {
            if (! is (readId (in), "adtl"))
                return true;

            // Each step moves on by at least the 8 bytes of an entry header.
            for (auto entry = in.getPosition(); entry < chunkEnd;)
            {
                if (! in.setPosition (entry))
                    return false;

                const auto id = readId (in);
                const auto length = static_cast<std::uint32_t> (in.readInt());
                const auto fields = is (id, "ltxt") ? 20u : (is (id, "labl") || is (id, "note")) ? 4u : 0u;

                if (length < fields)
                    return false;

                entry += 8 + static_cast<juce::int64> (length) + (length & 1);
            }

            return true;
        }

        struct Rf64Sizes
        {
            juce::int64 end = 0;
            juce::int64 dataLength = 0;
        };

        /** What an RF64 file's ds64 chunk says: where its chunks end and how
            long its audio data is. Nothing when the ds64 chunk, which JUCE
            needs to read anything at all, is missing or too short.
        */
        std::optional<Rf64Sizes> readRf64Sizes (juce::InputStream& in, juce::int64 streamEnd)
        {
            if (! is (readId (in), "ds64"))
                return std::nullopt;

            const auto length = static_cast<std::uint32_t> (in.readInt());

            if (length < 28)
                return std::nullopt;

            const auto next = in.getPosition() + length + (length & 1);
            const auto riffSize = in.readInt64();
            const auto dataLength = in.readInt64();

            // Sizes past the stream's end are cut to it: JUCE stops there too,
            // and the sums below cannot overflow.
            Rf64Sizes sizes;
            sizes.end = riffSize < 0 || riffSize > streamEnd ? streamEnd : riffHeaderBytes + riffSize;
            sizes.dataLength = std::min (dataLength, streamEnd + 1);
            in.setPosition (next);
            return sizes;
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

        // JUCE reads every chunk that starts before the form's end, even one
        // whose header lies past it; a header cut short by the end of the
        // stream reads as an empty chunk. Each step moves on by at least the
        // 8 bytes of a chunk header.
        while (in.getPosition() < formEnd && in.getPosition() + 8 <= streamEnd)
        {
            const auto id = readId (in);
            const auto length = static_cast<std::uint32_t> (in.readIntBigEndian());
            const auto chunkEnd = in.getPosition() + length;
            const auto isList = is (id, "MARK") || is (id, "COMT");

            if ((isList || is (id, "INST")) && chunkEnd > streamEnd)
                return false;

            if (isList && ! listFits (in, id, chunkEnd))
                return false;

            if (is (id, "cate") && ! categoryChunkFits (in, length, streamEnd))
                return false;

            if (! in.setPosition (chunkEnd + (chunkEnd & 1)))
                break;
        }

        return true;
    }

    bool wavChunksHoldWhatTheyClaim (juce::InputStream& in)
    {
        const auto streamEnd = in.getTotalLength();
        const auto riff = readId (in);
        const auto isRf64 = is (riff, "RF64");

        if (! is (riff, "RIFF") && ! isRf64)
            return true;

        const auto riffLength = static_cast<std::uint32_t> (in.readInt());

        if (! is (readId (in), "WAVE"))
            return true;

        auto end = riffHeaderBytes + static_cast<juce::int64> (riffLength);
        juce::int64 rf64DataLength = 0;

        if (isRf64)
        {
            const auto sizes = readRf64Sizes (in, streamEnd);

            if (! sizes.has_value())
                return true;

            end = sizes->end;
            rf64DataLength = sizes->dataLength;
        }

        end = std::min (end, streamEnd);

        // As in an AIFF file, every chunk that starts before the end counts.
        while (in.getPosition() < end && in.getPosition() + 8 <= streamEnd)
        {
            const auto id = readId (in);
            const auto length = static_cast<std::uint32_t> (in.readInt());
            const auto start = in.getPosition();
            juce::int64 bodyLength = length;

            if (is (id, "fmt "))
            {
                in.readShort();   // the format tag

                if (static_cast<std::uint16_t> (in.readShort()) > maxWavChannels)
                    return false;
            }
            else if (is (id, "data"))
            {
                // Audio data may be cut short (a take still being written).
                if (isRf64 && rf64DataLength > 0)
                    bodyLength = rf64DataLength;
            }
            else if (isReadIntoMemory (id))
            {
                if (start + bodyLength > streamEnd)
                    return false;

                if (is (id, "LIST") && ! labelsHoldTheirHeaders (in, start + bodyLength))
                    return false;

                if ((is (id, "iXML") || is (id, "axml")) && ! xmlTextIsUtf8 (in, bodyLength))
                    return false;
            }

            if (! in.setPosition (start + bodyLength + (bodyLength & 1)))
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

                if (! aiffChunksHoldWhatTheyClaim (buffered) || ! buffered.setPosition (0) || ! wavChunksHoldWhatTheyClaim (buffered))
                    return nullptr;
            }
        }

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr || ! claimsHold (*reader, file.getSize()))
            return nullptr;

        return reader;
    }
}
