/*
 * Both entry points feed the whole buffer to one LoudnessMeter in a single add and then finish,
 * and integrated asks the meter for integrated loudness only, skipping the range and true-peak
 * work.
 */
#include "analysis/Loudness.h"

#include "analysis/LoudnessMeter.h"

namespace
{
    Loudness measureWith (LoudnessMeter::Measures measures, const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        LoudnessMeter meter (sampleRate, audio.getNumChannels(), measures);
        meter.add (audio.getArrayOfReadPointers(), audio.getNumSamples());
        return meter.finish();
    }
}

std::optional<double> Loudness::integrated (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    return measureWith (LoudnessMeter::Measures::integratedOnly, audio, sampleRate).integratedLufs;
}

Loudness Loudness::measure (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    return measureWith (LoudnessMeter::Measures::everything, audio, sampleRate);
}
