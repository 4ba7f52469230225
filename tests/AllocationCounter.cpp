/*
 * Replaces the global operator new and delete in every form, and in builds where
 * SELVANE_COUNT_MALLOC is 1 also malloc, calloc, realloc, the aligned forms and free. Each wrapper
 * bumps a thread-local count while that thread's counting flag is on, then forwards to glibc's
 * __libc_ entry points or to the C allocation functions. ScopedAllocationCounter zeroes the count
 * and raises the flag in its constructor, and clears the flag in its destructor. The macros decide
 * per build, so count() stays at zero when available() is false.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// ThreadSanitizer's runtime replaces the global allocation functions itself; under it nothing is
// counted, and available() says so. AddressSanitizer owns malloc and free: there only operator
// new and delete are counted.
#if defined(__SANITIZE_THREAD__)
#define SELVANE_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang's spelling of the ThreadSanitizer check.
#define SELVANE_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef SELVANE_COUNT_ALLOCATIONS
// Without ThreadSanitizer, operator new and delete are counted.
#define SELVANE_COUNT_ALLOCATIONS 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define SELVANE_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// Under any of these clang sanitizers the C functions are left alone; only operator new and delete
// are replaced.
#define SELVANE_COUNT_MALLOC 0
#endif
#endif
#if ! defined(SELVANE_COUNT_MALLOC)
// Otherwise malloc counting follows operator-new counting, so both are off under ThreadSanitizer.
#define SELVANE_COUNT_MALLOC SELVANE_COUNT_ALLOCATIONS
#endif

#if SELVANE_COUNT_MALLOC
// glibc's own entry points, which the replacements below forward to.
extern "C" void* __libc_malloc (std::size_t);
// These symbols come from glibc, so this branch links only against it.
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void __libc_free (void*);
#endif

namespace
{
// Thread-local, so allocations made on other threads never reach a counter's count.
thread_local bool counting = false;
thread_local std::size_t calls = 0;

#if SELVANE_COUNT_ALLOCATIONS
inline void note() noexcept
{
    if (counting)
        ++calls;
}

#if SELVANE_COUNT_MALLOC
// With malloc replaced, routing operator new through it would count once more; calling glibc
// directly keeps one count per call.
void* rawAllocate (std::size_t size) noexcept { return __libc_malloc (size); }
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    return __libc_memalign (alignment, size);
}
void rawFree (void* p) noexcept { __libc_free (p); }
#else
void* rawAllocate (std::size_t size) noexcept { return std::malloc (size); }
void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
{
    // std::aligned_alloc wants the size to be a multiple of the alignment, so the size is rounded
    // up: 10 at 16 becomes 16, 40 at 32 becomes 64.
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
}
void rawFree (void* p) noexcept { std::free (p); }
#endif

void* allocate (std::size_t size)
{
    note();
    // A zero-size request asks for 1 byte, so operator new still returns a distinct non-null
    // pointer.
    if (void* p = rawAllocate (size == 0 ? 1 : size))
        return p;
    // operator new must signal failure by throwing std::bad_alloc, not by returning null.
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    note();
    if (void* p = rawAllocateAligned (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void deallocate (void* p) noexcept
{
    // Deleting null is not counted, matching free below.
    if (p != nullptr)
        note();
    rawFree (p);
}
#endif
} // namespace

// Zeroes the count before raising the flag, so each scope counts from 0.
ScopedAllocationCounter::ScopedAllocationCounter()
{
    calls = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }

// Allocations and frees both count: one new and its delete give 2.
std::size_t ScopedAllocationCounter::count() const { return calls; }

bool ScopedAllocationCounter::available() { return SELVANE_COUNT_ALLOCATIONS != 0; }

bool ScopedAllocationCounter::countsMalloc() { return SELVANE_COUNT_MALLOC != 0; }

#if SELVANE_COUNT_MALLOC
extern "C"
{
    // Defining these with C linkage replaces the C library's versions for the whole program.
    void* malloc (std::size_t size)
    {
        note();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        note();
        return __libc_realloc (p, size);
    }

    // Forwarded to memalign, so no rounding of the size is needed here.
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        note();
        // The alignment must be a power of two and at least a pointer's size: 24 fails because 24
        // & 23 = 16, and 4 fails on a 64-bit build. On every failure *result is left untouched.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return 12; // ENOMEM
        *result = p;
        return 0;
    }

    void free (void* p)
    {
        if (p != nullptr)
            note();
        __libc_free (p);
    }
}
#endif

#if SELVANE_COUNT_ALLOCATIONS

// The sized forms too: a sanitizer runtime that intercepts them would see our blocks.
// (Declared here where the compiler leaves them undeclared, without sized deallocation.)
#if ! defined(__cpp_sized_deallocation)
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
void operator delete (void* p, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept;
#endif

// Every new form goes through allocate or allocateAligned, so array and aligned forms count the
// same as the plain one.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { deallocate (p); }
void operator delete[] (void* p) noexcept { deallocate (p); }
void operator delete (void* p, std::align_val_t) noexcept { deallocate (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { deallocate (p); }
// The size is ignored; sized deletes count and free exactly like unsized ones.
void operator delete (void* p, std::size_t) noexcept { deallocate (p); }
void operator delete[] (void* p, std::size_t) noexcept { deallocate (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { deallocate (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { deallocate (p); }
#endif
