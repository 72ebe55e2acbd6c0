#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Plays a ClipSound transposed from its root note, with linear
    interpolation and the sound's envelope. Runs on the audio thread: it
    allocates nothing and only reads the shared clip buffer.
*/
class ClipVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* sound) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;

private:
    double pitchRatio = 0.0;
    double position = 0.0;
    float gain = 0.0f;
    juce::ADSR envelope;
};
