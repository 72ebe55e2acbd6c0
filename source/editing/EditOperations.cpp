/*
 * Builds edited copies of a clip buffer. copyFrames takes one range out, splice swaps a range for
 * another buffer or for nothing, and process rewrites a range while keeping the clip's length.
 * Each starts from makeClipBuffer at the result's length and fills it with copyInto, which copies
 * the same span of every channel. process then passes each channel's range to processChannel,
 * which picks the operation and uses ramp for the fades. isProcessOp lists the operations that
 * process accepts; any other operation lands in processChannel's default branch.
 */
#include "editing/EditOperations.h"

#include "core/ClipBuffers.h"

#include <algorithm>
#include <array>

namespace
{
    // Normalize scales a range so that its largest absolute sample becomes this value. A range
    // whose peak is at or below silentPeak keeps a gain of 1, so a near-zero peak is never divided
    // into it.
    constexpr float normalizePeak = 0.98f;
    constexpr float silentPeak = 1.0e-6f;
    constexpr float gainMinus3dB = 0.7079458f;  // 10^(-3/20)
    constexpr float gainPlus3dB = 1.4125375f;   // 10^(3/20)

    // Raw pointers, not getReadPointer (channel, index): an empty range may start
    // at the very end of a buffer.
    void copyInto (ClipBuffer& dest, int destStart, const ClipBuffer& source, int sourceStart, int count)
    {
        // A zero or negative count copies nothing, so splice and process can pass empty leading or
        // trailing runs without special cases.
        if (count <= 0)
            return;

        for (int c = 0; c < ClipFormat::numChannels; ++c)
            juce::FloatVectorOperations::copy (dest.getWritePointer (c) + destStart,
                                               source.getReadPointer (c) + sourceStart, count);
    }

    // Gives the largest absolute value over both channels of frames start to start + count - 1; a
    // range spanning -0.5 to 0.4 gives 0.5. It is only called with count > 0.
    float peakOf (const ClipBuffer& source, int start, int count)
    {
        float peak = 0.0f;

        for (int c = 0; c < ClipFormat::numChannels; ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (source.getReadPointer (c) + start, count);
            peak = std::max ({ peak, std::abs (range.getStart()), std::abs (range.getEnd()) });
        }

        return peak;
    }

    // A ramp whose factor for frame j comes from j as a float (exact below 2^24
    // frames); the factor and the product are both computed in 32-bit float. The
    // blocks of fixed length over buffers that cannot overlap are what let the
    // compiler vectorise the loop.
    template <typename Factor>
    void ramp (float* __restrict dest, const float* __restrict source, int count, Factor factor)
    {
        // The tail loop takes the frames left after the last whole block: a count of 150 runs two
        // blocks (frames 0 to 127), then 22 single frames.
        constexpr int block = 64;
        int j = 0;

        for (; j + block <= count; j += block)
        {
            float* __restrict blockDest = dest + j;
            const float* __restrict blockSource = source + j;
            const auto base = static_cast<float> (j);

            for (int k = 0; k < block; ++k)
                blockDest[k] = blockSource[k] * factor (base + static_cast<float> (k));
        }

        for (; j < count; ++j)
            dest[j] = source[j] * factor (static_cast<float> (j));
    }

