#pragma once

#include "capture/CaptureRing.h"

#include <cstdint>
#include <vector>

/** Sums the streams of one process tree into one, with saturation, and feeds
    the result to a ring.

    Streams have no shared clock, so each is laid out by arrival: a stream's
    first frames go where the mix had reached when the stream was added, and
    each later piece follows its previous one. The mix is released up to the point that every stream has
    reached, except that a stream more than lagFrames behind the most advanced
    one is taken as paused and no longer holds the others back; when it resumes,
    its frames go where the mix has reached. A single stream passes unchanged.

    Used on one thread (the sound server's callbacks); it may allocate there.
*/
class CaptureMixer
{
public:
    CaptureMixer (CaptureRing& output, std::uint32_t lagFrames);

    void addStream (std::uint32_t key);
    void removeStream (std::uint32_t key);

    /** Adds frames of the stream; null samples stand for silence. */
    void push (std::uint32_t key, const std::int16_t* samples, std::uint32_t frames);

    std::size_t numStreams() const noexcept  { return streams.size(); }

private:
    struct Stream
    {
        std::uint32_t key = 0;
        std::uint64_t cursor = 0;   // where its next frames go
    };

    void release();

    CaptureRing& ring;
    std::uint32_t lag;
    std::vector<Stream> streams;
    std::vector<std::int32_t> pending;  // interleaved sums from the released point on
    std::uint64_t released = 0;
};
