/*
 * Works out the per-user config and cache base folders from environment variables, falling back to
 * folders under the home directory, and places korvid's own folder inside whichever base is given.
 */
#include "core/UserFolders.h"

#include <cstdlib>

namespace
{
    juce::File home()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    juce::File fromVariable (const char* name, const char* fallbackInHome)
    {
        const char* value = std::getenv (name);
        const auto path = value != nullptr ? juce::String (juce::CharPointer_UTF8 (value)) : juce::String();

        // Only a value starting with '/' is taken; unset and empty both give an empty path. So
        // XDG_CACHE_HOME=cache falls back to ~/.cache.
        return path.startsWithChar ('/') ? juce::File (path) : home().getChildFile (fallbackInHome);
    }
}

namespace UserFolders
{
    juce::File configHome()         { return fromVariable ("XDG_CONFIG_HOME", ".config"); }
    juce::File cacheHome()          { return fromVariable ("XDG_CACHE_HOME", ".cache"); }
    juce::File defaultConfigHome()  { return home().getChildFile (".config"); }

    juce::File korvidFolderIn (const juce::File& baseFolder)
    {
        return baseFolder.getChildFile ("vorquist").getChildFile ("korvid");
    }
}
