#include "dsp/SlidingMaximum.h"

#include <algorithm>

namespace vmkd
{

void SlidingMaximum::prepare(int windowLength)
{
    capacity = std::max(1, windowLength);
    values.assign(static_cast<size_t>(capacity), 0.0f);
    times.assign(static_cast<size_t>(capacity), 0);
    clear();
}

void SlidingMaximum::clear() noexcept
{
    std::fill(values.begin(), values.end(), 0.0f);
    std::fill(times.begin(), times.end(), 0);
    head = 0;
    count = 0;
    nextTime = 0;
}

void SlidingMaximum::pushAll(const float* in, float* out, int n, float* suffix) noexcept
{
    const int window = capacity;
    if (n < window)
    {
        Cursor c = cursor();
        for (int i = 0; i < n; ++i)
            out[i] = push(c, in[i]);
        keep(c);
        return;
    }

    // Blocks of the window length from in[0]: out[i] the largest from the
    // start of i's block to i, suffix[i] the largest from i to the end of its
    // block. A full window [i - window + 1, i] is the tail of one block and
    // the head of the next.
    for (int start = 0; start < n; start += window)
    {
        const int end = std::min(start + window, n) - 1;
        float largest = in[start];
        out[start] = largest;
        for (int i = start + 1; i <= end; ++i)
        {
            largest = std::max(largest, in[i]);
            out[i] = largest;
        }
        largest = in[end];
        suffix[end] = largest;
        for (int i = end - 1; i >= start; --i)
        {
            largest = std::max(largest, in[i]);
            suffix[i] = largest;
        }
    }
    for (int i = window; i < n; ++i)
        out[i] = std::max(suffix[i - window + 1], out[i]);

    // The first window - 1 windows reach back before in[0]: the queue's
    // entries that are still inside them. They fall out front first, and the
    // front one left is the largest.
    Cursor c = cursor();
    for (int i = 0; i < window - 1; ++i)
    {
        while (c.count > 0 && age(c, times[static_cast<size_t>(c.head)]) >= window)
        {
            c.head = c.head + 1 == window ? 0 : c.head + 1;
            --c.count;
        }
        if (c.count > 0)
            out[i] = std::max(values[static_cast<size_t>(c.head)], out[i]);
        c.nextTime = static_cast<int32_t>(static_cast<uint32_t>(c.nextTime) + 1u);
    }

    // What the pushes would have left: of the last `window` values, each one
    // larger than every value after it (an equal later value pops it), front
    // to back in time order. Gathered from the back, then moved to the front
    // of the ring.
    const auto firstTime = static_cast<uint32_t>(nextTime);
    int kept = 0;
    float later = 0.0f;
    for (int i = n - 1; i >= n - window; --i)
        if (kept == 0 || in[i] > later)
        {
            const auto slot = static_cast<size_t>(window - 1 - kept);
            values[slot] = in[i];
            times[slot] = static_cast<int32_t>(firstTime + static_cast<uint32_t>(i));
            later = in[i];
            ++kept;
        }
    head = window - kept;
    count = kept;
    nextTime = static_cast<int32_t>(firstTime + static_cast<uint32_t>(n));
}

} // namespace vmkd
