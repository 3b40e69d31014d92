#pragma once

#include <cstddef>

namespace keldra::render
{

// Four lanes of double precision: two SSE2 or NEON registers, or one AVX
// register where the processor has it; and four floats, to convert from.
using DoubleLanes = double __attribute__((vector_size(32)));
using FloatLanes = float __attribute__((vector_size(16)));
inline constexpr size_t lanes = sizeof(DoubleLanes) / sizeof(double);

// Whether the kernels built for AVX (without FMA: the same roundings as the
// baseline's) can run here. Asked once at run time rather than through an
// ifunc, which the sanitizers' runtimes cannot start under.
inline bool processorHasAvx()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

} // namespace keldra::render
