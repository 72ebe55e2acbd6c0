/*
 * Draws the clip as a waveform with its selection, its playhead and a scroll bar, turns mouse and
 * wheel gestures into selections and view changes, and follows a recording take as it grows. The
 * owner calls refresh over and over. refresh rebuilds the per-block peak cache when the clip's
 * revision changes, tracks the live take while capture runs, and repaints only when something on
 * screen has changed. The view is kept in frames (viewStart, viewLength), and sampleAtX and
 * xForSample convert between frames and pixels. The selection is changed only through the
 * setSelection callback and is read back from clip.selection. paint draws single samples when
 * zoomed in and peak blocks otherwise.
 */
#include "editing/WaveEditor.h"

#include "plugin/KorvidProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double framesPerSecond = ClipFormat::sampleRate;

    /** The blocks the overview draws: the clip's, with the live take's spliced in
        at its insertion point while a take is recorded.
    */
    struct BlockSequence
    {
        const std::vector<PeakBlock>& clipBlocks;
        const std::vector<PeakBlock>* liveBlocks = nullptr;
        // A block index into clipBlocks: the live blocks appear in the combined sequence just
        // before the clip block at this index.
        size_t insertAt = 0;

        size_t size() const noexcept
        {
            // Counts the combined sequence: every clip block, plus every live block when a take is
            // spliced in.
            return clipBlocks.size() + (liveBlocks != nullptr ? liveBlocks->size() : 0);
        }

        /** Folds the blocks first .. end - 1 of one channel into lo and hi. */
        void fold (size_t first, size_t end, int channel, float& lo, float& hi) const noexcept
        {
            const auto live = liveBlocks != nullptr ? liveBlocks->size() : 0;

            // The three runs: clip blocks before the take, the take, clip blocks after it.
            foldRun (clipBlocks.data(), first, std::min (end, insertAt), 0, channel, lo, hi);

            // Indices are positions in the combined sequence. With 10 clip blocks and 4 live
            // blocks at insertAt 6, indices 0-5 read clip blocks 0-5, indices 6-9 read live blocks
            // 0-3, and indices 10-13 read clip blocks 6-9. A run whose first is not below its end
            // folds nothing.
            if (live > 0)
                foldRun (liveBlocks->data(), std::max (first, insertAt), std::min (end, insertAt + live), insertAt,
                         channel, lo, hi);

            foldRun (clipBlocks.data(), std::max (first, insertAt + live), end, live, channel, lo, hi);
        }

        static void foldRun (const PeakBlock* blocks, size_t first, size_t end, size_t offset, int channel, float& lo,
                             float& hi) noexcept
        {
            for (auto i = first; i < end; ++i)
            {
                // Subtracting the offset turns a combined index into an index within this run's
                // own vector.
                const auto& b = blocks[i - offset];
                lo = std::min (lo, channel == 0 ? b.minL : b.minR);
                hi = std::max (hi, channel == 0 ? b.maxL : b.maxR);
            }
        }
    };
}

// The editor keeps references to the clip and the capture, so both must outlive it. It reads them
// only when refresh or a paint or mouse handler runs.
WaveEditor::WaveEditor (const ClipState& clipToShow, const BrowserCapture& captureToShow, SelectionSetter setter)
    : setSelection (std::move (setter)),
      clip (clipToShow),
      capture (captureToShow)
{
    addAndMakeVisible (scrollBar);
    scrollBar.addListener (this);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::IBeamCursor);
}

// Wires the selection, the playhead and the take's insertion point to the processor. The other
// constructor leaves playheadSeconds and insertPosition empty, so no playhead is drawn and a take
// is shown at block 0.
WaveEditor::WaveEditor (KorvidProcessor& processor)
    : WaveEditor (processor.getClip(), processor.getCapture(),
                  [&processor] (int a, int b) { processor.setSelection (a, b); })
{
    playheadSeconds = [&processor] { return processor.getPreviewSeconds(); };
    insertPosition = [&processor] { return processor.getTakeInsertPosition(); };
}

WaveEditor::~WaveEditor()
{
    scrollBar.removeListener (this);
}

