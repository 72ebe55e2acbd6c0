// An audio file the user opens, from the library or a restored project: the
// first byte picks the kind of file, the rest is its content. It goes the way
// Open audio... takes: checked, decoded into the clip and made the sampler's
// sound, or refused with a message.
#include "core/AudioFileChecks.h"
#include "plugin/KorvidProcessor.h"
#include "FuzzSupport.h"

namespace
{
    // A header of a few bytes may claim two minutes of sound, and decoding that
    // under the sanitizers takes seconds (23 s for a 322-byte FLAC file on a busy
    // machine): the run would try a few dozen inputs a second. Inputs that claim more frames
    // than this are only checked and opened, as korvid opens every file first,
    // except those longer than korvid takes at all, which it refuses before
    // decoding and which go the whole way.
    constexpr juce::int64 maxDecodedFrames = 1 << 12;
    constexpr double longestAcceptedSeconds = 121.0;

    bool claimsMoreThanTheRunDecodes (const juce::File& file)
    {
        // Kept to the end of the process, as the processor is: JUCE's statics go first.
        static auto& formats = []() -> juce::AudioFormatManager&
        {
            auto& manager = *std::make_unique<juce::AudioFormatManager>().release();
            manager.registerBasicFormats();
            return manager;
        }();
        const auto reader = AudioFileChecks::openReader (formats, file);

        return reader != nullptr
            && reader->sampleRate > 0.0
            && reader->lengthInSamples > maxDecodedFrames
            && static_cast<double> (reader->lengthInSamples) / reader->sampleRate <= longestAcceptedSeconds;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& processor = fuzz_support::processor();

    if (size < 1)
        return 0;

    static const char* const extensions[] = { ".wav", ".aiff", ".flac" };
    const auto file = fuzz_support::scratchFolder().getChildFile (juce::String ("input") + extensions[data[0] % 3]);
    fuzz_support::writeInput (file, data + 1, size - 1);

    if (claimsMoreThanTheRunDecodes (file))
    {
        file.deleteFile();
        return 0;
    }

    if (processor.loadSampleFile (file, true))
    {
        const auto length = processor.getClip().getLength();
        fuzz_support::require (length >= 1 && length <= ClipFormat::maxFrames, "a loaded clip is 1 frame to 120 seconds long");
    }

    file.deleteFile();
    return 0;
}
