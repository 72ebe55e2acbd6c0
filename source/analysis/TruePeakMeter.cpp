#include "analysis/TruePeakMeter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
    constexpr int tapsPerPhase = 12;
    constexpr int halfTaps = tapsPerPhase / 2;
    constexpr int stretchFrames = 1024;
    // The pieces of a stretch weighed on their own: a loud hit makes only the
    // pieces around it worth interpolating, not its whole stretch.
    constexpr int pieceFrames = 128;
    // The interpolation's float sums may exceed the exact bound by a few units
    // in the last place; weighing with a little more never skips such a value.
    constexpr double roundingAllowance = 1.0 + 1.0e-5;
    // Frames kept either side of a stretch: all that its interpolation reads.
    constexpr int margin = halfTaps + 2;

    /** A windowed-sinc interpolator split into its phases: phase p gives the value
        p / factor of the way from one sample to the next. Phase 0 is the samples
        themselves, so it is left out.
    */
    struct Interpolator
    {
        explicit Interpolator (int oversampling)
        {
            for (int phase = 1; phase < oversampling; ++phase)
            {
                std::array<float, tapsPerPhase> coefficients {};
                double absoluteSum = 0.0;

                for (int k = 0; k < tapsPerPhase; ++k)
                {
                    // Distance, in input samples, from the point interpolated to input sample k.
                    const auto t = static_cast<double> (k - halfTaps + 1) - static_cast<double> (phase) / oversampling;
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

        /** The largest interpolated magnitude between count samples, from input
            samples that start halfTaps - 1 before the first of them.
        */
        float peakOf (const float* input, int count, std::vector<float>& output) const
        {
            output.resize (static_cast<size_t> (count));
            float peak = 0.0f;

            for (const auto& coefficients : phases)
            {
                juce::FloatVectorOperations::clear (output.data(), count);

                for (int k = 0; k < tapsPerPhase; ++k)
                    juce::FloatVectorOperations::addWithMultiply (output.data(), input + k, coefficients[static_cast<size_t> (k)], count);

                const auto range = juce::FloatVectorOperations::findMinAndMax (output.data(), count);
                peak = std::max ({ peak, -range.getStart(), range.getEnd() });
            }

            return peak;
        }

        std::vector<std::array<float, tapsPerPhase>> phases;
        double gain = 1.0;
    };

    const Interpolator& interpolatorFor (int factor)
    {
        static const Interpolator twice (2), fourTimes (4);
        return factor == 2 ? twice : fourTimes;
    }

    float magnitudeOf (const float* samples, int count)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
        return std::max (-range.getStart(), range.getEnd());
    }
}

TruePeakMeter::TruePeakMeter (double sampleRate, int channels, Oversampling how)
    : factor (sampleRate < 96000.0 ? 4 : (sampleRate < 192000.0 ? 2 : 1)),
      oversampling (how),
      // Before the first frame the interpolation reads zeros.
      pending (static_cast<size_t> (std::max (0, channels)), std::vector<float> (margin, 0.0f))
{
}

void TruePeakMeter::add (const float* const* channelData, int frames)
{
    if (frames <= 0)
        return;

    for (size_t channel = 0; channel < pending.size(); ++channel)
    {
        pending[channel].insert (pending[channel].end(), channelData[channel], channelData[channel] + frames);

        // The samples are part of the answer anyway; counted first, the largest
        // of the block rules out every piece that cannot beat it.
        peak = std::max (peak, magnitudeOf (channelData[channel], frames));
    }

    added += frames;
    measureReadyStretches (false);
}

double TruePeakMeter::finish()
{
    // After the last frame, too, the interpolation reads zeros.
    for (auto& samples : pending)
        samples.insert (samples.end(), margin, 0.0f);

    measureReadyStretches (true);
    pending.clear();
    return peak;
}

void TruePeakMeter::measureReadyStretches (bool atEnd)
{
    if (pending.empty())
        return;

    int offset = margin;   // of frame `first` in every channel's pending frames

    for (;;)
    {
        const auto count = static_cast<int> (std::min<juce::int64> (stretchFrames, added - first));

        if (count <= 0 || (! atEnd && count < stretchFrames) || offset + count + margin > static_cast<int> (pending.front().size()))
            break;

        for (int channel = 0; channel < static_cast<int> (pending.size()); ++channel)
            measureStretch (channel, offset, count);

        first += count;
        offset += count;
    }

    for (auto& samples : pending)
        samples.erase (samples.begin(), samples.begin() + (offset - margin));
}

void TruePeakMeter::measureStretch (int channel, int offset, int count)
{
    const auto* samples = pending[static_cast<size_t> (channel)].data();

    // A channel that repeats the one before it (a mono file read as stereo) has its peaks.
    if (channel > 0)
    {
        const auto* previous = pending[static_cast<size_t> (channel - 1)].data();

        if (std::equal (samples + offset - margin, samples + offset + count + margin, previous + offset - margin))
            return;
    }

    if (factor == 1)
        return;

    const auto& interpolator = interpolatorFor (factor);
    const auto bound = interpolator.gain * roundingAllowance;

    for (int start = offset; start < offset + count; start += pieceFrames)
    {
        const auto frames = std::min (pieceFrames, offset + count - start);
        const auto reach = magnitudeOf (samples + start - halfTaps, frames + 2 * halfTaps);

        if (reach * bound > peak || oversampling == Oversampling::everywhere)
            peak = std::max (peak, interpolator.peakOf (samples + start - halfTaps + 1, frames, scratch));
    }
}
