#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

/** EBU R128 loudness of a whole sample: integrated loudness (LUFS) and loudness
    range (LU), measured with libebur128, and true peak (dBTP).

    A mono sample is measured as the stereo sample with the same signal in both
    channels, which is how it sounds when a stereo track plays it. A sample
    shorter than the 400 ms gating block gets the loudness of its whole length,
    so one-shots have a figure to sort and filter by.
*/
struct Loudness
{
    std::optional<double> integratedLufs;   // none for digital silence
    double rangeLu = 0.0;
    std::optional<double> truePeakDbtp;     // none for digital silence

    static Loudness measure (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** The integrated loudness alone, without the cost of the range and the true peak. */
    static std::optional<double> integrated (const juce::AudioBuffer<float>& audio, double sampleRate);
};
