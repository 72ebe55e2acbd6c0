#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What the library window narrows a list to by sound, beside the text and kind. */
struct SoundFilters
{
    enum class Shape { any, oneShot, loop };

    std::optional<double> minBpm, maxBpm;   // inclusive; either may be open
    bool tempoOctaves = false;              // half and double the tempo count as matching
    int keyCode = -1;                       // 0-11 C major to B major, 12-23 C minor to B minor; -1 any
    bool compatibleKeys = false;            // the key's relative and its circle-of-fifths neighbours too
    Shape shape = Shape::any;

    bool filtersTempo() const noexcept      { return minBpm.has_value() || maxBpm.has_value(); }
    bool isEmpty() const noexcept           { return ! filtersTempo() && keyCode < 0 && shape == Shape::any; }

    /** The key codes a sample may have: the key itself, and with compatibleKeys
        its relative major or minor and its neighbours a fifth up and down.
    */
    std::vector<int> keyCodes() const;

    /** The tempo ranges a sample's tempo may lie in: the range, and with
        tempoOctaves the range halved and doubled (a sample at 70 matches 140).
    */
    std::vector<juce::Range<double>> tempoRanges() const;

    static constexpr double highestBpm = 1000.0;
};
