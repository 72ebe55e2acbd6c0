/*
 * Makes file names, metadata and source lists for samples made from other samples. Edit and
 * selection files get a random twelve-character id in a name that is checked to be free. Derived
 * metadata copies the current sample's metadata with kind, parent and length replaced.
 * mergeSources joins two source lists without repeats.
 */
#include "editing/DerivedSamples.h"

#include "core/FilePaths.h"

namespace
{
    // A random name is only a name: checking that it is free is what makes sure
    // a write never replaces an existing file.
    template <typename MakeName>
    juce::File freshChild (const juce::File& folder, MakeName makeName)
    {
        // Repeats until makeName gives a name that no file has yet, so makeName must give a new
        // name on each call.
        for (;;)
        {
            auto file = FilePaths::child (folder, makeName());

            if (! file.exists())
                return file;
        }
    }

    juce::String oneLineJson (const juce::var& value)
    {
        return juce::JSON::toString (value, true, 15);
    }
}

namespace DerivedSamples
{
    juce::String newId12()
    {
        return juce::Uuid().toString().substring (0, 12);
    }

    juce::File newEditFile (const juce::File& folder, const juce::String& samplePath)
    {
        const auto name = samplePath.isEmpty() ? juce::String()
                                               : juce::File (samplePath).getFileNameWithoutExtension();
        // These are the bytes the fixed parts of the name take, plus 12 for the id. For example, a
        // base of 100 three-byte characters takes 300 bytes, so characters are dropped from its
        // end until base and suffix together fit maxNameBytes.
        const auto suffixBytes = static_cast<int> (juce::String ("_edit_.wav").getNumBytesAsUTF8()) + 12;
        auto base = name.substring (0, maxBaseCharacters);

        // Linux limits a name to 255 bytes, not characters: a base of wide
        // characters is cut further so that the edit can still be written.
        while (base.isNotEmpty() && static_cast<int> (base.getNumBytesAsUTF8()) + suffixBytes > maxNameBytes)
            base = base.dropLastCharacters (1);

        return freshChild (folder, [&base] { return base + "_edit_" + newId12() + ".wav"; });
    }

    juce::File newSelectionFile (const juce::File& folder)
    {
        return freshChild (folder, [] { return "kv_selection_" + newId12() + ".wav"; });
    }

    SampleMetadata derivedMetadata (const SampleMetadata& current, const juce::String& kind,
                                    const juce::String& parentPath, double seconds)
    {
        auto info = current;
        info.kind = kind;
        info.parent = parentPath;
        // created is cleared rather than copied. The sources are cloned, so changing the copy's
        // list leaves the current one untouched.
        info.created.clear();
        info.seconds = seconds;
        info.sources = current.sources.clone();
        return info;
    }

    juce::var mergeSources (const juce::var& current, const juce::var& added)
    {
        juce::Array<juce::var> merged;
        juce::StringArray seen;

        const auto append = [&] (const juce::var& list, bool onlyNew)
        {
            if (const auto* elements = list.getArray())
            {
                for (const auto& element : *elements)
                {
                    // Elements are compared by their one-line JSON text, so equal values held in
                    // different objects count as repeats. Every entry of current is kept, even a
                    // repeated one. Only entries of added that were already seen are skipped,
                    // including repeats within added itself.
                    const auto text = oneLineJson (element);

                    if (onlyNew && seen.contains (text))
                        continue;

                    seen.add (text);
                    merged.add (element.clone());
                }
            }
        };

        append (current, false);
        append (added, true);
        // An argument that is not an array adds nothing, so two non-arrays give an empty list.
        return merged;
    }
}
