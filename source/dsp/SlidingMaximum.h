#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

namespace vmkd
{

// Sliding maximum over the last `capacity` pushes, as a monotonic queue: the
// values from front to back strictly decrease, so the front is the maximum and
// each value enters and leaves once (amortised constant time per push).
// Times are 32-bit counters that may wrap; they are only ever compared through
// their difference, which stays exact across the wrap because the window is
// far shorter than 2^31 pushes.
struct SlidingMaximum
{
    std::vector<float> values;
    std::vector<int32_t> times;
    int capacity = 1;
    int head = 0;
    int count = 0;
    int32_t nextTime = 0;

    // The moving part of the queue, copied into a local for a run of pushes so
    // that the stores into values and times cannot force it back to memory.
    struct Cursor
    {
        int head;
        int count;
        int32_t nextTime;
    };

    void prepare(int windowLength);
    void clear() noexcept;

    Cursor cursor() const noexcept { return { head, count, nextTime }; }
    void keep(const Cursor& c) noexcept
    {
        head = c.head;
        count = c.count;
        nextTime = c.nextTime;
    }

    // Adds a value and returns the largest of it and the capacity - 1 values
    // pushed before it.
    float push(float value) noexcept
    {
        Cursor c = cursor();
        const float largest = push(c, value);
        keep(c);
        return largest;
    }

    // The same on a cursor taken with cursor() and handed back with keep().
    float push(Cursor& c, float value) noexcept
    {
        // Entries whose age has reached the window length fall out the front.
        while (c.count > 0 && age(c, times[static_cast<size_t>(c.head)]) >= capacity)
        {
            c.head = c.head + 1 == capacity ? 0 : c.head + 1;
            --c.count;
        }
        // A smaller or equal entry at the back can never be the maximum again.
        while (c.count > 0 && value >= values[static_cast<size_t>(wrap(c.head + c.count - 1))])
            --c.count;

        const auto back = static_cast<size_t>(wrap(c.head + c.count));
        values[back] = value;
        times[back] = c.nextTime;
        ++c.count;
        c.nextTime = static_cast<int32_t>(static_cast<uint32_t>(c.nextTime) + 1u);
        return values[static_cast<size_t>(c.head)];
    }

    // Pushes in[0..n-1] in turn; out[i] is what push(in[i]) returns. A run
    // of at least `capacity` values takes its window maxima from running
    // maxima over blocks of the window length instead, without the queue's
    // unpredictable pops, and then leaves the queue as the pushes would
    // (the same entries, possibly elsewhere in the ring). `suffix` has room
    // for n floats; in and out do not overlap.
    void pushAll(const float* in, float* out, int n, float* suffix) noexcept;

    // nextTime - time, computed modulo 2^32 so that a wrapped counter still
    // gives the true (small, non-negative) age.
    static int32_t age(const Cursor& c, int32_t time) noexcept
    {
        return static_cast<int32_t>(static_cast<uint32_t>(c.nextTime) - static_cast<uint32_t>(time));
    }

    int wrap(int position) const noexcept { return position >= capacity ? position - capacity : position; }
};

} // namespace vmkd
