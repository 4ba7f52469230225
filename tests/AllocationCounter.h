#pragma once

#include <cstddef>

/** Counts heap calls made on the calling thread while a scope is alive: operator new and delete in
    every form, and in builds without a sanitizer also malloc, calloc, realloc, the aligned forms
    and free. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    /** Allocations and deallocations seen so far. */
    std::size_t count() const;

    /** False in builds whose runtime owns the allocation functions (ThreadSanitizer). */
    static bool available();

    /** True where the C allocation functions are counted too (builds without a sanitizer). */
    static bool countsMalloc();
};
