/*
 * Gives every fuzz target the same process-wide pieces. There is a scratch folder, made on first
 * use and removed recursively by its static's destructor at exit. There is one processor, whose
 * settings file lives in that folder, with JUCE started before it and both left undestroyed.
 * Inputs can be read as text in memory or written in place to a file. A failing check prints what
 * broke and aborts.
 */
#include "FuzzSupport.h"

#include "plugin/KorvidProcessor.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz_support
{
    namespace
    {
        struct Scratch
        {
            Scratch()
            {
                folder.createDirectory();
            }

            ~Scratch()
            {
                folder.deleteRecursively();
            }

            // Memory-backed where there is such a folder: every input is a file.
            static juce::File base()
            {
                const juce::File shared ("/dev/shm");
                return shared.isDirectory() ? shared : juce::File::getSpecialLocation (juce::File::tempDirectory);
            }

            // The time in milliseconds plus a random 64-bit number keeps processes started
            // together from sharing a folder.
            juce::File folder { base().getChildFile ("korvid-fuzz-" + juce::String (juce::Time::currentTimeMillis())
                                                   + "-" + juce::String (juce::Random::getSystemRandom().nextInt64())) };
        };
    }

    const juce::File& scratchFolder()
    {
        static Scratch scratch;
        return scratch.folder;
    }

    KorvidProcessor& processor()
    {
        // Declared first, so JUCE is initialised before the processor is built: function-local
        // statics are constructed in the order their lines first run.
        static auto* juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>().release();
        static auto& processor = *std::make_unique<KorvidProcessor> (AppSettings (scratchFolder().getChildFile ("settings.json"))).release();
        juce::ignoreUnused (juce);
        return processor;
    }

    juce::String loadedText (const void* data, size_t size)
    {
        // With false, the stream reads the bytes where they lie rather than copying them.
        juce::MemoryInputStream in (data, size, false);
        return in.readEntireStreamAsString();
    }

    void writeInput (const juce::File& file, const std::uint8_t* data, size_t size)
    {
        // In place: replaceWithData's temporary file and rename took a fifth
        // of a run that writes a file for every input.
        juce::FileOutputStream out (file);
        // JUCE's FileOutputStream opens an existing file at its end. Going back to 0 and
        // truncating drops what a longer earlier input left.
        require (out.openedOk() && out.setPosition (0) && out.truncate().wasOk(), "the input file can be written", file.getFullPathName());
        // An empty input writes nothing and leaves the file truncated to zero bytes.
        require (size == 0 || out.write (data, size), "the input file can be written", file.getFullPathName());
    }

    void fail (const char* what, const juce::String& detail)
    {
        std::fprintf (stderr, "\n*** property failed: %s\n%s\n", what, detail.toRawUTF8());
        std::abort();
    }
}
