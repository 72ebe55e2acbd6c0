#pragma once

#include "core/ClipState.h"

/** The edit codes. The numbers are fixed: menus and key bindings refer to them. */
enum class EditOp
{
    cut = 0,
    deleteSelection = 1,
    trim = 2,
    paste = 3,
    reverse = 4,
    normalize = 5,
    fadeIn = 6,
    fadeOut = 7,
    silence = 8,
    gainMinus3dB = 9,
    gainPlus3dB = 10
};

/** Reverse, Normalize, the fades, Silence and the two gains: the operations that
    change samples in a range but keep the clip's length.
*/
bool isProcessOp (EditOp op) noexcept;

/** Each function below builds exactly one new 2-channel buffer of the result's
    length and fills it with block copies; the source is never touched, so it can
    stay shared with the preview and the histories.
*/
namespace EditBuffers
{
    /** Frames start to end - 1 of both channels. */
    SharedClipBuffer copyFrames (const ClipBuffer& source, int start, int end);

    /** The source with frames in to out - 1 replaced by the whole of insert (or by
        nothing when insert is null).
    */
    SharedClipBuffer splice (const ClipBuffer& source, int in, int out, const ClipBuffer* insert);

    /** The source with a Process operation applied to frames start to end - 1. */
    SharedClipBuffer process (const ClipBuffer& source, EditOp op, int start, int end);
}
