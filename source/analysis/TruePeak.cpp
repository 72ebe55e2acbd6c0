/*
 * Measures a whole buffer's true peak in one pass of a TruePeakMeter; an empty buffer gives 0.
 */
#include "analysis/TruePeak.h"

#include "analysis/TruePeakMeter.h"

double TruePeak::measure (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    if (audio.getNumSamples() == 0 || audio.getNumChannels() == 0)
        return 0.0;

    TruePeakMeter meter (sampleRate, audio.getNumChannels());
    meter.add (audio.getArrayOfReadPointers(), audio.getNumSamples());
    return meter.finish();
}
