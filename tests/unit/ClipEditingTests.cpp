/*
 * Runs each clip edit, process, selection change, copy, undo and redo on a ClipState built from
 * tagged stereo buffers, then checks the resulting frames, selection, revision, histories and
 * clipboard against exact expectations. Each clip and clipboard frame holds a value that names
 * where it came from. That lets expectFrames describe an expected buffer as runs of source frames
 * and report the first frame that is out of place. Table-driven suites cover edits that reshape
 * the buffer and processes that rewrite samples in place. Standalone tests cover selection
 * clamping, copying and the undo history limits.
 */
#include "core/ClipState.h"
#include "editing/EditOperations.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using testing_support::makeClip;

namespace
{
    // Frames in one second of audio, so the length-limit cases can be written in seconds.
    constexpr int secondFrames = ClipFormat::sampleRate;

    // Every frame of the clip and of the clipboard holds a value of its own, so a
    // frame that lands in the wrong place, or on the wrong channel, shows.
    float clipValue (int channel, int frame)       { return (channel == 0 ? 1.0f : -1.0f) * static_cast<float> (frame) / 8388608.0f; }
    // Offset by 2 (or -2 on channel 1) from the clip value of the same frame, so a clipboard frame
    // never compares equal to the clip frame with the same index.
    float clipboardValue (int channel, int frame)  { return clipValue (channel, frame) + (channel == 0 ? 2.0f : -2.0f); }

    /** A run of frames in the expected result: clip or clipboard frames start to end - 1. */
    struct Run
    {
        // Chooses which tagging function this run's frames are compared with.
        bool fromClipboard;
        int start;
        int end;
    };

    // Compares a buffer with runs laid end to end. The run lengths must add up to the buffer's
    // length, and each run's source frames must appear in order on both channels. For example, the
    // runs {clip 0..200, clip 300..1000} describe deleting frames 200..299, so output frame 200
    // must hold clip frame 300.
    void expectFrames (const ClipBuffer& actual, const std::vector<Run>& runs)
    {
        int total = 0;

        for (const auto& run : runs)
            total += run.end - run.start;

        // ASSERT only leaves this helper; the calling test goes on and can still report other
        // failures.
        ASSERT_EQ (actual.getNumSamples(), total);
        // Output position where the current run begins.
        int at = 0;

        for (const auto& run : runs)
        {
            for (int c = 0; c < 2; ++c)
            {
                for (int i = run.start; i < run.end; ++i)
                {
                    const auto expected = run.fromClipboard ? clipboardValue (c, i) : clipValue (c, i);

                    // The comparison is exact because edits only move frames, so no arithmetic may
                    // alter their values.
                    if (actual.getSample (c, at + i - run.start) != expected)
                    {
                        ADD_FAILURE() << "channel " << c << " frame " << (at + i - run.start)
                                      << " should be " << (run.fromClipboard ? "clipboard" : "clip") << " frame " << i;
                        // Stops at the first mismatch, so a shifted buffer yields one message
                        // rather than thousands.
                        return;
                    }
                }
            }

            at += run.end - run.start;
        }
    }

    // Filled through raw pointers: some clips here are two minutes long.
    template <typename Value>
    SharedClipBuffer makeTaggedClip (int frames, Value value)
    {
        // Always two channels, matching the two channels every check reads.
        auto buffer = std::make_shared<ClipBuffer> (2, frames);

        for (int c = 0; c < 2; ++c)
        {
            auto* data = buffer->getWritePointer (c);

            for (int i = 0; i < frames; ++i)
                data[i] = value (c, i);
        }

        return buffer;
    }

    // A zero length leaves that member unset, which the cases use to mean no clip or an empty
    // clipboard.
    ClipState makeState (int clipFrames, int clipboardFrames, ClipSelection selection)
    {
        ClipState state;

        if (clipFrames > 0)
            state.buffer = makeTaggedClip (clipFrames, clipValue);

        if (clipboardFrames > 0)
            state.clipboard = makeTaggedClip (clipboardFrames, clipboardValue);

        // Assigned directly, not through setSelection and its clamping, so a case can start from
        // exactly the selection it lists.
        state.selection = selection;
        return state;
    }
}

