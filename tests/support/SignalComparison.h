#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace testing_support
{
    /** How a take holds a known signal, frame by frame. */
    struct Comparison
    {
        std::int64_t framesCompared = 0, differingSamples = 0, missingFrames = 0, repeatedFrames = 0;
        std::int64_t offset = -1;       // the first frame of the take that belongs to the signal
        std::int64_t headMissing = 0;   // frames of the signal before the take's first one
        std::int64_t insertedSilence = 0;
    };

    /** Lines the take up with the signal, then walks both: a mismatch that lines
        up again further on counts as missing (or repeated) frames, any other as
        differing samples.
    */
    Comparison compare (const std::vector<std::int16_t>& signal, const std::vector<std::int16_t>& take);

    /** Full-scale white noise, written as a capture-format file: any lost,
        repeated or altered frame shows.
    */
    std::vector<std::int16_t> writeNoise (const juce::File& file, double seconds, int seed = 20261215);
}