//==============================================================================
void WaveEditor::refresh()
{
    const auto recording = captureRunning();
    const auto length = clipLength();
    const auto newRevision = clip.revision != lastRevision;

    // Right after a take, wasRecording is still set, so a new revision then fits the whole clip
    // instead of keeping the old view.
    if (newRevision)
    {
        lastRevision = clip.revision;
        rebuildPeakCache();

        // An edit keeps the user's view as long as it still fits the clip.
        if (viewLength > 1.0 && viewLength <= length && ! wasRecording)
            clampViewStart();
        else
            fitAll();
    }

    if (recording)
    {
        livePeakBlocks = capture.copyLivePeaks();
        viewStart = 0.0;
        // While recording, the view runs from frame 0 over the clip plus the captured frames: a
        // 48000-frame clip and 24000 captured frames give a 72000-frame view. The early return
        // skips the change check, so every call during a take repaints.
        viewLength = std::max (1.0, static_cast<double> (capture.framesWritten()) + length);
        wasRecording = true;
        updateScrollBar();
        repaint();
        return;
    }

    // Only the first call after capture stops sees wasRecording still set. That call fits the view
    // and forces one repaint.
    const auto takeEnded = wasRecording;

    if (wasRecording)
    {
        wasRecording = false;
        fitAll();
    }

    updateScrollBar();

    // The owner calls this many times a second: an unchanged waveform is left
    // as it is. Views, hovers and drags made here repaint for themselves.
    const auto playhead = playheadSeconds ? playheadSeconds() : -1.0;

    // A missing playhead supplier reads as -1.0 on every call, so it never triggers a repaint by
    // itself.
    if (newRevision || takeEnded || clip.selection != lastSelection || playhead != lastPlayhead)
    {
        lastSelection = clip.selection;
        lastPlayhead = playhead;
        repaint();
    }
}

void WaveEditor::rebuildPeakCache()
{
    const auto length = clipLength();
    // Rounds up, so a clip one frame longer than a whole number of blocks gets one more block that
    // holds that single frame.
    const auto numBlocks = static_cast<size_t> ((length + framesPerBlock - 1) / framesPerBlock);
    peakBlocks.assign (numBlocks, PeakBlock {});

    // An empty clip or a cleared buffer keeps default-constructed blocks. Only read pointers 0 and
    // 1 are used, so the buffer needs two channels.
    if (numBlocks == 0 || clip.buffer->hasBeenCleared())
        return;

    const auto* left = clip.buffer->getReadPointer (0);
    const auto* right = clip.buffer->getReadPointer (1);

    for (size_t i = 0; i < numBlocks; ++i)
    {
        const auto start = static_cast<int> (i) * framesPerBlock;
        const auto count = std::min (framesPerBlock, length - start);
        const auto l = juce::FloatVectorOperations::findMinAndMax (left + start, count);
        const auto r = juce::FloatVectorOperations::findMinAndMax (right + start, count);
        peakBlocks[i] = { l.getStart(), r.getStart(), l.getEnd(), r.getEnd() };
    }
}

void WaveEditor::fitAll()
{
    const auto length = clipLength();
    viewStart = 0.0;
    // A clip shorter than 2 frames still gets a 1-frame view, which keeps later divisions by
    // viewLength away from zero.
    viewLength = length < 2 ? 1.0 : static_cast<double> (length);
    updateScrollBar();
    repaint();
}

void WaveEditor::setView (double start, double length)
{
    viewStart = start;
    viewLength = std::max (1.0, length);
    updateScrollBar();
    repaint();
}

void WaveEditor::zoomBy (double factor)
{
    if (captureRunning() || clipLength() == 0)
        return;

    const auto& selection = clip.selection;
    // The view zooms around its own middle when the selection is only a cursor, and around the
    // region's middle otherwise.
    const auto centre = selection.isCursor() ? viewStart + viewLength / 2.0
                                             : (selection.in + selection.out) / 2.0;
    zoomAround (centre, factor);
}

void WaveEditor::zoomAround (double centre, double factor)
{
    const auto length = static_cast<double> (clipLength());
    // A factor above 1 zooms in. The length is held between 48 frames (or the whole clip, if
    // shorter) and the clip. A 9600-frame view with factor 1.5 becomes 6400 frames, centred on
    // centre but shifted so that it stays inside the clip.
    viewLength = juce::jlimit (std::min (length, 48.0), length, viewLength / factor);
    viewStart = juce::jlimit (0.0, std::max (length - viewLength, 0.0), centre - viewLength / 2.0);
    updateScrollBar();
    repaint();
}

