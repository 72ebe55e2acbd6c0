/*
 * Unit tests for AuditionVoice and AuditionLevel. The voice tests follow one call order: prepare
 * at an output rate, want an id, then play that id with a sound, then render fixed blocks of 480
 * frames that the helpers join into one buffer. The tests then read peak levels from chosen frame
 * ranges of that buffer. play succeeds only for the id wanted most recently. The level tests check
 * measureLoudness against sines of known level and check the limits of gainFor.
 */
#include "core/AuditionVoice.h"
#include "library/AuditionLevel.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double outputRate = 48000.0;
    constexpr int blockSize = 480;

    // Every channel gets the same sine, and the frame count is truncated from seconds times rate.
    // For example, 0.05 s at 48000 Hz gives 2400 frames.
    std::shared_ptr<juce::AudioBuffer<float>> sine (int channels, double hz, double amplitude, double seconds, double rate = 48000.0)
    {
        const auto frames = (int) (seconds * rate);
        auto audio = std::make_shared<juce::AudioBuffer<float>> (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio->setSample (c, i, (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate)));

        return audio;
    }

    // The brace list fills AuditionVoice::Sound in its member order: audio, source rate, gain.
    AuditionVoice::Sound soundOf (std::shared_ptr<juce::AudioBuffer<float>> audio, float gain = 1.0f, double rate = 48000.0)
    {
        return { std::move (audio), rate, gain };
    }

    /** Renders the blocks into one buffer of the given channels. */
    juce::AudioBuffer<float> render (AuditionVoice& voice, int blocks, int channels = 2)
    {
        // The output starts cleared, so any block range that is never copied reads as zero.
        juce::AudioBuffer<float> all (channels, blocks * blockSize);
        all.clear();
        juce::AudioBuffer<float> block (channels, blockSize);

        for (int b = 0; b < blocks; ++b)
        {
            // Each call starts from a silent block, so the copy holds only what this render wrote.
            block.clear();
            voice.render (block, blockSize);

            for (int c = 0; c < channels; ++c)
                all.copyFrom (c, b * blockSize, block, c, 0, blockSize);
        }

        return all;
    }

    float levelOf (const juce::AudioBuffer<float>& audio, int channel, int start, int count)
    {
        // getMagnitude is the largest absolute sample in the range, so a 0.5 sine played at gain
        // 0.5 reads 0.25.
        return audio.getMagnitude (channel, start, count);
    }
}

//==============================================================================
TEST (AuditionVoice, PlaysOnlyTheSoundStillWantedAtItsGainAfterAShortFadeIn)
{
    AuditionVoice voice;
    voice.prepare (outputRate);

    // The second want replaces the first, so the request for id 1 is refused.
    voice.want (1);
    voice.want (2);
    EXPECT_FALSE (voice.play (1, soundOf (sine (2, 1000.0, 0.5, 1.0)))) << "a request overtaken by another plays nothing";
    EXPECT_FALSE (voice.isPlaying());
    ASSERT_TRUE (voice.play (2, soundOf (sine (2, 1000.0, 0.5, 1.0), 0.5f)));
    EXPECT_TRUE (voice.isPlaying());

    const auto out = render (voice, 10);
    const auto fadeFrames = (int) (AuditionVoice::fadeSeconds * outputRate);
    // Without the fade, sample 1 would be 0.25 * sin(2π·1000/48000) ≈ 0.033. The fade-in keeps it
    // under 0.01.
    EXPECT_LT (std::abs (out.getSample (0, 1)), 0.01f);
    // Measuring starts 10 frames past the fade, so only the full 0.5 × 0.5 gain level is seen.
    EXPECT_NEAR (levelOf (out, 0, fadeFrames + 10, 2000), 0.25f, 0.002f);
    EXPECT_NEAR (levelOf (out, 1, fadeFrames + 10, 2000), 0.25f, 0.002f);
    EXPECT_GT (voice.getLastStartTime(), 0.0);
}

