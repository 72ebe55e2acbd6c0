#include "library/AuditionLevel.h"

#include "analysis/Loudness.h"

#include <cmath>
#include <limits>

namespace AuditionLevel
{
    double measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        // The analysis measures every filed sample this way; a sample heard
        // before its analysis is ready gets the same figure.
        return Loudness::integrated (audio, sampleRate).value_or (-std::numeric_limits<double>::infinity());
    }

    float gainFor (double loudness, float peak)
    {
        if (! std::isfinite (loudness))
            return 1.0f;

        auto gainDb = juce::jmin (targetLoudness - loudness, maxBoostDb);

        if (peak > 0.0f)
            gainDb = juce::jmin (gainDb, peakCeilingDb - juce::Decibels::gainToDecibels ((double) peak, -200.0));

        return static_cast<float> (juce::Decibels::decibelsToGain (gainDb, -200.0));
    }
}
