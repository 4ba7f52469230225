#pragma once

#include <cstddef>

/** Counts heap allocations made on the calling thread while a scope is alive. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    std::size_t count() const;

    /** False in builds whose runtime owns the allocation functions (ThreadSanitizer). */
    static bool available();
};
