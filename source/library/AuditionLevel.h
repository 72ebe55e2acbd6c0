#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The gain that evens out the loudness of auditioned samples, so that moving
    through a list of quiet and loud sounds does not jump in level.
*/
namespace AuditionLevel
{
    /** Where every auditioned sample is brought to, in LUFS. */
    constexpr double targetLoudness = -18.0;

    /** No sample is raised by more than this, in dB: near silence stays quiet. */
    constexpr double maxBoostDb = 24.0;

    /** No sample's peak goes above this, in dBFS. */
    constexpr double peakCeilingDb = -1.0;

    /** Integrated loudness in LUFS as the sound analysis measures it (EBU R128),
        with a sample shorter than one gating block measured as a whole and a
        mono buffer measured as its stereo copy. Silence gives -infinity.
    */
    double measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** The gain that brings a sample of that loudness and sample peak (linear)
        to the target, within the boost and peak limits.
    */
    float gainFor (double loudness, float peak);
}
