#pragma once

#include <cstddef>

namespace keldra::test
{

// Counts heap allocations and mutex locks made by the current thread while a
// guard is alive. Real-time code under test must leave both at zero. In a
// sanitizer build the sanitizer owns allocation and locking, and both counts
// stay zero.
class RealtimeGuard
{
public:
    RealtimeGuard() noexcept;
    ~RealtimeGuard();
    RealtimeGuard(const RealtimeGuard&) = delete;
    RealtimeGuard& operator=(const RealtimeGuard&) = delete;

    std::size_t allocations() const noexcept;
    std::size_t locks() const noexcept;

    // False in a sanitizer build, where nothing is counted.
    static bool counts() noexcept;
};

} // namespace keldra::test
