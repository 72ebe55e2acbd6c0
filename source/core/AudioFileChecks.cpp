#include "core/AudioFileChecks.h"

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

    std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr || ! claimsHold (*reader, file.getSize()))
            return nullptr;

        return reader;
    }
}
