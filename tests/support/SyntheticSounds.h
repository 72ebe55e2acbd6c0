#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Sounds whose tempo, key, loudness and kind are known because they are made
    to order: the ground truth of the analysis tests and benchmarks.
*/
namespace synthetic
{
    constexpr double rate = 48000.0;

    struct LoopStyle
    {
        double swing = 0.5;        // where the off-beat eighth falls within the beat; 0.5 is straight
        float noiseLevel = 0.0f;   // RMS of white noise added throughout
        int seed = 1;
    };

    /** A stereo drum loop (kick on beats 1 and 3, snare on 2 and 4, hi-hat on every
        eighth) of the given number of frames, starting on a kick.
    */
    juce::AudioBuffer<float> drumLoop (double bpm, juce::int64 frames, const LoopStyle& style = {});

    /** The exact length of a loop of whole bars of four beats. */
    juce::int64 framesForBars (double bpm, int bars);

    /** A stereo chord progression in a key, two seconds a chord (I IV V I in major,
        i iv V i in minor), each chord voiced over its root in the bass, with every
        pitch moved by the given cents.
    */
    juce::AudioBuffer<float> chordProgression (int tonic, bool minor, double seconds, double detuneCents = 0.0);

    /** A 1 kHz sine (or another frequency) at a level in dBFS for a number of seconds,
        the same in every channel.
    */
    juce::AudioBuffer<float> sine (double dbfs, double seconds, int channels = 2, double frequency = 1000.0);

    /** Segments of a 1 kHz sine one after another: (level in dBFS, seconds). */
    juce::AudioBuffer<float> sineSegments (const std::vector<std::pair<double, double>>& segments);

    /** The kinds of sound that the likeness tests tell apart. */
    enum class Kind { kick, snare, hiHat, bassNote, padChord, pluck, noiseSweep };
    constexpr int kinds = 7;

    /** One sound of a kind, varied in pitch, length and colour by its variant number,
        with some silence before and after it, as a recording of it has.
    */
    juce::AudioBuffer<float> sound (Kind kind, int variant);

    /** A copy trimmed to the sound (and a little of its tail), 6 dB quieter, with
        noise at -60 dBFS.
    */
    juce::AudioBuffer<float> degradedCopy (const juce::AudioBuffer<float>& audio, int seed);
}
