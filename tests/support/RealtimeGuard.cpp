/*
 * Counts the operator new calls and pthread mutex lock attempts a thread makes while a guard
 * object lives on it. Guards raise and lower a per-thread depth; the replaced allocation functions
 * and interposed lock functions add to per-thread totals whenever that depth is above zero, then
 * pass the work on. In a KELDRA_SANITIZED build the replacements are compiled out and the totals
 * stay at zero, so check counts() before relying on them.
 */
#include "support/RealtimeGuard.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
// Being per thread, these need no atomics, and work on other threads is not counted. A guard must
// therefore be destroyed on the thread that created it.
thread_local int guardDepth = 0;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;

// Under a sanitizer its own runtime replaces allocation, and these go unused.
#if ! KELDRA_SANITIZED
void* countedAllocate(std::size_t size)
{
    // Counted before the attempt, so an allocation that fails is included.
    if (guardDepth > 0)
        ++allocationCount;
    // malloc(0) may return null, which would look like exhaustion here, while operator new must
    // return a usable pointer even for size zero.
    if (size == 0)
        size = 1;
    if (void* p = std::malloc(size))
        return p;
    throw std::bad_alloc();
}

void* countedAllocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (guardDepth > 0)
        ++allocationCount;
    const auto align = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at alignment
    // 64 become 128, and 0 bytes become 64.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded))
        return p;
    throw std::bad_alloc();
}
#endif
} // namespace

namespace keldra::test
{
RealtimeGuard::RealtimeGuard() noexcept
{
    // Only the outermost guard resets the totals. A nested guard shares them, so its figures
    // include what the outer one has already seen.
    if (guardDepth++ == 0)
        allocationCount = lockCount = 0;
}

RealtimeGuard::~RealtimeGuard() { --guardDepth; }

std::size_t RealtimeGuard::allocations() const noexcept { return allocationCount; }
std::size_t RealtimeGuard::locks() const noexcept { return lockCount; }

bool RealtimeGuard::counts() noexcept
{
#if KELDRA_SANITIZED
    return false;
#else
    return true;
#endif
}
} // namespace keldra::test

#if ! KELDRA_SANITIZED
// Replacement allocation functions: every form of new ends up counted.
void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return countedAllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAllocateAligned(size, a); }
// Memory from both malloc and aligned_alloc is released with free, so every form of delete can
// share it. Releases are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// Interposed lock entry points: the executable's definitions win over libc's,
// so any mutex taken by code under a guard is seen here.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using LockFn = int (*)(pthread_mutex_t*);
    // RTLD_NEXT finds the definition after this one; calling the function by name would recurse
    // into this wrapper.
    static const auto real = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (guardDepth > 0)
        ++lockCount;
    return real(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    using LockFn = int (*)(pthread_mutex_t*);
    static const auto real = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
    // Attempts are counted, including those that find the mutex busy.
    if (guardDepth > 0)
        ++lockCount;
    return real(mutex);
}
#endif
