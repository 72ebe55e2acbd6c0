/*
 * Tests the Sampler preview. setPreviewBuffer hands over a clip. startPreview turns a selection
 * and the loop flag into a start and end. renderPreview steps through the clip at the clip-to-host
 * rate ratio with linear interpolation. previewSeconds gives the play position in seconds at 48
 * kHz, or -1 while nothing plays. frameValue gives every frame and channel its own value, so each
 * output sample shows which frame and channel produced it.
 */
#include "core/Sampler.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using testing_support::makeClip;

namespace
{
    // Left and right differ so a channel mix-up shows.
    float frameValue (int channel, int frame)
    {
        // Frame 0 gives 0.01 on the left and -0.001 on the right and is never zero, so silence
        // cannot be mistaken for the first frame.
        return static_cast<float> (frame + 1) * (channel == 0 ? 0.01f : -0.001f);
    }

    // Cleared first so that samples the preview does not write read as zero.
    juce::AudioBuffer<float> render (Sampler& sampler, int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> out (numChannels, numSamples);
        out.clear();
        sampler.renderPreview (out, numSamples);
        return out;
    }

    struct RangeCase
    {
        const char* name;
        int clipFrames;
        ClipSelection selection;
        bool loop;
        double expectedSeconds;   // -1: nothing plays
        // The clip frame expected in the first output sample.
        int expectedFirstFrame;
        // Output samples after which a one-shot preview falls silent or a looping one is back at
        // expectedFirstFrame.
        int framesBeforeStopOrWrap;
    };
}

class PreviewRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P (PreviewRange, StartsWhereTheSelectionAndLoopSay)
{
    const auto& param = GetParam();
    Sampler sampler;
    sampler.prepare (48000.0);
    sampler.setPreviewBuffer (makeClip (param.clipFrames, frameValue));
    sampler.loop = param.loop;
    sampler.startPreview (param.selection);

    EXPECT_DOUBLE_EQ (sampler.previewSeconds.load(), param.expectedSeconds);

    if (param.expectedSeconds < 0)
        return;

    // Two extra samples make sure the sample at framesBeforeStopOrWrap exists.
    const auto out = render (sampler, 2, param.framesBeforeStopOrWrap + 2);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), frameValue (0, param.expectedFirstFrame));
    EXPECT_FLOAT_EQ (out.getSample (1, 0), frameValue (1, param.expectedFirstFrame));

    if (param.loop)
    {
        // Wrapped back to the start of the range.
        EXPECT_FLOAT_EQ (out.getSample (0, param.framesBeforeStopOrWrap), frameValue (0, param.expectedFirstFrame));
        EXPECT_GE (sampler.previewSeconds.load(), 0.0);
    }
    else
    {
        EXPECT_EQ (out.getSample (0, param.framesBeforeStopOrWrap), 0.0f);
        // A one-shot preview that runs off its end resets the position to -1.
        EXPECT_EQ (sampler.previewSeconds.load(), -1.0);
    }
}

