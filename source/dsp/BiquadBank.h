#pragma once

#include "dsp/Biquad.h"
#include "dsp/BiquadLanes.h"
#include "dsp/DspMath.h"
#include "dsp/VectorPaths.h"

#include <vector>

namespace vmkd
{

// The per-channel biquads of a stage run side by side over a planar block,
// one channel per lane of BiquadLanes, four channels to a group. Load it from
// the channels' filters at the start of a block, run it, and store the states
// back at the end.
struct BiquadBank
{
    static constexpr int width = BiquadLanes::width;
    static constexpr int maxGroups = (maxChannels + width - 1) / width;

    static constexpr int groupsFor(int channels) noexcept { return (channels + width - 1) / width; }

    BiquadLanes groups[maxGroups]; // the first groupsFor(numChannels) filled by load()
    int numChannels = 0;

    void load(const std::vector<Biquad>& filters, int channels) noexcept
    {
        numChannels = channels;
        for (int g = 0; g < groupsFor(channels); ++g)
            groups[g] = BiquadLanes::of(filters.data() + g * width, lanesIn(g));
    }

    void store(std::vector<Biquad>& filters) const noexcept
    {
        for (int g = 0; g < groupsFor(numChannels); ++g)
            groups[g].storeState(filters.data() + g * width, lanesIn(g));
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
        BiquadLanes f[Groups];
        int lanes[Groups]; // channels present in each group
        for (int g = 0; g < Groups; ++g)
        {
            f[g] = groups[g];
            lanes[g] = lanesIn(g);
        }

        int i = 0;
#if VMKD_SSE2
        // Four frames at a time: a 4 x 4 transpose turns four channels' rows
        // into four frames' lane vectors, and back again afterwards.
        for (; i + width <= numFrames; i += width)
        {
            for (int g = 0; g < Groups; ++g)
            {
                const int o = g * width;
                __m128 r0 = _mm_loadu_ps(in[o] + i);
                __m128 r1 = lanes[g] > 1 ? _mm_loadu_ps(in[o + 1] + i) : _mm_setzero_ps();
                __m128 r2 = lanes[g] > 2 ? _mm_loadu_ps(in[o + 2] + i) : _mm_setzero_ps();
                __m128 r3 = lanes[g] > 3 ? _mm_loadu_ps(in[o + 3] + i) : _mm_setzero_ps();
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                r0 = f[g].step(r0);
                r1 = f[g].step(r1);
                r2 = f[g].step(r2);
                r3 = f[g].step(r3);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_storeu_ps(out[o] + i, r0);
                if (lanes[g] > 1)
                    _mm_storeu_ps(out[o + 1] + i, r1);
                if (lanes[g] > 2)
                    _mm_storeu_ps(out[o + 2] + i, r2);
                if (lanes[g] > 3)
                    _mm_storeu_ps(out[o + 3] + i, r3);
            }
            for (int k = 0; k < width; ++k)
                afterFrame(i + k);
        }
#endif
        // One frame at a time: the frames left over, or all of them where
        // there are no vectors to transpose.
        for (; i < numFrames; ++i)
        {
            for (int g = 0; g < Groups; ++g)
            {
                const int o = g * width;
                const FourFloats y = f[g].step(laneInputs(in + o, i, lanes[g]));
                out[o][i] = laneOf<0>(y);
                if (lanes[g] > 1)
                    out[o + 1][i] = laneOf<1>(y);
                if (lanes[g] > 2)
                    out[o + 2][i] = laneOf<2>(y);
                if (lanes[g] > 3)
                    out[o + 3][i] = laneOf<3>(y);
            }
            afterFrame(i);
        }

        for (int g = 0; g < Groups; ++g)
            groups[g] = f[g];
    }

    template <int Groups>
    void run(const float* const* in, float* const* out, int numFrames) noexcept
    {
        run<Groups>(in, out, numFrames, [](int) {});
    }

private:
    int lanesIn(int group) const noexcept { return clampValue(numChannels - group * width, 0, width); }
};

} // namespace vmkd
