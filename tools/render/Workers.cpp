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
} // namespace

int batchWorkerCount(size_t files)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min<size_t>({ files, cores, maximumWorkers }));
}

void forEachOnWorkers(size_t count, const std::function<void(size_t)>& work)
{
    std::vector<std::exception_ptr> failures(count);
    std::atomic<size_t> next { 0 };
    const auto worker = [&] {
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
