#pragma once

#include "analysis/SoundAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>

/** Computes a sample's SoundAnalysis: its shape and tempo, key, loudness and
    likeness features. Stateless; safe to run on several threads at once.
*/
class SoundAnalyser
{
public:
    /** CPU time spent in each stage, for the benchmarks. */
    struct StageTimes
    {
        double decodeSeconds = 0.0;
        double resampleSeconds = 0.0;
        double loudnessSeconds = 0.0;
        double tempoSeconds = 0.0;
        double keySeconds = 0.0;
        double likenessSeconds = 0.0;
    };

    /** Analyses audio of any channel count and rate. shouldStop, asked between
        stages, abandons the analysis (the result then has no value).
    */
    static std::optional<SoundAnalysis> analyse (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                 const std::function<bool()>& shouldStop = {},
                                                 StageTimes* times = nullptr);

    /** Decodes a WAV, AIFF or FLAC file and analyses it. On failure the error is set
        to a sentence saying why and nothing is returned.
    */
    static std::optional<SoundAnalysis> analyseFile (const juce::File& file, juce::String& error,
                                                     const std::function<bool()>& shouldStop = {},
                                                     StageTimes* times = nullptr);

    /** Longer files are analysed over their first ten minutes. */
    static constexpr double longestAnalysedSeconds = 600.0;
};
