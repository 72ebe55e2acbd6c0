/*
 * Turns a SoundAnalysis into key codes, key names and one JSON object, and reads typed key names
 * into the same 0 to 23 codes. keyCode folds the stored tonic into 0 to 11 and adds 12 for minor.
 * keyNameForCode prints any such code with sharps and an "m" for minor, so a parsed "Db" prints
 * back as "C#".
 */
#include "analysis/SoundAnalysis.h"

namespace
{
    // Sharps, as most producers' tools name keys.
    const char* const tonicNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // Works in either case: each letter A to G gives its pitch class, counting C as 0, and any
    // other character gives -1, which parseKeyName reads as no key.
    int tonicForLetter (juce::juce_wchar letter)
    {
        switch (juce::CharacterFunctions::toUpperCase (letter))
        {
            case 'C': return 0;
            case 'D': return 2;
            case 'E': return 4;
            case 'F': return 5;
            case 'G': return 7;
            case 'A': return 9;
            case 'B': return 11;
            default:  return -1;
        }
    }

    juce::var optionalNumber (const std::optional<double>& value)
    {
        // An absent, NaN or infinite value becomes a void var, so its JSON field is null rather
        // than a number JSON cannot hold.
        return value && std::isfinite (*value) ? juce::var (*value) : juce::var();
    }
}

int SoundAnalysis::keyCode() const
{
    if (! keyTonic)
        return -1;

    // The double modulo keeps a negative or oversized tonic in 0 to 11: a tonic of -1 gives (-1 %
    // 12 + 12) % 12 = 11, so -1 minor yields 23.
    return (*keyTonic % 12 + 12) % 12 + (keyMinor ? 12 : 0);
}

juce::String SoundAnalysis::keyName() const
{
    return keyNameForCode (keyCode());
}

juce::String keyNameForCode (int keyCode)
{
    if (keyCode < 0 || keyCode > 23)
        return {};

    // Code 18 gives tonicNames[6] plus "m", that is "F#m".
    return juce::String (tonicNames[keyCode % 12]) + (keyCode >= 12 ? "m" : "");
}

int parseKeyName (const juce::String& text)
{
    auto rest = text.trim();

    if (rest.isEmpty())
        return -1;

    auto tonic = tonicForLetter (rest[0]);

    if (tonic < 0)
        return -1;

    rest = rest.substring (1).trimStart();

    // The sign after the letter: ASCII or the musical sharp and flat signs.
    if (rest[0] == '#' || rest[0] == 0x266f)
    {
        tonic += 1;
        rest = rest.substring (1).trimStart();
    }
    else if (rest[0] == 'b' || rest[0] == 0x266d)
    {
        // Only a lowercase b counts as flat, so "BB" leaves "B" as the mode text and is refused.
        tonic -= 1;
        rest = rest.substring (1).trimStart();
    }

    const auto mode = rest.toLowerCase();
    bool minor = false;

    // Whatever follows the letter and sign must be a mode word or nothing: "A minor" gives 9 + 12
    // = 21, and "A dorian" gives -1.
    if (mode == "m" || mode == "min" || mode == "minor")
        minor = true;
    else if (! (mode.isEmpty() || mode == "maj" || mode == "major"))
        return -1;

    // Adding 12 wraps the sign's overflow: "B#" gives (12 + 12) % 12 = 0, which is C, and "Cb"
    // gives (-1 + 12) % 12 = 11, which is B.
    return (tonic + 12) % 12 + (minor ? 12 : 0);
}

juce::var SoundAnalysis::toJson() const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("analyserVersion", analyserVersion);
    object->setProperty ("seconds", seconds);
    object->setProperty ("oneShot", isOneShot);
    object->setProperty ("bpm", optionalNumber (bpm));
    object->setProperty ("bpmConfidence", bpmConfidence);
    object->setProperty ("bpmHalf", optionalNumber (halfBpm()));
    object->setProperty ("bpmDouble", optionalNumber (doubleBpm()));
    // The three key fields are null together when no tonic was heard; keyTonic takes the name from
    // the normalised code, so it stays a valid note.
    object->setProperty ("key", keyTonic ? juce::var (keyName()) : juce::var());
    object->setProperty ("keyTonic", keyTonic ? juce::var (juce::String (tonicNames[keyCode() % 12])) : juce::var());
    object->setProperty ("keyMode", keyTonic ? juce::var (keyMinor ? "minor" : "major") : juce::var());
    object->setProperty ("keyConfidence", keyConfidence);
    object->setProperty ("tuningCents", tuningCents);
    object->setProperty ("integratedLufs", optionalNumber (integratedLufs));
    object->setProperty ("loudnessRangeLu", loudnessRangeLu);
    object->setProperty ("truePeakDbtp", optionalNumber (truePeakDbtp));

    juce::Array<juce::var> features;

    for (auto value : likeness)
        features.add (static_cast<double> (value));

    object->setProperty ("likeness", features);
    // Releasing the pointer hands the object to the var, which keeps it alive by reference count.
    return juce::var (object.release());
}