// Both rates are 48 kHz here, so one output sample is one frame. For example, a cursor at 40 of
// 100 without loop plays frames 40 to 99, which is 60 samples, starting at 40/48000 s. Looping
// from a cursor plays the whole clip from 0. A 50 to 400 selection on 100 frames is cut to 50 to
// 100, which is 50 samples.
INSTANTIATE_TEST_SUITE_P (Cases, PreviewRange, ::testing::Values (
    RangeCase { "CursorAtEndNoLoopPlaysNothing", 100, { 100, 100 }, false, -1.0, 0, 0 },
    RangeCase { "CursorAtEndLoopPlaysWholeClip", 100, { 100, 100 }, true, 0.0, 0, 100 },
    RangeCase { "CursorMidNoLoopPlaysToEnd", 100, { 40, 40 }, false, 40.0 / 48000.0, 40, 60 },
    RangeCase { "CursorMidLoopPlaysWholeClip", 100, { 40, 40 }, true, 0.0, 0, 100 },
    RangeCase { "SelectionNoLoop", 100, { 10, 30 }, false, 10.0 / 48000.0, 10, 20 },
    RangeCase { "SelectionLoop", 100, { 10, 30 }, true, 10.0 / 48000.0, 10, 20 },
    // The clip may hold a newer, longer buffer than the preview after a failed save.
    RangeCase { "SelectionBeyondBufferIsLimited", 100, { 50, 400 }, false, 50.0 / 48000.0, 50, 50 },
    RangeCase { "SelectionWhollyBeyondBufferPlaysNothing", 100, { 150, 400 }, false, -1.0, 0, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Preview, WithoutBufferPlayDoesNothing)
{
    Sampler sampler;
    // No buffer and no prepare, so startPreview leaves the position at -1.
    sampler.startPreview ({ 0, 0 });
    EXPECT_EQ (sampler.previewSeconds.load(), -1.0);
    EXPECT_EQ (render (sampler, 2, 16).getMagnitude (0, 16), 0.0f);
}

TEST (Preview, LoopCrossesTheLoopPointWithInterpolationTowardsTheStart)
{
    Sampler sampler;
    sampler.prepare (44100.0);   // step 48000 / 44100, about 1.088 frames
    sampler.setPreviewBuffer (makeClip (100, frameValue));
    sampler.loop = true;
    sampler.startPreview ({ 2, 6 });

    const auto out = render (sampler, 2, 40);
    const auto step = 48000.0 / 44100.0;
    auto position = 2.0;

    for (int i = 0; i < 40; ++i)
    {
        if (position >= 6.0)
            position = std::fmod (position - 2.0, 4.0) + 2.0;

        const auto index = static_cast<int> (position);
        // At the last frame of the range the interpolation partner is the range start, 2, rather
        // than frame 6. For example, position 5.44 blends frames 5 and 2.
        const auto next = index + 1 >= 6 ? 2 : index + 1;
        const auto frac = static_cast<float> (position - index);

        for (int c = 0; c < 2; ++c)
            ASSERT_FLOAT_EQ (out.getSample (c, i), frac * frameValue (c, next) + (1.0f - frac) * frameValue (c, index))
                << "sample " << i;

        position += step;
    }
}

TEST (Preview, HostRateSetsTheStepAndMonoBusHearsTheLeftChannel)
{
    Sampler sampler;
    // At a 96 kHz host the step is half a frame. Output i reads frame i/2, blended halfway toward
    // the next frame when i is odd.
    sampler.prepare (96000.0);
    sampler.setPreviewBuffer (makeClip (100, frameValue));
    sampler.startPreview ({ 0, 10 });

    // With a single output channel only the left clip channel is heard.
    const auto out = render (sampler, 1, 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto index = i / 2;
        const auto frac = (i % 2) * 0.5f;
        EXPECT_FLOAT_EQ (out.getSample (0, i), frac * frameValue (0, index + 1) + (1.0f - frac) * frameValue (0, index));
    }

    // Eight outputs at half a frame each end at frame 4.
    EXPECT_DOUBLE_EQ (sampler.previewSeconds.load(), 4.0 / 48000.0);
}

TEST (Preview, ExtraOutputChannelsHearTheRightChannel)
{
    Sampler sampler;
    sampler.prepare (48000.0);
    sampler.setPreviewBuffer (makeClip (10, frameValue));
    sampler.startPreview ({ 0, 10 });

    const auto out = render (sampler, 4, 4);
    // Output channels after the second copy the right clip channel. At step 1, output sample 3 is
    // frame 3.
    EXPECT_FLOAT_EQ (out.getSample (2, 3), frameValue (1, 3));
    EXPECT_FLOAT_EQ (out.getSample (3, 3), frameValue (1, 3));
}

TEST (Preview, NewBufferStopsThePreview)
{
    Sampler sampler;
    sampler.prepare (48000.0);
    sampler.setPreviewBuffer (makeClip (10, frameValue));
    sampler.startPreview ({ 0, 10 });
    ASSERT_GE (sampler.previewSeconds.load(), 0.0);

    sampler.setPreviewBuffer (makeClip (20, frameValue));
    // Handing over a new buffer stops the preview, and the next render is silent.
    EXPECT_EQ (sampler.previewSeconds.load(), -1.0);
    EXPECT_EQ (render (sampler, 2, 4).getMagnitude (0, 4), 0.0f);
}
