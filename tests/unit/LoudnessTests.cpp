/*
 * Checks the loudness measurement against the EBU reference signals built from 1 kHz sine
 * segments. It also checks true peaks read between samples, mono files, one-shots shorter than a
 * gating block, and silence. The last test feeds the same audio through LoudnessMeter and
 * AnalysisSignal::Maker in blocks of several sizes. It requires every figure, and the analysis
 * samples, to equal what Loudness::measure and AnalysisSignal::fromBuffer give for the whole
 * buffer, so the streamed and whole-buffer paths must agree bit for bit.
 */
#include "analysis/AnalysisSignal.h"
#include "analysis/Loudness.h"
#include "analysis/LoudnessMeter.h"
#include "support/SyntheticSounds.h"

#include <gtest/gtest.h>

namespace
{
    // One reference case: its segments play one after another, and the case states the integrated
    // figure, the range, or both, leaving any unstated one unchecked.
    struct LoudnessCase
    {
        const char* name;
        std::vector<std::pair<double, double>> segments;   // 1 kHz sine: dBFS, seconds
        std::optional<double> integrated;                  // within 0.1 LU
        std::optional<double> range;                       // within 1 LU
    };
}

// The EBU's own test signals (Tech 3341 for integrated loudness, Tech 3342 for
// loudness range), made here from their definitions.
TEST (Loudness, MeetsTheEbuReferenceCases)
{
    // Under BS.1770 gating, blocks below the -70 LUFS absolute gate drop out. So do blocks more
    // than 10 LU below the level of the blocks that pass that gate. This is why the quiet outer
    // segments of cases 3 and 4 leave the result at -23.
    const LoudnessCase cases[] = {
        { "3341 case 1", { { -23.0, 20.0 } }, -23.0, {} },
        { "3341 case 2", { { -33.0, 20.0 } }, -33.0, {} },
        { "3341 case 3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0, {} },
        { "3341 case 4", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, -23.0, {} },
        { "3341 case 5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0, {} },
        { "3342 case 1", { { -20.0, 20.0 }, { -30.0, 20.0 } }, {}, 10.0 },
        { "3342 case 2", { { -20.0, 20.0 }, { -15.0, 20.0 } }, {}, 5.0 },
        { "3342 case 3", { { -40.0, 20.0 }, { -20.0, 20.0 } }, {}, 20.0 },
        { "3342 case 4", { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } }, {}, 15.0 },
    };

    for (const auto& loudnessCase : cases)
    {
        const auto result = Loudness::measure (synthetic::sineSegments (loudnessCase.segments), synthetic::rate);
        // Every case, the range cases included, must produce an integrated figure, and a missing
        // one stops the test.
        ASSERT_TRUE (result.integratedLufs.has_value()) << loudnessCase.name;

        if (loudnessCase.integrated)
        {
            EXPECT_NEAR (*result.integratedLufs, *loudnessCase.integrated, 0.1) << loudnessCase.name;
        }

        if (loudnessCase.range)
        {
            EXPECT_NEAR (result.rangeLu, *loudnessCase.range, 1.0) << loudnessCase.name;
        }
    }
}

// True peaks between samples: a sine at a quarter of the sample rate whose
// samples all fall 45 degrees off its crests, so they read 3 dB below its peak.
TEST (Loudness, FindsTruePeaksBetweenSamples)
{
    // Each pair gives the sine's crest level in dBFS and the true peak expected. The 3 dB case
    // lies above full scale, since float samples are not clipped.
    const std::pair<double, double> cases[] = { { -6.0, -6.0 }, { 3.0, 3.0 }, { 0.0, 0.0 } };

    for (const auto& [peakDb, expected] : cases)
    {
        // For -6 dB this is about 0.501.
        const auto amplitude = static_cast<float> (std::pow (10.0, peakDb / 20.0));
        juce::AudioBuffer<float> audio (2, static_cast<int> (synthetic::rate));

        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                audio.setSample (channel, i, amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0)));

        const auto result = Loudness::measure (audio, synthetic::rate);
        ASSERT_TRUE (result.truePeakDbtp.has_value());
        // The accepted band runs from 0.4 dB below the crest to 0.2 dB above it.
        EXPECT_LE (*result.truePeakDbtp, expected + 0.2) << peakDb;
        EXPECT_GE (*result.truePeakDbtp, expected - 0.4) << peakDb;
    }
}

TEST (Loudness, ReadsASineAtMinus23DbfsAsMinus23Lufs)
{
    // The 10 s sine should read -23 both as integrated loudness and as true peak, since the true
    // peak of a plain sine sits at its crest.
    const auto result = Loudness::measure (synthetic::sine (-23.0, 10.0), synthetic::rate);
    ASSERT_TRUE (result.integratedLufs.has_value());
    EXPECT_NEAR (*result.integratedLufs, -23.0, 0.1);
    ASSERT_TRUE (result.truePeakDbtp.has_value());
    EXPECT_NEAR (*result.truePeakDbtp, -23.0, 0.2);
}

