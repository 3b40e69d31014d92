#pragma once

#include <cstddef>
#include <functional>

namespace keldra::render
{

// One thread per file up to the machine's cores: every render is its own
// processor and files, so they share nothing but the disk.
int batchWorkerCount(size_t files);

// Whether each of `rendersAtOnce` renders measures its input and output on
// threads of its own beside its processing: when the renders leave a core for
// each one's measurements. Otherwise the cores are busy with renders already,
// and the measurements run inline, adding no threads to compete with them.
bool measuresBesideProcessing(int rendersAtOnce);

// Runs work(0) to work(count - 1) on batchWorkerCount(count) threads, the
// calling one among them. When some throw, the others still run to their end
// and then the exception of the lowest index is thrown again.
void forEachOnWorkers(size_t count, const std::function<void(size_t)>& work);

} // namespace keldra::render
