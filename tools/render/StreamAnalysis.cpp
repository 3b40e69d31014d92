/*
 * Splits one interleaved stream among several readers, either inline or through a ring of shared
 * chunks with a thread per reader. The producer copies frames into a chunk and raises a count of
 * chunks handed over; each reader keeps its own count, and a chunk is refilled only once the
 * slowest reader has passed it. One mutex and one condition variable guard the counts and flags,
 * while sample data is touched outside the lock. finish() has to follow the last add(), or a
 * partly filled chunk is never read.
 */
#include "StreamAnalysis.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace keldra::render
{
namespace
{
// 170 ms at 48 kHz: a few hand-overs a second, and a reader that falls behind
// for a moment does not stall the render at once.
constexpr size_t chunkFrames = 8192;
constexpr size_t chunkCount = 4;
} // namespace

StreamAnalysis::StreamAnalysis(unsigned channelCount, std::vector<Reader> streamReaders, bool onOwnThreads)
    : channels(channelCount), readers(std::move(streamReaders)), readSoFar(readers.size(), 0)
{
    // Leaving `threads` empty is what add() and finish() test to run inline.
    if (! onOwnThreads)
        return;
    chunks.resize(chunkCount);
    for (auto& chunk : chunks)
        chunk.samples.resize(chunkFrames * channels);
    try
    {
        for (size_t r = 0; r < readers.size(); ++r)
            threads.emplace_back([this, r] { read(r); });
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread terminates the program.
        stopAndJoin();
        throw;
    }
}

StreamAnalysis::~StreamAnalysis() { stopAndJoin(); }

void StreamAnalysis::stopAndJoin()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    for (auto& thread : threads)
        if (thread.joinable())
            thread.join();
}

void StreamAnalysis::add(const float* interleaved, size_t frames)
{
    if (threads.empty())
    {
        for (const auto& reader : readers)
            reader(interleaved, frames);
        return;
    }
    // With an empty chunk, 10000 frames fill and hand over 8192, and the other 1808 wait for the
    // next call or finish().
    while (frames > 0)
    {
        if (filling == 0)
            waitForFreeChunk();
        auto& chunk = chunks[handedOver % chunkCount];
        const size_t piece = std::min(frames, chunkFrames - filling);
        std::memcpy(chunk.samples.data() + filling * channels, interleaved, piece * channels * sizeof(float));
        filling += piece;
        interleaved += piece * channels;
        frames -= piece;
        if (filling == chunkFrames)
            handOver();
    }
}

void StreamAnalysis::waitForFreeChunk()
{
    // The chunk about to be filled was handed over chunkCount chunks ago; it
    // is free once the slowest reader is past it.
    std::unique_lock<std::mutex> guard(lock);
    // With 4 chunks handed over and the slowest reader at 0, 0 + 4 > 4 fails and the producer
    // waits; at 1 the first chunk is free.
    changed.wait(guard, [this] {
        return failure || *std::min_element(readSoFar.begin(), readSoFar.end()) + chunkCount > handedOver;
    });
    if (failure)
        std::rethrow_exception(failure);
}

void StreamAnalysis::handOver()
{
    // Written before the count rises under the lock, so a reader that sees the new count also sees
    // this size.
    chunks[handedOver % chunkCount].frames = filling;
    filling = 0;
    {
        const std::lock_guard<std::mutex> guard(lock);
        ++handedOver;
    }
    changed.notify_all();
}

void StreamAnalysis::finish()
{
    if (threads.empty())
        return;
    if (filling > 0)
        handOver();
    {
        const std::lock_guard<std::mutex> guard(lock);
        ended = true;
    }
    changed.notify_all();
    for (auto& thread : threads)
        thread.join();
    // Needs no lock, since every thread that could set it has been joined.
    if (failure)
        std::rethrow_exception(failure);
}

void StreamAnalysis::read(size_t reader)
{
    for (;;)
    {
        size_t index = 0;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return stopping || ended || readSoFar[reader] < handedOver; });
            // After `ended`, a reader still works through the chunks left; `stopping` abandons
            // them.
            if (stopping || readSoFar[reader] == handedOver)
                return;
            index = readSoFar[reader] % chunkCount;
        }
        auto& chunk = chunks[index];
        try
        {
            readers[reader](chunk.samples.data(), chunk.frames);
        }
        catch (...)
        {
            {
                const std::lock_guard<std::mutex> guard(lock);
                if (! failure)
                    failure = std::current_exception();
                // Makes the other readers quit too, while `failure` wakes a waiting producer to
                // rethrow it.
                stopping = true;
            }
            changed.notify_all();
            return;
        }
        {
            const std::lock_guard<std::mutex> guard(lock);
            // Counted only after the reader returns, because this lets the producer overwrite the
            // chunk.
            ++readSoFar[reader];
        }
        changed.notify_all();
    }
}

} // namespace keldra::render
