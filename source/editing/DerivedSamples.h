#pragma once

#include "library/SampleMetadata.h"

/** Names and metadata of the WAV files made from the clip: saved edits, dragged
    selections and exports.
*/
namespace DerivedSamples
{
    /** The characters of the current sample's name that an edit's name keeps. */
    constexpr int maxBaseCharacters = 140;

    /** The longest WAV file name written, in UTF-8 bytes: the sidecar's temporary
        file adds 21 bytes to it and must still fit the file system's 255.
    */
    constexpr int maxNameBytes = 234;

    /** The first 12 hexadecimal digits of a new random UUID. */
    juce::String newId12();

    /** folder / (base + "_edit_" + id12 + ".wav"), base being the sample's file name
        without extension, cut to 140 characters (and further when the name would
        not fit in maxNameBytes). Never a file that already exists.
    */
    juce::File newEditFile (const juce::File& folder, const juce::String& samplePath);

    /** folder / ("kv_selection_" + id12 + ".wav"), never a file that already exists. */
    juce::File newSelectionFile (const juce::File& folder);

    /** The current sample's record for a file made from it: sources carried over,
        creation time left for the sidecar writer to stamp.
    */
    SampleMetadata derivedMetadata (const SampleMetadata& current, const juce::String& kind,
                                    const juce::String& parentPath, double seconds);

    /** The elements of current (when it is an array) followed by every element of
        added that is not yet among them, elements being equal when their one-line
        JSON texts are. Neither argument is changed.
    */
    juce::var mergeSources (const juce::var& current, const juce::var& added);
}
