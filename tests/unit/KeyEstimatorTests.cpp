/*
 * Tests key detection and key names. For each of the 24 keys, a synthetic chord progression is
 * estimated at three levels of difficulty. The test counts how many keys are found and, when the
 * audio is detuned, checks the reported tuning. Silence must give no key. Key names must parse in
 * many spellings and round-trip through keyNameForCode.
 */
#include "analysis/KeyEstimator.h"
#include "analysis/SoundAnalysis.h"
#include "support/SyntheticSounds.h"

#include <gtest/gtest.h>

namespace
{
    // One difficulty level: a label for failure messages, the length of the audio, the detune
    // values, and how many of the 24 keys must be found.
    struct KeyCase
    {
        const char* name;
        double seconds;
        std::vector<double> detuneCents;   // taken in turn, key by key
        int rightAtLeast;
    };
}

// Every major and minor key from a progression that states it, at three
// difficulties: long, short, and detuned from A = 440 Hz by up to 30 cents.
TEST (KeyEstimator, FindsEveryKeyOfAChordProgression)
{
    const KeyCase cases[] = {
        { "24 s", 24.0, { 0.0 }, 24 },
        { "8 s", 8.0, { 0.0 }, 22 },
        { "detuned", 24.0, { -30.0, -20.0, -10.0, 10.0, 20.0, 30.0 }, 22 },
    };

    for (const auto& keyCase : cases)
    {
        int right = 0;
        juce::String report;

        // Codes 0 to 11 are major and 12 to 23 minor, with tonic code % 12. For example, code 21
        // is tonic 9 and minor, which the name table below reads as "A minor".
        for (int code = 0; code < 24; ++code)
        {
            const auto tonic = code % 12;
            const auto minor = code >= 12;
            // Detune values are taken in turn. In the "detuned" case, code 7 gets index 7 % 6 = 1,
            // which is -20 cents.
            const auto detune = keyCase.detuneCents[static_cast<size_t> (code) % keyCase.detuneCents.size()];
            const auto audio = synthetic::chordProgression (tonic, minor, keyCase.seconds, detune);
            const auto result = KeyEstimator::estimate (AnalysisSignal::fromBuffer (audio, synthetic::rate));

            SoundAnalysis found;
            found.keyTonic = result.tonic;
            found.keyMinor = result.minor;
            report << keyNameForCode (code) << " -> " << found.keyName() << " (" << result.tuningCents << " c); ";

            if (found.keyCode() == code)
                ++right;

            // Tuning is only checked when the audio was detuned, and it must lie within 5 cents of
            // the detune value.
            if (detune != 0.0)
            {
                EXPECT_NEAR (result.tuningCents, detune, 5.0) << keyCase.name << " " << keyNameForCode (code);
            }
        }

        EXPECT_GE (right, keyCase.rightAtLeast) << keyCase.name << ": " << report;
    }
}

TEST (KeyEstimator, SilenceHasNoKey)
{
    // The input is 22050 * 8 zero samples, and the result must have no tonic at all.
    const auto result = KeyEstimator::estimate (AnalysisSignal::fromSamples (std::vector<float> (22050 * 8, 0.0f)));
    EXPECT_FALSE (result.tonic.has_value());
}

TEST (KeyNames, ReadAndWriteEveryKey)
{
    // The table shows the spellings parseKeyName accepts: tonics in either case, "major", "maj",
    // "minor" and "m" suffixes, and sharps or flats. Enharmonics wrap round, so Cb is 11 and B#m
    // is 12. Empty text, an unknown letter, a mode name or a lone "m" give -1.
    const std::pair<const char*, int> cases[] = {
        { "C", 0 }, { "c", 0 }, { "C major", 0 }, { "Cmaj", 0 }, { "C#", 1 }, { "Db", 1 },
        { "F#m", 18 }, { "Gbm", 18 }, { "A minor", 21 }, { "am", 21 }, { "Bb", 10 }, { "Bbm", 22 },
        { "Cb", 11 }, { "B#m", 12 }, { "E\xe2\x99\xad", 3 },
        { "", -1 }, { "H", -1 }, { "C dorian", -1 }, { "m", -1 },
    };

    for (const auto& [text, code] : cases)
        EXPECT_EQ (parseKeyName (juce::CharPointer_UTF8 (text)), code) << text;

    // Every name that keyNameForCode writes must parse back to its own code.
    for (int code = 0; code < 24; ++code)
        EXPECT_EQ (parseKeyName (keyNameForCode (code)), code);
}
