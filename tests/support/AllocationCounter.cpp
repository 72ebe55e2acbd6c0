/*
 * Replaces the program's global operator new and delete, so every allocation goes through malloc
 * or aligned_alloc and, while a shared flag is set, bumps a shared counter.
 * ScopedAllocationCounter zeroes the counter and sets the flag when built, clears the flag when
 * destroyed, and reads the counter in between. Every delete form hands the pointer to std::free,
 * which releases memory from either allocator.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<bool> counting { false };
    std::atomic<std::size_t> allocations { 0 };

    void* allocate (std::size_t size)
    {
        // The counter is bumped before allocating, so a request that then fails with bad_alloc is
        // still counted.
        if (counting.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);

        // A zero-byte request asks malloc for one byte, so a successful new always returns a
        // non-null pointer.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (counting.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);

        const auto align = static_cast<std::size_t> (alignment);
        // aligned_alloc is given a size that is a whole multiple of the alignment: size 10 with
        // alignment 16 rounds to 16, 32 stays 32, and 0 becomes one alignment unit.
        const auto rounded = (size + align - 1) / align * align;

        if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size)                                  { return allocate (size); }
void* operator new[] (std::size_t size)                                { return allocate (size); }
// The nothrow forms turn the bad_alloc thrown by allocate into a null return.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept  { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)              { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)            { return allocateAligned (size, a); }
void operator delete (void* p) noexcept                                { std::free (p); }
void operator delete[] (void* p) noexcept                              { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                   { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                 { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept              { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept            { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace testing_support
{
    ScopedAllocationCounter::ScopedAllocationCounter()
    {
        // Zeroed before counting starts, so the count covers only this instance's lifetime.
        allocations = 0;
        counting = true;
    }

    ScopedAllocationCounter::~ScopedAllocationCounter()
    {
        counting = false;
    }

    std::size_t ScopedAllocationCounter::getCount() const noexcept
    {
        return allocations.load();
    }
}
