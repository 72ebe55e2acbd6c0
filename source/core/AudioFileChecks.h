#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Opening audio files that korvid did not write.

    A reader takes its sample rate and length from the file's header, which
    may claim billions of frames in a file of a few bytes, or a rate that makes
    any length look short. Every count derived from a reader opened here stays
    within what 32-bit frame indices and memory allow.
*/
namespace AudioFileChecks
{
    constexpr double minSampleRate = 1000.0;
    constexpr double maxSampleRate = 384000.0;

    /** A reader for the file, or nothing when there is none or its header
        claims a rate outside the range above, no channel, or more frames than
        the file's bytes can hold.
    */
    std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file);
}
