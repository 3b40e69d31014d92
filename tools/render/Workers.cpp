/*
 * Runs numbered jobs on a bounded set of threads. The thread count is the smallest of the job
 * count, the core count and a fixed ceiling. A shared counter hands out the indices, and failures
 * wait in a slot per index until the threads have joined.
 */
#include "Workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace keldra::render
{
namespace
{
// Beyond this many files at once the disk, not the processors, sets the pace.
constexpr unsigned maximumWorkers = 32;

// hardware_concurrency() may return 0 when the count is unknown; the floor of 1 keeps the
// calculations below meaningful.
unsigned coreCount() { return std::max(1u, std::thread::hardware_concurrency()); }
} // namespace

int batchWorkerCount(size_t files)
{
    return static_cast<int>(std::min<size_t>({ files, coreCount(), maximumWorkers }));
}

bool measuresBesideProcessing(int rendersAtOnce)
{
    // With 8 cores, 4 renders give 8 <= 8 and measure beside; 5 give 10 and measure inline.
    return 2 * static_cast<unsigned>(std::max(1, rendersAtOnce)) <= coreCount();
}

void forEachOnWorkers(size_t count, const std::function<void(size_t)>& work)
{
    // Each index has its own slot, so threads store failures without a lock.
    std::vector<std::exception_ptr> failures(count);
    std::atomic<size_t> next { 0 };
    const auto worker = [&] {
        // The atomic increment gives each index to one thread; a thread that finishes early simply
        // takes the next.
        for (size_t i = next++; i < count; i = next++)
        {
            try
            {
                work(i);
            }
            catch (...)
            {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread works too; for 0 or 1 jobs no thread is started.
    for (int w = 1; w < batchWorkerCount(count); ++w)
        threads.emplace_back(worker);
    worker();
    for (auto& thread : threads)
        thread.join();
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace keldra::render
