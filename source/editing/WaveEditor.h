#pragma once

#include "capture/BrowserCapture.h"
#include "core/ClipState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class KorvidProcessor;

/** Shows the clip as a stereo waveform over a time grid and edits its selection
    with the mouse: the selected region with its two draggable edges, the record
    cursor and the preview's play head. While a take is being recorded it shows
    the clip with the growing take inserted where it will be filed, drawn from the
    capture's live peak blocks.

    It changes nothing but the selection, and that only through the setter it was
    given. Message thread only: the capture is read through its atomics, and its
    peak list is copied under the capture's own lock.
*/
class WaveEditor : public juce::Component,
                   public juce::SettableTooltipClient,
                   private juce::ScrollBar::Listener
{
public:
    using SelectionSetter = std::function<void (int, int)>;

    /** Views the clip and the capture; selection changes go through setSelection,
        which orders and clamps the two frames as the clip's own setSelection does.
    */
    WaveEditor (const ClipState& clip, const BrowserCapture& capture, SelectionSetter setSelection);

    /** Views the processor's clip and capture, sets the selection through the
        processor and takes the play head and the take's insertion point from it.
    */
    explicit WaveEditor (KorvidProcessor& processor);

    ~WaveEditor() override;

    //==============================================================================
    /** Called after every selection change made here. */
    std::function<void()> onSelectionChanged;

    /** Key presses are handed to it; its result is keyPressed's result. */
    std::function<bool (const juce::KeyPress&)> onKey;

    /** The preview position in seconds, negative when stopped. */
    std::function<double()> playheadSeconds;

    /** The frame at which a running take will be inserted (0 when it becomes the clip). */
    std::function<int()> insertPosition;

    /** The next press in the waveform places the record cursor and clears this.
        Whoever sets it also shows the crosshair cursor.
    */
    bool placeCursorMode = false;

    //==============================================================================
    // Colours; the owner repaints after setting them.

    void setPanelColour (juce::Colour c) noexcept         { panelColour = c; }
    void setWaveformColour (juce::Colour c) noexcept      { waveformColour = c; }
    void setWaveformLiveColour (juce::Colour c) noexcept  { waveformLiveColour = c; }
    void setSelectionColour (juce::Colour c) noexcept     { selectionColour = c; }
    void setGridColour (juce::Colour c) noexcept          { gridColour = c; }
    void setMutedColour (juce::Colour c) noexcept         { mutedColour = c; }

    juce::Colour getPanelColour() const noexcept          { return panelColour; }
    juce::Colour getWaveformColour() const noexcept       { return waveformColour; }
    juce::Colour getWaveformLiveColour() const noexcept   { return waveformLiveColour; }
    juce::Colour getSelectionColour() const noexcept      { return selectionColour; }
    juce::Colour getGridColour() const noexcept           { return gridColour; }
    juce::Colour getMutedColour() const noexcept          { return mutedColour; }

    //==============================================================================
    /** Re-reads the clip and the capture and repaints what changed. Cheap when
        nothing did: the peak cache is rebuilt only for a new clip revision, and
        the waveform is repainted only while recording or for a new revision,
        selection or play head position.
    */
    void refresh();

    /** Zooms around the selection's middle (or the view's middle with only a
        cursor): 2 zooms in, 0.5 out. From 48 frames (or the whole clip when it is
        shorter) to the whole clip; ignored while recording or without a clip.
    */
    void zoomBy (double factor);

    /** Shows the whole clip. */
    void fitAll();

    /** Shows frames start .. start + length (length taken as at least 1) as given;
        the caller keeps them within the clip.
    */
    void setView (double start, double length);

    double getViewStart() const noexcept                  { return viewStart; }
    double getViewLength() const noexcept                 { return viewLength; }

    //==============================================================================
    /** The wave area: the bounds less 8 pixels on every side, 24 more at the top
        for the time labels and 16 more at the bottom for the scroll bar.
    */
    juce::Rectangle<int> getWaveArea() const noexcept;

    /** The frame under pixel column x, clamped to the clip. */
    int sampleAtX (double x) const noexcept;

    /** The pixel column of a frame. */
    double xForSample (double frame) const noexcept;

    /** The selection edge a press at the point would take hold of: 0 none, 1 IN,
        2 OUT. Always 0 while recording or with only a cursor.
    */
    int hitTestEdges (juce::Point<int> point) const noexcept;

    /** The edge drawn highlighted (0, 1 or 2) and the edge being dragged. */
    int getHoverMode() const noexcept                     { return hoverMode; }
    int getDragMode() const noexcept                      { return dragMode; }

    /** The peak cache of the clip, one block per 256 frames. */
    const std::vector<PeakBlock>& getPeakBlocks() const noexcept  { return peakBlocks; }

    /** The capture's peak blocks as copied by the last refresh while recording. */
    const std::vector<PeakBlock>& getLivePeakBlocks() const noexcept  { return livePeakBlocks; }

    /** Whether the last refresh saw a running capture. */
    bool showsRecording() const noexcept                  { return wasRecording; }

    juce::ScrollBar& getScrollBar() noexcept              { return scrollBar; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;

    static constexpr int framesPerBlock = BrowserCapture::framesPerPeakBlock;

    /** Below this many frames per pixel the waveform is drawn sample by sample. */
    static constexpr double detailedFramesPerPixel = 256.0;

private:
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    int clipLength() const noexcept                       { return clip.getLength(); }
    bool captureRunning() const noexcept                  { return capture.isRunning(); }
    bool hasRegion() const noexcept                       { return ! clip.selection.isCursor(); }

    void rebuildPeakCache();
    void updateScrollBar();
    void zoomAround (double centre, double factor);
    void clampViewStart();
    void applyDragStep (int x);
    void selectionChanged();
    void updateHover (const juce::MouseEvent& e);

    void paintGrid (juce::Graphics& g, juce::Rectangle<int> area) const;
    void paintChannel (juce::Graphics& g, juce::Rectangle<int> area, int channel, bool recording) const;
    void paintDetailed (juce::Graphics& g, juce::Rectangle<int> area, int channel, float centreY, float scale) const;
    void paintOverview (juce::Graphics& g, juce::Rectangle<int> area, int channel, float centreY, float scale,
                        bool recording) const;
    void paintEdges (juce::Graphics& g, juce::Rectangle<int> area) const;
    void paintPlayhead (juce::Graphics& g, juce::Rectangle<int> area) const;

    SelectionSetter setSelection;

    juce::Colour panelColour { 0xff0a1412 };
    juce::Colour waveformColour { 0xff7ce5b8 };
    juce::Colour waveformLiveColour { 0xffff8791 };
    juce::Colour selectionColour { 0xffffcf75 };
    juce::Colour gridColour { 0xff233a31 };
    juce::Colour mutedColour { 0xff91ab9d };

    const ClipState& clip;
    const BrowserCapture& capture;
    juce::ScrollBar scrollBar { false };
    std::vector<PeakBlock> peakBlocks;
    std::vector<PeakBlock> livePeakBlocks;
    juce::int64 lastRevision = -1;
    ClipSelection lastSelection;
    double lastPlayhead = -1.0;
    double viewStart = 0.0;
    double viewLength = 1.0;
    int anchor = 0;
    int dragMode = 0;
    int hoverMode = 0;
    bool wasRecording = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveEditor)
};
