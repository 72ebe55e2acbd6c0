#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The one mono signal that tempo, key and likeness are computed from: the
    channels' mean, resampled to a rate that keeps everything those stages hear
    (up to 11 kHz) at under half the work of 48 kHz. The 44.1 kHz family is the
    rate the tempo tracker's and key detector's fixed windows were designed at.
*/
struct AnalysisSignal
{
    static constexpr double sampleRate = 22050.0;

    std::vector<float> samples;

    double seconds() const noexcept   { return static_cast<double> (samples.size()) / sampleRate; }

    /** Mixes the channels of a buffer down and resamples them from its rate. */
    static AnalysisSignal fromBuffer (const juce::AudioBuffer<float>& audio, double audioRate);

    /** A mono signal already at the analysis rate. */
    static AnalysisSignal fromSamples (std::vector<float> monoAtAnalysisRate);
};
