#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <deque>
#include <memory>

/** A clip buffer: 2 channels at 48 kHz, 1 to 5,760,000 frames. Once installed
    it is never changed, so the clip, its histories and the preview can share it.
*/
using ClipBuffer = juce::AudioBuffer<float>;
using SharedClipBuffer = std::shared_ptr<const ClipBuffer>;

namespace ClipMessages
{
    /** Shown when loading or editing audio ran out of memory; nothing changed. */
    constexpr auto outOfMemory = "Not enough memory for this audio. Nothing was changed; close other programs or use a shorter sample.";
}

namespace ClipFormat
{
    constexpr int sampleRate = 48000;
    constexpr int numChannels = 2;
    constexpr int maxFrames = 5760000;  // 120 seconds
}

/** A selection in frames; in == out is a cursor (the record cursor). */
struct ClipSelection
{
    int in = 0;
    int out = 0;

    bool isCursor() const noexcept  { return in == out; }
    bool operator== (const ClipSelection& other) const noexcept  { return in == other.in && out == other.out; }
    bool operator!= (const ClipSelection& other) const noexcept  { return ! operator== (other); }
};

/** The edit codes (Cut, Delete, Trim, Paste and the Process operations). */
enum class EditOp;

/** One entry of the undo or redo history. */
struct ClipSnapshot
{
    SharedClipBuffer buffer;
    ClipSelection selection;
};

/** The result of decoding an audio file into the clip format. */
struct DecodedAudio
{
    juce::Result result = juce::Result::ok();
    SharedClipBuffer buffer;
};

namespace juce { class AudioFormatReader; }

/** Decodes a file into a new 48 kHz stereo clip buffer by linear interpolation.
    Refuses files without a usable reader or longer than 120.01 seconds.
*/
DecodedAudio readAudioFile (const juce::File& file);

/** Decodes what an open reader holds, with the same limits as readAudioFile. */
DecodedAudio decodeAudio (juce::AudioFormatReader& reader);

/** The clip being edited, used on the message thread only.

    Every change builds a new buffer and installs it with commit; the buffer it
    replaces goes into the undo history unchanged. Installed buffers are never
    written to again, which is what lets the preview and the histories share them.
*/
class ClipState
{
public:
    SharedClipBuffer buffer;
    SharedClipBuffer clipboard;
    ClipSelection selection;
    std::deque<ClipSnapshot> undoHistory;
    std::deque<ClipSnapshot> redoHistory;
    juce::int64 revision = 0;

    /** The undo history keeps at most this many entries... */
    static constexpr size_t maxUndoEntries = 24;
    /** ...and at most this much audio, counted as 8 bytes per frame (192 MiB), but
        always at least one entry. The redo history has no limit of its own.
    */
    static constexpr juce::int64 maxUndoBytes = 201326592;

    /** The number of frames in the clip, 0 when there is none. */
    int getLength() const noexcept  { return buffer != nullptr ? buffer->getNumSamples() : 0; }

    /** Orders the two frames and clamps them to the clip; changes neither the
        revision nor the histories.
    */
    void setSelection (int a, int b);

    /** Makes the decoded file the clip: selection at 0, both histories empty.
        The clipboard is kept. On failure the clip is left unchanged.
    */
    juce::Result loadFromFile (const juce::File& file);

    /** The same, from a file that is already open. */
    juce::Result loadFromReader (juce::AudioFormatReader& reader);

    /** Empties the clip, the clipboard and both histories. */
    void clear();

    //==============================================================================
    /** Puts the selected frames on the clipboard; false with only a cursor or no clip. */
    bool copySelection();

    /** Runs one edit. A refused edit changes nothing, except that a refused Cut
        has already replaced the clipboard.
    */
    juce::Result applyEdit (EditOp op);

    /** The one way a changed buffer is installed: the current state goes to the
        undo history, the redo history is emptied and the revision rises.
    */
    void commit (SharedClipBuffer newBuffer, ClipSelection newSelection);

    /** Inserts the decoded file at a frame (clamped to the clip) as one edit that
        can be undone, leaving the cursor right after the inserted audio. Refused
        when the result would exceed 120 seconds.
    */
    juce::Result insertTake (const juce::File& file, int position);

    /** False when there is nothing to undo. */
    bool undo();

    /** False when there is nothing to redo. */
    bool redo();

    /** Drops the oldest undo entries beyond the count and byte limits. */
    void trimHistory();

    /** Writes the whole clip, or only the selection, as a 24-bit WAV file that
        replaces the target in one step.
    */
    juce::Result writeWav (const juce::File& file, bool selectionOnly) const;

private:
    ClipSelection clampedSelection() const noexcept;
    juce::Result adopt (DecodedAudio decoded);

    /** Moves the current state onto one history and the newest entry of the other in. */
    bool stepThroughHistory (std::deque<ClipSnapshot>& from, std::deque<ClipSnapshot>& to);
};
