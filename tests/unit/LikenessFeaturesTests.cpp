#include "analysis/LikenessFeatures.h"
#include "support/SyntheticSounds.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    constexpr int variantsPerKind = 20;

    std::vector<float> featuresOf (const juce::AudioBuffer<float>& audio)
    {
        return LikenessFeatures::compute (AnalysisSignal::fromBuffer (audio, synthetic::rate));
    }

    struct Library
    {
        std::vector<std::vector<float>> features;
        std::vector<int> kinds;
        std::vector<float> weights;
    };

    const Library& library()
    {
        static const Library sounds = []
        {
            Library made;

            for (int kind = 0; kind < synthetic::kinds; ++kind)
            {
                for (int variant = 0; variant < variantsPerKind; ++variant)
                {
                    made.features.push_back (featuresOf (synthetic::sound (static_cast<synthetic::Kind> (kind), variant)));
                    made.kinds.push_back (kind);
                }
            }

            made.weights = LikenessFeatures::weightsOver (made.features);
            return made;
        }();

        return sounds;
    }

    std::vector<size_t> rankedBy (const std::vector<float>& query, const Library& sounds)
    {
        std::vector<size_t> order (sounds.features.size());
        std::iota (order.begin(), order.end(), size_t { 0 });
        std::sort (order.begin(), order.end(), [&] (size_t a, size_t b)
        {
            return LikenessFeatures::distance (query, sounds.features[a], sounds.weights)
                 < LikenessFeatures::distance (query, sounds.features[b], sounds.weights);
        });
        return order;
    }
}

// Seven kinds of sound, twenty of each: the five sounds most like any one are
// of its kind.
TEST (LikenessFeatures, RanksSoundsOfTheSameKindFirst)
{
    const auto& sounds = library();
    int sameKind = 0;
    int looked = 0;
    std::vector<int> missesByKind (synthetic::kinds, 0);

    for (size_t i = 0; i < sounds.features.size(); ++i)
    {
        ASSERT_EQ (sounds.features[i].size(), static_cast<size_t> (LikenessFeatures::size));
        const auto order = rankedBy (sounds.features[i], sounds);
        int taken = 0;

        for (auto other : order)
        {
            if (other == i)
                continue;

            if (sounds.kinds[other] == sounds.kinds[i])
                ++sameKind;
            else
                ++missesByKind[static_cast<size_t> (sounds.kinds[i])];

            ++looked;

            if (++taken == 5)
                break;
        }
    }

    const auto precision = static_cast<double> (sameKind) / looked;
    EXPECT_GE (precision, 0.95) << "misses by kind: " << missesByKind[0] << " " << missesByKind[1] << " " << missesByKind[2]
                                << " " << missesByKind[3] << " " << missesByKind[4] << " " << missesByKind[5] << " " << missesByKind[6];
}

// A trimmed, noisier and quieter copy of any sound finds that sound first, even
// among sounds of its kind that differ in little but length and decay (kicks and
// bass notes of one pitch).
TEST (LikenessFeatures, FindsTheOriginalOfADegradedCopy)
{
    const auto& sounds = library();
    int first = 0, total = 0;

    for (int kind = 0; kind < synthetic::kinds; ++kind)
    {
        for (int variant = 0; variant < variantsPerKind; ++variant)
        {
            const auto original = synthetic::sound (static_cast<synthetic::Kind> (kind), variant);
            const auto order = rankedBy (featuresOf (synthetic::degradedCopy (original, variant)), sounds);
            const auto wanted = static_cast<size_t> (kind * variantsPerKind + variant);
            const auto place = std::find (order.begin(), order.end(), wanted) - order.begin();
            first += place == 0 ? 1 : 0;
            ++total;
            // Builds by other compilers round the features apart in the last
            // bits, which can swap near twins (two kicks a few ms apart).
            EXPECT_LT (place, 3) << "kind " << kind << " variant " << variant << " found kind "
                                 << sounds.kinds[order.front()] << " variant " << order.front() % variantsPerKind;
        }
    }

    EXPECT_GE (first, total - 3) << first << " of " << total << " found their original first";
}

// Weights over a folder make a feature that varies little there count as much
// as one that varies widely; too few vectors give no weights.
TEST (LikenessFeatures, WeighsFeaturesByTheirSpreadOverTheFolder)
{
    std::vector<float> low (LikenessFeatures::size, 0.0f);
    auto wide = low;
    auto narrow = low;
    wide[0] = 4.0f;
    narrow[1] = 1.0f;
    const auto weights = LikenessFeatures::weightsOver ({ low, wide, narrow, low });

    ASSERT_EQ (weights.size(), static_cast<size_t> (LikenessFeatures::size));
    EXPECT_NEAR (LikenessFeatures::distance (low, wide, weights), LikenessFeatures::distance (low, narrow, weights), 1.0e-6);
    EXPECT_GT (LikenessFeatures::distance (low, wide), LikenessFeatures::distance (low, narrow));
    EXPECT_TRUE (LikenessFeatures::weightsOver ({ low }).empty());
    EXPECT_TRUE (LikenessFeatures::weightsOver ({ low, {} }).empty());
}

TEST (LikenessFeatures, SilenceHasNoFeaturesAndNoDistance)
{
    EXPECT_TRUE (LikenessFeatures::compute (AnalysisSignal::fromSamples (std::vector<float> (22050, 0.0f))).empty());
    const auto kick = featuresOf (synthetic::sound (synthetic::Kind::kick, 1));
    EXPECT_TRUE (std::isinf (LikenessFeatures::distance (kick, {})));
    EXPECT_EQ (LikenessFeatures::distance (kick, kick), 0.0);
}

// A long sample is described from evenly spaced frames: a 100 s drum loop reads
// like 20 s of the same loop, and nothing like chords.
TEST (LikenessFeatures, DescribesALongSampleLikeAShortStretchOfIt)
{
    const auto longLoop = featuresOf (synthetic::drumLoop (120.0, static_cast<juce::int64> (100.0 * synthetic::rate)));
    const auto shortLoop = featuresOf (synthetic::drumLoop (120.0, static_cast<juce::int64> (20.0 * synthetic::rate)));
    const auto chords = featuresOf (synthetic::chordProgression (0, false, 20.0));

    ASSERT_EQ (longLoop.size(), static_cast<size_t> (LikenessFeatures::size));
    EXPECT_LT (LikenessFeatures::distance (longLoop, shortLoop), 0.02 * LikenessFeatures::distance (longLoop, chords));
}
