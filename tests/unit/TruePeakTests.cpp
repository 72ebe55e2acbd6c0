#include "analysis/TruePeak.h"
#include "analysis/TruePeakMeter.h"
#include "support/SyntheticSounds.h"

#include <ebur128.h>
#include <gtest/gtest.h>

namespace
{
    /** libebur128's own true peak, which oversamples every frame: the reference. */
    double referenceTruePeak (const juce::AudioBuffer<float>& audio, double rate)
    {
        const auto channels = static_cast<unsigned int> (audio.getNumChannels());
        auto* state = ebur128_init (channels, static_cast<unsigned long> (rate), EBUR128_MODE_TRUE_PEAK);
        std::vector<float> interleaved (static_cast<size_t> (audio.getNumSamples()) * channels);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (unsigned int channel = 0; channel < channels; ++channel)
                interleaved[static_cast<size_t> (i) * channels + channel] = audio.getSample (static_cast<int> (channel), i);

        ebur128_add_frames_float (state, interleaved.data(), static_cast<size_t> (audio.getNumSamples()));
        double peak = 0.0;

        for (unsigned int channel = 0; channel < channels; ++channel)
        {
            double channelPeak = 0.0;
            ebur128_true_peak (state, channel, &channelPeak);
            peak = std::max (peak, channelPeak);
        }

        ebur128_destroy (&state);
        return peak;
    }

    /** Half a second of a sine, faded in and out over 10 ms: a tone that starts at
        full level overshoots at its start in any interpolator, each by its own amount.
    */
    juce::AudioBuffer<float> sineAt (double hz, double phase, double rate, float gain)
    {
        juce::AudioBuffer<float> audio (2, static_cast<int> (rate / 2));
        const auto fade = static_cast<int> (rate / 100);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto edge = std::min (1.0, std::min (i, audio.getNumSamples() - 1 - i) / static_cast<double> (fade));
            const auto envelope = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge);

            for (int channel = 0; channel < 2; ++channel)
                audio.setSample (channel, i, gain * static_cast<float> (envelope * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate + phase + channel)));
        }

        return audio;
    }

    juce::AudioBuffer<float> noise (int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> audio (2, 48000);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (channel, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

        return audio;
    }

    double decibels (double value)   { return 20.0 * std::log10 (value); }
}

namespace
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double rate;
    };

    /** Samples alternating in sign at the top of the band: the one shape whose
        interpolation reaches the bound that decides what is skipped.
    */
    juce::AudioBuffer<float> alternating()
    {
        juce::AudioBuffer<float> audio (2, 4800);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (channel, i, (i % 2 == 0 ? 1.0f : -1.0f) * (0.25f + 0.5f * static_cast<float> ((i / 600) % 3) / 2.0f));

        return audio;
    }

    std::vector<Case> cases()
    {
        std::vector<Case> made;
        made.push_back ({ "997 Hz", sineAt (997.0, 0.3, 48000.0, 0.5f), 48000.0 });
        made.push_back ({ "12 kHz, samples off the crests", sineAt (12000.0, juce::MathConstants<double>::pi / 4.0, 48000.0, 1.0f), 48000.0 });
        made.push_back ({ "19 kHz", sineAt (19000.0, 0.1, 48000.0, 0.8f), 48000.0 });
        made.push_back ({ "17 kHz at 44.1 kHz", sineAt (17000.0, 1.0, 44100.0, 0.8f), 44100.0 });
        made.push_back ({ "30 kHz at 96 kHz", sineAt (30000.0, 0.7, 96000.0, 0.8f), 96000.0 });
        made.push_back ({ "noise", noise (3), 48000.0 });
        made.push_back ({ "drum loop", synthetic::drumLoop (120.0, synthetic::framesForBars (120.0, 2)), 48000.0 });
        made.push_back ({ "chords", synthetic::chordProgression (2, false, 4.0), 48000.0 });
        made.push_back ({ "kick", synthetic::sound (synthetic::Kind::kick, 4), 48000.0 });
        made.push_back ({ "hi-hat", synthetic::sound (synthetic::Kind::hiHat, 2), 48000.0 });
        made.push_back ({ "alternating samples", alternating(), 48000.0 });
        return made;
    }

    double measuredInBlocks (const juce::AudioBuffer<float>& audio, double rate, int blockFrames, TruePeakMeter::Oversampling oversampling)
    {
        TruePeakMeter meter (rate, audio.getNumChannels(), oversampling);

        for (int start = 0; start < audio.getNumSamples(); start += blockFrames)
        {
            std::vector<const float*> channels;

            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
                channels.push_back (audio.getReadPointer (channel, start));

            meter.add (channels.data(), std::min (blockFrames, audio.getNumSamples() - start));
        }

        return meter.finish();
    }
}

// The peak found by oversampling only the stretches that could hold it is the
// reference's, for tones up to near the top of the band, noise, drums and music,
// at the rates samples come in; the tolerance is the EBU's for true-peak meters.
TEST (TruePeak, AgreesWithOversamplingEveryFrame)
{
    for (const auto& testCase : cases())
    {
        const auto expected = decibels (referenceTruePeak (testCase.audio, testCase.rate));
        const auto measured = decibels (TruePeak::measure (testCase.audio, testCase.rate));
        EXPECT_LE (measured, expected + 0.2) << testCase.name;
        EXPECT_GE (measured, expected - 0.4) << testCase.name;
    }
}

// What is skipped could never have raised the peak: the answer is the one from
// interpolating every frame with the same filter, to the bit, however the audio
// arrives in blocks.
TEST (TruePeak, SkipsOnlyWhatCannotRaiseThePeak)
{
    for (const auto& testCase : cases())
    {
        const auto everywhere = measuredInBlocks (testCase.audio, testCase.rate, testCase.audio.getNumSamples(),
                                                  TruePeakMeter::Oversampling::everywhere);
        ASSERT_GT (everywhere, 0.0) << testCase.name;

        for (const auto blockFrames : { 1, 100, 4096, testCase.audio.getNumSamples() })
            EXPECT_EQ (measuredInBlocks (testCase.audio, testCase.rate, blockFrames, TruePeakMeter::Oversampling::whereAPeakCouldBe), everywhere)
                << testCase.name << ", blocks of " << blockFrames;
    }
}

TEST (TruePeak, IsZeroForSilenceAndNothing)
{
    juce::AudioBuffer<float> silence (2, 4800);
    silence.clear();
    EXPECT_EQ (TruePeak::measure (silence, 48000.0), 0.0);
    EXPECT_EQ (TruePeak::measure (juce::AudioBuffer<float>(), 48000.0), 0.0);
}
