/*
 * Turns the library window's key and tempo filters into the key codes and tempo ranges that a
 * matching sample may have.
 */
#include "library/SoundFilters.h"

std::vector<int> SoundFilters::keyCodes() const
{
    // Any code outside 0–23, including -1 for any key, yields no codes.
    if (keyCode < 0 || keyCode > 23)
        return {};

    std::vector<int> codes { keyCode };

    if (! compatibleKeys)
        return codes;

    const auto tonic = keyCode % 12;
    const auto minor = keyCode >= 12;
    const auto mode = minor ? 12 : 0;

    // A minor key's relative major lies three semitones up; a major key's relative minor three down.
    codes.push_back (minor ? (tonic + 3) % 12 : (tonic + 9) % 12 + 12);
    // The fifths keep the mode: A minor (21) adds E minor (16) and D minor (14), after its
    // relative C major (0).
    codes.push_back ((tonic + 7) % 12 + mode);
    codes.push_back ((tonic + 5) % 12 + mode);
    return codes;
}

std::vector<juce::Range<double>> SoundFilters::tempoRanges() const
{
    if (! filtersTempo())
        return {};

    // An open bound becomes 0 or highestBpm.
    const juce::Range<double> range { minBpm.value_or (0.0), maxBpm.value_or (highestBpm) };

    if (! tempoOctaves)
        return { range };

    const auto scaled = [&range] (double factor) { return juce::Range<double> (range.getStart() * factor, range.getEnd() * factor); };
    return { range, scaled (0.5), scaled (2.0) };
}