//==============================================================================
struct EditCase
{
    const char* name;
    int clipFrames;          // 0: no clip
    int clipboardFrames;     // 0: empty clipboard
    ClipSelection selection;
    EditOp op;
    const char* refusal;     // nullptr: the edit succeeds
    // Expected buffer as runs; empty for refusals, since the buffer must then stay the same
    // object.
    std::vector<Run> result;
    // Expected selection after a successful edit; not checked when the edit is refused.
    ClipSelection resultSelection;
    std::optional<Run> clipboardAfter;  // a Cut's clipboard, as clip frames
};

class ClipEdit : public ::testing::TestWithParam<EditCase> {};

// An edit must either change nothing and return the case's message, or install a new buffer. In
// the second case the revision rises by one and exactly one undo entry holds the previous buffer
// and selection.
TEST_P (ClipEdit, GivesExactFramesSelectionAndMessage)
{
    const auto& param = GetParam();
    auto state = makeState (param.clipFrames, param.clipboardFrames, param.selection);
    // Kept to show that a refused edit leaves the same buffer object in place, while a successful
    // one replaces the object instead of writing into it.
    const auto before = state.buffer;
    const auto clipboardBefore = state.clipboard;

    const auto result = state.applyEdit (param.op);

    if (param.refusal != nullptr)
    {
        EXPECT_EQ (result.getErrorMessage(), param.refusal);
        EXPECT_EQ (state.buffer, before);
        EXPECT_EQ (state.selection, param.selection);
        // A refused edit must not count as a revision.
        EXPECT_EQ (state.revision, 0);
        EXPECT_TRUE (state.undoHistory.empty());
    }
    else
    {
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        ASSERT_NE (state.buffer, nullptr);
        // Pointer comparison: the result must be a new object, so the undo entry can hold the old
        // one unmodified.
        EXPECT_NE (state.buffer, before);
        EXPECT_EQ (state.buffer->getNumChannels(), 2);
        expectFrames (*state.buffer, param.result);
        EXPECT_EQ (state.selection, param.resultSelection);
        EXPECT_EQ (state.revision, 1);
        ASSERT_EQ (state.undoHistory.size(), 1u);
        EXPECT_EQ (state.undoHistory.back().buffer, before);
        EXPECT_EQ (state.undoHistory.back().selection, param.selection);
    }

    // Cases with clipboardAfter expect the clipboard to hold those clip frames. This includes a
    // refused Cut of the whole clip, which still copies it. Every other case must leave the very
    // same clipboard object.
    if (param.clipboardAfter.has_value())
    {
        ASSERT_NE (state.clipboard, nullptr);
        expectFrames (*state.clipboard, { *param.clipboardAfter });
    }
    else
    {
        EXPECT_EQ (state.clipboard, clipboardBefore);
    }
}

