#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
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

    /** Makes the signal from blocks of audio as they are decoded, a block at a
        time, so no copy of the whole sample at its own rate is needed.
    */
    class Maker
    {
    public:
        /** expectedFrames: the length of the audio to come, for the signal's memory. */
        Maker (double audioRate, int channels, juce::int64 expectedFrames);
        ~Maker();

        /** Adds the next frames of every channel. */
        void add (const float* const* channelData, int frames);

        /** The signal made from everything added (empty if resampling failed). */
        AnalysisSignal finish();

        Maker (const Maker&) = delete;
        Maker& operator= (const Maker&) = delete;

    private:
        struct Resampler;

        int channels;
        std::unique_ptr<Resampler> resampler;   // none at the analysis rate itself
        std::vector<float> mono;
        std::vector<float> samples;
        bool failed = false;
    };

    /** A mono signal already at the analysis rate. */
    static AnalysisSignal fromSamples (std::vector<float> monoAtAnalysisRate);
};
