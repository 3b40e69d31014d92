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

// An always-inline kernel `Body` compiled twice, for the baseline and for
// AVX (twice the lanes, the same roundings), and the build this processor
// runs.
template <auto Body>
struct KernelBuilds;

template <typename Result, typename... Arguments, Result (*Body)(Arguments...)>
struct KernelBuilds<Body>
{
    using Kernel = Result (*)(Arguments...);

    static Result baseline(Arguments... arguments) { return Body(arguments...); }
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __attribute__((target("avx"))) static Result avx(Arguments... arguments) { return Body(arguments...); }
#endif

    static Kernel fastest()
    {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (processorHasAvx())
            return avx;
#endif
        return baseline;
    }
};

} // namespace keldra::render
