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
#if defined(__GNUC__)
#define VMKD_INLINE inline __attribute__((always_inline))
#else
#define VMKD_INLINE inline
#endif

VMKD_INLINE void load(float& v, const float* p) noexcept { v = *p; }
VMKD_INLINE void store(float* p, float v) noexcept { *p = v; }
VMKD_INLINE void magnitudeOf(float& out, float x) noexcept { out = std::abs(x); }
// y with the sign of x.
VMKD_INLINE void orientedTo(float& out, float x, float y) noexcept { out = std::copysign(1.0f, x) * y; }
VMKD_INLINE void selectWhere(float& out, bool c, float a, float b) noexcept { out = c ? a : b; }
// peak = max(peak, |y|), with std::max's rule for a NaN.
VMKD_INLINE void raisePeak(float& peak, float y) noexcept { peak = std::max(peak, std::abs(y)); }

#if VMKD_SSE2
typedef float FrameLanes __attribute__((vector_size(32)));
typedef int32_t FrameLaneBits __attribute__((vector_size(32)));
typedef float FourTaps __attribute__((vector_size(16)));
inline constexpr int frameLaneCount = static_cast<int>(sizeof(FrameLanes) / sizeof(float));

VMKD_INLINE void load(FrameLanes& v, const float* p) noexcept { std::memcpy(&v, p, sizeof v); }
VMKD_INLINE void load(FourTaps& v, const float* p) noexcept { std::memcpy(&v, p, sizeof v); }
VMKD_INLINE void store(float* p, const FrameLanes& v) noexcept { std::memcpy(p, &v, sizeof v); }

VMKD_INLINE void magnitudeOf(FrameLanes& out, const FrameLanes& x) noexcept
{
    out = reinterpret_cast<FrameLanes>(reinterpret_cast<FrameLaneBits>(x) & 0x7fffffff);
}
VMKD_INLINE void orientedTo(FrameLanes& out, const FrameLanes& x, const FrameLanes& y) noexcept
{
    const FrameLaneBits sign = reinterpret_cast<FrameLaneBits>(x) & static_cast<int32_t>(0x80000000u);
    out = reinterpret_cast<FrameLanes>(reinterpret_cast<FrameLaneBits>(y) ^ sign);
}
VMKD_INLINE void selectWhere(FrameLanes& out, const FrameLaneBits& c, const FrameLanes& a, const FrameLanes& b) noexcept
{
    out = reinterpret_cast<FrameLanes>((reinterpret_cast<FrameLaneBits>(a) & c)
                                       | (reinterpret_cast<FrameLaneBits>(b) & ~c));
}
VMKD_INLINE void raisePeak(FrameLanes& peak, const FrameLanes& y) noexcept
{
    FrameLanes magnitude;
    magnitudeOf(magnitude, y);
    peak = peak < magnitude ? magnitude : peak;
}
#endif

} // namespace vmkd
