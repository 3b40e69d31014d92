#pragma once

#include <cstddef>
#include <vector>

namespace vmkd
{

// Mean of the last `length` pushes (zeros before the first), the running sum
// in double and rebuilt from the ring once per lap, so rounding cannot pile
// up over a session.
struct MovingAverage
{
    std::vector<float> values;
    int length = 1;
    int index = 0;
    double sum = 0.0;

    void prepare(int windowLength);
    void clear() noexcept;

    float push(float value) noexcept
    {
        sum += static_cast<double>(value) - static_cast<double>(values[static_cast<size_t>(index)]);
        values[static_cast<size_t>(index)] = value;
        if (++index == length)
        {
            index = 0;
            double exact = 0.0;
            for (float v : values)
                exact += static_cast<double>(v);
            sum = exact;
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
