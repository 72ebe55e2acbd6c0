/*
 * Plays one note of a ClipSound by stepping a fractional read position through the clip's stereo
 * frames, interpolating between neighbours and scaling by velocity and an ADSR envelope. startNote
 * sets the step, position and envelope that renderNextBlock then advances sample by sample. A note
 * ends either through stopNote or when the read position passes the clip's end or the envelope's
 * release finishes.
 */
#include "core/ClipVoice.h"

#include "core/ClipSound.h"

#include <cmath>

bool ClipVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<const ClipSound*> (sound) != nullptr;
}

void ClipVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* s, int)
{
    const auto* sound = dynamic_cast<const ClipSound*> (s);

    if (sound == nullptr)
        return;

    // Frames of the clip to advance per output sample. One octave above the root note gives 2.0
    // times the ratio of the clip's rate to the device's rate, and the root note at equal rates
    // gives 1.0.
    pitchRatio = std::pow (2.0, (midiNoteNumber - ClipSound::rootNote) / 12.0) * ClipFormat::sampleRate / getSampleRate();
    position = 0.0;
    gain = velocity;
    envelope.setSampleRate (getSampleRate());
    envelope.setParameters (sound->envelope);
    envelope.noteOn();
}

void ClipVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        envelope.noteOff();
    }
    else
    {
        // Without a tail-off the voice is freed at once and the envelope is reset, so the next
        // note starts from silence.
        clearCurrentNote();
        envelope.reset();
    }
}

void ClipVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    // The synthesiser holds the sound for as long as this voice plays it.
    const auto* sound = static_cast<const ClipSound*> (getCurrentlyPlayingSound().get());

    if (sound == nullptr)
        return;

    // The clip is read from channels 0 and 1, so it must hold at least two channels.
    const auto& audio = sound->getAudio();
    const auto length = audio.getNumSamples();
    const auto* inL = audio.getReadPointer (0);
    const auto* inR = audio.getReadPointer (1);
    auto* outL = output.getWritePointer (0, startSample);
    auto* outR = output.getNumChannels() > 1 ? output.getWritePointer (1, startSample) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto index = static_cast<int> (position);
        // For a position of 3.25, index is 3 and alpha is 0.25, so each output sample is 0.75 of
        // frame 3 plus 0.25 of frame 4.
        const auto alpha = static_cast<float> (position - index);
        // The frame after the last one is silence, as the end of a file is.
        const auto nextL = index + 1 < length ? inL[index + 1] : 0.0f;
        const auto nextR = index + 1 < length ? inR[index + 1] : 0.0f;
        const auto level = gain * envelope.getNextSample();
        const auto l = (inL[index] * (1.0f - alpha) + nextL * alpha) * level;
        const auto r = (inR[index] * (1.0f - alpha) + nextR * alpha) * level;

        if (outR != nullptr)
        {
            outL[i] += l;
            outR[i] += r;
        }
        else
        {
            // A mono output gets the average of both channels.
            outL[i] += (l + r) * 0.5f;
        }

        position += pitchRatio;

        // A note whose release has ended is over too, and frees its voice.
        if (position >= length || ! envelope.isActive())
        {
            // The voice is freed with no tail-off, and the rest of the block is left untouched.
            stopNote (0.0f, false);
            break;
        }
    }
}
