#pragma once

#include <cstddef>
#include <functional>

namespace keldra::render
{

// One thread per file up to the machine's cores: every render is its own
// processor and files, so they share nothing but the disk.
int batchWorkerCount(size_t files);

// Runs work(0) to work(count - 1) on batchWorkerCount(count) threads, the
// calling one among them. When some throw, the others still run to their end
// and then the exception of the lowest index is thrown again.
void forEachOnWorkers(size_t count, const std::function<void(size_t)>& work);

} // namespace keldra::render
