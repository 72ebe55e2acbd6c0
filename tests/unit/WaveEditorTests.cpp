/*
 * Tests a component that draws a stereo clip held in ClipState inside a wave area, mapping pixels
 * to frames through a view of start and length and drawing either from the samples or from a cache
 * of per-256-frame peak blocks. The fixture sizes the editor so that the wave area is always (8,
 * 32, 960, 300), commits clips and calls refresh, which is what makes the editor take up a new
 * clip; selections made by the editor are written back into the same ClipState. Tests cover the
 * frame mapping, the cache's revision check, how a view survives edits, zoom limits and edge hit
 * testing. Drawing is checked by rendering in software, saving a screenshot and comparing pixel
 * colours within tolerances, including a live take fed through a scripted capture.
 */
#include "editing/WaveEditor.h"
#include "core/ClipBuffers.h"
#include "support/Eventually.h"
#include "support/FakeCaptureClient.h"
#include "support/Screenshots.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // Frames in one second at 48 kHz.
    constexpr int second = 48000;

    // 976 x 356 gives a wave area of (8, 32, 960, 300): rows centred at y 107 and
    // 257, full scale 69 pixels from the centre.
    constexpr int editorWidth = 976;
    // 356 high leaves 300 rows for the wave area; the right channel's centre is 150 pixels below
    // the left's.
    constexpr int editorHeight = 356;
    constexpr int areaX = 8;
    constexpr int areaY = 32;
    constexpr int areaW = 960;
    constexpr int leftCentre = 107;
    // The pixels from a row's centre to full scale, so 0.5 is drawn 34.5 pixels away.
    constexpr float fullScale = 69.0f;

    // The colours the editor is expected to start with, also used to classify rendered pixels.
    const juce::Colour panel { 0xff0a1412 };
    const juce::Colour waveform { 0xff7ce5b8 };
    const juce::Colour waveformLive { 0xffff8791 };
    const juce::Colour selection { 0xffffcf75 };
    const juce::Colour muted { 0xff91ab9d };
    const juce::Colour white { juce::Colours::white };

    // A view set before an edit, the clip length after it, and the view expected afterwards.
    struct ViewCase
    {
        const char* name;
        double viewStart, viewLength;  // before the edit
        int newLength;
        double expectedStart, expectedLength;
    };

    struct HitCase
    {
        const char* name;
        int x, y;
        // 0 for no edge, 1 for the in edge, 2 for the out edge.
        int expected;
    };

    struct ZoomCase
    {
        const char* name;
        int clipLength;
        ClipSelection selection;
        double viewStart, viewLength;
        // Above 1 zooms in; 2.0 halves the view length on each of times calls.
        double factor;
        int times;
        double expectedStart, expectedLength;
    };

    struct DrawingCase
    {
        const char* name;
        int clipLength;
        double viewLength;  // 0: the whole clip
        // True when the case should be drawn from the samples rather than from peak blocks.
        bool detailed;
    };
}

class WaveEditorTest : public ::testing::Test
{
protected:
    WaveEditorTest()
    {
        // Every coordinate constant above depends on this size.
        editor.setSize (editorWidth, editorHeight);
    }

    // The sample function takes a channel and a frame; refresh follows the commit because the
    // editor only takes up the clip on refresh.
    void setClip (int frames, const std::function<float (int, int)>& sample = [] (int, int) { return 0.0f; })
    {
        clip.commit (makeClip (frames, sample), {});
        editor.refresh();
    }

    juce::Image render (const juce::String& name)
    {
        auto image = renderInSoftware (editor);
        // Saved under the case name so a failing pixel check can be inspected.
        saveScreenshot (image, "WaveEditor-" + name);
        return image;
    }

    ClipState clip;
    FakeCaptureScript script;
    BrowserCapture capture { script.factory() };
    // Declared after clip, script and capture, since members are built in declaration order and
    // the editor is given references to them.
    WaveEditor editor { clip, capture, [this] (int a, int b) { clip.setSelection (a, b); } };
};

