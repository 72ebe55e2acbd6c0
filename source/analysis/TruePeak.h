#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The true peak of a sample (ITU-R BS.1770): the largest magnitude of its
    channels oversampled four times (twice from 96 kHz), as a linear factor.

    Only the stretches that could hold a larger peak than the one found so far
    are oversampled: a stretch's interpolated values are bounded by its largest
    sample times the filter's gain, so most of a sample is never interpolated
    and the answer is the same as interpolating all of it.
*/
namespace TruePeak
{
    double measure (const juce::AudioBuffer<float>& audio, double sampleRate);
}
