/*
 * Decodes audio files into 48 kHz stereo clip buffers and runs the clip's edits on them.
 * readAudioFile opens a checked reader and hands it to decodeAudio, which resamples by linear
 * interpolation. ClipState installs a decoded buffer through adopt, which empties both histories,
 * and an edited one through commit, which pushes the old state onto the undo history. Edits build
 * new buffers through EditBuffers instead of writing into the installed one, so undo and redo only
 * move shared pointers between the two deques. Running out of memory in any of these becomes a
 * failed Result.
 */
#include "core/ClipState.h"

#include "core/AudioFileChecks.h"
#include "core/ClipBuffers.h"

#include "editing/EditOperations.h"
#include "editing/WavWriting.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
    // A file up to 120.01 seconds passes; outputLengthFor then clamps its output to maxFrames.
    constexpr double maxDecodeSeconds = 120.01;

    juce::Result outOfMemory()
    {
        return juce::Result::fail (ClipMessages::outOfMemory);
    }

    juce::Result refuseUnreadable()
    {
        return juce::Result::fail ("Choose readable audio up to 120 seconds long.");
    }

    // 44100 frames at 44100 Hz give exactly 48000. A single frame at 384000 Hz gives 0.125, which
    // rounds to 0 and is raised to 1, so every clip holds at least one frame.
    int outputLengthFor (juce::int64 sourceFrames, double sourceRate)
    {
        const auto exact = static_cast<double> (sourceFrames * ClipFormat::sampleRate) / sourceRate;
        const auto rounded = std::round (exact);  // halves away from zero
        return static_cast<int> (juce::jlimit (1.0, static_cast<double> (ClipFormat::maxFrames), rounded));
    }
}

DecodedAudio readAudioFile (const juce::File& file)
try
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto reader = AudioFileChecks::openReader (formats, file);

    if (reader == nullptr)
        return { refuseUnreadable(), {} };

    return decodeAudio (*reader);
}
catch (const std::bad_alloc&)
{
    return { outOfMemory(), {} };
}

DecodedAudio decodeAudio (juce::AudioFormatReader& reader)
try
{
    const auto rate = reader.sampleRate;
    const auto frames = reader.lengthInSamples;

    if (rate <= 0.0 || frames < 1 || static_cast<double> (frames) / rate > maxDecodeSeconds)
        return { refuseUnreadable(), {} };

    const auto sourceFrames = static_cast<int> (frames);
    const auto outFrames = outputLengthFor (frames, rate);

    // Two cleared frames past the end are what the interpolation reads there.
    juce::AudioBuffer<float> source (2, sourceFrames + 2);
    // Clearing also zeroes the two padding frames, which the read below does not fill.
    source.clear();

    if (! reader.read (&source, 0, sourceFrames, 0, true, true))
        return { juce::Result::fail ("Could not read sample audio."), {} };

    // A mono file has its only channel copied to the right, so both clip channels carry it.
    if (reader.numChannels == 1)
        source.copyFrom (1, 0, source, 0, 0, sourceFrames);

    auto result = makeClipBuffer (outFrames);
    // The ratio is source frames per output frame: 0.91875 for 44100 Hz, 2 for 96000 Hz.
    const auto ratio = rate / static_cast<double> (ClipFormat::sampleRate);

    for (int channel = 0; channel < ClipFormat::numChannels; ++channel)
    {
        const auto* in = source.getReadPointer (channel);
        auto* out = result->getWritePointer (channel);

        for (int j = 0; j < outFrames; ++j)
        {
            const auto pos = static_cast<double> (j) * ratio;
            // Clamping i to sourceFrames keeps in[i + 1] within the two padding frames. Near the
            // end, output blends toward their zeros.
            const auto i = std::min (static_cast<int> (pos), sourceFrames);
            const auto frac = static_cast<float> (pos - static_cast<double> (i));
            // At pos 10.25 the result is 0.75 × in[10] + 0.25 × in[11].
            out[j] = frac * in[i + 1] + (1.0f - frac) * in[i];
        }
    }

    return { juce::Result::ok(), std::move (result) };
}
catch (const std::bad_alloc&)
{
    return { outOfMemory(), {} };
}