TEST (AuditionVoice, StopsWithAFadeAndEndsWithItsSound)
{
    AuditionVoice voice;
    voice.prepare (outputRate);
    voice.want (1);
    ASSERT_TRUE (voice.play (1, soundOf (sine (2, 1000.0, 0.5, 0.05))));

    // 50 ms of sound, then silence, and the voice says it has ended.
    const auto out = render (voice, 10);
    // The sound lasts 0.05 s × 48000 = 2400 frames. Frames 1000–2000 fall inside it, and 2410–4410
    // come after it.
    EXPECT_GT (levelOf (out, 0, 1000, 1000), 0.4f);
    EXPECT_EQ (levelOf (out, 0, 2400 + 10, 2000), 0.0f);
    EXPECT_FALSE (voice.isPlaying());

    voice.want (2);
    ASSERT_TRUE (voice.play (2, soundOf (sine (2, 1000.0, 0.5, 1.0))));
    render (voice, 4);
    voice.stop();
    const auto afterStop = render (voice, 2);
    const auto fadeFrames = (int) (AuditionVoice::fadeSeconds * outputRate);
    // The fade starts at the first rendered frame after stop, so everything past fadeFrames plus a
    // small margin must be exact zero.
    EXPECT_EQ (levelOf (afterStop, 0, fadeFrames + 2, blockSize), 0.0f);
    EXPECT_FALSE (voice.isPlaying());
    EXPECT_FALSE (voice.play (2, soundOf (sine (2, 1000.0, 0.5, 1.0)))) << "a stopped voice wants nothing";
}

TEST (AuditionVoice, ANewSoundFollowsTheOldOnceItHasFadedOut)
{
    AuditionVoice voice;
    voice.prepare (outputRate);
    voice.want (1);
    ASSERT_TRUE (voice.play (1, soundOf (sine (2, 1000.0, 0.5, 1.0))));
    render (voice, 4);

    voice.want (2);
    ASSERT_TRUE (voice.play (2, soundOf (sine (2, 1000.0, 0.1, 1.0))));
    const auto out = render (voice, 4);

    // No jump: the first sound fades out, the second fades in.
    float largestStep = 0.0f;

    // A 1 kHz sine of amplitude 0.5 moves at most 0.5·2π·1000/48000 ≈ 0.065 per frame, so a step
    // of 0.1 or more means a discontinuity.
    for (int i = 1; i < out.getNumSamples(); ++i)
        largestStep = juce::jmax (largestStep, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));

    EXPECT_LT (largestStep, 0.1f);
    // Once the crossfade is over, only the second sound, at amplitude 0.1, remains.
    EXPECT_NEAR (levelOf (out, 0, 1000, 800), 0.1f, 0.002f);
}

TEST (AuditionVoice, PlaysAnyRateAtItsPitchAndMonoFromBothSides)
{
    AuditionVoice voice;
    // The output rate differs from the 44.1 kHz source, so the voice must resample.
    voice.prepare (96000.0);
    voice.want (1);
    // One second at 44.1 kHz lasts one second at 96 kHz.
    ASSERT_TRUE (voice.play (1, soundOf (sine (1, 441.0, 0.5, 1.0, 44100.0), 1.0f, 44100.0)));
    const auto out = render (voice, 220);

    // The mono source must appear at full level on channel 1 as well.
    EXPECT_NEAR (levelOf (out, 1, 5000, 9600), 0.5f, 0.01f);
    // 96000 output frames are one second, so the sound still plays just before that frame and is
    // silent one block after it.
    EXPECT_GT (levelOf (out, 0, 96000 - 2 * blockSize, blockSize), 0.3f);
    EXPECT_EQ (levelOf (out, 0, 96000 + blockSize, blockSize), 0.0f);

    int crossings = 0;

    // Upward zero crossings count cycles: 441 Hz for one second gives about 441.
    for (int i = 1; i < 96000; ++i)
        if (out.getSample (0, i - 1) < 0.0f && out.getSample (0, i) >= 0.0f)
            ++crossings;

    EXPECT_NEAR (crossings, 441, 2);
}