// Delete and cut leave a cursor where the removed range began, trim leaves it at 0, and paste
// selects the pasted frames. Limit arithmetic: pasting 30 s at a cursor in a 100 s clip gives 130
// s and is refused. Replacing the 10 s from 50 s to 60 s gives 100 - 10 + 30 = 120 s, exactly the
// limit, so it succeeds and selects 50 s to 80 s.
INSTANTIATE_TEST_SUITE_P (Cases, ClipEdit, ::testing::Values (
    EditCase { "DeleteHead", 1000, 0, { 0, 100 }, EditOp::deleteSelection, nullptr,
               { { false, 100, 1000 } }, { 0, 0 }, {} },
    EditCase { "CutHeadKeepsTheFramesOnTheClipboard", 1000, 0, { 0, 100 }, EditOp::cut, nullptr,
               { { false, 100, 1000 } }, { 0, 0 }, Run { false, 0, 100 } },
    EditCase { "DeleteMiddle", 1000, 0, { 200, 300 }, EditOp::deleteSelection, nullptr,
               { { false, 0, 200 }, { false, 300, 1000 } }, { 200, 200 }, {} },
    EditCase { "DeleteTail", 1000, 0, { 999, 1000 }, EditOp::deleteSelection, nullptr,
               { { false, 0, 999 } }, { 999, 999 }, {} },
    EditCase { "DeleteWholeClipRefused", 1000, 0, { 0, 1000 }, EditOp::deleteSelection,
               "Keep at least one sample. Select a smaller region to remove.", {}, {}, {} },
    EditCase { "CutWholeClipRefusedButCopied", 1000, 0, { 0, 1000 }, EditOp::cut,
               "Keep at least one sample. Select a smaller region to remove.", {}, {}, Run { false, 0, 1000 } },
    EditCase { "TrimMiddle", 1000, 0, { 200, 300 }, EditOp::trim, nullptr,
               { { false, 200, 300 } }, { 0, 0 }, {} },
    EditCase { "TrimWholeClipOnlyMovesTheCursor", 1000, 0, { 0, 1000 }, EditOp::trim, nullptr,
               { { false, 0, 1000 } }, { 0, 0 }, {} },
    EditCase { "PasteAtCursorInserts", 1000, 50, { 400, 400 }, EditOp::paste, nullptr,
               { { false, 0, 400 }, { true, 0, 50 }, { false, 400, 1000 } }, { 400, 450 }, {} },
    EditCase { "PasteOverSelectionReplaces", 1000, 50, { 400, 500 }, EditOp::paste, nullptr,
               { { false, 0, 400 }, { true, 0, 50 }, { false, 500, 1000 } }, { 400, 450 }, {} },
    EditCase { "PasteAtEnd", 1000, 50, { 1000, 1000 }, EditOp::paste, nullptr,
               { { false, 0, 1000 }, { true, 0, 50 } }, { 1000, 1050 }, {} },
    EditCase { "PasteWithoutClipMakesTheClipboardTheClip", 0, 50, { 0, 0 }, EditOp::paste, nullptr,
               { { true, 0, 50 } }, { 0, 50 }, {} },
    EditCase { "PasteWithEmptyClipboardRefused", 1000, 0, { 10, 10 }, EditOp::paste,
               "Copy some audio before pasting.", {}, {}, {} },
    EditCase { "PasteWithNothingRefused", 0, 0, { 0, 0 }, EditOp::paste,
               "Copy some audio before pasting.", {}, {}, {} },
    EditCase { "CutAtCursorRefused", 1000, 0, { 10, 10 }, EditOp::cut,
               "Drag over the waveform to select audio first.", {}, {}, {} },
    EditCase { "DeleteAtCursorRefused", 1000, 0, { 10, 10 }, EditOp::deleteSelection,
               "Drag over the waveform to select audio first.", {}, {}, {} },
    EditCase { "TrimAtCursorRefused", 1000, 0, { 10, 10 }, EditOp::trim,
               "Drag over the waveform to select audio first.", {}, {}, {} },
    EditCase { "DeleteWithoutClipRefused", 0, 50, { 0, 0 }, EditOp::deleteSelection,
               "Record or open a sample first.", {}, {}, {} },
    EditCase { "ProcessWithoutClipRefused", 0, 50, { 0, 0 }, EditOp::normalize,
               "Record or open a sample first.", {}, {}, {} },
    EditCase { "PastePastTheLimitRefused", 100 * secondFrames, 30 * secondFrames, { 0, 0 }, EditOp::paste,
               "This edit would exceed the 120-second sample limit.", {}, {}, {} },
    EditCase { "PasteReplacingUpToTheLimit", 100 * secondFrames, 30 * secondFrames,
               { 50 * secondFrames, 60 * secondFrames }, EditOp::paste, nullptr,
               { { false, 0, 50 * secondFrames }, { true, 0, 30 * secondFrames }, { false, 60 * secondFrames, 100 * secondFrames } },
               { 50 * secondFrames, 80 * secondFrames }, {} }),
    [] (const auto& test) { return std::string (test.param.name); });

//==============================================================================
struct ProcessCase
{
    const char* name;
    EditOp op;
    std::vector<float> left, right;
    // Range to process. In every case here, an empty selection (a cursor) makes the process cover
    // the whole clip.
    ClipSelection selection;
    std::vector<float> expectedLeft, expectedRight;
};

class ClipProcess : public ::testing::TestWithParam<ProcessCase> {};

