/*
 * Carries a sound from the thread that decodes it to the audio thread. want and play change the
 * wanted number and the idle slot while holding the spin lock. render only tries that lock; it
 * switches slots, steps the fade level and mixes the active slot by linear interpolation, stepping
 * by the ratio of the sound's rate to the output rate.
 */
#include "core/AuditionVoice.h"

void AuditionVoice::prepare (double outputSampleRate)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // A rate of zero or below falls back to 44100, so the fade step and the position step in
    // render never divide by zero.
    outputRate = outputSampleRate > 0.0 ? outputSampleRate : 44100.0;
}

void AuditionVoice::want (std::uint64_t request)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    wanted = request;
    switchPending = false;
    // Clearing switchPending drops a sound that was handed over but not yet started. Whatever is
    // sounding fades out, and playing stays true only while that fade runs.
    stopRequested = sounding;
    playing = sounding;
}

bool AuditionVoice::play (std::uint64_t request, Sound sound)
{
    if (sound.buffer == nullptr || sound.buffer->getNumSamples() == 0 || sound.buffer->getNumChannels() == 0
        || sound.sampleRate <= 0.0)
        return false;

    // The sound this one replaces is released here, after the lock, and never
    // on the audio thread.
    Sound replaced;

    {
        const juce::SpinLock::ScopedLockType sl (lock);

        // A sound decoded for a number that a later want has replaced is refused here.
        if (request != wanted)
            return false;

        // The new sound goes into the slot that is not playing. The swap moves that slot's
        // previous sound into replaced first.
        auto& slot = slots[1 - active];
        std::swap (replaced, slot);
        slot = std::move (sound);
        switchPending = true;
        stopRequested = false;
        playing = true;
    }

    return true;
}

void AuditionVoice::stop()
{
    want (0);
}

std::uint64_t AuditionVoice::getWanted() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return wanted;
}

void AuditionVoice::render (juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    const juce::SpinLock::ScopedTryLockType tryLock (lock);

    // The voice adds into output, so a block with a taken lock or nothing to play simply adds
    // nothing.
    if (! tryLock.isLocked() || (! sounding && ! switchPending))
        return;

    // At 48000 Hz the step is 1 / (0.003 × 48000) = 1/144, so a full fade takes 144 samples.
    const auto fadeStep = static_cast<float> (1.0 / (fadeSeconds * outputRate));
    const auto numOutputs = output.getNumChannels();

    for (int i = 0; i < numSamples; ++i)
    {
        // The switch waits until nothing sounds or the outgoing fade has reached zero. The new
        // sound then starts from frame 0 at level 0.
        if (switchPending && (! sounding || fadeLevel <= 0.0f))
        {
            active = 1 - active;
            switchPending = false;
            sounding = true;
            position = 0.0;
            fadeLevel = 0.0f;
            fade = Fade::in;
            lastStartMs = juce::Time::getMillisecondCounterHiRes();
        }

        if (! sounding)
            break;

        // A pending switch or stop turns even a fade-in into a fade-out, starting from the current
        // level.
        if (switchPending || stopRequested)
            fade = Fade::out;

        if (fade == Fade::out)
        {
            fadeLevel -= fadeStep;

            if (fadeLevel <= 0.0f)
            {
                fadeLevel = 0.0f;

                if (! switchPending)
                {
                    sounding = false;
                    stopRequested = false;
                    break;
                }

                // The next sample performs the switch at the top of the loop, so this sample stays
                // silent.
                continue;
            }
        }
        else if (fade == Fade::in)
        {
            fadeLevel += fadeStep;

            if (fadeLevel >= 1.0f)
            {
                fadeLevel = 1.0f;
                fade = Fade::none;
            }
        }

        const auto& sound = slots[active];
        const auto& source = *sound.buffer;
        const auto length = source.getNumSamples();
        const auto index = static_cast<int> (position);

        // Past the end, the next iteration breaks, unless a switch is pending, in which case it
        // starts the waiting sound.
        if (index >= length)
        {
            sounding = false;
            continue;
        }

        // With length 3 and position 2.25, index and next are both 2, so the last frame is never
        // read past.
        const auto next = juce::jmin (index + 1, length - 1);
        const auto frac = static_cast<float> (position - index);
        const auto gain = sound.gain * fadeLevel;
        const auto lastSourceChannel = source.getNumChannels() - 1;

        for (int c = 0; c < numOutputs; ++c)
        {
            // Output channels beyond the sound's own reuse its last channel, so a mono sound plays
            // on both.
            const auto* samples = source.getReadPointer (juce::jmin (c, lastSourceChannel));
            output.addSample (c, i, gain * (samples[index] + frac * (samples[next] - samples[index])));
        }

        // A 44100 Hz sound on a 48000 Hz output advances 0.91875 frames per output sample.
        position += sound.sampleRate / outputRate;
    }

    playing = sounding || switchPending;
}