void ClipState::setSelection (int a, int b)
{
    const auto length = getLength();
    // On a 500-frame clip, (900, 100) becomes {100, 500}.
    const auto low = juce::jlimit (0, length, std::min (a, b));
    const auto high = juce::jlimit (0, length, std::max (a, b));
    selection = { low, std::max (low, high) };
}

juce::Result ClipState::loadFromFile (const juce::File& file)
{
    return adopt (readAudioFile (file));
}

juce::Result ClipState::loadFromReader (juce::AudioFormatReader& reader)
{
    return adopt (decodeAudio (reader));
}

juce::Result ClipState::adopt (DecodedAudio decoded)
{
    if (decoded.result.failed())
        return decoded.result;

    // The clipboard is untouched, so audio copied from the previous clip can be pasted into the
    // new one.
    buffer = std::move (decoded.buffer);
    selection = {};
    undoHistory.clear();
    redoHistory.clear();
    ++revision;
    return juce::Result::ok();
}

juce::Result ClipState::insertTake (const juce::File& file, int position)
try
{
    auto decoded = readAudioFile (file);

    if (decoded.result.failed())
        return decoded.result;

    const auto length = getLength();
    // A successful decode always carries a buffer, so this dereference needs no check.
    const auto takeLength = decoded.buffer->getNumSamples();
    const auto at = juce::jlimit (0, length, position);

    // The sum is taken in 64 bits. For example, 5,000,000 frames plus a 1,000,000-frame take
    // exceeds 5,760,000 and is refused before any splicing.
    if (static_cast<juce::int64> (length) + takeLength > ClipFormat::maxFrames)
        return juce::Result::fail ("Insertion would exceed 120 seconds. The new take is saved separately.");

    // Splicing at (at, at) removes nothing. With no clip, the take itself becomes the clip, still
    // through commit so it can be undone.
    auto combined = buffer != nullptr ? EditBuffers::splice (*buffer, at, at, decoded.buffer.get())
                                      : std::move (decoded.buffer);
    commit (std::move (combined), { at + takeLength, at + takeLength });
    return juce::Result::ok();
}
catch (const std::bad_alloc&)
{
    return outOfMemory();
}

void ClipState::clear()
{
    // Clearing bypasses commit, so it cannot be undone.
    buffer.reset();
    clipboard.reset();
    selection = {};
    undoHistory.clear();
    redoHistory.clear();
    ++revision;
}

//==============================================================================
namespace
{
    constexpr juce::int64 historyBytesPerFrame = 8;

    // Eight bytes is two channels of 4-byte floats. An entry without a buffer counts as nothing.
    juce::int64 historyBytesOf (const ClipSnapshot& entry)
    {
        return entry.buffer != nullptr ? historyBytesPerFrame * entry.buffer->getNumSamples() : 0;
    }

    bool removesRegion (EditOp op)
    {
        return op == EditOp::cut || op == EditOp::deleteSelection || op == EditOp::trim;
    }
}

ClipSelection ClipState::clampedSelection() const noexcept
{
    const auto length = getLength();
    // The public selection may outlast a buffer that has since shrunk, so edits read it clamped,
    // with out never before in.
    const auto in = juce::jlimit (0, length, selection.in);
    return { in, juce::jlimit (in, length, selection.out) };
}

bool ClipState::copySelection()
{
    const auto range = clampedSelection();

    if (buffer == nullptr || range.isCursor())
        return false;

    clipboard = EditBuffers::copyFrames (*buffer, range.in, range.out);
    return true;
}

