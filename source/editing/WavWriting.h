#pragma once

#include "core/ClipState.h"

namespace WavWriting
{
    /** The size of the stream buffer that WAV files are written through. */
    constexpr int streamBufferBytes = 32768;

    /** Writes frames start to end - 1 of a clip buffer as a 24-bit, 48 kHz stereo
        WAV file without metadata chunks. The audio goes to a temporary file beside
        the target, which then replaces the target in one step: a refused write
        leaves the target as it was (or absent) and no temporary file behind.
    */
    juce::Result writeClipRange (const juce::File& target, const ClipBuffer& source, int start, int end);
}
