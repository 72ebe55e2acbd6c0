#include "library/AuditionLevel.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    /** One biquad section in direct form I. */
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process (double x) noexcept
        {
            const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    /** The two K-weighting stages (a high shelf and a high pass), made for any
        rate from the analogue prototype the recommendation's 48 kHz
        coefficients come from.
    */
    std::pair<Biquad, Biquad> kWeighting (double rate)
    {
        const auto pi = juce::MathConstants<double>::pi;

        auto k = std::tan (pi * 1681.974450955533 / rate);
        auto q = 0.7071752369554196;
        const auto vh = std::pow (10.0, 3.999843853973347 / 20.0);
        const auto vb = std::pow (vh, 0.4996667741545416);
        auto a0 = 1.0 + k / q + k * k;
        const Biquad shelf { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                             2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };

        k = std::tan (pi * 38.13547087602444 / rate);
        q = 0.5003270373238773;
        a0 = 1.0 + k / q + k * k;
        const Biquad highPass { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };

        return { shelf, highPass };
    }

    double loudnessOf (double meanSquare)
    {
        return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10 (meanSquare) : -std::numeric_limits<double>::infinity();
    }
}

namespace AuditionLevel
{
    double measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        const auto frames = audio.getNumSamples();
        const auto channels = juce::jmin (2, audio.getNumChannels());

        if (frames == 0 || channels == 0 || sampleRate <= 0.0)
            return -std::numeric_limits<double>::infinity();

        // Mean square of the weighted signal summed over the channels, per 100 ms step.
        const auto step = juce::jmax (1, juce::roundToInt (sampleRate * 0.1));
        std::vector<double> steps ((size_t) ((frames + step - 1) / step), 0.0);

        for (int c = 0; c < channels; ++c)
        {
            auto [shelf, highPass] = kWeighting (sampleRate);
            const auto* samples = audio.getReadPointer (c);

            for (int i = 0; i < frames; ++i)
            {
                const auto y = highPass.process (shelf.process (samples[i]));
                steps[(size_t) (i / step)] += y * y;
            }
        }

        // A mono sample plays from both speakers: it counts twice.
        const auto channelWeight = channels == 1 ? 2.0 : 1.0;

        if (frames < 4 * step)
        {
            double sum = 0.0;

            for (auto s : steps)
                sum += s;

            return loudnessOf (channelWeight * sum / frames);
        }

        std::vector<double> blocks;

        for (size_t b = 0; b + 4 <= steps.size(); ++b)
        {
            // The last step may be short; a block ending there is left out.
            if ((int) (b + 4) * step > frames)
                break;

            blocks.push_back (channelWeight * (steps[b] + steps[b + 1] + steps[b + 2] + steps[b + 3]) / (4.0 * step));
        }

        const auto gatedMean = [&blocks] (double threshold)
        {
            double sum = 0.0;
            int count = 0;

            for (auto z : blocks)
            {
                if (loudnessOf (z) > threshold)
                {
                    sum += z;
                    ++count;
                }
            }

            return count > 0 ? sum / count : 0.0;
        };

        const auto absoluteGated = gatedMean (-70.0);

        if (absoluteGated <= 0.0)
            return -std::numeric_limits<double>::infinity();

        return loudnessOf (gatedMean (loudnessOf (absoluteGated) - 10.0));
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
