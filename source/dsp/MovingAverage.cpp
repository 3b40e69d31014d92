#include "dsp/MovingAverage.h"

#include <algorithm>

namespace vmkd
{

void MovingAverage::prepare(int windowLength)
{
    length = std::max(1, windowLength);
    values.assign(static_cast<size_t>(length), 0.0f);
    clear();
}

void MovingAverage::clear() noexcept
{
    std::fill(values.begin(), values.end(), 0.0f);
    index = 0;
    sum = 0.0;
    lapSum = 0.0;
}

void MovingAverage::pushAll(const float* in, float* out, int n) noexcept
{
    // A few frames cost less one push at a time than split into runs.
    constexpr int shortStretch = 8;
    if (n <= shortStretch)
    {
        for (int i = 0; i < n; ++i)
            out[i] = push(in[i]);
        return;
    }
    for (int i = 0; i < n;)
    {
        const int run = std::min(n - i, length - index);
        pushRun(in + i, out + i, run);
        i += run;
    }
}

// The running sum and the rebuild of the lap's sum are two chains of
// additions, each in the order push() adds; taken side by side in one loop
// they overlap instead of one waiting for the other at the end of the lap.
// The means are divided in a loop of their own, a group of sums at a time.
void MovingAverage::pushRun(const float* in, float* out, int run) noexcept
{
    constexpr int piece = 64;
    float* const ring = values.data();
    double lap = lapSum;
    for (int done = 0; done < run; done += piece)
    {
        const int count = std::min(piece, run - done);
        double sums[piece];
        for (int k = 0; k < count; ++k)
        {
            float* const slot = ring + index + k;
            const float value = in[done + k];
            sum += static_cast<double>(value) - static_cast<double>(*slot);
            lap += static_cast<double>(value);
            *slot = value;
            sums[k] = sum;
        }
        index += count;
        if (index == length)
        {
            index = 0;
            sum = lap;
            sums[count - 1] = lap;
            lap = 0.0;
        }
        for (int k = 0; k < count; ++k)
            out[done + k] = static_cast<float>(sums[k] / length);
    }
    lapSum = lap;
}

} // namespace vmkd
