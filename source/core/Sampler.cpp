#include "core/Sampler.h"

#include "core/ClipVoice.h"

#include <cmath>

Sampler::Sampler()
{
    for (int i = 0; i < numVoices; ++i)
        addVoice (std::make_unique<ClipVoice>().release());
}

Sampler::~Sampler()
{
    // The voices and the sound go with the synthesiser; nothing may play while
    // the preview buffer is released.
    const juce::ScopedLock sl (lock);
    previewPlaying = false;
}

void Sampler::prepare (double sampleRate)
{
    setCurrentPlaybackSampleRate (sampleRate);
    const juce::ScopedLock sl (lock);
    outputSampleRate = sampleRate;
}

void Sampler::setSound (juce::SynthesiserSound::Ptr sound)
{
    // Only the message thread changes the sounds, so they can be collected
    // without the lock; holding them here lets the old sample's memory go
    // after the lock is released, not while the audio thread waits for it.
    juce::ReferenceCountedArray<juce::SynthesiserSound> previous;

    for (int i = 0; i < getNumSounds(); ++i)
        previous.add (getSound (i));

    {
        const juce::ScopedLock sl (lock);
        allNotesOff (0, false);
        clearSounds();

        if (sound != nullptr)
            addSound (sound);
    }
}

void Sampler::setPreviewBuffer (SharedClipBuffer buffer)
{
    {
        const juce::ScopedLock sl (lock);
        previewPlaying = false;
        previewSeconds = -1.0;
        std::swap (previewBuffer, buffer);
    }
    // The old buffer is released here, outside the lock.
}

void Sampler::startPreview (ClipSelection selection)
{
    allNotesOff (0, false);

    const juce::ScopedLock sl (lock);

    if (previewBuffer == nullptr)
        return;

    const auto length = previewBuffer->getNumSamples();
    int start = selection.in;
    int end = selection.out;

    if (selection.isCursor())
    {
        if (loop.load())
        {
            start = 0;
            end = length;
        }
        else
        {
            end = selection.in < length ? length : selection.in;
        }
    }

    // After an edit whose file could not be written the selection may describe a
    // newer, longer clip than the one the preview holds: keep the range inside it.
    start = juce::jlimit (0, length, start);
    end = juce::jlimit (0, length, end);

    previewStart = start;
    previewEnd = end;
    previewPosition = start;
    previewPlaying = start < end;
    previewSeconds = previewPlaying ? static_cast<double> (start) / ClipFormat::sampleRate : -1.0;
}

void Sampler::stopPreview()
{
    allNotesOff (0, false);
    const juce::ScopedLock sl (lock);
    previewPlaying = false;
    previewSeconds = -1.0;
}

void Sampler::followSelection (ClipSelection selection)
{
    if (! loop.load())
        return;

    const juce::ScopedLock sl (lock);

    if (! previewPlaying || previewBuffer == nullptr || ! loop.load())
        return;

    // Kept inside the buffer for the same reason as in startPreview.
    const auto length = juce::jmax (0, previewBuffer->getNumSamples());
    const auto start = selection.isCursor() ? 0 : juce::jlimit (0, length, selection.in);
    const auto end = selection.isCursor() ? length : juce::jlimit (0, length, selection.out);

    previewStart = start;
    previewEnd = end;

    if (start > previewPosition || previewPosition >= end)
        previewPosition = start;
}

void Sampler::renderPreview (juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    const juce::ScopedLock sl (lock);

    if (! previewPlaying || previewBuffer == nullptr)
        return;

    const auto step = static_cast<double> (ClipFormat::sampleRate) / outputSampleRate;
    const auto looping = loop.load();
    const auto numOutputs = output.getNumChannels();
    const float* sources[2] = { previewBuffer->getReadPointer (0), previewBuffer->getReadPointer (1) };

    for (int i = 0; i < numSamples; ++i)
    {
        if (previewPosition >= previewEnd)
        {
            if (looping && previewStart < previewEnd)
            {
                previewPosition = std::fmod (previewPosition - previewStart,
                                             static_cast<double> (previewEnd - previewStart)) + previewStart;
            }
            else
            {
                previewPlaying = false;
                previewSeconds = -1.0;
                return;
            }
        }

        const auto index = static_cast<int> (previewPosition);
        auto next = index + 1;

        if (next >= previewEnd)
            next = looping ? previewStart : index;

        const auto frac = static_cast<float> (previewPosition - index);

        for (int c = 0; c < numOutputs; ++c)
        {
            const auto* source = sources[juce::jmin (c, 1)];
            output.addSample (c, i, frac * source[next] + (1.0f - frac) * source[index]);
        }

        previewPosition += step;
        previewSeconds = previewPosition / ClipFormat::sampleRate;
    }
}

bool Sampler::hasSound() const
{
    const juce::ScopedLock sl (lock);
    return getNumSounds() > 0;
}

SharedClipBuffer Sampler::getPreviewBuffer() const
{
    const juce::ScopedLock sl (lock);
    return previewBuffer;
}
