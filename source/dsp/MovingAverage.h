#pragma once

#include <cstddef>
#include <vector>

namespace vmkd
{

// Mean of the last `length` pushes (zeros before the first), the running sum
// in double and rebuilt once per lap from the lap's values alone, so rounding
// cannot pile up over a session.
struct MovingAverage
{
    std::vector<float> values;
    int length = 1;
    int index = 0;
    double sum = 0.0;
    // The values from slot 0 to index - 1 added in that order from 0: the
    // rebuild of the lap so far, kept as the values arrive.
    double lapSum = 0.0;

    void prepare(int windowLength);
    void clear() noexcept;

    float push(float value) noexcept
    {
        sum += static_cast<double>(value) - static_cast<double>(values[static_cast<size_t>(index)]);
        lapSum += static_cast<double>(value);
        values[static_cast<size_t>(index)] = value;
        if (++index == length)
        {
            index = 0;
            sum = lapSum;
            lapSum = 0.0;
        }
        return static_cast<float>(sum / length);
    }

    // out[i] = push(in[i]) for i in 0..n-1, bit for bit.
    void pushAll(const float* in, float* out, int n) noexcept;

private:
    // One stretch that does not pass the end of the ring.
    void pushRun(const float* in, float* out, int run) noexcept;
};

} // namespace vmkd
