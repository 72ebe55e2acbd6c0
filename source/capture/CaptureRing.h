#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

/** A ring of interleaved 16-bit stereo frames between one producer thread (the
    sound server's callbacks) and one consumer thread (the capture loop). Neither
    side locks or allocates; frames that find the ring full are dropped and counted.
*/
class CaptureRing
{
public:
    explicit CaptureRing (std::uint32_t capacityFrames);

    // Producer side
    /** Room for frames that can be written in one piece at writePointer(). */
    std::uint32_t writableFrames() const noexcept;
    std::int16_t* writePointer() noexcept;
    void commit (std::uint32_t frames) noexcept;
    void drop (std::uint32_t frames) noexcept     { dropped.fetch_add (frames, std::memory_order_relaxed); }

    // Consumer side
    /** Frames that can be read in one piece at readPointer(). */
    std::uint32_t readableFrames() const noexcept;
    const std::int16_t* readPointer() const noexcept;
    void release (std::uint32_t frames) noexcept;

    std::uint64_t droppedFrames() const noexcept  { return dropped.load (std::memory_order_relaxed); }
    std::uint32_t capacity() const noexcept       { return capacityFrames; }

private:
    std::uint32_t capacityFrames;
    std::vector<std::int16_t> storage;
    std::atomic<std::uint64_t> writeIndex { 0 }, readIndex { 0 }, dropped { 0 };
};
