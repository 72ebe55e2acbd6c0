#pragma once

#include "core/ClipState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

/** The processor's two sound sources: a sampler that plays the current sample
    file on MIDI notes (note 60 at original pitch), and the preview player that
    plays the clip buffer itself from the selection or cursor, optionally looping.

    Every preview member except the two atomics is guarded by the synthesiser's
    own lock. The message thread holds that lock only to swap the sound or the
    preview buffer or to set the range; the audio thread holds it for a block.
*/
class Sampler : public juce::Synthesiser
{
public:
    static constexpr int numVoices = 8;

    Sampler();
    ~Sampler() override;

    /** Stores the host's rate and hands it to the synthesiser. */
    void prepare (double sampleRate);

    /** Replaces the one sound (or removes it), cutting every sounding note. */
    void setSound (juce::SynthesiserSound::Ptr sound);

    /** Stops the preview and makes the given buffer (or none) the one it plays. */
    void setPreviewBuffer (SharedClipBuffer buffer);

    /** Plays the preview buffer over the range given by the selection and loop. */
    void startPreview (ClipSelection selection);

    void stopPreview();

    /** A looping preview follows the selection at once: its range becomes the
        selection (the whole buffer for a cursor), and a play position outside
        the new range jumps to its start. Does nothing unless looping.
    */
    void followSelection (ClipSelection selection);

    /** Mixes the preview into the block: audio thread, no allocation. */
    void renderPreview (juce::AudioBuffer<float>& output, int numSamples) noexcept;

    bool hasSound() const;
    SharedClipBuffer getPreviewBuffer() const;

    /** Play position in seconds, or -1 when the preview is stopped. */
    std::atomic<double> previewSeconds { -1.0 };

    /** The Loop playback switch. */
    std::atomic<bool> loop { false };

private:
    double outputSampleRate = 44100.0;
    SharedClipBuffer previewBuffer;
    bool previewPlaying = false;
    double previewPosition = 0.0;
    int previewStart = 0;
    int previewEnd = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sampler)
};
