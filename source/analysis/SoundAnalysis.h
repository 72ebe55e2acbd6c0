#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What korvid knows about a sample from its sound alone. It is derived data:
    the analyser can always compute it again from the audio, so it lives only in
    the folder's catalog, never in the sidecar.
*/
struct SoundAnalysis
{
    /** Raised whenever a change to the analysis could change its results, so that
        catalogs analysed by an older version are analysed again.
    */
    static constexpr int analyserVersion = 4;

    double seconds = 0.0;
    bool isOneShot = false;

    // Tempo, for loops and longer material; none for one-shots.
    std::optional<double> bpm;
    double bpmConfidence = 0.0;             // 0 to 1

    // Key: tonic 0 (C) to 11 (B); none when nothing tonal was heard.
    std::optional<int> keyTonic;
    bool keyMinor = false;
    double keyConfidence = 0.0;             // 0 to 1
    double tuningCents = 0.0;               // deviation of the sample's tuning from A = 440 Hz

    // EBU R128; integrated loudness and true peak are absent only for silence.
    std::optional<double> integratedLufs;
    double loudnessRangeLu = 0.0;
    std::optional<double> truePeakDbtp;

    std::vector<float> likeness;            // see LikenessFeatures

    /** Half and double tempo: the usual misreadings of a tempo, offered as alternatives. */
    std::optional<double> halfBpm() const     { return bpm ? std::optional<double> (*bpm / 2.0) : std::nullopt; }
    std::optional<double> doubleBpm() const   { return bpm ? std::optional<double> (*bpm * 2.0) : std::nullopt; }

    /** 0 to 23: C major ... B major, then C minor ... B minor; -1 without key. */
    int keyCode() const;

    /** "C", "F#m" and so on; empty without key. */
    juce::String keyName() const;

    /** One JSON object with every field, for programs that read the analysis. */
    juce::var toJson() const;
};

/** Reads "C", "c#", "Db", "F#m", "A minor", "Bb major" and the like into a key code
    (see SoundAnalysis::keyCode), or -1 when the text names no key.
*/
int parseKeyName (const juce::String& text);

/** The name of a key code, as SoundAnalysis::keyName gives it. */
juce::String keyNameForCode (int keyCode);
