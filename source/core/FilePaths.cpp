/*
 * Builds files from text so that "~" means the home folder only when the whole path is "~" or
 * begins with "~/". Names given to child get "./" in front when they start with "~", so they stay
 * inside the folder. canonical resolves the longest part of a path that exists with realpath, then
 * appends the parts that do not exist yet.
 */
#include "core/FilePaths.h"

#include <climits>
#include <cstdlib>

namespace FilePaths
{
    namespace
    {
        bool namesHome (const juce::String& path)
        {
            // "~user" or "~ mix" do not name the home folder.
            return path == "~" || path.startsWith ("~/");
        }
    }

    bool isAbsolute (const juce::String& path)
    {
        return path.startsWithChar ('/') || namesHome (path);
    }

    juce::File absoluteFile (const juce::String& path)
    {
        if (namesHome (path))
        {
            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
            // For "~//a" the rest is "a", and for "~" it is empty, which gives the home folder
            // itself.
            const auto rest = path.substring (1).trimCharactersAtStart ("/");
            return rest.isEmpty() ? home : child (home, rest);
        }

        // A relative text gives an empty juce::File.
        return path.startsWithChar ('/') ? juce::File (path) : juce::File();
    }

    juce::File child (const juce::File& folder, const juce::String& name)
    {
        // "./" keeps a leading "~" part of the name; JUCE drops the "./" itself.
        return folder.getChildFile (name.startsWithChar ('~') ? "./" + name : name);
    }

    juce::File sibling (const juce::File& file, const juce::String& name)
    {
        return child (file.getParentDirectory(), name);
    }

    juce::File resolve (const juce::File& base, const juce::String& path)
    {
        return isAbsolute (path) ? absoluteFile (path) : child (base, path);
    }

    juce::File canonical (const juce::File& file)
    {
        auto existing = file;
        juce::StringArray rest;

        // The walk stops at the root, whose parent is itself. For /home/u/link/new/x.wav, where
        // new is missing, rest becomes [new, x.wav].
        while (! existing.exists() && existing != existing.getParentDirectory())
        {
            rest.insert (0, existing.getFileName());
            existing = existing.getParentDirectory();
        }

        char resolved[PATH_MAX];

        // When realpath fails, the unresolved existing part is kept.
        if (::realpath (existing.getFullPathName().toRawUTF8(), resolved) != nullptr)
            existing = juce::File (juce::CharPointer_UTF8 (resolved));

        for (const auto& name : rest)
            existing = child (existing, name);

        return existing;
    }
}
