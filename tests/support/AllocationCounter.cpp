// Replaces the global operator new and delete with counting versions over
// malloc and free, so that a test can see whether memory is left behind.

#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Counts up once per block handed out and down once per block freed, on whichever thread that
// happens. The initialiser is a constant, so the count is ready before any static constructor
// allocates.
std::atomic<long long> live { 0 };

void* allocate (std::size_t size)
{
    // malloc may answer a request for 0 bytes with null, but operator new must return a real
    // block, so 1 byte is asked for.
    if (void* p = std::malloc (size == 0 ? 1 : size))
    {
        live.fetch_add (1, std::memory_order_relaxed);
        return p;
    }
    return nullptr;
}

void release (void* p) noexcept
{
    // Deleting null is legal and was never counted, so it must not lower the count.
    if (p != nullptr)
    {
        live.fetch_sub (1, std::memory_order_relaxed);
        std::free (p);
    }
}
} // namespace

long long liveAllocations() noexcept
{
    return live.load();
}

void* operator new (std::size_t size)
{
    if (void* p = allocate (size))
        return p;
    // The plain form may not return null, unlike the nothrow forms below.
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size)
{
    return operator new (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    release (p);
}
