#pragma once

// Whether the chain's hand-written SSE2 paths are built. They are wherever
// the target has SSE2 (every x86-64), unless the build asks for the scalar
// forms alone (KELDRA_SCALAR defines VMKD_SCALAR), which is how those forms,
// the only ones on other processors, get built and tested here. Test it as
// `#if VMKD_SSE2`; the chain's own sources are built with -Wundef, so a file
// that forgets this header does not fall back to the scalar forms unnoticed.
#if defined(__SSE2__) && ! defined(VMKD_SCALAR)
#define VMKD_SSE2 1
#include <emmintrin.h>
#else
#define VMKD_SSE2 0
#endif

// Whether a loop also gets an AVX2 copy, chosen at load time: mark it
// VMKD_AVX2_CLONE. x86-64 ELF builds with SSE2 paths carry one; contraction
// stays off (see the build), so both copies round alike. The choice is an
// ifunc resolver that the dynamic loader runs while relocating, before any
// sanitizer runtime is set up; ThreadSanitizer instruments the resolver and
// crashes there, so its builds keep the baseline copy alone (as do the
// scalar builds, which define VMKD_NO_CLONES).
#if defined(__SANITIZE_THREAD__)
#define VMKD_NO_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VMKD_NO_CLONES 1
#endif
#endif
#if VMKD_SSE2 && defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute) \
    && ! defined(VMKD_NO_CLONES)
#if __has_attribute(target_clones)
#define VMKD_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef VMKD_AVX2_CLONE
#define VMKD_AVX2_CLONE
#endif

// The helpers a vector loop is built from are forced inline, so that each
// copy of the loop (the baseline one, its AVX2 clone) compiles them for its
// own target rather than calling the baseline copy.
#if defined(__GNUC__)
#define VMKD_INLINE inline __attribute__((always_inline))
#else
#define VMKD_INLINE inline
#endif

// Whether a loop may also get a copy of sixteen lanes, for processors with
// AVX-512F, chosen at run time by its caller (hasWideLanes()). Such a copy is
// compiled under VMKD_WIDE_LANES_BEGIN / VMKD_WIDE_LANES_END, a region of the
// AVX-512F target: a vector of sixteen floats in a function outside such a
// region is broken into scalars before any inlining, so everything such a
// copy calls on its lanes has to be defined inside one. Contraction stays
// off, so the wide copy rounds as the others do.
#if VMKD_SSE2 && defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
#define VMKD_WIDE_LANES 1
#define VMKD_WIDE_LANES_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f\")")
#define VMKD_WIDE_LANES_END _Pragma("GCC pop_options")
namespace vmkd
{
inline bool hasWideLanes() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
} // namespace vmkd
#else
#define VMKD_WIDE_LANES 0
#endif
