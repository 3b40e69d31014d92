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
}

} // namespace vmkd
