// An audio file the user opens, from the library or a restored project: the
// first byte picks the kind of file, the rest is its content. It goes the way
// Open audio... takes: checked, decoded into the clip and made the sampler's
// sound, or refused with a message.
#include "plugin/KorvidProcessor.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& processor = fuzz_support::processor();

    if (size < 1)
        return 0;

    static const char* const extensions[] = { ".wav", ".aiff", ".flac" };
    const auto file = fuzz_support::scratchFolder().getChildFile (juce::String ("input") + extensions[data[0] % 3]);
    fuzz_support::writeInput (file, data + 1, size - 1);

    if (processor.loadSampleFile (file, true))
    {
        const auto length = processor.getClip().getLength();
        fuzz_support::require (length >= 1 && length <= ClipFormat::maxFrames, "a loaded clip is 1 frame to 120 seconds long");
    }

    file.deleteFile();
    return 0;
}