// A process keeps the length and the selection and pushes one undo entry. Values are compared with
// EXPECT_FLOAT_EQ because gains and fades involve float arithmetic.
TEST_P (ClipProcess, ChangesOnlyTheRangeWithTheExactArithmetic)
{
    const auto& param = GetParam();
    const auto frames = static_cast<int> (param.left.size());
    ClipState state;
    // makeClip takes a per-sample function; here it reads the case's two channel vectors.
    state.buffer = makeClip (frames, [&] (int c, int i) { return (c == 0 ? param.left : param.right)[(size_t) i]; });
    state.selection = param.selection;
    // The undo entry must hold this exact buffer, and its left channel must still read the input
    // afterwards, so processing has to work on a new buffer.
    const auto before = state.buffer;

    ASSERT_TRUE (state.applyEdit (param.op).wasOk());

    ASSERT_EQ (state.buffer->getNumSamples(), frames);
    EXPECT_EQ (state.selection, param.selection);
    EXPECT_EQ (state.revision, 1);
    EXPECT_EQ (state.undoHistory.back().buffer, before);

    for (int i = 0; i < frames; ++i)
    {
        EXPECT_FLOAT_EQ (state.buffer->getSample (0, i), param.expectedLeft[(size_t) i]) << "left " << i;
        EXPECT_FLOAT_EQ (state.buffer->getSample (1, i), param.expectedRight[(size_t) i]) << "right " << i;
    }

    // The installed buffer the edit started from is untouched.
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ (before->getSample (0, i), param.left[(size_t) i]);
}

