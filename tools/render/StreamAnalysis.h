#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace keldra::render
{

// The measurements of a stream beside the render that produces it. Each
// reader (a part of a measurement that shares no state with the others) runs
// on a thread of its own over every frame, in stream order. The frames are
// copied into a few chunks made up front and handed over a chunk at a time (a
// hand-over per block would cost more than the work it moves); the producer
// waits while every chunk is still being read, so that memory stays flat
// however long the stream. Without threads the readers run inside add().
class StreamAnalysis
{
public:
    using Reader = std::function<void(const float* interleaved, size_t frames)>;

    StreamAnalysis(unsigned channels, std::vector<Reader> readers, bool onOwnThreads);
    // Stops the readers without reading what is left, and joins them: a
    // render that failed half-way leaves no thread behind.
    ~StreamAnalysis();
    StreamAnalysis(const StreamAnalysis&) = delete;
    StreamAnalysis& operator=(const StreamAnalysis&) = delete;

    // Throws what a reader threw, once it has.
    void add(const float* interleaved, size_t frames);
    // Returns when every reader has read every frame handed in, its thread
    // joined; throws what a reader threw.
    void finish();

private:
    struct Chunk
    {
        std::vector<float> samples;
        size_t frames = 0;
    };

    void read(size_t reader);
    void handOver();
    void waitForFreeChunk();
    void stopAndJoin();

    unsigned channels;
    std::vector<Reader> readers;
    std::vector<Chunk> chunks;
    std::vector<std::thread> threads;
    size_t filling = 0; // the producer's: frames in the chunk it fills

    std::mutex lock;
    std::condition_variable changed;
    // Under the lock: chunks handed over, and read by each reader, since the start.
    size_t handedOver = 0;
    std::vector<size_t> readSoFar;
    bool ended = false, stopping = false;
    std::exception_ptr failure;
};

} // namespace keldra::render
