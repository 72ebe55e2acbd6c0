#include "core/ClipBuffers.h"

#include <array>
#include <cstdlib>

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

namespace
{
   #if JUCE_LINUX
    // Memory is slow the first time it is touched: one fault per 4 KiB page, and
    // a full-length clip has over 11,000 of them. Large buffers ask for 2 MiB
    // pages instead, which the kernel gives where transparent huge pages are on.
    constexpr size_t hugePageBytes = 2 * 1024 * 1024;
    constexpr size_t smallestHugeBuffer = 4 * hugePageBytes;

    struct FreeMemory
    {
        void operator() (float* memory) const noexcept  { std::free (memory); }
    };

    // The samples and the buffer that refers to them, released together.
    struct HugePageClip
    {
        HugePageClip (std::unique_ptr<float, FreeMemory> memory, int numFrames)
            : storage (std::move (memory)),
              buffer (channelPointers (storage.get(), numFrames).data(), ClipFormat::numChannels, numFrames)
        {
        }

        static std::array<float*, ClipFormat::numChannels> channelPointers (float* data, int numFrames)
        {
            return { data, data + numFrames };
        }

        std::unique_ptr<float, FreeMemory> storage;
        ClipBuffer buffer;
    };

    std::shared_ptr<ClipBuffer> allocateOnHugePages (int numFrames)
    {
        const auto bytes = sizeof (float) * ClipFormat::numChannels * static_cast<size_t> (numFrames);
        const auto rounded = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
        std::unique_ptr<float, FreeMemory> memory (static_cast<float*> (std::aligned_alloc (hugePageBytes, rounded)));

        if (memory == nullptr)
            throw std::bad_alloc();

        madvise (memory.get(), rounded, MADV_HUGEPAGE);  // only advice: ignored where unsupported
        auto owner = std::make_shared<HugePageClip> (std::move (memory), numFrames);
        return { owner, &owner->buffer };
    }
   #endif
}

std::shared_ptr<ClipBuffer> makeClipBuffer (int numFrames)
{
   #if JUCE_LINUX
    if (sizeof (float) * ClipFormat::numChannels * static_cast<size_t> (numFrames) >= smallestHugeBuffer)
        return allocateOnHugePages (numFrames);
   #endif

    return std::make_shared<ClipBuffer> (ClipFormat::numChannels, numFrames);
}