//==============================================================================
TEST_F (WaveEditorTest, StartsWithTheGivenColoursAndPlacesItsScrollBar)
{
    EXPECT_EQ (editor.getPanelColour(), panel);
    EXPECT_EQ (editor.getWaveformColour(), waveform);
    EXPECT_EQ (editor.getWaveformLiveColour(), waveformLive);
    EXPECT_EQ (editor.getSelectionColour(), selection);
    EXPECT_EQ (editor.getGridColour(), juce::Colour (0xff233a31));
    EXPECT_EQ (editor.getMutedColour(), muted);

    EXPECT_EQ (editor.getWaveArea(), juce::Rectangle<int> (areaX, areaY, areaW, 300));
    // The scroll bar runs along the bottom, 8 pixels in from each side and 4 above the bottom
    // edge.
    EXPECT_EQ (editor.getScrollBar().getBounds(), juce::Rectangle<int> (8, editorHeight - 16, editorWidth - 16, 12));
    EXPECT_TRUE (editor.getWantsKeyboardFocus());

    editor.setSize (10, 20);
    EXPECT_EQ (editor.getWaveArea(), juce::Rectangle<int> (8, 32, 0, 0));
    // At 10 x 20 the wave area collapses to nothing and the scroll bar keeps a width of 1 pixel.
    EXPECT_EQ (editor.getScrollBar().getBounds(), juce::Rectangle<int> (8, 4, 1, 12));
}

TEST_F (WaveEditorTest, MapsPixelsToFramesAndBackWithinTheClip)
{
    setClip (second);
    EXPECT_EQ (editor.getViewStart(), 0.0);
    EXPECT_EQ (editor.getViewLength(), second);

    // The whole second over 960 pixels is 50 frames a pixel: x 8 + 959.5 gives 959.5 * 50 =
    // 47,975, and x outside the area clamps to 0 or 48,000.
    const struct { double x; int frame; } cases[] = {
        { areaX, 0 }, { areaX + 1, 50 }, { areaX + 480, 24000 }, { areaX + 959.5, 47975 },
        { areaX + areaW, second }, { 0, 0 }, { 5000, second },
    };

    for (const auto& c : cases)
        EXPECT_EQ (editor.sampleAtX (c.x), c.frame) << "x " << c.x;

    EXPECT_DOUBLE_EQ (editor.xForSample (24000), areaX + 480);
    EXPECT_DOUBLE_EQ (editor.xForSample (second), areaX + areaW);

    // 960 frames over 960 pixels: one frame a pixel, starting at frame 1000.
    editor.setView (1000.0, 960.0);
    EXPECT_EQ (editor.sampleAtX (areaX + 10), 1010);
    EXPECT_DOUBLE_EQ (editor.xForSample (1500), areaX + 500);
    EXPECT_EQ (editor.getScrollBar().getCurrentRange(), juce::Range<double> (1000.0, 1960.0));
    EXPECT_EQ (editor.getScrollBar().getRangeLimit(), juce::Range<double> (0.0, second));
}

TEST_F (WaveEditorTest, BuildsOnePeakBlockPer256FramesOnlyForANewRevision)
{
    auto buffer = makeClipBuffer (600);

    for (int i = 0; i < 600; ++i)
    {
        buffer->setSample (0, i, i / 1000.0f);
        buffer->setSample (1, i, -i / 1000.0f);
    }

    clip.commit (buffer, {});
    editor.refresh();

    const auto& blocks = editor.getPeakBlocks();
    // 600 frames make blocks of 256, 256 and 88 frames; the last covers frames 512 to 599, so its
    // left values run from 0.512 to 0.599.
    ASSERT_EQ (blocks.size(), 3u);
    EXPECT_FLOAT_EQ (blocks[0].maxL, 0.255f);
    EXPECT_FLOAT_EQ (blocks[0].minR, -0.255f);
    EXPECT_FLOAT_EQ (blocks[2].minL, 0.512f);
    EXPECT_FLOAT_EQ (blocks[2].maxL, 0.599f);
    EXPECT_FLOAT_EQ (blocks[2].maxR, -0.512f);

    // The same revision reuses the cache, even though (in this test only) the
    // installed samples were changed behind its back.
    buffer->setSample (0, 10, 0.9f);
    editor.refresh();
    EXPECT_FLOAT_EQ (editor.getPeakBlocks()[0].maxL, 0.255f);

    // Only a new revision makes refresh rebuild the blocks, which now see the 0.9.
    ++clip.revision;
    editor.refresh();
    EXPECT_FLOAT_EQ (editor.getPeakBlocks()[0].maxL, 0.9f);

    auto cleared = makeClipBuffer (512);
    cleared->clear();
    clip.commit (cleared, {});
    editor.refresh();
    // 512 frames fill exactly two blocks, with no extra empty block.
    ASSERT_EQ (editor.getPeakBlocks().size(), 2u);
    EXPECT_EQ (editor.getPeakBlocks()[1].maxR, 0.0f);

    clip.commit (nullptr, {});
    editor.refresh();
    EXPECT_TRUE (editor.getPeakBlocks().empty());
    // With no clip there are no blocks and the view falls back to a length of 1.
    EXPECT_EQ (editor.getViewLength(), 1.0);
}