void WaveEditor::clampViewStart()
{
    viewStart = juce::jlimit (0.0, std::max (clipLength() - viewLength, 0.0), viewStart);
}

void WaveEditor::updateScrollBar()
{
    // During a take, the scroll range equals the view and the bar is hidden, so a growing take
    // never shows a stale thumb.
    const auto limit = wasRecording ? viewLength : static_cast<double> (clipLength());
    scrollBar.setRangeLimits (0.0, std::max (1.0, limit), juce::dontSendNotification);
    scrollBar.setCurrentRange (viewStart, viewLength, juce::dontSendNotification);
    scrollBar.setVisible (! wasRecording);
}

void WaveEditor::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    viewStart = newRangeStart;
    repaint();
}

//==============================================================================
juce::Rectangle<int> WaveEditor::getWaveArea() const noexcept
{
    // Leaves 8 px at the sides, 32 px at the top for the time labels, and 24 px at the bottom
    // where the scroll bar sits.
    return { 8, 32, std::max (getWidth() - 16, 0), std::max (getHeight() - 56, 0) };
}

int WaveEditor::sampleAtX (double x) const noexcept
{
    const auto area = getWaveArea();
    // With the area at x 8, 800 px wide, viewStart 0 and viewLength 48000, x = 408 gives 400 / 800
    // * 48000 = 24000. The result is clamped to 0 to the clip's length, so it can be one past the
    // last frame.
    const auto frame = (x - area.getX()) / std::max (area.getWidth(), 1) * viewLength + viewStart;
    return static_cast<int> (juce::jlimit (0.0, static_cast<double> (clipLength()), frame));
}

double WaveEditor::xForSample (double frame) const noexcept
{
    const auto area = getWaveArea();
    return (frame - viewStart) / std::max (viewLength, 1.0) * area.getWidth() + area.getX();
}

// Returns 1 for the IN edge, 2 for the OUT edge and 0 for neither. The point counts up to 8 px
// above or below the area. A point inside the region, or within 10 px of an edge, takes the nearer
// edge, and ties go to IN. With IN at x 100 and OUT at x 300, a point at x 210 gives dOut 90 < dIn
// 110, so 2.
int WaveEditor::hitTestEdges (juce::Point<int> point) const noexcept
{
    if (captureRunning() || ! hasRegion())
        return 0;

    const auto area = getWaveArea();

    if (point.x < area.getX() || point.x >= area.getRight()
        || point.y < area.getY() - 8 || point.y >= area.getBottom() + 8)
        return 0;

    const auto inX = xForSample (clip.selection.in);
    const auto outX = xForSample (clip.selection.out);
    const auto dIn = std::abs (point.x - inX);
    const auto dOut = std::abs (point.x - outX);
    const auto between = point.x >= inX && point.x <= outX;

    if (between || std::min (dIn, dOut) <= 10.0)
        return dOut < dIn ? 2 : 1;

    return 0;
}

//==============================================================================
void WaveEditor::resized()
{
    scrollBar.setBounds (8, getHeight() - 16, std::max (getWidth() - 16, 1), 12);
}

void WaveEditor::selectionChanged()
{
    if (onSelectionChanged)
        onSelectionChanged();

    repaint();
}

void WaveEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto length = clipLength();

    if (captureRunning() || length == 0)
        return;

    grabKeyboardFocus();
    anchor = sampleAtX (e.x);
    dragMode = 0;

    if (placeCursorMode)
    {
        placeCursorMode = false;
        setSelection (anchor, anchor);
        hoverMode = 0;
        setMouseCursor (juce::MouseCursor::IBeamCursor);
        selectionChanged();
        return;
    }

    const auto& selection = clip.selection;

    if (e.mods.isRightButtonDown())
    {
        // The OUT edge is dragged from the IN point, which turns a cursor into a region.
        dragMode = 2;
        // The anchor is clamped to length - 1 so that the OUT edge, held at anchor + 1 or more,
        // can still lie within the clip.
        anchor = juce::jlimit (0, length - 1, selection.in);
    }
    else if (e.mods.isAltDown() || e.mods.isMiddleButtonDown())
    {
        // Alt-drags rarely arrive on Linux, where window managers move windows
        // with them; the middle button reaches the window on every desktop.
        setSelection (anchor, anchor);
    }
    else if (e.mods.isCtrlDown() && hasRegion())
    {
        // Ctrl with a region drags the IN edge, anchored at OUT, wherever the press lands.
        dragMode = 1;
        anchor = selection.out;
    }
    else
    {
        dragMode = hitTestEdges (e.getPosition());

        if (dragMode == 1)
            anchor = selection.out;
        else if (dragMode == 2)
            anchor = juce::jlimit (0, length - 1, selection.in);
        else
            setSelection (anchor, anchor);
    }

    // A press that hits no edge starts a cursor at the press point (dragMode 0). Later drag steps
    // then stretch a region from that anchor in either direction.
    setMouseCursor (dragMode != 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::IBeamCursor);
    hoverMode = dragMode;

    // The first step runs on the press itself, so the grabbed edge jumps straight to the pointer.
    if (dragMode != 0)
        applyDragStep (e.x);

    selectionChanged();
}

void WaveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (captureRunning() || clipLength() == 0)
        return;

    applyDragStep (e.x);
    selectionChanged();
}

void WaveEditor::applyDragStep (int x)
{
    // When OUT is at 5000, dragging IN past it stops at 4999; when IN is at 200, dragging OUT
    // before it stops at 201.
    auto frame = sampleAtX (x);

    // An edge never reaches the other one; a new region may go either way.
    if (dragMode == 1)
        frame = std::min (frame, anchor - 1);
    else if (dragMode == 2)
        frame = std::max (frame, anchor + 1);

    setSelection (anchor, frame);

    if (dragMode != 0)
        hoverMode = dragMode;
}

void WaveEditor::mouseUp (const juce::MouseEvent& e)
{
    dragMode = 0;
    updateHover (e);
    repaint();
}

void WaveEditor::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e);
}

void WaveEditor::updateHover (const juce::MouseEvent& e)
{
    if (placeCursorMode)
    {
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
        return;
    }

    // Hover follows the same priorities as mouseDown apart from the right button: Alt or the
    // middle button show nothing, Ctrl with a region highlights IN, and otherwise the edge test
    // decides.
    const auto hover = (e.mods.isAltDown() || e.mods.isMiddleButtonDown()) ? 0
                     : (e.mods.isCtrlDown() && hasRegion()) ? 1
                     : hitTestEdges (e.getPosition());

    if (hover != hoverMode)
    {
        hoverMode = hover;
        repaint();
    }

    setMouseCursor (hover != 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::IBeamCursor);
}

void WaveEditor::mouseExit (const juce::MouseEvent&)
{
    hoverMode = 0;

    // During a drag the resize cursor stays up even after the pointer leaves the component.
    if (dragMode == 0)
        setMouseCursor (juce::MouseCursor::IBeamCursor);

    repaint();
}

void WaveEditor::mouseDoubleClick (const juce::MouseEvent&)
{
    if (captureRunning())
        return;

    // A double-click selects frames 0 to the clip's length, which covers the whole clip.
    setSelection (0, clipLength());
    selectionChanged();
}

void WaveEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (captureRunning())
        return;

    if (e.mods.isCtrlDown())
    {
        if (clipLength() != 0)
            zoomBy (wheel.deltaY > 0.0f ? 1.5 : 2.0 / 3.0);

        return;
    }

    // The view scrolls by 30% of its length per unit of deltaY, and a positive deltaY moves it
    // toward the start. The clamp then keeps it inside the clip.
    viewStart -= wheel.deltaY * viewLength * 0.3;
    clampViewStart();
    updateScrollBar();
    repaint();
}

bool WaveEditor::keyPressed (const juce::KeyPress& key)
{
    // Key presses go to the owner's onKey; with no handler set, none is consumed.
    return onKey ? onKey (key) : false;
}

