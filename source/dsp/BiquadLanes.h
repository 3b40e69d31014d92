#pragma once

#include "dsp/Biquad.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{

// Four floats side by side, one per lane: an SSE register where there is one,
// a plain array elsewhere. The lanes never mix; whatever runs on them runs on
// each lane as it would on one float.
#if VMKD_SSE2
using FourFloats = __m128;

inline FourFloats fourFloats(float lane0, float lane1, float lane2, float lane3) noexcept
{
    return _mm_setr_ps(lane0, lane1, lane2, lane3);
}

template <int Lane>
float laneOf(FourFloats v) noexcept
{
    static_assert(Lane >= 0 && Lane < 4);
    if constexpr (Lane == 0)
        return _mm_cvtss_f32(v);
    else
        return _mm_cvtss_f32(_mm_shuffle_ps(v, v, Lane));
}
#else
struct FourFloats
{
    float lane[4];
};

inline FourFloats fourFloats(float lane0, float lane1, float lane2, float lane3) noexcept
{
    return { { lane0, lane1, lane2, lane3 } };
}

template <int Lane>
float laneOf(FourFloats v) noexcept
{
    static_assert(Lane >= 0 && Lane < 4);
    return v.lane[Lane];
}
#endif

// max(largest, |x|) lane by lane, with std::max's rule for a NaN.
inline FourFloats largerMagnitude(FourFloats largest, FourFloats x) noexcept
{
#if VMKD_SSE2
    const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    return _mm_max_ps(magnitude, largest); // magnitude > largest ? magnitude : largest
#else
    for (int k = 0; k < 4; ++k)
        largest.lane[k] = std::max(largest.lane[k], std::abs(x.lane[k]));
    return largest;
#endif
}

// The largest of 0 and the four lanes, taken from lane 0 up.
inline float largestLane(FourFloats v) noexcept
{
    return std::max(std::max(std::max(std::max(0.0f, laneOf<0>(v)), laneOf<1>(v)), laneOf<2>(v)), laneOf<3>(v));
}

// Sample i of the first `lanes` rows (one to four), 0 in the lanes beyond.
// Built in registers: scalar stores read back as one vector would stall.
inline FourFloats laneInputs(const float* const* rows, int i, int lanes) noexcept
{
    return fourFloats(rows[0][i], lanes > 1 ? rows[1][i] : 0.0f, lanes > 2 ? rows[2][i] : 0.0f,
                      lanes > 3 ? rows[3][i] : 0.0f);
}

// Four biquads side by side, one per lane. step() is Biquad::process in every
// lane: the same products, differences and sums in the same order, each
// rounded to float as the scalar form rounds it, so each lane gives bit for
// bit what its own Biquad would. The lanes spare independent filters from
// waiting on each other's feedback. Load the lanes from the filters before a
// run, step them, and store their states back after it. Lanes beyond the
// filters loaded carry a silent filter: fed 0, they give 0 and stay at rest.
struct BiquadLanes
{
    static constexpr int width = 4;

    FourFloats b0, b1, b2, a1, a2, s1, s2;

    // The first `lanes` (one to four) of the filters filterAt(0), filterAt(1), ...
    template <typename FilterAt>
    static BiquadLanes gather(FilterAt&& filterAt, int lanes) noexcept
    {
        const auto field = [&](float Biquad::*member) noexcept {
            return fourFloats(filterAt(0).*member, lanes > 1 ? filterAt(1).*member : 0.0f,
                              lanes > 2 ? filterAt(2).*member : 0.0f, lanes > 3 ? filterAt(3).*member : 0.0f);
        };
        return { field(&Biquad::b0), field(&Biquad::b1), field(&Biquad::b2), field(&Biquad::a1),
                 field(&Biquad::a2), field(&Biquad::s1), field(&Biquad::s2) };
    }

    static BiquadLanes of(const Biquad* filters, int lanes) noexcept
    {
        return gather([filters](int k) noexcept -> const Biquad& { return filters[k]; }, lanes);
    }

    static BiquadLanes of(const Biquad* const* filters, int lanes) noexcept
    {
        return gather([filters](int k) noexcept -> const Biquad& { return *filters[k]; }, lanes);
    }

    // Hands the states of the first `lanes` lanes back to filterAt(0), ...
    template <typename FilterAt>
    void scatterState(FilterAt&& filterAt, int lanes) const noexcept
    {
#if VMKD_SSE2
        alignas(16) float first[width], second[width];
        _mm_store_ps(first, s1);
        _mm_store_ps(second, s2);
#else
        const float* first = s1.lane;
        const float* second = s2.lane;
#endif
        for (int k = 0; k < lanes; ++k)
        {
            Biquad& f = filterAt(k);
            f.s1 = first[k];
            f.s2 = second[k];
        }
    }

    void storeState(Biquad* filters, int lanes) const noexcept
    {
        scatterState([filters](int k) noexcept -> Biquad& { return filters[k]; }, lanes);
    }

    void storeState(Biquad* const* filters, int lanes) const noexcept
    {
        scatterState([filters](int k) noexcept -> Biquad& { return *filters[k]; }, lanes);
    }

    FourFloats step(FourFloats x) noexcept
    {
#if VMKD_SSE2
        const __m128 y = _mm_add_ps(_mm_mul_ps(b0, x), s1);
        s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b1, x), _mm_mul_ps(a1, y)), s2);
        s2 = _mm_sub_ps(_mm_mul_ps(b2, x), _mm_mul_ps(a2, y));
        return y;
#else
        // Each lane through the scalar recurrence itself.
        FourFloats y;
        for (int k = 0; k < width; ++k)
        {
            Biquad f { b0.lane[k], b1.lane[k], b2.lane[k], a1.lane[k], a2.lane[k], s1.lane[k], s2.lane[k] };
            y.lane[k] = f.process(x.lane[k]);
            s1.lane[k] = f.s1;
            s2.lane[k] = f.s2;
        }
        return y;
#endif
    }
};

} // namespace vmkd