juce::Result ClipState::applyEdit (EditOp op)
try
{
    const auto length = getLength();
    const auto range = clampedSelection();

    // With no clip only Paste can proceed; it makes the clipboard the clip.
    if (length == 0 && op != EditOp::paste)
        return juce::Result::fail ("Record or open a sample first.");

    if (removesRegion (op) && range.isCursor())
        return juce::Result::fail ("Drag over the waveform to select audio first.");

    if (op == EditOp::paste && (clipboard == nullptr || clipboard->getNumSamples() < 1))
        return juce::Result::fail ("Copy some audio before pasting.");

    if (op == EditOp::trim)
    {
        // Trim keeps only the selected frames and leaves the cursor at 0.
        commit (EditBuffers::copyFrames (*buffer, range.in, range.out), {});
        return juce::Result::ok();
    }

    if (isProcessOp (op))
    {
        // With only a cursor, a Process operation covers the whole clip. The selection is kept as
        // it was.
        const auto start = range.isCursor() ? 0 : range.in;
        const auto end = range.isCursor() ? length : range.out;
        commit (EditBuffers::process (*buffer, op, start, end), range);
        return juce::Result::ok();
    }

    // Cut, Delete and Paste replace the selected region (empty for a Paste at a
    // cursor) by the clipboard or by nothing.
    if (op == EditOp::cut)
        copySelection();

    // Only Paste inserts anything; Cut and Delete replace the region with nothing.
    const auto* insert = op == EditOp::paste ? clipboard.get() : nullptr;
    const auto inserted = insert != nullptr ? insert->getNumSamples() : 0;
    // A 1000-frame clip with 200–500 selected and a 100-frame clipboard gives 1000 − 300 + 100 =
    // 800.
    const auto newLength = static_cast<juce::int64> (length) - (range.out - range.in) + inserted;

    if (newLength > ClipFormat::maxFrames)
        return juce::Result::fail ("This edit would exceed the 120-second sample limit.");

    // Removing every frame is refused, because a clip buffer holds at least one frame.
    if (newLength < 1)
        return juce::Result::fail ("Keep at least one sample. Select a smaller region to remove.");

    // A Paste needs no clip: the clipboard then becomes the clip.
    auto result = buffer != nullptr ? EditBuffers::splice (*buffer, range.in, range.out, insert)
                                    : EditBuffers::copyFrames (*insert, 0, inserted);

    // After a Paste the selection covers the pasted audio. After Cut or Delete it is a cursor
    // where the region began.
    commit (std::move (result), { range.in, range.in + inserted });
    return juce::Result::ok();
}
catch (const std::bad_alloc&)
{
    return outOfMemory();
}

void ClipState::commit (SharedClipBuffer newBuffer, ClipSelection newSelection)
{
    // A new edit starts a new branch, so whatever could have been redone is dropped.
    undoHistory.push_back ({ std::move (buffer), selection });
    redoHistory.clear();
    buffer = std::move (newBuffer);
    selection = newSelection;
    ++revision;
    trimHistory();
}

bool ClipState::stepThroughHistory (std::deque<ClipSnapshot>& from, std::deque<ClipSnapshot>& to)
{
    if (from.empty())
        return false;

    // The current state goes onto one deque before the newest entry of the other is taken, so each
    // deque works as a stack.
    to.push_back ({ std::move (buffer), selection });
    buffer = std::move (from.back().buffer);
    selection = from.back().selection;
    from.pop_back();
    ++revision;
    return true;
}

bool ClipState::undo()
{
    return stepThroughHistory (undoHistory, redoHistory);
}

bool ClipState::redo()
{
    // Redo pushes onto the undo history, which can take it past its limits, so it is trimmed. Undo
    // needs no trim because the redo history has no limit.
    if (! stepThroughHistory (redoHistory, undoHistory))
        return false;

    trimHistory();
    return true;
}

void ClipState::trimHistory()
{
    juce::int64 total = 0;

    for (const auto& entry : undoHistory)
        total += historyBytesOf (entry);

    // A full-length clip counts 46,080,000 bytes, so at most four such entries fit under
    // 201,326,592 bytes. The size check keeps at least one entry however large it is.
    while (undoHistory.size() > maxUndoEntries || (total > maxUndoBytes && undoHistory.size() > 1))
    {
        total -= historyBytesOf (undoHistory.front());
        undoHistory.pop_front();
    }
}

juce::Result ClipState::writeWav (const juce::File& file, bool selectionOnly) const
try
{
    const auto length = getLength();

    if (length == 0)
        return juce::Result::fail ("No audio to export.");

    // The whole-clip range is never a cursor, since length is above zero here; only an empty
    // selection is refused.
    const auto range = selectionOnly ? clampedSelection() : ClipSelection { 0, length };

    if (range.isCursor())
        return juce::Result::fail ("Select audio before exporting a selection.");

    return WavWriting::writeClipRange (file, *buffer, range.in, range.out);
}
catch (const std::bad_alloc&)
{
    return outOfMemory();
}