//==============================================================================
void WaveEditor::paint (juce::Graphics& g)
{
    // Uses the recording state from the last refresh rather than the live capture, so the frame
    // matches the view that refresh set up.
    const auto recording = wasRecording;
    const auto area = getWaveArea();

    g.setColour (panelColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setFont (11.0f);

    paintGrid (g, area);

    // The shading is cut to the wave area, so a region reaching outside the view fills only its
    // visible part.
    if (! recording && hasRegion())
    {
        const auto left = std::max (static_cast<double> (area.getX()), xForSample (clip.selection.in));
        const auto right = std::min (xForSample (clip.selection.out), static_cast<double> (area.getRight()));

        if (right > left)
        {
            g.setColour (waveformColour.withAlpha (0.16f));
            g.fillRect (juce::Rectangle<double> (left, area.getY(), right - left, area.getHeight()).toFloat());
        }
    }

    {
        juce::Graphics::ScopedSaveState clipToArea (g);
        g.reduceClipRegion (area);

        for (int channel = 0; channel < 2; ++channel)
            paintChannel (g, area, channel, recording);

        if (! recording)
        {
            // Without a clip there is no cursor to show: only the grid, the centre lines and the hint.
            if (clipLength() > 0)
                paintEdges (g, area);

            paintPlayhead (g, area);
        }
    }

    if (recording)
    {
        g.setColour (panelColour.withAlpha (0.9f));
        g.fillRect (12, 24, 300, 20);
        g.setColour (waveformLiveColour);
        g.drawText ("RECORDING - live browser waveform", 16, 24, 295, 20, juce::Justification::centredLeft, false);
    }
    else if (clipLength() == 0)
    {
        g.setColour (mutedColour);
        g.drawText ("Record or open audio. Drag a region to select; drag the yellow edges to adjust.", area,
                    juce::Justification::centred, true);
    }
}

void WaveEditor::paintGrid (juce::Graphics& g, juce::Rectangle<int> area) const
{
    // Labels are placed 18 px left of their line but kept between x 8 and 70 px from the right
    // edge, so the first and last labels stay inside the panel.
    const auto labelRight = std::max (8, getWidth() - 70);

    for (int i = 0; i <= 8; ++i)
    {
        const auto gx = area.getX() + (i * area.getWidth()) / 8;
        g.setColour (gridColour);
        g.drawVerticalLine (gx, static_cast<float> (area.getY()), static_cast<float> (area.getBottom()));

        // Each of the nine lines marks an eighth of the view, labelled with its frame divided by
        // the sample rate.
        const auto seconds = (viewStart + i * viewLength * 0.125) / framesPerSecond;
        g.setColour (mutedColour);
        g.drawText (juce::String (seconds, 3) + "s", juce::jlimit (8, labelRight, gx - 18), 5, 68, 16,
                    juce::Justification::centredLeft, true);
    }
}

void WaveEditor::paintChannel (juce::Graphics& g, juce::Rectangle<int> area, int channel, bool recording) const
{
    // Channel 0 is centred in the upper half of the area and channel 1 in the lower half. A
    // full-scale sample reaches 0.23 of the height from its centre line, just inside its half of
    // 0.25.
    const auto centreY = static_cast<float> (area.getY() + (channel + 0.5) * area.getHeight() / 2.0);
    const auto scale = 0.23f * static_cast<float> (area.getHeight());

    g.setColour (gridColour);
    g.drawHorizontalLine (static_cast<int> (centreY), static_cast<float> (area.getX()),
                          static_cast<float> (area.getRight()));
    g.setColour (recording ? waveformLiveColour : waveformColour);

    const auto framesPerPixel = viewLength / std::max (area.getWidth(), 1);

    // Drawing single samples needs the clip's own buffer, so it is used only outside a take and
    // when a pixel stands for fewer frames than detailedFramesPerPixel.
    if (! recording && clipLength() > 0 && framesPerPixel < detailedFramesPerPixel)
        paintDetailed (g, area, channel, centreY, scale);
    else
        paintOverview (g, area, channel, centreY, scale, recording);
}

void WaveEditor::paintDetailed (juce::Graphics& g, juce::Rectangle<int> area, int channel, float centreY,
                                float scale) const
{
    const auto& buffer = *clip.buffer;
    const auto* samples = buffer.getReadPointer (channel);
    const auto cleared = buffer.hasBeenCleared();
    const auto last = clipLength() - 1;
    const auto width = area.getWidth();
    const auto frameAt = [&] (int column)
    {
        // Maps a pixel column to the frame at its left edge, clamped to the last frame so that
        // samples is never read past the end.
        return juce::jlimit (0, last, static_cast<int> (column * viewLength / width + viewStart));
    };

    juce::Path path;
    path.preallocateSpace (3 * width + 3);

    for (int j = 0; j < width; ++j)
    {
        const auto frame = frameAt (j);
        const auto value = cleared ? 0.0f : samples[frame];
        const auto x = static_cast<float> (area.getX() + j);
        const juce::Point<float> point (x, centreY - scale * value);

        if (j == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);

        // A column that stands for several frames also shows how far they
        // swing: one sample alone would draw a tone as a slow, false wave.
        const auto end = std::min (last + 1, frameAt (j + 1));

        if (! cleared && end - frame > 1)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (samples + frame, end - frame);
            g.drawVerticalLine (area.getX() + j, centreY - range.getEnd() * scale,
                                centreY - range.getStart() * scale + 1.0f);
        }
    }

    g.strokePath (path, juce::PathStrokeType (1.0f));
}

