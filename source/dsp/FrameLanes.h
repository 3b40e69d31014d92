#pragma once

#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vmkd
{

// Several frames side by side: lane j of a FrameLanes value belongs to frame
// i + j, and every operation below does in each lane exactly what its float
// form does to one frame, so a loop written once for V = float and for
// V = FrameLanes gives the same bits either way. Eight lanes: one AVX2
// register in the VMKD_AVX2_CLONE copy of a loop, two SSE2 registers in the
// baseline one. Results leave through the first argument: a vector returned
// by value would change the calling convention between those two copies.
// FourTaps holds four neighbouring taps of a kernel, for a dot product of one
// frame across the lanes.

VMKD_INLINE void load(float& v, const float* p) noexcept { v = *p; }
VMKD_INLINE void store(float* p, float v) noexcept { *p = v; }
VMKD_INLINE void magnitudeOf(float& out, float x) noexcept { out = std::abs(x); }
// y with the sign of x.
VMKD_INLINE void orientedTo(float& out, float x, float y) noexcept { out = std::copysign(1.0f, x) * y; }
VMKD_INLINE void selectWhere(float& out, bool c, float a, float b) noexcept { out = c ? a : b; }
// peak = max(peak, |y|), with std::max's rule for a NaN.
VMKD_INLINE void raisePeak(float& peak, float y) noexcept { peak = std::max(peak, std::abs(y)); }

// The mask a comparison of lanes gives, for selectWhere.
template <typename V>
struct LaneMaskOf
{
    using type = bool;
};

#if VMKD_SSE2
typedef float FrameLanes __attribute__((vector_size(32)));
typedef int32_t FrameLaneBits __attribute__((vector_size(32)));
typedef float FourTaps __attribute__((vector_size(16)));
inline constexpr int frameLaneCount = static_cast<int>(sizeof(FrameLanes) / sizeof(float));

VMKD_INLINE void load(FourTaps& v, const float* p) noexcept { std::memcpy(&v, p, sizeof v); }

// The operations on a type of lanes (Lanes, with Bits its integer lanes),
// defined once for each: the eight lanes here, the sixteen inside their
// target region below.
#define VMKD_LANE_OPERATIONS(Lanes, Bits)                                                            \
    VMKD_INLINE void load(Lanes& v, const float* p) noexcept { std::memcpy(&v, p, sizeof v); }        \
    VMKD_INLINE void store(float* p, const Lanes& v) noexcept { std::memcpy(p, &v, sizeof v); }       \
    VMKD_INLINE void magnitudeOf(Lanes& out, const Lanes& x) noexcept                                 \
    {                                                                                                 \
        out = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(x) & 0x7fffffff);                        \
    }                                                                                                 \
    VMKD_INLINE void orientedTo(Lanes& out, const Lanes& x, const Lanes& y) noexcept                  \
    {                                                                                                 \
        const Bits sign = reinterpret_cast<Bits>(x) & static_cast<int32_t>(0x80000000u);              \
        out = reinterpret_cast<Lanes>(reinterpret_cast<Bits>(y) ^ sign);                              \
    }                                                                                                 \
    VMKD_INLINE void selectWhere(Lanes& out, const Bits& c, const Lanes& a, const Lanes& b) noexcept  \
    {                                                                                                 \
        out = reinterpret_cast<Lanes>((reinterpret_cast<Bits>(a) & c) | (reinterpret_cast<Bits>(b) & ~c)); \
    }                                                                                                 \
    VMKD_INLINE void raisePeak(Lanes& peak, const Lanes& y) noexcept                                  \
    {                                                                                                 \
        Lanes magnitude;                                                                              \
        magnitudeOf(magnitude, y);                                                                    \
        peak = peak < magnitude ? magnitude : peak;                                                   \
    }                                                                                                 \
    template <>                                                                                       \
    struct LaneMaskOf<Lanes>                                                                          \
    {                                                                                                 \
        using type = Bits;                                                                            \
    };

VMKD_LANE_OPERATIONS(FrameLanes, FrameLaneBits)
#endif

#if VMKD_WIDE_LANES
// Sixteen frames side by side, for the copies of loops built for AVX-512F
// (one register), with the same operations as FrameLanes. Only code inside a
// VMKD_WIDE_LANES_BEGIN region may use them.
VMKD_WIDE_LANES_BEGIN
typedef float WideFrameLanes __attribute__((vector_size(64)));
typedef int32_t WideFrameLaneBits __attribute__((vector_size(64)));

VMKD_LANE_OPERATIONS(WideFrameLanes, WideFrameLaneBits)
VMKD_WIDE_LANES_END
#endif

} // namespace vmkd
