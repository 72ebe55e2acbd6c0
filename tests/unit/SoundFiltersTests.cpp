#include "library/SoundFilters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    std::vector<int> sorted (std::vector<int> codes)
    {
        std::sort (codes.begin(), codes.end());
        return codes;
    }
}

TEST (SoundFilters, CompatibleKeysAreTheRelativeAndTheFifthNeighbours)
{
    struct Case { int key; std::vector<int> compatible; };

    // C major: C, G, F and A minor. A minor: A minor, E minor, D minor and C
    // major. F# major wraps round: F#, C#, B and D# minor. B minor: B, F#, E
    // minor and D major.
    for (const auto& c : { Case { 0, { 0, 5, 7, 21 } }, Case { 21, { 0, 14, 16, 21 } },
                           Case { 6, { 1, 6, 11, 15 } }, Case { 23, { 2, 16, 18, 23 } } })
    {
        SoundFilters filters;
        filters.keyCode = c.key;
        EXPECT_EQ (filters.keyCodes(), std::vector<int> { c.key });

        filters.compatibleKeys = true;
        EXPECT_EQ (sorted (filters.keyCodes()), c.compatible) << c.key;
    }

    SoundFilters none;
    none.compatibleKeys = true;
    EXPECT_TRUE (none.keyCodes().empty());
}

TEST (SoundFilters, TempoOctavesWidenTheRangeToItsHalfAndDouble)
{
    SoundFilters filters;
    EXPECT_TRUE (filters.tempoRanges().empty());
    EXPECT_TRUE (filters.isEmpty());

    filters.minBpm = 120.0;
    filters.maxBpm = 130.0;
    ASSERT_EQ (filters.tempoRanges().size(), 1u);
    EXPECT_EQ (filters.tempoRanges()[0], juce::Range<double> (120.0, 130.0));

    filters.tempoOctaves = true;
    const auto ranges = filters.tempoRanges();
    ASSERT_EQ (ranges.size(), 3u);
    EXPECT_EQ (ranges[1], juce::Range<double> (60.0, 65.0));
    EXPECT_EQ (ranges[2], juce::Range<double> (240.0, 260.0));

    // An open end reaches as far as tempos go.
    filters.maxBpm.reset();
    filters.tempoOctaves = false;
    EXPECT_EQ (filters.tempoRanges()[0], juce::Range<double> (120.0, SoundFilters::highestBpm));
}
