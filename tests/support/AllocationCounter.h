#pragma once

#include <cstddef>

namespace testing_support
{
    /** Counts the heap allocations made through operator new (on any thread)
        while an instance lives.
    */
    class ScopedAllocationCounter
    {
    public:
        ScopedAllocationCounter();
        ~ScopedAllocationCounter();

        std::size_t getCount() const noexcept;
    };
}
