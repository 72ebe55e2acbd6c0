/*
 * Mixes several streams onto one timeline. Each stream keeps a cursor; push adds its samples into
 * the int32 pending buffer at that cursor, and release moves the frames that every stream within
 * lag has passed into the ring, clamped to 16 bits. released is the timeline position of pending's
 * first frame.
 */
#include "capture/CaptureMixer.h"

#include <algorithm>

CaptureMixer::CaptureMixer (CaptureRing& output, std::uint32_t lagFrames)
    : ring (output), lag (lagFrames)
{
}

void CaptureMixer::addStream (std::uint32_t key)
{
    const auto known = std::any_of (streams.begin(), streams.end(), [key] (const auto& s) { return s.key == key; });

    // A key already known keeps its cursor; a new one starts at released.
    if (! known)
        streams.push_back ({ key, released });
}

void CaptureMixer::removeStream (std::uint32_t key)
{
    streams.erase (std::remove_if (streams.begin(), streams.end(), [key] (const auto& s) { return s.key == key; }),
                   streams.end());
    // The removed stream may have been holding the horizon back.
    release();
}

void CaptureMixer::push (std::uint32_t key, const std::int16_t* samples, std::uint32_t frames)
{
    const auto stream = std::find_if (streams.begin(), streams.end(), [key] (const auto& s) { return s.key == key; });

    if (stream == streams.end() || frames == 0)
        return;

    // A cursor behind released restarts at released: with released 1000, cursor 1200 and 100
    // frames, offset is 400 samples and pending grows to 600.
    const auto start = std::max (stream->cursor, released);
    const auto offset = static_cast<std::size_t> (start - released) * 2;
    const auto count = static_cast<std::size_t> (frames) * 2;

    if (pending.size() < offset + count)
        pending.resize (offset + count, 0);

    // Null samples still extend pending with zeros and advance the cursor.
    if (samples != nullptr)
        for (std::size_t i = 0; i < count; ++i)
            pending[offset + i] += samples[i];

    stream->cursor = start + frames;
    release();
}

void CaptureMixer::release()
{
    const auto pendingEnd = released + pending.size() / 2;
    auto front = released;

    for (const auto& s : streams)
        front = std::max (front, s.cursor);

    // With no stream left to add to them, the frames waiting are final.
    auto horizon = streams.empty() ? pendingEnd : front;

    // With lag 4800 and cursors 10000 and 3000, the second stream is 7000 behind and is skipped,
    // so the horizon is 10000.
    for (const auto& s : streams)
        if (s.cursor + lag >= front)
            horizon = std::min (horizon, s.cursor);

    horizon = std::clamp (horizon, released, pendingEnd);

    if (horizon == released)
        return;

    const auto frames = static_cast<std::uint32_t> (horizon - released);
    std::uint32_t done = 0;

    while (done < frames)
    {
        const auto room = std::min (ring.writableFrames(), frames - done);

        // When the ring is full, the rest of this release is dropped, and those frames are still
        // erased from pending below.
        if (room == 0)
        {
            ring.drop (frames - done);
            break;
        }

        auto* out = ring.writePointer();

        for (std::size_t i = 0; i < static_cast<std::size_t> (room) * 2; ++i)
            out[i] = static_cast<std::int16_t> (std::clamp<std::int32_t> (pending[done * 2 + i], -32768, 32767));

        ring.commit (room);
        done += room;
    }

    pending.erase (pending.begin(), pending.begin() + static_cast<std::ptrdiff_t> (frames) * 2);
    released = horizon;
}
