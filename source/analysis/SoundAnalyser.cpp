#include "analysis/SoundAnalyser.h"

#include "analysis/AnalysisSignal.h"
#include "analysis/KeyEstimator.h"
#include "analysis/LikenessFeatures.h"
#include "analysis/Loudness.h"
#include "analysis/TempoEstimator.h"
#include "core/AudioFileChecks.h"

#include <ctime>

namespace
{
    /** Adds the CPU time of its scope to a stage's total, when there is one. */
    class StageTimer
    {
    public:
        explicit StageTimer (double* totalToAddTo) : total (totalToAddTo), start (std::clock()) {}

        ~StageTimer()
        {
            if (total != nullptr)
                *total += static_cast<double> (std::clock() - start) / CLOCKS_PER_SEC;
        }

        StageTimer (const StageTimer&) = delete;
        StageTimer& operator= (const StageTimer&) = delete;

    private:
        double* total;
        std::clock_t start;
    };

    double* stage (SoundAnalyser::StageTimes* times, double SoundAnalyser::StageTimes::* member)
    {
        return times != nullptr ? &(times->*member) : nullptr;
    }
}

std::optional<SoundAnalysis> SoundAnalyser::analyse (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                     const std::function<bool()>& shouldStop, StageTimes* times)
{
    const auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

    SoundAnalysis analysis;
    analysis.seconds = sampleRate > 0.0 ? audio.getNumSamples() / sampleRate : 0.0;

    if (audio.getNumChannels() == 0 || audio.getNumSamples() == 0 || sampleRate <= 0.0)
        return analysis;

    {
        const StageTimer timer (stage (times, &StageTimes::loudnessSeconds));
        const auto loudness = Loudness::measure (audio, sampleRate);
        analysis.integratedLufs = loudness.integratedLufs;
        analysis.loudnessRangeLu = loudness.rangeLu;
        analysis.truePeakDbtp = loudness.truePeakDbtp;
    }

    if (stopped())
        return std::nullopt;

    AnalysisSignal signal;

    {
        const StageTimer timer (stage (times, &StageTimes::resampleSeconds));
        signal = AnalysisSignal::fromBuffer (audio, sampleRate);
    }

    {
        const StageTimer timer (stage (times, &StageTimes::tempoSeconds));
        const auto tempo = TempoEstimator::estimate (signal, analysis.seconds);
        analysis.isOneShot = tempo.isOneShot;
        analysis.bpm = tempo.bpm;
        analysis.bpmConfidence = tempo.confidence;
    }

    if (stopped())
        return std::nullopt;

    {
        const StageTimer timer (stage (times, &StageTimes::keySeconds));
        const auto key = KeyEstimator::estimate (signal);
        analysis.keyTonic = key.tonic;
        analysis.keyMinor = key.minor;
        analysis.keyConfidence = key.confidence;
        analysis.tuningCents = key.tuningCents;
    }

    if (stopped())
        return std::nullopt;

    {
        const StageTimer timer (stage (times, &StageTimes::likenessSeconds));
        analysis.likeness = LikenessFeatures::compute (signal);
    }

    return analysis;
}

std::optional<SoundAnalysis> SoundAnalyser::analyseFile (const juce::File& file, juce::String& error,
                                                         const std::function<bool()>& shouldStop, StageTimes* times)
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;

    {
        const StageTimer timer (stage (times, &StageTimes::decodeSeconds));

        if (! file.existsAsFile())
        {
            error = "File not found: " + file.getFullPathName();
            return std::nullopt;
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto reader = AudioFileChecks::openReader (formats, file);

        if (reader == nullptr)
        {
            error = "Cannot read audio from " + file.getFullPathName() + ".";
            return std::nullopt;
        }

        sampleRate = reader->sampleRate;
        const auto frames = std::min<juce::int64> (reader->lengthInSamples,
                                                   static_cast<juce::int64> (longestAnalysedSeconds * sampleRate));
        const auto channels = static_cast<int> (std::min<unsigned int> (reader->numChannels, 2));
        // Made at its size, not resized: a resize clears the new memory first, a
        // pass over every page that the read then makes again.
        audio = juce::AudioBuffer<float> (channels, static_cast<int> (frames));

        if (! reader->read (&audio, 0, static_cast<int> (frames), 0, true, channels > 1))
        {
            error = "Cannot read audio from " + file.getFullPathName() + ".";
            return std::nullopt;
        }
    }

    auto analysis = analyse (audio, sampleRate, shouldStop, times);

    if (! analysis)
        error = "Analysis stopped.";

    return analysis;
}