TEST (AuditionVoice, RenderingAndSwitchingAllocatesNothing)
{
    AuditionVoice voice;
    voice.prepare (outputRate);
    voice.want (1);
    // Both sounds are queued before counting starts, so the switch from 1 to 2 happens inside the
    // counted renders.
    ASSERT_TRUE (voice.play (1, soundOf (sine (2, 1000.0, 0.5, 0.2))));
    voice.want (2);
    ASSERT_TRUE (voice.play (2, soundOf (sine (2, 500.0, 0.5, 0.2))));

    juce::AudioBuffer<float> block (2, blockSize);
    std::size_t allocations = 0;

    {
        testing_support::ScopedAllocationCounter counter;

        for (int b = 0; b < 40; ++b)
            voice.render (block, blockSize);

        allocations = counter.getCount();
    }

    EXPECT_EQ (allocations, 0u);
}

//==============================================================================
TEST (AuditionLevel, MeasuresLoudnessAsTheBroadcastMeterDoes)
{
    // A 1 kHz sine at -23 dBFS in both channels reads -23 LUFS.
    const auto amplitude = juce::Decibels::decibelsToGain (-23.0);
    EXPECT_NEAR (AuditionLevel::measureLoudness (*sine (2, 1000.0, amplitude, 5.0), 48000.0), -23.0, 0.1);
    EXPECT_NEAR (AuditionLevel::measureLoudness (*sine (2, 1000.0, amplitude, 5.0, 44100.0), 44100.0), -23.0, 0.1);

    // A mono file is heard from both speakers: it reads like its stereo copy.
    EXPECT_NEAR (AuditionLevel::measureLoudness (*sine (1, 1000.0, amplitude, 5.0), 48000.0), -23.0, 0.1);

    // A one-shot shorter than the meter's block still gets a figure.
    EXPECT_NEAR (AuditionLevel::measureLoudness (*sine (2, 1000.0, amplitude, 0.2), 48000.0), -23.0, 0.2);

    // A fully silent buffer has no loudness, so the measure comes out as a non-finite value.
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    EXPECT_FALSE (std::isfinite (AuditionLevel::measureLoudness (silence, 48000.0)));

    // Quiet passages below the relative gate do not pull a loud sample down.
    auto gated = sine (2, 1000.0, amplitude, 10.0);
    // The first 5 of the 10 seconds are lowered by 40 dB to about −63 LUFS. That is below the
    // relative gate, so the loud half alone sets the reading.
    gated->applyGain (0, 240000, 0.01f);
    EXPECT_NEAR (AuditionLevel::measureLoudness (*gated, 48000.0), -23.0, 0.2);
}

TEST (AuditionLevel, GainBringsSamplesToTheTargetWithinItsLimits)
{
    struct Case { double loudness; float peak; double expectedDb; };

    // The target is −18 LUFS: −30 needs +12 dB and −10 needs −8 dB. −60 would need +42 dB but is
    // capped at +24. −24 would need +6 dB, but a peak of 0.7 (about −3.1 dBFS) limits the gain to
    // about +2.1 dB.
    for (const auto& c : { Case { -30.0, 0.1f, 12.0 },          // raised to -18 LUFS
                           Case { -10.0, 0.9f, -8.0 },          // lowered
                           Case { -60.0, 0.001f, 24.0 },        // near silence: raised no more than 24 dB
                           Case { -24.0, 0.7f, -1.0 - juce::Decibels::gainToDecibels (0.7) } })  // the peak stays below -1 dBFS
    {
        EXPECT_NEAR (juce::Decibels::gainToDecibels ((double) AuditionLevel::gainFor (c.loudness, c.peak)), c.expectedDb, 0.01)
            << c.loudness;
    }

    // With no finite loudness and a zero peak, the gain stays at unity.
    EXPECT_EQ (AuditionLevel::gainFor (-std::numeric_limits<double>::infinity(), 0.0f), 1.0f);
}
