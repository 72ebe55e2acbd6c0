/*
 * Tests decoding WAV files into clips. A 44.1 kHz file is resampled to 48 kHz by linear
 * interpolation, a same-rate file is copied sample for sample, and mono is spread to both
 * channels. Each test writes its input with writeWav into a temporary folder, then checks the
 * result through readAudioFile, ClipState::loadFromFile or KorvidProcessor::loadSampleFile. The
 * parameterised cases pin the 120-second limit at 48 kHz, 5,760,000 frames, from both sides. An
 * unreadable or missing file must leave an already loaded clip untouched.
 */
#include "core/ClipState.h"
#include "plugin/KorvidProcessor.h"
#include "support/TestFiles.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;
using testing_support::writeWav;

namespace
{
    // A sawtooth that rises from 0 by 0.001 per frame and wraps every 1000 frames; channel 1 is
    // inverted and halved, so swapped or duplicated channels show up as wrong values.
    float ramp (int channel, juce::int64 frame)
    {
        return static_cast<float> ((frame % 1000) / 1000.0) * (channel == 0 ? 1.0f : -0.5f);
    }

    // Expected for overlong, unreadable and missing files alike.
    const juce::String tooLong = "Choose readable audio up to 120 seconds long.";
}

TEST (ClipDecode, ResamplesByLinearInterpolation)
{
    TempFolder folder;
    const auto file = folder.file ("cd.wav");
    // One second at 44.1 kHz, so the decoded clip should have exactly 48000 frames.
    writeWav (file, 44100.0, 2, 44100, ramp, 32);

    const auto decoded = readAudioFile (file);
    ASSERT_TRUE (decoded.result.wasOk());
    ASSERT_EQ (decoded.buffer->getNumSamples(), 48000);
    ASSERT_EQ (decoded.buffer->getNumChannels(), 2);

    // Output frame 1 lies at source frame 0.91875.
    const auto frac = 0.91875f;
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_FLOAT_EQ (decoded.buffer->getSample (c, 0), ramp (c, 0));
        // With frac = 44100/48000, channel 0 expects 0.91875 × 0.001 + 0.08125 × 0 = 0.00091875.
        EXPECT_NEAR (decoded.buffer->getSample (c, 1), frac * ramp (c, 1) + (1.0f - frac) * ramp (c, 0), 1.0e-6);
    }
}

TEST (ClipDecode, SameRateIsCopiedExactlyAndMonoFillsBothChannels)
{
    TempFolder folder;
    const auto file = folder.file ("mono.wav");
    writeWav (file, 48000.0, 1, 4800, ramp, 32);

    const auto decoded = readAudioFile (file);
    ASSERT_TRUE (decoded.result.wasOk());
    ASSERT_EQ (decoded.buffer->getNumSamples(), 4800);

    for (int i = 0; i < 4800; ++i)
    {
        // Exact equality, so any scaling or interpolation on a same-rate read would fail here.
        ASSERT_EQ (decoded.buffer->getSample (0, i), ramp (0, i)) << i;
        ASSERT_EQ (decoded.buffer->getSample (1, i), ramp (0, i)) << i;
    }
}

struct LengthCase
{
    const char* name;
    juce::int64 frames;           // at 48 kHz
    bool adoptAccepted;
    int clipFrames;               // when accepted
    bool loadSampleRefusesEarly;  // the 121-second test of loadSampleFile
};

class ClipLengthLimits : public ::testing::TestWithParam<LengthCase> {};

TEST_P (ClipLengthLimits, DecodeAndLoadFollowTheLimits)
{
    const auto& param = GetParam();
    TempFolder folder;
    const auto file = folder.file (juce::String (param.name) + ".wav");
    writeWav (file, 48000.0, 2, param.frames, [] (int, juce::int64) { return 0.25f; }, 16);

    KorvidProcessor processor { testing_support::scratchSettings() };
    const auto loaded = processor.loadSampleFile (file, true);
    EXPECT_EQ (loaded, param.adoptAccepted);

    if (param.adoptAccepted)
    {
        EXPECT_EQ (processor.getClip().getLength(), param.clipFrames);
    }
    else
    {
        EXPECT_EQ (processor.getClip().buffer, nullptr);
        EXPECT_TRUE (processor.getSamplePath().isEmpty());
        EXPECT_FALSE (processor.getSampler().hasSound());
        EXPECT_EQ (processor.getStatusText(),
                   param.loadSampleRefusesEarly
                       ? "Sample missing, unreadable, or longer than 121 seconds: " + file.getFullPathName()
                       : tooLong);
    }
}

// 5,760,240 frames is 120.005 s and is trimmed to 5,760,000. 120.02 s and 120.5 s get the clip's
// message, while 121.5 s is refused by loadSampleFile's own 121-second check.
INSTANTIATE_TEST_SUITE_P (Limits, ClipLengthLimits, ::testing::Values (
    LengthCase { "s120_005", 5760240, true, 5760000, false },
    LengthCase { "s120_02", 5760960, false, 0, false },
    LengthCase { "s120_5", 5784000, false, 0, false },
    LengthCase { "s121_5", 5832000, false, 0, true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ClipDecode, UnreadableFileIsRefusedAndLeavesTheClip)
{
    TempFolder folder;
    const auto good = folder.file ("good.wav");
    writeWav (good, 48000.0, 2, 100, ramp, 16);
    const auto bad = folder.file ("bad.wav");
    bad.replaceWithText ("RIFF but not really");

    ClipState clip;
    ASSERT_TRUE (clip.loadFromFile (good).wasOk());
    // Kept so the failed load below can be shown to change neither the buffer nor the revision.
    const auto buffer = clip.buffer;
    const auto revision = clip.revision;

    const auto result = clip.loadFromFile (bad);
    EXPECT_EQ (result.getErrorMessage(), tooLong);
    EXPECT_EQ (clip.buffer, buffer);
    EXPECT_EQ (clip.revision, revision);
    EXPECT_EQ (readAudioFile (folder.file ("missing.wav")).result.getErrorMessage(), tooLong);
}