// A mono file sounds in a stereo track as its signal in both channels: its
// figures are its stereo copy's, to the bit, for steady tones, a one-shot
// shorter than a gating block and drums whose level moves.
TEST (Loudness, ReadsAMonoSampleLikeItsStereoCopy)
{
    auto drums = synthetic::drumLoop (100.0, static_cast<juce::int64> (9.0 * synthetic::rate));
    const std::pair<const char*, juce::AudioBuffer<float>> cases[] = {
        { "5 s sine", synthetic::sine (-18.0, 5.0, 1) },
        { "0.2 s sine", synthetic::sine (-18.0, 0.2, 1) },
        { "drums", juce::AudioBuffer<float> (drums.getArrayOfWritePointers(), 1, drums.getNumSamples()) },
    };

    for (const auto& [name, mono] : cases)
    {
        juce::AudioBuffer<float> stereo (2, mono.getNumSamples());

        // Puts the mono signal into both stereo channels, the way a stereo track would play the
        // file.
        for (int channel = 0; channel < 2; ++channel)
            stereo.copyFrom (channel, 0, mono, 0, 0, mono.getNumSamples());

        const auto fromMono = Loudness::measure (mono, synthetic::rate);
        const auto fromStereo = Loudness::measure (stereo, synthetic::rate);
        ASSERT_TRUE (fromMono.integratedLufs.has_value()) << name;
        // The optionals must be exactly equal, with no tolerance.
        EXPECT_EQ (fromMono.integratedLufs, fromStereo.integratedLufs) << name;
        EXPECT_EQ (fromMono.rangeLu, fromStereo.rangeLu) << name;
        EXPECT_EQ (fromMono.truePeakDbtp, fromStereo.truePeakDbtp) << name;
    }

    // Two-channel sines at -18 dBFS must also read about -18, the level the mono sines above were
    // made at.
    EXPECT_NEAR (*Loudness::measure (synthetic::sine (-18.0, 5.0, 2), synthetic::rate).integratedLufs, -18.0, 0.2);
    EXPECT_NEAR (*Loudness::measure (synthetic::sine (-18.0, 0.2, 2), synthetic::rate).integratedLufs, -18.0, 0.2);
}

// Shorter than one 400 ms gating block, a one-shot still gets the loudness of
// its whole length; silence has none.
TEST (Loudness, GivesShortOneShotsAFigureAndSilenceNone)
{
    // Each length is under 400 ms, the last just short of it, so none fills a gating block.
    for (const auto seconds : { 0.05, 0.2, 0.399 })
    {
        const auto result = Loudness::measure (synthetic::sine (-20.0, seconds), synthetic::rate);
        ASSERT_TRUE (result.integratedLufs.has_value()) << seconds;
        EXPECT_NEAR (*result.integratedLufs, -20.0, 0.5) << seconds;
    }

    // All zeros, so neither loudness nor true peak is reported.
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    const auto result = Loudness::measure (silence, synthetic::rate);
    EXPECT_FALSE (result.integratedLufs.has_value());
    EXPECT_FALSE (result.truePeakDbtp.has_value());
}

// Loudness, true peak and the analysis signal are worked out from blocks of
// audio as a file is decoded: whatever the blocks, the figures are those of the
// whole buffer at once, to the bit.
TEST (Loudness, MeasuresTheSameFromBlocksOfAnySize)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double rate;
    };

    // setSize with keepExisting true trims the loop to its first channel and keeps its samples.
    auto mono = synthetic::drumLoop (100.0, static_cast<juce::int64> (3.3 * synthetic::rate));
    mono.setSize (1, mono.getNumSamples(), true);
    const Case cases[] = {
        { "drums and chords", synthetic::chordProgression (4, true, 5.0), 48000.0 },
        { "mono drums", mono, 48000.0 },
        { "noise at 44.1 kHz", synthetic::sound (synthetic::Kind::noiseSweep, 3), 44100.0 },
        { "kick at 96 kHz", synthetic::sound (synthetic::Kind::kick, 5), 96000.0 },
        { "hi-hat at the analysis rate", synthetic::sound (synthetic::Kind::hiHat, 7), AnalysisSignal::sampleRate },
    };

    for (const auto& testCase : cases)
    {
        const auto whole = Loudness::measure (testCase.audio, testCase.rate);
        const auto wholeSignal = AnalysisSignal::fromBuffer (testCase.audio, testCase.rate);
        ASSERT_TRUE (whole.truePeakDbtp.has_value()) << testCase.name;
        ASSERT_FALSE (wholeSignal.samples.empty()) << testCase.name;

        // Block sizes range from a single frame, through the odd 777 and 1024, to 65536; each size
        // starts a new meter and maker.
        for (const auto blockFrames : { 1, 777, 1024, 65536 })
        {
            LoudnessMeter meter (testCase.rate, testCase.audio.getNumChannels(), LoudnessMeter::Measures::everything);
            AnalysisSignal::Maker maker (testCase.rate, testCase.audio.getNumChannels(), testCase.audio.getNumSamples());
            // Per-channel read pointers, reset for each block to that block's starting frame.
            std::vector<const float*> channels (static_cast<size_t> (testCase.audio.getNumChannels()));

            for (int start = 0; start < testCase.audio.getNumSamples(); start += blockFrames)
            {
                for (size_t channel = 0; channel < channels.size(); ++channel)
                    channels[channel] = testCase.audio.getReadPointer (static_cast<int> (channel), start);

                // The final block takes only the frames left: for example, 777-frame blocks over
                // 1000 frames give 777 and then 223.
                const auto count = std::min (blockFrames, testCase.audio.getNumSamples() - start);
                meter.add (channels.data(), count);
                maker.add (channels.data(), count);
            }

            // finish() gives the figures for everything added, and each must equal the
            // whole-buffer result exactly.
            const auto inBlocks = meter.finish();
            EXPECT_EQ (inBlocks.integratedLufs, whole.integratedLufs) << testCase.name << ", blocks of " << blockFrames;
            EXPECT_EQ (inBlocks.rangeLu, whole.rangeLu) << testCase.name << ", blocks of " << blockFrames;
            EXPECT_EQ (inBlocks.truePeakDbtp, whole.truePeakDbtp) << testCase.name << ", blocks of " << blockFrames;
            // The analysis signal's samples must match the whole-buffer signal element for
            // element.
            EXPECT_TRUE (maker.finish().samples == wholeSignal.samples) << testCase.name << ", blocks of " << blockFrames;
        }
    }
}
