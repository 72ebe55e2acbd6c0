#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The true peak of a whole buffer: see TruePeakMeter. */
namespace TruePeak
{
    double measure (const juce::AudioBuffer<float>& audio, double sampleRate);
}
