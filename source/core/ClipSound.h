#pragma once

#include "core/ClipState.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The sampler's one sound: a clip buffer, shared with the clip rather than
    copied, since clip buffers are never changed once installed. Every note
    plays it, note 60 at original pitch.
*/
class ClipSound : public juce::SynthesiserSound
{
public:
    static constexpr int rootNote = 60;

    explicit ClipSound (SharedClipBuffer audioToPlay);

    bool appliesToNote (int) override     { return true; }
    bool appliesToChannel (int) override  { return true; }

    const ClipBuffer& getAudio() const noexcept  { return *audio; }

    /** A short attack and release, so that notes neither click nor smear. */
    const juce::ADSR::Parameters envelope { 0.003f, 0.1f, 1.0f, 0.05f };

private:
    SharedClipBuffer audio;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipSound)
};