//==============================================================================
class WaveEditorViewKeeping : public WaveEditorTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P (WaveEditorViewKeeping, AnEditKeepsTheViewOnlyWhileItFitsTheClip)
{
    const auto& c = GetParam();
    setClip (second);
    editor.setView (c.viewStart, c.viewLength);

    setClip (c.newLength);

    EXPECT_DOUBLE_EQ (editor.getViewStart(), c.expectedStart);
    EXPECT_DOUBLE_EQ (editor.getViewLength(), c.expectedLength);
}

// 40,000 + 8,000 overruns a 44,000-frame clip, so the start moves back to 36,000 and the length is
// kept; a view longer than the clip or only one frame long becomes the whole clip.
INSTANTIATE_TEST_SUITE_P (Edits, WaveEditorViewKeeping, ::testing::Values (
    ViewCase { "kept", 1000, 4800, 24000, 1000, 4800 },
    ViewCase { "startClamped", 40000, 8000, 44000, 36000, 8000 },
    ViewCase { "lengthEqualsClip", 0, 30000, 30000, 0, 30000 },
    ViewCase { "longerThanClip", 0, 8000, 6000, 0, 6000 },
    ViewCase { "oneFrameView", 100, 1, 24000, 0, 24000 },
    ViewCase { "clipOfOneFrame", 0, 48000, 1, 0, 1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
class WaveEditorZoom : public WaveEditorTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P (WaveEditorZoom, ZoomsAroundTheSelectionWithinItsLimits)
{
    const auto& c = GetParam();
    setClip (c.clipLength);
    clip.setSelection (c.selection.in, c.selection.out);
    editor.setView (c.viewStart, c.viewLength);

    for (int i = 0; i < c.times; ++i)
        editor.zoomBy (c.factor);

    EXPECT_DOUBLE_EQ (editor.getViewStart(), c.expectedStart);
    EXPECT_DOUBLE_EQ (editor.getViewLength(), c.expectedLength);
    EXPECT_EQ (editor.getScrollBar().getCurrentRange(), juce::Range<double>::withStartAndLength (c.expectedStart, c.expectedLength));
}

// Zooming centres on the selection's middle when there is a region, otherwise on the view's:
// frames 30,000 to 34,000 centre on 32,000, giving 20,000 for a 24,000-frame view. Twenty halvings
// stop at 48 frames, 30,005 - 24 = 29,981; a 30-frame clip is already below that and stays whole.
INSTANTIATE_TEST_SUITE_P (Factors, WaveEditorZoom, ::testing::Values (
    ZoomCase { "inAroundViewMiddle", second, { 0, 0 }, 0, second, 2.0, 1, 12000, 24000 },
    ZoomCase { "inAroundRegionMiddle", second, { 30000, 34000 }, 0, second, 2.0, 1, 20000, 24000 },
    ZoomCase { "inClampedAtStart", second, { 1000, 3000 }, 0, second, 2.0, 1, 0, 24000 },
    ZoomCase { "inStopsAt48Frames", second, { 30000, 30010 }, 0, second, 2.0, 20, 29981, 48 },
    ZoomCase { "shortClipStaysWhole", 30, { 0, 0 }, 0, 30, 2.0, 3, 0, 30 },
    ZoomCase { "outStopsAtTheClip", second, { 0, 0 }, 12000, 24000, 0.5, 3, 0, second }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (WaveEditorTest, ZoomDoesNothingWithoutAClip)
{
    editor.refresh();
    editor.zoomBy (2.0);
    EXPECT_EQ (editor.getViewStart(), 0.0);
    // Without a clip the view keeps its fallback of start 0 and length 1.
    EXPECT_EQ (editor.getViewLength(), 1.0);
}

//==============================================================================
// A region from pixel 200 to pixel 500 of the area (300 pixels): 100 frames a pixel.
class WaveEditorHitTest : public WaveEditorTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P (WaveEditorHitTest, TakesHoldOfTheNearerEdge)
{
    const auto& c = GetParam();
    setClip (96000);
    // 96,000 frames over 960 pixels is 100 frames a pixel, so the region spans pixels 200 to 500
    // of the area.
    clip.setSelection (20000, 50000);

    EXPECT_EQ (editor.hitTestEdges ({ c.x, c.y }), c.expected);
}

// Inside the region the nearer edge wins and the exact middle goes to the in edge; outside, an
// edge is grabbed up to 10 pixels away, and the handle reaches 8 pixels above the area, while 8
// pixels below the area grabs nothing.
INSTANTIATE_TEST_SUITE_P (Points, WaveEditorHitTest, ::testing::Values (
    HitCase { "insideNearIn", areaX + 300, 150, 1 },
    HitCase { "insideMiddle", areaX + 350, 150, 1 },
    HitCase { "insideNearOut", areaX + 400, 150, 2 },
    HitCase { "tenLeftOfIn", areaX + 190, 150, 1 },
    HitCase { "elevenLeftOfIn", areaX + 189, 150, 0 },
    HitCase { "tenRightOfOut", areaX + 510, 150, 2 },
    HitCase { "elevenRightOfOut", areaX + 511, 150, 0 },
    HitCase { "onTheHandleAboveTheArea", areaX + 200, areaY - 8, 1 },
    HitCase { "aboveTheHandle", areaX + 200, areaY - 9, 0 },
    HitCase { "belowTheArea", areaX + 500, areaY + 308, 0 },
    HitCase { "leftOfTheArea", areaX - 1, 150, 0 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (WaveEditorTest, ACursorHasNoEdgesToHold)
{
    setClip (96000);
    clip.setSelection (20000, 20000);
    // With in equal to out there is a cursor but no edge to grab.
    EXPECT_EQ (editor.hitTestEdges ({ areaX + 200, 150 }), 0);
}

//==============================================================================
class WaveEditorDrawing : public WaveEditorTest, public ::testing::WithParamInterface<DrawingCase> {};

// A steady +0.5. Drawn from the samples it is a thin line 34.5 pixels above
// the centre; drawn from the peak blocks every column is a bar that reaches
// down to the centre line, since the overview always takes in 0.
TEST_P (WaveEditorDrawing, DrawsFromTheSamplesBelow256FramesPerPixel)
{
    const auto& c = GetParam();
    // Every sample of both channels is +0.5.
    setClip (c.clipLength, [] (int, int) { return 0.5f; });

    if (c.viewLength > 0)
        editor.setView (0, c.viewLength);

    const auto image = render (c.name);
    const auto column = areaX + 100;
    // Halfway between the centre and the line: panel when drawn from samples, inside a bar when
    // drawn from blocks.
    const auto aboveCentre = image.getPixelAt (column, leftCentre - 17);

    EXPECT_GT (countPixelsNear (image, { column, leftCentre - 35, 1, 2 }, waveform, 30), 0);
    EXPECT_EQ (coloursNear (aboveCentre, panel), c.detailed) << aboveCentre.toDisplayString (false);
    EXPECT_EQ (coloursNear (aboveCentre, waveform), ! c.detailed) << aboveCentre.toDisplayString (false);
}

// A 1 kHz tone at 50 frames per pixel: every column spans a full period, so
// every column reaches both peaks. One sample per column would draw a slow
// wave that is not there.
TEST_F (WaveEditorTest, ATonesColumnsReachBothPeaksWhenEachStandsForManyFrames)
{
    // 48 frames a period against 50 frames a pixel; at 0.5 the peaks lie 34.5 pixels above and
    // below the centre, inside the 4-pixel bands checked.
    setClip (second, [] (int, int i) { return 0.5f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / 48000.0f); });
    const auto image = render ("oneSecondTone");

    // Steps of 37 sample columns across the area, staying 10 pixels inside each end.
    for (int column = areaX + 10; column < areaX + areaW - 10; column += 37)
    {
        EXPECT_GT (countPixelsNear (image, { column, leftCentre - 36, 1, 4 }, waveform, 30), 0) << column;
        EXPECT_GT (countPixelsNear (image, { column, leftCentre + 32, 1, 4 }, waveform, 30), 0) << column;
    }
}

// 255 * 960 frames in view is 255 frames a pixel and still detailed; the whole 256 * 960 frame
// clip is exactly 256 and uses blocks; two minutes over 960 pixels is 6,000 frames a pixel.
INSTANTIATE_TEST_SUITE_P (FramesPerPixel, WaveEditorDrawing, ::testing::Values (
    DrawingCase { "oneSecond", second, 0, true },
    DrawingCase { "255FramesPerPixel", 256 * areaW, 255 * areaW, true },
    DrawingCase { "256FramesPerPixel", 256 * areaW, 0, false },
    DrawingCase { "twoMinutes", 120 * second, 0, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (WaveEditorTest, LabelsTheGridInSeconds)
{
    setClip (second);
    clip.setSelection (1000, 1000);  // clear of the first grid line
    const auto image = render ("grid");

    const char* labels[] = { "0.000s", "0.125s", "0.250s", "0.375s", "0.500s", "0.625s", "0.750s", "0.875s", "1.000s" };
    // Grid lines fall every 120 pixels from x 8; the first box, 8 - 18 = -10, is held at 8 and the
    // last, 968 - 18 = 950, at 976 - 70 = 906.
    const int boxX[] = { 8, 110, 230, 350, 470, 590, 710, 830, 906 };  // gx - 18, kept within 8 .. w - 70

    for (int i = 0; i <= 8; ++i)
    {
        // Each label is drawn alone on the panel colour to give the pixels the rendered box must
        // match.
        juce::Image expected (juce::Image::ARGB, 68, 16, true, juce::SoftwareImageType());
        {
            juce::Graphics g (expected);
            g.fillAll (panel);
            g.setColour (muted);
            g.setFont (11.0f);
            g.drawText (labels[i], 0, 0, 68, 16, juce::Justification::centredLeft, true);
        }

        int differing = 0;

        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 68; ++x)
                if (! coloursNear (image.getPixelAt (boxX[i] + x, 5 + y), expected.getPixelAt (x, y), 24))
                    ++differing;

        EXPECT_EQ (differing, 0) << labels[i];
        EXPECT_TRUE (coloursNear (image.getPixelAt (areaX + (i * areaW) / 8, areaY + 40), editor.getGridColour()))
            << "grid line " << i;
    }
}

TEST_F (WaveEditorTest, FillsTheRegionAndDrawsItsEdgesAndThePlayHead)
{
    setClip (second);
    clip.setSelection (12000, 36000);  // pixels 248 to 728
    editor.playheadSeconds = [] { return 0.5625; };  // pixel 548
    const auto image = render ("selection");

    // Inside the region the panel shows a 16 % wash of the waveform colour; outside it is plain
    // panel.
    EXPECT_TRUE (coloursNear (image.getPixelAt (400, 60), panel.overlaidWith (waveform.withAlpha (0.16f)), 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (100, 60), panel, 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (800, 60), panel, 3));

    // Plain edges: a 1-pixel bar and an 8 x 9 handle in the selection colour.
    for (auto x : { 248, 728 })
    {
        EXPECT_TRUE (coloursNear (image.getPixelAt (x, 60), selection, 3)) << x;
        // No white near an edge, white being the play head's colour.
        EXPECT_EQ (countPixelsNear (image, { x - 3, 60, 6, 1 }, white, 40), 0) << x;
        EXPECT_TRUE (coloursNear (image.getPixelAt (x - 3, areaY + 4), selection, 40)) << x;
        // The handle sits at the top of the area: 4 pixels down is inside it, 12 pixels down is
        // below its 9 rows.
        EXPECT_FALSE (coloursNear (image.getPixelAt (x - 3, areaY + 12), selection, 40)) << x;
    }

    EXPECT_TRUE (coloursNear (image.getPixelAt (548, 60), white, 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (548, 300), white, 3));

    // A negative play head time draws no play head.
    editor.playheadSeconds = [] { return -1.0; };
    EXPECT_FALSE (coloursNear (renderInSoftware (editor).getPixelAt (548, 60), white, 40));
}

TEST_F (WaveEditorTest, ACursorIsOneLineWithASmallHandle)
{
    setClip (second);
    // Frame 24,000 is 480 pixels into the area, x 488; the handle is checked 3 pixels to its left.
    clip.setSelection (24000, 24000);  // pixel 488, on a grid line
    const auto image = render ("cursor");

    EXPECT_TRUE (coloursNear (image.getPixelAt (488, 200), selection, 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (485, areaY + 4), selection, 40));
    EXPECT_TRUE (coloursNear (image.getPixelAt (300, 60), panel, 3));  // no fill
}

TEST_F (WaveEditorTest, AnEmptyEditorShowsTheGridTheCentreLinesAndTheHint)
{
    editor.refresh();
    const auto image = render ("empty");
    const auto area = editor.getWaveArea();

    // The hint text is sought in a 14-pixel band around the area's vertical centre.
    EXPECT_GT (countPixelsNear (image, area.withSizeKeepingCentre (area.getWidth(), 14), muted, 40), 100);
    // Each row is only its centre line, one pixel high.
    for (auto centre : { leftCentre, leftCentre + 150 })
    {
        EXPECT_FALSE (coloursNear (image.getPixelAt (60, centre), panel, 3)) << centre;
        EXPECT_TRUE (coloursNear (image.getPixelAt (60, centre - 1), panel, 3)) << centre;
        EXPECT_TRUE (coloursNear (image.getPixelAt (60, centre + 1), panel, 3)) << centre;
    }

    EXPECT_EQ (countPixelsNear (image, area, waveformLive, 60), 0);
    EXPECT_FALSE (editor.showsRecording());
}

//==============================================================================
// A take of 96,000 frames (375 blocks) at +0.75 is recorded into a 20-second clip
// at -0.25, inserted at frame 480,000: the clip's first 1,875 blocks, the take,
// then the clip's other 1,875 blocks across 1,056,000 frames of view.
TEST_F (WaveEditorTest, DrawsTheLiveTakeInsideTheClipAtItsInsertionPoint)
{
    TempFolder temp;
    setClip (20 * second, [] (int, int) { return -0.25f; });
    // Tells the editor where in the clip the take goes: frame 480,000, ten seconds in.
    editor.insertPosition = [] { return 480000; };

    ASSERT_TRUE (capture.start (4242, temp.file ("take.wav"), 10 * 96000));
    // 0.75 of full scale as 16-bit samples; twenty packets of 4,800 frames make the 96,000-frame
    // take.
    std::vector<std::int16_t> samples (2 * 4800, static_cast<std::int16_t> (0.75 * 32768));

    for (int i = 0; i < 20; ++i)
        script.pushPacket (FakePacket::audio (samples));

    // Capture writes on its own thread, so the test waits until every frame is written before
    // refreshing.
    ASSERT_TRUE (eventually ([this] { return capture.framesWritten() == 96000; }));
    editor.refresh();

    ASSERT_TRUE (capture.isRunning());
    EXPECT_TRUE (editor.showsRecording());
    EXPECT_EQ (editor.getLivePeakBlocks().size(), 375u);
    EXPECT_EQ (editor.getViewStart(), 0.0);
    // The clip's 960,000 frames plus the take's 96,000, all in view, so no scroll bar is needed.
    EXPECT_EQ (editor.getViewLength(), 1056000.0);
    EXPECT_FALSE (editor.getScrollBar().isVisible());

    const auto image = render ("liveTake");
    // About 0.23 pixels a block, so one pixel column spans more than four blocks.
    const auto pixelsPerBlock = areaW * 256.0 / 1056000.0;
    // 48 pixels up and 13 down, inside the take's bars (+0.75) and the clip's (-0.25) but not at
    // their tips; both are drawn in the live colour, so only the height tells a take column from a
    // clip column.
    const auto takeUp = leftCentre - static_cast<int> (fullScale * 0.7f);
    const auto clipDown = leftCentre + static_cast<int> (fullScale * 0.2f);

    // The take is blocks 1,875 to 2,249 and the last block is 4,124; the columns checked stay
    // several blocks clear of each join.
    const struct { const char* where; int block; bool take; } columns[] = {
        // Columns near the joins that hold blocks of one kind only.
        { "first clip block", 0, false }, { "clip block before", 1868, false },
        { "take block", 1880, true }, { "take block", 2244, true },
        { "clip block after", 2252, false }, { "last clip block", 4124, false },
    };

    for (const auto& c : columns)
    {
        const auto x = areaX + static_cast<int> ((c.block + 0.5) * pixelsPerBlock);
        EXPECT_EQ (coloursNear (image.getPixelAt (x, takeUp), waveformLive, 40), c.take) << c.where;
        EXPECT_EQ (coloursNear (image.getPixelAt (x, clipDown), waveformLive, 40), ! c.take) << c.where;
    }

    // The banner replaces the hint; no edges or region are drawn while recording.
    EXPECT_GT (countPixelsNear (image, { 16, 24, 295, 20 }, waveformLive, 60), 40);
    // While recording, no pixel of the wave area is in the normal waveform colour.
    EXPECT_EQ (countPixelsNear (image, editor.getWaveArea(), waveform, 30), 0);

    capture.requestStop();
    ASSERT_TRUE (eventually ([this] { return ! capture.isRunning(); }));
    editor.refresh();
    EXPECT_FALSE (editor.showsRecording());
    // Once capture stops, the view returns to the clip's own 20 seconds.
    EXPECT_EQ (editor.getViewLength(), 20.0 * second);
}
