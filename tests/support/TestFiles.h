#pragma once

#include "core/ClipState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace testing_support
{
    /** A folder that is deleted with the object. */
    class TempFolder
    {
    public:
        TempFolder();
        ~TempFolder();

        const juce::File& get() const noexcept  { return folder; }
        juce::File file (const juce::String& name) const  { return folder.getChildFile (name); }

    private:
        juce::File folder;
    };

    /** Writes a WAV file whose samples come from a function of channel and frame. */
    void writeWav (const juce::File& file, double sampleRate, int numChannels, juce::int64 numFrames,
                   const std::function<float (int channel, juce::int64 frame)>& sample, int bitsPerSample = 24);

    /** A clip buffer filled from a function of channel and frame. */
    SharedClipBuffer makeClip (int numFrames, const std::function<float (int channel, int frame)>& sample);
}
