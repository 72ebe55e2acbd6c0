#pragma once

#include "core/ClipState.h"

/** A new, uncleared 2-channel clip buffer. Every clip buffer, decoded or edited,
    comes from here, so that large ones are cheap to fill for the first time.
*/
std::shared_ptr<ClipBuffer> makeClipBuffer (int numFrames);