INSTANTIATE_TEST_SUITE_P (Cases, ClipProcess, ::testing::Values (
    ProcessCase { "NormalizeBringsThePeakOfBothChannelsTo098", EditOp::normalize,
                  { 0.9f, 0.25f, 0.1f, -0.2f, 0.9f }, { 0.9f, -0.5f, 0.3f, 0.0f, 0.9f }, { 1, 4 },
                  { 0.9f, 0.49f, 0.196f, -0.392f, 0.9f }, { 0.9f, -0.98f, 0.588f, 0.0f, 0.9f } },
    ProcessCase { "NormalizeOfSilenceKeepsIt", EditOp::normalize,
                  { 0.0f, 0.0f, 0.0f }, { 0.0f, 1.0e-7f, 0.0f }, { 0, 0 },
                  { 0.0f, 0.0f, 0.0f }, { 0.0f, 1.0e-7f, 0.0f } },
    ProcessCase { "FadeInOverTwoFrames", EditOp::fadeIn,
                  { 0.5f, 0.5f, 0.5f }, { -0.5f, -0.5f, -0.5f }, { 1, 3 },
                  { 0.5f, 0.0f, 0.5f }, { -0.5f, 0.0f, -0.5f } },
    ProcessCase { "FadeInOverOneFrameKeepsIt", EditOp::fadeIn,
                  { 0.5f, 0.5f }, { -0.5f, -0.5f }, { 1, 2 },
                  { 0.5f, 0.5f }, { -0.5f, -0.5f } },
    ProcessCase { "FadeInIsLinear", EditOp::fadeIn,
                  { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, { 0, 5 },
                  { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }, { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f } },
    ProcessCase { "FadeOutOverTwoFrames", EditOp::fadeOut,
                  { 0.5f, 0.5f, 0.5f }, { -0.5f, -0.5f, -0.5f }, { 0, 2 },
                  { 0.5f, 0.0f, 0.5f }, { -0.5f, 0.0f, -0.5f } },
    ProcessCase { "FadeOutOverOneFrameSilencesIt", EditOp::fadeOut,
                  { 0.5f, 0.5f }, { -0.5f, -0.5f }, { 0, 1 },
                  { 0.0f, 0.5f }, { 0.0f, -0.5f } },
    ProcessCase { "FadeOutWithCursorCoversTheWholeClip", EditOp::fadeOut,
                  { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, { 3, 3 },
                  { 1.0f, 0.75f, 0.5f, 0.25f, 0.0f }, { 1.0f, 0.75f, 0.5f, 0.25f, 0.0f } },
    ProcessCase { "GainUpClampsAtOne", EditOp::gainPlus3dB,
                  { 0.9f, 0.1f, -0.9f }, { -0.9f, 0.5f, 0.9f }, { 0, 0 },
                  { 1.0f, 0.1f * 1.4125375f, -1.0f }, { -1.0f, 0.5f * 1.4125375f, 1.0f } },
    ProcessCase { "GainDown", EditOp::gainMinus3dB,
                  { 1.0f, -0.5f, 0.3f }, { -1.0f, 0.5f, 0.3f }, { 0, 2 },
                  { 0.7079458f, -0.5f * 0.7079458f, 0.3f }, { -0.7079458f, 0.5f * 0.7079458f, 0.3f } },
    ProcessCase { "ReverseEachChannelOnItsOwn", EditOp::reverse,
                  { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f }, { -0.1f, -0.2f, -0.3f, -0.4f, -0.5f }, { 1, 4 },
                  { 0.1f, 0.4f, 0.3f, 0.2f, 0.5f }, { -0.1f, -0.4f, -0.3f, -0.2f, -0.5f } },
    ProcessCase { "ReverseWithCursorCoversTheWholeClip", EditOp::reverse,
                  { 0.1f, 0.2f, 0.3f }, { 0.4f, 0.5f, 0.6f }, { 1, 1 },
                  { 0.3f, 0.2f, 0.1f }, { 0.6f, 0.5f, 0.4f } },
    ProcessCase { "SilenceTheRange", EditOp::silence,
                  { 0.1f, 0.2f, 0.3f }, { 0.4f, 0.5f, 0.6f }, { 1, 3 },
                  { 0.1f, 0.0f, 0.0f }, { 0.4f, 0.0f, 0.0f } }),
    [] (const auto& test) { return std::string (test.param.name); });

//==============================================================================
TEST (ClipSelectionRules, OrderAndClampTheEnds)
{
    // Each case gives the two ends in either order. The result is ordered and clamped to the
    // 100-frame clip, so 400, 300 becomes 100, 100.
    struct Case { int a, b; ClipSelection expected; };
    const Case cases[] = {
        { 10, 20, { 10, 20 } },
        { 20, 10, { 10, 20 } },
        { -5, 30, { 0, 30 } },
        { 90, 500, { 90, 100 } },
        { 400, 300, { 100, 100 } },
        { 7, 7, { 7, 7 } },
    };

    for (const auto& c : cases)
    {
        // A fresh state per case, so one case's selection cannot carry into the next.
        auto state = makeState (100, 0, {});
        state.setSelection (c.a, c.b);
        EXPECT_EQ (state.selection, c.expected) << c.a << ", " << c.b;
        // Moving the selection is not an edit and leaves the revision alone.
        EXPECT_EQ (state.revision, 0);
    }

    // With no clip, any selection collapses to the default.
    ClipState empty;
    empty.setSelection (5, 10);
    EXPECT_EQ (empty.selection, ClipSelection {});
}

TEST (ClipCopy, CopiesTheSelectionAndNothingElse)
{
    // A cursor selects nothing, so copying fails and the clipboard stays unset.
    auto state = makeState (100, 0, { 10, 10 });
    EXPECT_FALSE (state.copySelection());
    EXPECT_EQ (state.clipboard, nullptr);

    state.setSelection (10, 30);
    const auto before = state.buffer;
    // A copy fills the clipboard with clip frames 10..29 but is neither a revision nor an undo
    // entry.
    ASSERT_TRUE (state.copySelection());
    expectFrames (*state.clipboard, { { false, 10, 30 } });
    EXPECT_EQ (state.buffer, before);
    EXPECT_EQ (state.selection, (ClipSelection { 10, 30 }));
    EXPECT_EQ (state.revision, 0);
    EXPECT_TRUE (state.undoHistory.empty());

    ClipState empty;
    EXPECT_FALSE (empty.copySelection());
}

//==============================================================================
TEST (ClipHistory, UndoAndRedoSwapTheSameBuffersAndRaiseTheRevision)
{
    auto state = makeState (100, 0, { 10, 20 });
    const auto original = state.buffer;

    ASSERT_TRUE (state.applyEdit (EditOp::deleteSelection).wasOk());
    const auto edited = state.buffer;
    ASSERT_TRUE (state.applyEdit (EditOp::silence).wasOk());
    const auto silenced = state.buffer;
    // One revision per successful edit.
    EXPECT_EQ (state.revision, 2);

    ASSERT_TRUE (state.undo());
    EXPECT_EQ (state.buffer, edited);
    ASSERT_TRUE (state.undo());
    EXPECT_EQ (state.buffer, original);
    EXPECT_EQ (state.selection, (ClipSelection { 10, 20 }));
    EXPECT_FALSE (state.undo());
    // Each successful undo also raises the revision (2 edits + 2 undos = 4); the failed third undo
    // does not.
    EXPECT_EQ (state.revision, 4);

    ASSERT_TRUE (state.redo());
    EXPECT_EQ (state.buffer, edited);
    // Redo restores the selection the delete left behind: a cursor at frame 10.
    EXPECT_EQ (state.selection, (ClipSelection { 10, 10 }));
    EXPECT_EQ (state.revision, 5);
    EXPECT_EQ (state.redoHistory.size(), 1u);

    // A new edit after an undo empties the redo history.
    ASSERT_TRUE (state.applyEdit (EditOp::reverse).wasOk());
    EXPECT_TRUE (state.redoHistory.empty());
    EXPECT_FALSE (state.redo());
    // The silenced buffer from the discarded branch does not come back.
    EXPECT_NE (state.buffer, silenced);
    EXPECT_EQ (state.revision, 6);

    // Refused edits and copies leave the revision alone.
    state.setSelection (0, 0);
    EXPECT_FALSE (state.applyEdit (EditOp::deleteSelection).wasOk());
    EXPECT_FALSE (state.copySelection());
    EXPECT_EQ (state.revision, 6);
}

// At 1000 frames only the entry count limits the history: of 25 earlier states, the 24 newest
// remain.
TEST (ClipHistory, ShortEditsKeepTwentyFourUndos)
{
    auto state = makeState (1000, 0, {});

    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE (state.applyEdit (EditOp::gainMinus3dB).wasOk());

    EXPECT_EQ (state.undoHistory.size(), 24u);

    for (int i = 0; i < 24; ++i)
        EXPECT_TRUE (state.undo()) << i;

    EXPECT_FALSE (state.undo());
    // Every undone state moves to the redo history.
    EXPECT_EQ (state.redoHistory.size(), 24u);
}

// At the maximum clip length, the size of the stored buffers caps the history well below the entry
// count.
TEST (ClipHistory, FullLengthClipsKeepAtMostFourUndos)
{
    ClipState state;
    // Filled with silence because the content does not matter; only buffer identities are tracked.
    state.buffer = makeTaggedClip (ClipFormat::maxFrames, [] (int, int) { return 0.0f; });
    // made[0] is the original and made[k] is the buffer after edit k. The six edits therefore
    // leave the earlier states made[0..5], and the four newest are made[2..5].
    std::vector<const ClipBuffer*> made { state.buffer.get() };

    for (int i = 0; i < 6; ++i)
    {
        ASSERT_TRUE (state.applyEdit (EditOp::silence).wasOk());
        made.push_back (state.buffer.get());
    }

    // The four newest earlier states remain, oldest first.
    ASSERT_EQ (state.undoHistory.size(), 4u);

    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (state.undoHistory[i].buffer.get(), made[2 + i]);

    // Redo refills the undo history through the same limits.
    while (state.undo()) {}
    while (state.redo()) {}
    EXPECT_EQ (state.undoHistory.size(), 4u);
}

TEST (ClipHistory, TrimKeepsAtLeastOneEntryHoweverLarge)
{
    // Frames count, not memory: a buffer without channels is a cheap stand-in
    // for an entry larger than the byte limit on its own.
    const auto huge = std::make_shared<const ClipBuffer> (0, 30000000);
    const auto small = std::make_shared<const ClipBuffer> (0, 10);

    ClipState state;
    state.undoHistory = { { huge, {} } };
    // A single entry stays even though it alone exceeds the limit.
    state.trimHistory();
    EXPECT_EQ (state.undoHistory.size(), 1u);

    // Entries are dropped from the oldest end: removing the huge entry is enough, and the entry
    // with no buffer stays where it is.
    state.undoHistory = { { huge, {} }, { nullptr, {} }, { small, {} } };
    state.trimHistory();
    ASSERT_EQ (state.undoHistory.size(), 2u);
    EXPECT_EQ (state.undoHistory.front().buffer, nullptr);
}
