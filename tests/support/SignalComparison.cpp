/*
 * Measures how a recorded take reproduces a known stereo 16-bit signal, both held as interleaved
 * left and right samples. compare first finds where the take starts to match the signal, using a
 * sorted index of the signal's frames. It then walks both in step, realigning after each mismatch
 * to count missing, repeated, silent or altered frames. writeNoise makes a signal in which every
 * frame is distinctive.
 */
#include "support/SignalComparison.h"

#include "support/CaptureTestProcesses.h"

#include <algorithm>

namespace testing_support
{
    namespace
    {
        // True when that many frames of a from frame i equal those of b from frame j; a run that
        // would pass the end of either counts as no match.
        bool sameRun (const std::vector<std::int16_t>& a, std::int64_t i, const std::vector<std::int16_t>& b, std::int64_t j, std::int64_t frames)
        {
            if ((i + frames) * 2 > static_cast<std::int64_t> (a.size()) || (j + frames) * 2 > static_cast<std::int64_t> (b.size()))
                return false;

            return std::equal (a.begin() + i * 2, a.begin() + (i + frames) * 2, b.begin() + j * 2);
        }
    }

    Comparison compare (const std::vector<std::int16_t>& signal, const std::vector<std::int16_t>& take)
    {
        Comparison c;
        const auto signalFrames = static_cast<std::int64_t> (signal.size() / 2);
        const auto takeFrames = static_cast<std::int64_t> (take.size() / 2);
        // A match needs 64 equal frames in a row, and realigning looks at most 47999 frames ahead
        // in either vector.
        constexpr std::int64_t run = 64, window = 48000;

        // The first take frame that starts a run of the signal, wherever in the signal that run
        // lies: a monitor that attached late misses the signal's head.
        std::vector<std::pair<std::uint32_t, std::int64_t>> index;
        index.reserve (static_cast<size_t> (signalFrames));
        const auto frameAt = [] (const std::vector<std::int16_t>& v, std::int64_t f)
        {
            return (static_cast<std::uint32_t> (static_cast<std::uint16_t> (v[static_cast<size_t> (2 * f)])) << 16)
                 | static_cast<std::uint16_t> (v[static_cast<size_t> (2 * f + 1)]);
        };

        for (std::int64_t f = 0; f < signalFrames; ++f)
            index.emplace_back (frameAt (signal, f), f);

        std::sort (index.begin(), index.end());

        // Each take frame's left and right samples form a key that is looked up among signal
        // frames with the same key; the first one followed by a full run of agreement fixes the
        // alignment. For example, 500 frames of other sound followed by signal frame 300 give
        // offset 500 and headMissing 300.
        for (std::int64_t j = 0; j < takeFrames && c.offset < 0; ++j)
        {
            const auto key = frameAt (take, j);

            for (auto it = std::lower_bound (index.begin(), index.end(), std::make_pair (key, std::int64_t { 0 }));
                 it != index.end() && it->first == key && c.offset < 0; ++it)
            {
                if (sameRun (signal, it->second, take, j, run))
                {
                    c.offset = j;
                    c.headMissing = it->second;
                }
            }
        }

        if (c.offset < 0)
            return c;

        std::int64_t i = c.headMissing, j = c.offset;

        while (i < signalFrames && j < takeFrames)
        {
            if (signal[static_cast<size_t> (2 * i)] == take[static_cast<size_t> (2 * j)]
                && signal[static_cast<size_t> (2 * i + 1)] == take[static_cast<size_t> (2 * j + 1)])
            {
                ++i; ++j; ++c.framesCompared;
                continue;
            }

            auto realigned = false;

            // For each growing d, a skip in the signal is tried before a skip in the take, so the
            // smallest gap wins, and a tie counts as missing frames.
            for (std::int64_t d = 1; d < window && ! realigned; ++d)
            {
                if (sameRun (signal, i + d, take, j, run))
                {
                    c.missingFrames += d;
                    i += d;
                    realigned = true;
                }
                else if (sameRun (signal, i, take, j + d, run))
                {
                    // Frames the take has in addition: zeros are silence that the player itself
                    // left (an underrun: the server played silence), anything else a repeat.
                    const auto zeros = std::all_of (take.begin() + j * 2, take.begin() + (j + d) * 2, [] (auto v) { return v == 0; });
                    (zeros ? c.insertedSilence : c.repeatedFrames) += d;
                    j += d;
                    realigned = true;
                }
            }

            if (! realigned)
            {
                // With no realignment in the window, each of the frame's two samples that differ
                // counts once, and both walks step on by one frame.
                c.differingSamples += (signal[static_cast<size_t> (2 * i)] != take[static_cast<size_t> (2 * j)])
                                    + (signal[static_cast<size_t> (2 * i + 1)] != take[static_cast<size_t> (2 * j + 1)]);
                ++i; ++j; ++c.framesCompared;
            }
        }

        c.missingFrames += signalFrames - i;   // the take ended before the signal
        return c;
    }

    std::vector<std::int16_t> writeNoise (const juce::File& file, double seconds, int seed)
    {
        // seconds × 48000 frames of two samples each: 0.5 s gives 48000 samples, each uniform over
        // the full int16 range and the same for a given seed.
        std::vector<std::int16_t> noise (static_cast<size_t> (seconds * 48000.0) * 2);
        juce::Random random (seed);

        for (auto& s : noise)
            s = static_cast<std::int16_t> (random.nextInt (65536) - 32768);

        writeStereo16 (file, noise);
        return noise;
    }
}