void WaveEditor::paintOverview (juce::Graphics& g, juce::Rectangle<int> area, int channel, float centreY, float scale,
                                bool recording) const
{
    BlockSequence blocks { peakBlocks };

    if (recording)
    {
        // The insertion frame is turned into a clip block index and held within the clip's block
        // count.
        const auto position = insertPosition ? insertPosition() : 0;
        blocks.liveBlocks = &livePeakBlocks;
        blocks.insertAt = static_cast<size_t> (juce::jlimit (0, static_cast<int> (peakBlocks.size()),
                                                             position / framesPerBlock));
    }

    const auto total = static_cast<juce::int64> (blocks.size());
    const auto width = area.getWidth();

    for (int j = 0; j < width; ++j)
    {
        // Each column folds the blocks that cover its frame span, and always at least one block.
        // Columns past the data are cut off at total; a column with nothing to fold draws a 1 px
        // mark at the centre line.
        const auto first = std::max<juce::int64> (0, static_cast<juce::int64> ((j * viewLength / width + viewStart)
                                                                               / framesPerBlock));
        const auto lastFrame = ((j + 1) * viewLength / width + viewStart) / framesPerBlock;
        const auto end = std::min (total, std::max (first + 1, static_cast<juce::int64> (std::floor (lastFrame)) + 1));
        auto lo = 0.0f, hi = 0.0f;

        if (first < end)
            blocks.fold (static_cast<size_t> (first), static_cast<size_t> (end), channel, lo, hi);

        const auto top = centreY - hi * scale;
        const auto bottom = centreY - lo * scale + 1.0f;
        g.fillRect (juce::Rectangle<float> (static_cast<float> (area.getX() + j), top, 1.0f, bottom - top));
    }
}

void WaveEditor::paintEdges (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto top = static_cast<float> (area.getY());
    const auto height = static_cast<float> (area.getHeight());
    const int edges[] = { clip.selection.in, clip.selection.out };

    for (int edge = 1; edge <= 2; ++edge)
    {
        // Centred on a pixel column, so that the thin bar is one crisp pixel wide.
        const auto x = std::round (static_cast<float> (xForSample (edges[edge - 1])) - 0.5f) + 0.5f;
        // Edges are highlighted only around a region, for the edge under the pointer or the edge
        // being dragged.
        const auto highlighted = hasRegion() && (edge == hoverMode || edge == dragMode);

        if (highlighted)
        {
            g.setColour (juce::Colours::white);
            g.fillRect (x - 1.5f, top, 3.0f, height);
            g.fillRoundedRectangle (x - 6.0f, top, 12.0f, 14.0f, 2.0f);
        }
        else
        {
            g.setColour (selectionColour);
            g.fillRect (x - 0.5f, top, 1.0f, height);
            g.fillRoundedRectangle (x - 4.0f, top, 8.0f, 9.0f, 2.0f);
        }
    }
}

void WaveEditor::paintPlayhead (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto seconds = playheadSeconds ? playheadSeconds() : -1.0;

    if (seconds < 0.0)
        return;

    // Converts the playhead's seconds to a frame and then to a column. The x is not clamped; the
    // clip region set up in paint keeps a playhead outside the view from being drawn.
    const auto x = static_cast<int> (area.getX() + (seconds * framesPerSecond - viewStart) / std::max (viewLength, 1.0)
                                                       * area.getWidth());
    g.setColour (juce::Colours::white);
    g.drawVerticalLine (x, static_cast<float> (area.getY()), static_cast<float> (area.getBottom()));
}
