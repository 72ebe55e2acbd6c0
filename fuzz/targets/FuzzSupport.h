#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

class KorvidProcessor;

/** What libFuzzer calls with every input; each target defines it. */
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

/** What every fuzz target shares: a scratch folder of its own and a check
    that stops the run with the input saved when a property does not hold.
*/
namespace fuzz_support
{
    /** A folder for this process's files, removed when the process ends. */
    const juce::File& scratchFolder();

    /** One processor for the whole run, on settings in the scratch folder, with
        JUCE started for it; both are kept until the process ends, because
        JUCE's own statics go first at exit.
    */
    KorvidProcessor& processor();

    /** The text File::loadFileAsString would read from a file of these bytes,
        by the very same stream code: JUCE's decoding reads one byte past a
        lone byte order mark, which the stream's own ending zero covers.
    */
    juce::String loadedText (const void* data, size_t size);

    /** Writes the input's bytes to the file. */
    void writeInput (const juce::File& file, const std::uint8_t* data, size_t size);

    /** Stops the run, so that libFuzzer keeps the input as a crash. */
    [[noreturn]] void fail (const char* what, const juce::String& detail = {});

    inline void require (bool condition, const char* what, const juce::String& detail = {})
    {
        if (! condition)
            fail (what, detail);
    }
}
