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
