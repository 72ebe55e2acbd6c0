#pragma once

#include <juce_core/juce_core.h>

/** Turning names and path texts into files.

    juce::File takes any text that begins with "~" for an absolute path, so a
    generated name such as "~ chill mix ~_20261215_101500_3f9a07c2.wav" given to
    getChildFile would escape its folder. Every file korvid makes from a name
    goes through here instead.
*/
namespace FilePaths
{
    /** A path that names one place wherever the program runs: one that begins
        with "/", or the user's home folder written as "~" or "~/...".
    */
    bool isAbsolute (const juce::String& path);

    /** The file an absolute path names, with "~" meaning the home folder; an
        empty file when the path is not absolute.
    */
    juce::File absoluteFile (const juce::String& path);

    /** The entry called name inside folder, whatever the name begins with. */
    juce::File child (const juce::File& folder, const juce::String& name);

    /** The entry called name beside file. */
    juce::File sibling (const juce::File& file, const juce::String& name);

    /** An absolute path stands for itself; any other path lies inside base. */
    juce::File resolve (const juce::File& base, const juce::String& path);

    /** The one path of the file: symbolic links and repeated separators of
        the part that exists resolved, the rest kept as it is written. Two
        spellings of one place give the same text, so names made from it (the
        settings lock's) agree.
    */
    juce::File canonical (const juce::File& file);
}
