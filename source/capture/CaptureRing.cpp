/*
 * A single-producer, single-consumer ring of interleaved stereo frames. The writer fills
 * writePointer and publishes with commit; the reader consumes readPointer and frees the frames
 * with release. The indices only grow, and their unsigned difference is the fill level.
 */
#include "capture/CaptureRing.h"

#include <algorithm>

CaptureRing::CaptureRing (std::uint32_t capacity)
    : capacityFrames (std::max<std::uint32_t> (1, capacity)),
      storage (static_cast<std::size_t> (capacityFrames) * 2)
{
}

std::uint32_t CaptureRing::writableFrames() const noexcept
{
    const auto w = writeIndex.load (std::memory_order_relaxed);
    const auto r = readIndex.load (std::memory_order_acquire);
    const auto free = capacityFrames - static_cast<std::uint32_t> (w - r);
    // Limited to the run before storage wraps: with capacity 1000, write 1900 and read 1200, 300
    // frames are free but only 100 remain before the end, so the result is 100.
    return std::min (free, capacityFrames - static_cast<std::uint32_t> (w % capacityFrames));
}

std::int16_t* CaptureRing::writePointer() noexcept
{
    return storage.data() + (writeIndex.load (std::memory_order_relaxed) % capacityFrames) * 2;
}

void CaptureRing::commit (std::uint32_t frames) noexcept
{
    // Release ordering publishes the samples written before it to the reader's acquire load.
    writeIndex.fetch_add (frames, std::memory_order_release);
}

std::uint32_t CaptureRing::readableFrames() const noexcept
{
    const auto r = readIndex.load (std::memory_order_relaxed);
    const auto w = writeIndex.load (std::memory_order_acquire);
    const auto available = static_cast<std::uint32_t> (w - r);
    return std::min (available, capacityFrames - static_cast<std::uint32_t> (r % capacityFrames));
}

const std::int16_t* CaptureRing::readPointer() const noexcept
{
    return storage.data() + (readIndex.load (std::memory_order_relaxed) % capacityFrames) * 2;
}

void CaptureRing::release (std::uint32_t frames) noexcept
{
    readIndex.fetch_add (frames, std::memory_order_release);
}
