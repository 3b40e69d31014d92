#pragma once

#include "dsp/Biquad.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace vmkd
{

// The per-channel biquads of a stage run side by side over a planar block,
// one channel per lane, four lanes to a vector. Every lane performs exactly
// Biquad::process, operation for operation, so each channel gets bit for bit
// what its own filter would give; the lanes only spare the channels from
// waiting on each other's feedback. Load it from the channels' filters at the
// start of a block, run it, and store the states back at the end.
struct BiquadBank
{
    static constexpr int width = 4; // lanes to a vector
    static constexpr int maxGroups = (maxChannels + width - 1) / width;
    static constexpr int maxLanes = maxGroups * width;

    static constexpr int groupsFor(int channels) noexcept { return (channels + width - 1) / width; }

    // Filled by load(): lanes beyond the channel count carry a silent filter
    // whose state stays 0.
    alignas(16) float b0[maxLanes], b1[maxLanes], b2[maxLanes], a1[maxLanes], a2[maxLanes];
    alignas(16) float s1[maxLanes], s2[maxLanes];
    int numChannels = 0;

    void load(const std::vector<Biquad>& filters, int channels) noexcept
    {
        numChannels = channels;
        // Only the last group in use needs its spare lanes cleared; a fill of
        // one fixed group stays inline, where one to the end of the arrays
        // would be a library call on every block.
        const int lastGroup = (groupsFor(channels) - 1) * width;
        for (float* lanes : { b0, b1, b2, a1, a2, s1, s2 })
            std::fill_n(lanes + lastGroup, width, 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            const Biquad& f = filters[static_cast<size_t>(c)];
            b0[c] = f.b0;
            b1[c] = f.b1;
            b2[c] = f.b2;
            a1[c] = f.a1;
            a2[c] = f.a2;
            s1[c] = f.s1;
            s2[c] = f.s2;
        }
    }

    void store(std::vector<Biquad>& filters) const noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            Biquad& f = filters[static_cast<size_t>(c)];
            f.s1 = s1[c];
            f.s2 = s2[c];
        }
    }

    // out[c][i] = channel c's filter applied to in[c][i], for the loaded
    // channels and i < numFrames. out may be in. Groups is groupsFor(channels).
    // afterFrame(i) is called once for each frame, in order, after its
    // outputs are written: a recurrence of the caller's that runs inside the
    // filters' loop overlaps its feedback delay with theirs.
    template <int Groups, typename AfterFrame>
    void run(const float* const* in, float* const* out, int numFrames, AfterFrame&& afterFrame) noexcept
    {
        static_assert(Groups >= 1 && Groups <= maxGroups);
#if defined(__SSE2__)
        runVectors<Groups>(in, out, numFrames, afterFrame);
#else
        runScalar(in, out, numFrames);
        for (int i = 0; i < numFrames; ++i)
            afterFrame(i);
#endif
    }

    template <int Groups>
    void run(const float* const* in, float* const* out, int numFrames) noexcept
    {
        run<Groups>(in, out, numFrames, [](int) {});
    }

private:
    // Where there are no vectors: each channel's own Biquad, one after another.
    void runScalar(const float* const* in, float* const* out, int numFrames) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            Biquad f { b0[c], b1[c], b2[c], a1[c], a2[c], s1[c], s2[c] };
            const float* x = in[c];
            float* y = out[c];
            for (int i = 0; i < numFrames; ++i)
                y[i] = f.process(x[i]);
            s1[c] = f.s1;
            s2[c] = f.s2;
        }
    }

#if defined(__SSE2__)
    struct Lanes
    {
        __m128 b0, b1, b2, a1, a2, s1, s2;
    };

    // Biquad::process in four lanes at once: the same products, differences
    // and sums in the same order, each rounded to float as the scalar form
    // rounds it.
    static __m128 step(__m128 x, Lanes& f) noexcept
    {
        const __m128 y = _mm_add_ps(_mm_mul_ps(f.b0, x), f.s1);
        f.s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(f.b1, x), _mm_mul_ps(f.a1, y)), f.s2);
        f.s2 = _mm_sub_ps(_mm_mul_ps(f.b2, x), _mm_mul_ps(f.a2, y));
        return y;
    }

    template <int Groups, typename AfterFrame>
    void runVectors(const float* const* in, float* const* out, int numFrames, AfterFrame& afterFrame) noexcept
    {
        Lanes f[Groups];
        int lanesIn[Groups]; // channels present in each group
        for (int g = 0; g < Groups; ++g)
        {
            const int o = g * width;
            f[g] = { _mm_load_ps(b0 + o), _mm_load_ps(b1 + o), _mm_load_ps(b2 + o), _mm_load_ps(a1 + o),
                     _mm_load_ps(a2 + o), _mm_load_ps(s1 + o), _mm_load_ps(s2 + o) };
            lanesIn[g] = clampValue(numChannels - o, 0, width);
        }

        // Four frames at a time: a 4 x 4 transpose turns four channels' rows
        // into four frames' lane vectors, and back again afterwards.
        int i = 0;
        for (; i + width <= numFrames; i += width)
        {
            for (int g = 0; g < Groups; ++g)
            {
                const int o = g * width;
                __m128 r0 = _mm_loadu_ps(in[o] + i);
                __m128 r1 = lanesIn[g] > 1 ? _mm_loadu_ps(in[o + 1] + i) : _mm_setzero_ps();
                __m128 r2 = lanesIn[g] > 2 ? _mm_loadu_ps(in[o + 2] + i) : _mm_setzero_ps();
                __m128 r3 = lanesIn[g] > 3 ? _mm_loadu_ps(in[o + 3] + i) : _mm_setzero_ps();
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                r0 = step(r0, f[g]);
                r1 = step(r1, f[g]);
                r2 = step(r2, f[g]);
                r3 = step(r3, f[g]);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_storeu_ps(out[o] + i, r0);
                if (lanesIn[g] > 1)
                    _mm_storeu_ps(out[o + 1] + i, r1);
                if (lanesIn[g] > 2)
                    _mm_storeu_ps(out[o + 2] + i, r2);
                if (lanesIn[g] > 3)
                    _mm_storeu_ps(out[o + 3] + i, r3);
            }
            for (int k = 0; k < width; ++k)
                afterFrame(i + k);
        }
        // The frames left over, one lane vector each, built and taken apart
        // in registers (through memory, the narrow stores would stall the
        // wide load).
        for (; i < numFrames; ++i)
        {
            for (int g = 0; g < Groups; ++g)
            {
                const int o = g * width;
                const int lanes = lanesIn[g];
                const __m128 x = _mm_setr_ps(in[o][i], lanes > 1 ? in[o + 1][i] : 0.0f, lanes > 2 ? in[o + 2][i] : 0.0f,
                                             lanes > 3 ? in[o + 3][i] : 0.0f);
                const __m128 y = step(x, f[g]);
                out[o][i] = _mm_cvtss_f32(y);
                if (lanes > 1)
                    out[o + 1][i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1));
                if (lanes > 2)
                    out[o + 2][i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 2));
                if (lanes > 3)
                    out[o + 3][i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 3));
            }
            afterFrame(i);
        }

        for (int g = 0; g < Groups; ++g)
        {
            _mm_store_ps(s1 + g * width, f[g].s1);
            _mm_store_ps(s2 + g * width, f[g].s2);
        }
    }
#endif
};

} // namespace vmkd
