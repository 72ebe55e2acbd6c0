#include "analysis/TruePeak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
    constexpr int tapsPerPhase = 12;
    constexpr int halfTaps = tapsPerPhase / 2;
    constexpr int blockFrames = 1024;

    /** A windowed-sinc interpolator split into its phases: phase p gives the value
        p / factor of the way from one sample to the next. Phase 0 is the samples
        themselves, so it is left out.
    */
    struct Interpolator
    {
        explicit Interpolator (int oversampling) : factor (oversampling)
        {
            for (int phase = 1; phase < factor; ++phase)
            {
                std::array<float, tapsPerPhase> coefficients {};
                double absoluteSum = 0.0;

                for (int k = 0; k < tapsPerPhase; ++k)
                {
                    // Distance, in input samples, from the point interpolated to input sample k.
                    const auto t = static_cast<double> (k - halfTaps + 1) - static_cast<double> (phase) / factor;
                    const auto x = juce::MathConstants<double>::pi * t;
                    const auto sinc = std::abs (t) < 1.0e-9 ? 1.0 : std::sin (x) / x;
                    const auto position = (t + tapsPerPhase / 2.0) / tapsPerPhase;   // 0 to 1 across the filter
                    const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * position);
                    coefficients[static_cast<size_t> (k)] = static_cast<float> (sinc * window);
                    absoluteSum += std::abs (sinc * window);
                }

                phases.push_back (coefficients);
                gain = std::max (gain, absoluteSum);
            }
        }

        /** The largest interpolated magnitude between samples first and last - 1 of a
            channel, reading up to halfTaps samples either side (zeros beyond the ends).
        */
        float peakBetween (const float* samples, int frames, int first, int last, std::vector<float>& scratch) const
        {
            const auto count = last - first;
            const auto padded = count + tapsPerPhase;
            scratch.assign (static_cast<size_t> (padded + count), 0.0f);
            auto* input = scratch.data();
            auto* output = scratch.data() + padded;

            for (int i = 0; i < padded; ++i)
            {
                const auto index = first - halfTaps + 1 + i;
                input[i] = index >= 0 && index < frames ? samples[index] : 0.0f;
            }

            float peak = 0.0f;

            for (const auto& coefficients : phases)
            {
                juce::FloatVectorOperations::clear (output, count);

                for (int k = 0; k < tapsPerPhase; ++k)
                    juce::FloatVectorOperations::addWithMultiply (output, input + k, coefficients[static_cast<size_t> (k)], count);

                const auto range = juce::FloatVectorOperations::findMinAndMax (output, count);
                peak = std::max ({ peak, -range.getStart(), range.getEnd() });
            }

            return peak;
        }

        int factor;
        std::vector<std::array<float, tapsPerPhase>> phases;
        double gain = 1.0;
    };

    float magnitudeOf (const float* samples, int start, int count)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples + start, count);
        return std::max (-range.getStart(), range.getEnd());
    }
}

double TruePeak::measure (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto frames = audio.getNumSamples();
    const auto channels = audio.getNumChannels();

    if (frames == 0 || channels == 0)
        return 0.0;

    const auto factor = sampleRate < 96000.0 ? 4 : (sampleRate < 192000.0 ? 2 : 1);
    const Interpolator interpolator (factor);

    // Every block of every channel with the largest sample within the filter's reach of it.
    struct Block
    {
        float reach;
        int channel;
        int start;
    };

    std::vector<Block> blocks;
    float peak = 0.0f;

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* samples = audio.getReadPointer (channel);

        // A channel that repeats the one before it (a mono file read as stereo) has its peaks.
        if (channel > 0 && std::equal (samples, samples + frames, audio.getReadPointer (channel - 1)))
            continue;

        for (int start = 0; start < frames; start += blockFrames)
        {
            const auto end = std::min (frames, start + blockFrames);
            peak = std::max (peak, magnitudeOf (samples, start, end - start));
            const auto from = std::max (0, start - halfTaps);
            const auto to = std::min (frames, end + halfTaps);
            blocks.push_back ({ magnitudeOf (samples, from, to - from), channel, start });
        }
    }

    if (factor == 1 || peak <= 0.0f)
        return peak;

    // Loudest first: the peak found in the first few blocks rules out most others.
    std::sort (blocks.begin(), blocks.end(), [] (const Block& a, const Block& b) { return a.reach > b.reach; });
    std::vector<float> scratch;

    for (const auto& block : blocks)
    {
        if (block.reach * interpolator.gain <= peak)
            break;

        const auto end = std::min (frames, block.start + blockFrames);
        peak = std::max (peak, interpolator.peakBetween (audio.getReadPointer (block.channel), frames, block.start, end, scratch));
    }

    return peak;
}