    void processChannel (float* dest, const float* source, EditOp op, int count, float normalizeGain)
    {
        using FVO = juce::FloatVectorOperations;
        // Dividing by the last frame's index makes the fade factor reach exactly 0 and 1 at the
        // ends: with count 5, fadeIn multiplies by 0, 0.25, 0.5, 0.75 and 1.
        const auto last = static_cast<float> (count - 1);

        switch (op)
        {
            case EditOp::reverse:
                std::reverse_copy (source, source + count, dest);
                break;

            case EditOp::normalize:
                FVO::multiply (dest, source, normalizeGain, count);
                break;

            case EditOp::fadeIn:
                // With count 1, last is 0 and j / last would divide by zero, so a one-frame
                // fade-in keeps its frame and a one-frame fade-out silences it.
                if (count < 2)
                    FVO::copy (dest, source, count);
                else
                    ramp (dest, source, count, [last] (float j) { return j / last; });
                break;

            case EditOp::fadeOut:
                if (count < 2)
                    FVO::clear (dest, count);
                else
                    ramp (dest, source, count, [last] (float j) { return 1.0f - j / last; });
                break;

            case EditOp::silence:
                FVO::clear (dest, count);
                break;

            case EditOp::gainMinus3dB:
            case EditOp::gainPlus3dB:
                FVO::multiply (dest, source, op == EditOp::gainPlus3dB ? gainPlus3dB : gainMinus3dB, count);
                // The gained samples are held to full scale: +3 dB on a sample of 0.8 gives about
                // 1.13, which is written as 1.0.
                FVO::clip (dest, dest, -1.0f, 1.0f, count);
                break;

            case EditOp::cut:
            case EditOp::deleteSelection:
            case EditOp::trim:
            case EditOp::paste:
            // Operations that change the length have no in-place form here; a debug build stops on
            // them, and a release build copies the range unchanged.
            default:
                jassertfalse;
                FVO::copy (dest, source, count);
                break;
        }
    }
}

bool isProcessOp (EditOp op) noexcept
{
    switch (op)
    {
        case EditOp::reverse:
        case EditOp::normalize:
        case EditOp::fadeIn:
        case EditOp::fadeOut:
        case EditOp::silence:
        case EditOp::gainMinus3dB:
        case EditOp::gainPlus3dB:
            return true;

        case EditOp::cut:
        case EditOp::deleteSelection:
        case EditOp::trim:
        case EditOp::paste:
        default:
            return false;
    }
}

namespace EditBuffers
{
    SharedClipBuffer copyFrames (const ClipBuffer& source, int start, int end)
    {
        // Nothing checks the range: the caller must keep 0 <= start <= end <= the source's length.
        auto result = makeClipBuffer (end - start);
        copyInto (*result, 0, source, start, end - start);
        return result;
    }

    SharedClipBuffer splice (const ClipBuffer& source, int in, int out, const ClipBuffer* insert)
    {
        const auto length = source.getNumSamples();
        const auto inserted = insert != nullptr ? insert->getNumSamples() : 0;
        // For a 1000-frame source with in 200, out 300 and 50 inserted frames, the result has 1000
        // - 100 + 50 = 950 frames. Source frames 0-199 go first, then the insert at 200-249, then
        // source frames 300-999 at 250-949.
        auto result = makeClipBuffer (length - (out - in) + inserted);

        copyInto (*result, 0, source, 0, in);

        if (insert != nullptr)
            copyInto (*result, in, *insert, 0, inserted);

        copyInto (*result, in + inserted, source, out, length - out);
        return result;
    }

    SharedClipBuffer process (const ClipBuffer& source, EditOp op, int start, int end)
    {
        // One pass: the frames outside the range are copied, those inside are
        // written straight from the source, so the result is the same as copying
        // the whole clip and changing the range of the copy.
        const auto length = source.getNumSamples();
        const auto count = end - start;
        auto result = makeClipBuffer (length);

        // Only the frames before start and from end onward are copied here. The frames in between
        // are left to processChannel, and each of its cases writes every frame of the range.
        copyInto (*result, 0, source, 0, start);
        copyInto (*result, end, source, end, length - end);

        auto normalizeGain = 1.0f;

        // One gain comes from the peak over both channels, so a stereo range keeps its balance: a
        // peak of 0.49 gives a gain of 2.0.
        if (op == EditOp::normalize && count > 0)
        {
            const auto peak = peakOf (source, start, count);

            if (peak > silentPeak)
                normalizeGain = normalizePeak / peak;
        }

        // An empty range skips the operation entirely, and the result is a plain copy of the
        // source.
        if (count > 0)
            for (int c = 0; c < ClipFormat::numChannels; ++c)
                processChannel (result->getWritePointer (c) + start, source.getReadPointer (c) + start,
                                op, count, normalizeGain);

        return result;
    }
}
