/*
 * Measures TempoEstimator on synthetic drums. A helper wraps each buffer in an AnalysisSignal and
 * passes its length in seconds. The tests count how many tempi from 70 to 180 BPM are found
 * exactly, and whether every estimate is within a factor of two. Thirty-second loops and one-,
 * two- and four-bar trims are checked. Single hits and silence must be reported as one-shots with
 * no tempo.
 */
#include "analysis/TempoEstimator.h"
#include "support/SyntheticSounds.h"

#include <gtest/gtest.h>

namespace
{
    TempoEstimator::Result estimateTempo (const juce::AudioBuffer<float>& audio)
    {
        // The length in seconds is passed separately; the trimmed-loop test relies on it to get
        // exact tempi.
        return TempoEstimator::estimate (AnalysisSignal::fromBuffer (audio, synthetic::rate),
                                         audio.getNumSamples() / synthetic::rate);
    }

    bool withinFactorOfTwo (double estimate, double truth, double tolerance)
    {
        // Accepts the true tempo, its half or its double, with the tolerance scaled by the same
        // factor. For 120 and tolerance 0.1, that means 60 ± 0.05, 120 ± 0.1 or 240 ± 0.2.
        for (auto factor : { 0.5, 1.0, 2.0 })
            if (std::abs (estimate - truth * factor) <= tolerance * factor)
                return true;

        return false;
    }

    std::vector<double> testTempi()
    {
        std::vector<double> tempi;

        // Twelve tempi: 70, 80, and so on up to 180.
        for (int bpm = 70; bpm <= 180; bpm += 10)
            tempi.push_back (bpm);

        return tempi;
    }

    struct LongLoopCase
    {
        const char* name;
        synthetic::LoopStyle style;
        // Minimum number of the twelve tempi that must be found within 0.1 BPM.
        int exactAtLeast;
    };
}

// Thirty seconds of drums at every tempo from 70 to 180: the tempo is never
// further off than a factor of two, and most are found exactly.
TEST (TempoEstimator, FindsTheTempoOfThirtySecondLoops)
{
    const LongLoopCase cases[] = {
        { "straight", { 0.5, 0.0f, 1 }, 9 },
        { "swung and noisy", { 0.6, 0.05f, 2 }, 11 },
    };

    for (const auto& loopCase : cases)
    {
        int exact = 0;
        juce::String report;

        for (auto bpm : testTempi())
        {
            const auto result = estimateTempo (synthetic::drumLoop (bpm, static_cast<juce::int64> (30.0 * synthetic::rate), loopCase.style));
            ASSERT_FALSE (result.isOneShot) << loopCase.name << " at " << bpm;
            ASSERT_TRUE (result.bpm.has_value()) << loopCase.name << " at " << bpm;
            report << bpm << " -> " << *result.bpm << "; ";
            EXPECT_TRUE (withinFactorOfTwo (*result.bpm, bpm, 0.1)) << loopCase.name << " at " << bpm << ": " << *result.bpm;

            // Exact here means within 0.1 BPM; the trimmed-loop test uses 0.01.
            if (std::abs (*result.bpm - bpm) <= 0.1)
                ++exact;
        }

        EXPECT_GE (exact, loopCase.exactAtLeast) << loopCase.name << ": " << report;
    }
}

// Loops cut to one, two and four bars: too short for the tracker on their own,
// and exact only when their length is taken into account.
TEST (TempoEstimator, FindsTheExactTempoOfTrimmedLoops)
{
    int exact = 0;
    juce::String report;

    for (auto bars : { 1, 2, 4 })
    {
        for (auto bpm : testTempi())
        {
            const auto result = estimateTempo (synthetic::drumLoop (bpm, synthetic::framesForBars (bpm, bars), { 0.5, 0.0f, bars }));
            report << bars << " bars at " << bpm << " -> " << (result.bpm ? *result.bpm : 0.0) << "; ";

            if (result.bpm && std::abs (*result.bpm - bpm) <= 0.01)
                ++exact;
        }
    }

    // 34 of the 36 cases (three lengths × twelve tempi) must be exact.
    EXPECT_GE (exact, 34) << report;
}

TEST (TempoEstimator, OneShotsHaveNoTempo)
{
    for (const auto kind : { synthetic::Kind::kick, synthetic::Kind::snare, synthetic::Kind::padChord, synthetic::Kind::noiseSweep })
    {
        const auto result = estimateTempo (synthetic::sound (kind, 3));
        EXPECT_TRUE (result.isOneShot) << static_cast<int> (kind) << " with " << result.onsets << " onsets";
        EXPECT_FALSE (result.bpm.has_value());
    }

    // 22050 × 10 zero samples, given a length of 10 s, must also count as a one-shot with no
    // tempo.
    const auto silence = TempoEstimator::estimate (AnalysisSignal::fromSamples (std::vector<float> (22050 * 10, 0.0f)), 10.0);
    EXPECT_TRUE (silence.isOneShot);
    EXPECT_FALSE (silence.bpm.has_value());
}
