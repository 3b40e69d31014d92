#include "dsp/Compressor.h"

#include "dsp/BiquadLanes.h"
#include "dsp/PlanarFrames.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{
namespace
{
// Per crest position 1 (peak) .. 6 (RMS).
constexpr double rmsTimeSeconds[] = { 0.008, 0.018, 0.055, 0.12, 0.26, 0.5 };
constexpr double minAttackMs[] = { 0.05, 0.2, 0.6, 1.5, 3.0, 6.0 };
constexpr double minReleaseMs[] = { 30.0, 60.0, 150.0, 300.0, 500.0, 800.0 };

// Reduction travel per attack or release time.
constexpr double travelDb = 10.0;
// ln(30 ms / 0.05 ms): over this span of attack times the automatic make-up
// eases from the full static reduction to 90 % of it, since a slower attack
// lets more of every transient through.
constexpr double lnAttackSpan = 6.396929655216146;

// The block loop works through chunks of this many frames, its per-frame
// intermediates in arrays on the stack: nothing to size, nothing to allocate.
constexpr int chunkFrames = 256;

// The levels in dB of a chunk of envelopes, the crest position's blend of
// the two. The pure positions need one logarithm: 0 * finite adds nothing.
// The logarithms get passes of their own, apart from the recurrences around
// them, and the blend a vectorised pass.
void levelsOf(const LevelConversions& conversions, float blend, const float* peaks, const float* meanSquares,
              float* levels, int m) noexcept
{
    if (blend == 0.0f)
    {
        conversions.amplitudeToDb(peaks, levels, m);
        return;
    }
    if (blend == 1.0f)
    {
        conversions.meanSquareToDb(meanSquares, levels, m);
        return;
    }
    float rmsLevels[chunkFrames];
    conversions.amplitudeToDb(peaks, levels, m);
    conversions.meanSquareToDb(meanSquares, rmsLevels, m);
    for (int i = 0; i < m; ++i)
        levels[i] = (1.0f - blend) * levels[i] + blend * rmsLevels[i];
}

// A reduction moving toward its target, up at most by the attack step and
// down at most by the release step; both candidates computed, one selected.
inline float slewed(float reduction, float target, float attackStep, float releaseStep) noexcept
{
    const float up = std::min(reduction + attackStep, target);
    const float down = std::max(reduction - releaseStep, target);
    return target > reduction ? up : down;
}

// Per-frame figures over the channels of a chunk, built up in channel order
// from 0: the largest magnitude, and the sums of |LF| (ENV) and of squared
// magnitudes, which end divided by the channel count.
struct ChannelSums
{
    float lf[chunkFrames];
    float largest[chunkFrames];
    float squares[chunkFrames];

    void clear(int m) noexcept
    {
        for (int i = 0; i < m; ++i)
            lf[i] = largest[i] = squares[i] = 0.0f;
    }

    void divide(int m, float channelCount) noexcept
    {
        for (int i = 0; i < m; ++i)
        {
            lf[i] /= channelCount;
            squares[i] /= channelCount;
        }
    }
};

// The side chain of K neighbouring channels over a chunk: high-passed, ENV's
// bass taken out, as magnitudes held under the ceiling; each channel adds
// into the frame's sums.
template <int K, bool HighPass, bool Env>
void sideChainOfGroup(const float* const* x, float* const* magnitudes, Biquad* hpf, Biquad* lf, float env, int m,
                      ChannelSums& sums) noexcept
{
    Biquad highPass[K], lowPass[K];
    for (int k = 0; k < K; ++k)
    {
        highPass[k] = hpf[k];
        lowPass[k] = lf[k];
    }
    for (int i = 0; i < m; ++i)
    {
        float s[K];
        for (int k = 0; k < K; ++k)
            s[k] = x[k][i];
        if constexpr (HighPass)
            for (int k = 0; k < K; ++k)
                s[k] = highPass[k].process(s[k]);
        if constexpr (Env)
        {
            for (int k = 0; k < K; ++k)
            {
                const float l = lowPass[k].process(s[k]);
                s[k] -= env * l;
                sums.lf[i] += std::fabs(l);
            }
        }
        for (int k = 0; k < K; ++k)
        {
            const float a = std::min(std::fabs(s[k]), detectorCeiling);
            magnitudes[k][i] = a;
            sums.largest[i] = std::max(sums.largest[i], a);
            sums.squares[i] += a * a;
        }
    }
    for (int k = 0; k < K; ++k)
    {
        if constexpr (HighPass)
            hpf[k] = highPass[k];
        if constexpr (Env)
            lf[k] = lowPass[k];
    }
}

#if VMKD_SSE2
// The side chain of all K channels over a chunk, and the sums over them.
// Four neighbouring channels share the lanes of each of Q SSE registers; the
// Q filter recurrences are independent, so in one loop their latencies
// overlap. Frames are read four at a time and transposed, so the lanes hold
// one frame's channels for the filters and one channel's frames for the
// sums, which then build up in channel order as in the scalar form.
template <int Q, bool HighPass, bool Env, int FixedChannels>
struct SideChainQuads
{
    BiquadLanes highPass[Q], lowPass[Q];
    // The channel count, known when compiling where FixedChannels > 0.
    const int K;
    const __m128 envAmount;
    const __m128 channelCount;

    SideChainQuads(const Biquad* hpf, const Biquad* lf, float env, int channels) noexcept
        : K(FixedChannels > 0 ? FixedChannels : channels), envAmount(_mm_set1_ps(env)),
          channelCount(_mm_set1_ps(static_cast<float>(K)))
    {
        for (int q = 0; q < Q; ++q)
        {
            highPass[q] = BiquadLanes::of(hpf + 4 * q, lanesIn(q));
            lowPass[q] = BiquadLanes::of(lf + 4 * q, lanesIn(q));
        }
    }

    int lanesIn(int q) const noexcept { return std::min(4, K - 4 * q); }

    // One frame of four channels: the magnitudes, and the LF magnitudes.
    __m128 detect(int q, __m128 s, __m128& lfMagnitude) noexcept
    {
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 ceiling = _mm_set1_ps(detectorCeiling);
        if constexpr (HighPass)
            s = highPass[q].step(s);
        if constexpr (Env)
        {
            const __m128 l = lowPass[q].step(s);
            s = _mm_sub_ps(s, _mm_mul_ps(envAmount, l));
            lfMagnitude = _mm_and_ps(l, absMask);
        }
        // min(ceiling, a) and max(a, largest) below select exactly as
        // std::min(a, ceiling) and std::max(largest, a) do, NaN included.
        return _mm_min_ps(ceiling, _mm_and_ps(s, absMask));
    }

    // Frames i..i+3, transposed into lanes of channels for the filters and
    // back into lanes of frames for the sums.
    void fourFrames(const float* const* x, float* const* magnitudes, int i, ChannelSums& sums) noexcept
    {
        __m128 r[Q][4], l[Q][4];
        for (int q = 0; q < Q; ++q)
        {
            for (int k = 0; k < 4; ++k)
            {
                const int c = 4 * q + k;
                r[q][k] = c < K ? _mm_loadu_ps(x[c] + i) : _mm_setzero_ps();
                l[q][k] = _mm_setzero_ps();
            }
            _MM_TRANSPOSE4_PS(r[q][0], r[q][1], r[q][2], r[q][3]);
        }
        for (int j = 0; j < 4; ++j)
            for (int q = 0; q < Q; ++q)
                r[q][j] = detect(q, r[q][j], l[q][j]);

        __m128 lfSum = _mm_setzero_ps();
        __m128 largest = _mm_setzero_ps();
        __m128 squares = _mm_setzero_ps();
        for (int q = 0; q < Q; ++q)
        {
            _MM_TRANSPOSE4_PS(r[q][0], r[q][1], r[q][2], r[q][3]);
            if constexpr (Env)
                _MM_TRANSPOSE4_PS(l[q][0], l[q][1], l[q][2], l[q][3]);
            for (int k = 0; k < lanesIn(q); ++k)
            {
                _mm_storeu_ps(magnitudes[4 * q + k] + i, r[q][k]);
                if constexpr (Env)
                    lfSum = _mm_add_ps(lfSum, l[q][k]);
                largest = _mm_max_ps(r[q][k], largest);
                squares = _mm_add_ps(squares, _mm_mul_ps(r[q][k], r[q][k]));
            }
        }
        _mm_storeu_ps(sums.lf + i, _mm_div_ps(lfSum, channelCount));
        _mm_storeu_ps(sums.largest + i, largest);
        _mm_storeu_ps(sums.squares + i, _mm_div_ps(squares, channelCount));
    }

    void oneFrame(const float* const* x, float* const* magnitudes, int i, ChannelSums& sums) noexcept
    {
        float lfSum = 0.0f, largest = 0.0f, squares = 0.0f;
        alignas(16) float frame[Q][4];
        alignas(16) float lfFrame[Q][4];
        for (int q = 0; q < Q; ++q)
        {
            // Gathered in registers: scalar stores read back as a vector
            // would stall, which a frame-at-a-time caller feels.
            const __m128 s = laneInputs(x + 4 * q, i, lanesIn(q));
            __m128 lfMagnitude = _mm_setzero_ps();
            _mm_store_ps(frame[q], detect(q, s, lfMagnitude));
            _mm_store_ps(lfFrame[q], lfMagnitude);
        }
        for (int c = 0; c < K; ++c)
        {
            const float a = frame[c / 4][c % 4];
            magnitudes[c][i] = a;
            if constexpr (Env)
                lfSum += lfFrame[c / 4][c % 4];
            largest = std::max(largest, a);
            squares += a * a;
        }
        sums.lf[i] = lfSum / static_cast<float>(K);
        sums.largest[i] = largest;
        sums.squares[i] = squares / static_cast<float>(K);
    }

    void storeStates(Biquad* hpf, Biquad* lf) const noexcept
    {
        for (int q = 0; q < Q; ++q)
        {
            if constexpr (HighPass)
                highPass[q].storeState(hpf + 4 * q, lanesIn(q));
            if constexpr (Env)
                lowPass[q].storeState(lf + 4 * q, lanesIn(q));
        }
    }
};

// heard(from, to) takes the sums of frames from..to-1 as soon as they are
// complete, in the same loop, so that what follows them overlaps the
// filters' latencies. It is taken and given back by value: a local here,
// its state stays in registers.
template <int Q, bool HighPass, bool Env, int FixedChannels, typename Heard>
Heard sideChainOfQuads(const float* const* x, float* const* magnitudes, Biquad* hpf, Biquad* lf, float env, int K,
                       int m, ChannelSums& sums, Heard heard) noexcept
{
    SideChainQuads<Q, HighPass, Env, FixedChannels> quads(hpf, lf, env, K);
    int i = 0;
    for (; i + 4 <= m; i += 4)
    {
        quads.fourFrames(x, magnitudes, i, sums);
        heard(i, i + 4);
    }
    for (; i < m; ++i)
    {
        quads.oneFrame(x, magnitudes, i, sums);
        heard(i, i + 1);
    }
    quads.storeStates(hpf, lf);
    return heard;
}
#endif

// The side chain of channels 0..n-1 over a chunk, and the sums over them,
// each frame's handed to heard once complete (see sideChainOfQuads); n is
// FixedChannels where that is above 0.
template <int FixedChannels, bool HighPass, bool Env, typename Heard>
Heard sideChainOfChannels(int n, const float* const* x, float* const* magnitudes, Biquad* hpf, Biquad* lf, float env,
                          int m, ChannelSums& sums, Heard heard) noexcept
{
#if VMKD_SSE2
    // A fixed count of two to four fills one quad; the others run on counts
    // that come at run time.
    static_assert(FixedChannels <= 4, "a fixed channel count fits one quad");
    constexpr int fixedQuad = FixedChannels >= 2 ? FixedChannels : 0;
    if (n == 1)
    {
        sums.clear(m);
        sideChainOfGroup<1, HighPass, Env>(x, magnitudes, hpf, lf, env, m, sums);
        sums.divide(m, 1.0f);
        heard(0, m);
        return heard;
    }
    if (n <= 4)
        return sideChainOfQuads<1, HighPass, Env, fixedQuad>(x, magnitudes, hpf, lf, env, n, m, sums, heard);
    if (n <= 8)
        return sideChainOfQuads<2, HighPass, Env, 0>(x, magnitudes, hpf, lf, env, n, m, sums, heard);
    return sideChainOfQuads<3, HighPass, Env, 0>(x, magnitudes, hpf, lf, env, n, m, sums, heard);
#else
    // Groups of four neighbouring channels, then the rest.
    sums.clear(m);
    int c = 0;
    for (; c + 4 <= n; c += 4)
        sideChainOfGroup<4, HighPass, Env>(x + c, magnitudes + c, hpf + c, lf + c, env, m, sums);
    if (n - c == 3)
        sideChainOfGroup<3, HighPass, Env>(x + c, magnitudes + c, hpf + c, lf + c, env, m, sums);
    else if (n - c == 2)
        sideChainOfGroup<2, HighPass, Env>(x + c, magnitudes + c, hpf + c, lf + c, env, m, sums);
    else if (n - c == 1)
        sideChainOfGroup<1, HighPass, Env>(x + c, magnitudes + c, hpf + c, lf + c, env, m, sums);
    sums.divide(m, static_cast<float>(n));
    heard(0, m);
    return heard;
#endif
}

// With the high-pass and ENV each on or off; stereo, the common case, with
// its channel count fixed when compiling (FixedChannels, as in runBlock).
template <int FixedChannels, typename Heard>
Heard sideChainOf(bool highPass, bool env, int n, const float* const* x, float* const* magnitudes, Biquad* hpf,
                  Biquad* lf, float envAmount, int m, ChannelSums& sums, Heard heard) noexcept
{
    if (highPass && env)
        return sideChainOfChannels<FixedChannels, true, true>(n, x, magnitudes, hpf, lf, envAmount, m, sums, heard);
    if (highPass)
        return sideChainOfChannels<FixedChannels, true, false>(n, x, magnitudes, hpf, lf, envAmount, m, sums, heard);
    if (env)
        return sideChainOfChannels<FixedChannels, false, true>(n, x, magnitudes, hpf, lf, envAmount, m, sums, heard);
    return sideChainOfChannels<FixedChannels, false, false>(n, x, magnitudes, hpf, lf, envAmount, m, sums, heard);
}

// Holds a reduction's gain (make-up and FILL included) while the reduction
// holds: a gain carried over from the last chunk stays as it was computed.
// The exponentials of the whole chunk run in one pass beforehand: while the
// reduction attacks or releases it moves on nearly every frame, and a
// vectorised pass costs less than an exponential per moving frame. gains[i]
// for reductions[i].
void gainsOf(const LevelConversions& conversions, const float* reductions, float* gains, int m, float makeupDb,
             float fillGain, float& appliedDb, float& appliedGain) noexcept
{
    float moved[chunkFrames];
    for (int i = 0; i < m; ++i)
        moved[i] = makeupDb - reductions[i];
    conversions.dbToGain(moved, moved, m);
    float heldDb = appliedDb;
    float held = appliedGain;
    for (int i = 0; i < m; ++i)
    {
        if (reductions[i] != heldDb)
        {
            heldDb = reductions[i];
            held = moved[i] + fillGain;
        }
        gains[i] = held;
    }
    appliedDb = heldDb;
    appliedGain = held;
}

void applyGains(float* x, const float* gains, int m) noexcept
{
    for (int i = 0; i < m; ++i)
        x[i] *= gains[i];
}

// The channels' own detectors below full link over a chunk, P neighbouring
// channels side by side so that their recurrences overlap. Each channel's
// envelopes follow its magnitudes as the linked ones follow the frame's,
// its reduction moves toward the static curve of its level at the linked
// release, and what it applies blends its reduction with the linked one.
struct OwnDetectors
{
    LevelConversions conversions;
    DetectorTimes t;
    Compressor::StaticCurve curve;
    float link;
    float makeupDb;
    float fillGain;
    int m;
    const float* linked;  // the linked reductions of the chunk
    const float* release; // the release steps of the chunk

    template <int P>
    void run(float* const* channels, const float* const* magnitudes, float* peak, float* meanSquare, float* reduction,
             float* appliedDb, float* appliedGain, float* lastReduction) const noexcept
    {
        // In a local: the logarithm and exponential passes are calls the
        // compiler must assume could change the members.
        const int frames = m;
        if (frames <= 0)
            return;
        float peaks[P][chunkFrames], meanSquares[P][chunkFrames], levels[chunkFrames];
        float reductions[P][chunkFrames], gains[chunkFrames];
        float p[P], ms[P];
        for (int k = 0; k < P; ++k)
        {
            p[k] = peak[k];
            ms[k] = meanSquare[k];
        }
        for (int i = 0; i < frames; ++i)
        {
            for (int k = 0; k < P; ++k)
            {
                const float s = magnitudes[k][i];
                p[k] += (s - p[k]) * (s > p[k] ? t.peakAttack : t.peakRelease);
                ms[k] += (s * s - ms[k]) * t.rmsSmoothing;
                peaks[k][i] = p[k];
                meanSquares[k][i] = ms[k];
            }
        }
        float r[P];
        for (int k = 0; k < P; ++k)
        {
            peak[k] = p[k];
            meanSquare[k] = ms[k];
            r[k] = reduction[k];
        }

        // The targets, then the slews side by side.
        for (int k = 0; k < P; ++k)
        {
            levelsOf(conversions, t.crestBlend, peaks[k], meanSquares[k], levels, frames);
            for (int i = 0; i < frames; ++i)
                reductions[k][i] = curve(levels[i]);
        }
        for (int i = 0; i < frames; ++i)
        {
            for (int k = 0; k < P; ++k)
            {
                r[k] = slewed(r[k], reductions[k][i], t.attackRate, release[i]);
                reductions[k][i] = link * linked[i] + (1.0f - link) * r[k];
            }
        }

        for (int k = 0; k < P; ++k)
        {
            reduction[k] = r[k];
            lastReduction[k] = reductions[k][frames - 1];
            gainsOf(conversions, reductions[k], gains, frames, makeupDb, fillGain, appliedDb[k], appliedGain[k]);
            applyGains(channels[k], gains, frames);
        }
    }
};

// What the linked detector and its gain computer read, copied out of the
// stage for a block so that no store in the loops can force them to be
// reloaded.
struct LinkedConstants
{
    DetectorTimes t;
    Compressor::StaticCurve curve;
    bool env;
    bool longTerm;
    float envAmount;
    float ltAmount;
    float rise, fall;    // the long-term level
    float lfCoefficient; // the side chain's smoothed bass
    LevelConversions conversions;
};

// One chunk's rows: every channel's side-chain magnitudes, the sums over the
// channels, and the linked detector frame by frame.
struct ChunkRows
{
    ChannelSums sums;
    float magnitudeStore[maxChannels][chunkFrames];
    float* magnitudes[maxChannels];
    float lfLevels[chunkFrames], peaks[chunkFrames], meanSquares[chunkFrames], levels[chunkFrames];
    float releases[chunkFrames], reductions[chunkFrames], gains[chunkFrames];

    ChunkRows() noexcept
    {
        for (int c = 0; c < maxChannels; ++c)
            magnitudes[c] = magnitudeStore[c];
    }
};

// The side chain's smoothed bass and the shared envelopes: three
// independent recurrences stepped together over frames from..to-1, as the
// side chain's sums for them come in. A copy of the linked detector's
// envelopes, out of reach of the stores to the rows (see moveLinkedReduction).
struct LinkedEnvelopes
{
    float lfLevel, peak, meanSquare;
    bool env;
    float lfCoefficient, peakAttack, peakRelease, rmsSmoothing;
    ChunkRows* rows;

    LinkedEnvelopes(const Compressor::LinkedDetector& d, const LinkedConstants& k, ChunkRows& chunkRows) noexcept
        : lfLevel(d.lfLevel), peak(d.peak), meanSquare(d.meanSquare), env(k.env), lfCoefficient(k.lfCoefficient),
          peakAttack(k.t.peakAttack), peakRelease(k.t.peakRelease), rmsSmoothing(k.t.rmsSmoothing), rows(&chunkRows)
    {
    }

    void operator()(int from, int to) noexcept
    {
        ChunkRows& r = *rows;
        for (int i = from; i < to; ++i)
        {
            if (env)
            {
                lfLevel += (r.sums.lf[i] - lfLevel) * lfCoefficient;
                r.lfLevels[i] = lfLevel;
            }
            const float largest = r.sums.largest[i];
            peak += (largest - peak) * (largest > peak ? peakAttack : peakRelease);
            r.peaks[i] = peak;
            meanSquare += (r.sums.squares[i] - meanSquare) * rmsSmoothing;
            r.meanSquares[i] = meanSquare;
        }
    }

    void storeInto(Compressor::LinkedDetector& d) const noexcept
    {
        d.lfLevel = lfLevel;
        d.peak = peak;
        d.meanSquare = meanSquare;
    }
};

// The side chain of a chunk with the linked envelopes following it, then
// the envelopes' levels.
template <int FixedChannels>
void hearLinked(bool highPass, Compressor::LinkedDetector& d, const LinkedConstants& k, int n, const float* const* x,
                Biquad* hpf, Biquad* lf, ChunkRows& rows, int m) noexcept
{
    const LinkedEnvelopes followed = sideChainOf<FixedChannels>(highPass, k.env, n, x, rows.magnitudes, hpf, lf,
                                                                k.envAmount, m, rows.sums, LinkedEnvelopes(d, k, rows));
    followed.storeInto(d);
    levelsOf(k.conversions, k.t.crestBlend, rows.peaks, rows.meanSquares, rows.levels, m);
}

// The gain computer: the long-term level, the release it allows and the
// linked reduction moving toward the static curve.
void moveLinkedReduction(Compressor::LinkedDetector& d, const LinkedConstants& k, ChunkRows& rows, int m) noexcept
{
    const float threshold = k.curve.threshold;
    // The state in locals: as fields the stores to the rows could alias
    // them, and every frame would store and reload them.
    float longTermLevel = d.longTermLevel, reduction = d.reduction;
    for (int i = 0; i < m; ++i)
    {
        const float v = rows.levels[i];
        // A long-term level well above the threshold, or a bass-heavy side
        // chain, slows the release; both together multiply.
        float slowdown = 1.0f;
        if (k.longTerm)
        {
            longTermLevel += (v - longTermLevel) * (v > longTermLevel ? k.rise : k.fall);
            slowdown = 1.0f + 6.0f * k.ltAmount * clampValue((longTermLevel - threshold) * (1.0f / 12.0f), 0.0f, 1.0f);
        }
        if (k.env)
            slowdown *= 1.0f + 4.0f * k.envAmount * clampValue(rows.lfLevels[i] / (rows.peaks[i] + 1e-6f), 0.0f, 1.0f);
        const float release = k.t.releaseRate / slowdown;
        reduction = slewed(reduction, k.curve(v), k.t.attackRate, release);
        rows.releases[i] = release;
        rows.reductions[i] = reduction;
    }
    d.longTermLevel = longTermLevel;
    d.reduction = reduction;
}

} // namespace

void Compressor::prepare(double fs, int channels)
{
    sampleRate = fs;
    numChannels = clampValue(channels, 1, maxChannels);
    hpfFilters.assign(static_cast<size_t>(numChannels), Biquad {});
    lfFilters.assign(static_cast<size_t>(numChannels), Biquad {});
    reset();
    update();
}

void Compressor::reset() noexcept
{
    clearAll(hpfFilters);
    clearAll(lfFilters);
    running = State {};
    appliedReductionDb = 0.0f;
    for (float& r : appliedChannelReductionDb)
        r = 0.0f;
    refreshAppliedGains();
}

void Compressor::refreshAppliedGains() noexcept
{
    appliedGain = levelConversions.dbToGain(makeupDb - appliedReductionDb) + fillGain;
    for (int c = 0; c < maxChannels; ++c)
        appliedChannelGain[c] = levelConversions.dbToGain(makeupDb - appliedChannelReductionDb[c]) + fillGain;
}

void Compressor::configure(const Settings& newSettings) noexcept
{
    settings = newSettings;
    update();
}

void Compressor::update() noexcept
{
    const double fs = sampleRate;
    const int i = clampValue(settings.crest, 1, 6) - 1;
    times.crestBlend = static_cast<float>(i) / 5.0f;
    times.rmsSmoothing = onePoleCoefficient(rmsTimeSeconds[i], fs);
    times.setPeakTimes(fs);

    const double attackSeconds = std::max(std::max(minAttackMs[i], static_cast<double>(settings.attackMs)) * 0.001, 1e-5);
    const double releaseSeconds = std::max(std::max(minReleaseMs[i], static_cast<double>(settings.releaseMs)) * 0.001, 0.001);
    times.attackRate = static_cast<float>(travelDb / attackSeconds / fs);
    times.releaseRate = static_cast<float>(travelDb / releaseSeconds / fs);

    hpfOn = settings.scHpfHz >= 30;
    if (hpfOn)
        setCoefficients(hpfFilters, designHighPass(std::min(0.45 * fs, static_cast<double>(settings.scHpfHz)), fs));

    envOn = settings.env > 0.005f;
    if (envOn)
        setCoefficients(lfFilters, designLowPass(std::min(0.45 * fs, 20.0 + 100.0 * static_cast<double>(settings.env)), fs));
    lfSmoothing = onePoleCoefficient(0.01, fs);

    ltOn = settings.ltInt > 0.005f;
    ltRise = onePoleCoefficient(0.3, fs);
    ltFall = onePoleCoefficient(0.5 + 24.0 * static_cast<double>(settings.ltInt), fs);

    fillGain = settings.fillDb <= -30.5f ? 0.0f : dbToGain(settings.fillDb);

    curve.compressing = settings.ratio > 1.0001f;
    curve.slope = curve.compressing ? 1.0f - 1.0f / settings.ratio : 0.0f;
    const float W = clampValue(settings.knee, 0.0f, 12.0f);
    curve.hardKnee = W < 0.05f;
    curve.threshold = settings.threshold;
    curve.kneeLowDb = settings.threshold - W * 0.5f;
    curve.kneeHighDb = settings.threshold + W * 0.5f;
    curve.kneeCurve = curve.hardKnee ? 0.0f : curve.slope / (2.0f * W);

    autoMakeupDb = 0.0f;
    if (settings.autogain)
    {
        // The reduction the static curve gives a 0 dBFS input, eased for slow attacks.
        const float t = settings.on ? curve(0.0f) : 0.0f;
        const double attack = std::max(static_cast<double>(settings.attackMs), 0.05);
        const double k = clampValue(std::log(attack / 0.05) / lnAttackSpan, 0.0, 1.0);
        autoMakeupDb = static_cast<float>(t * (1.0 - 0.1 * k));
    }
    makeupDb = autoMakeupDb + settings.gainDb;

    linkAmount = clampValue(settings.stereoLink, 0.0f, 1.0f);
    // The cached gains include make-up and FILL, which may have changed.
    refreshAppliedGains();
}

void Compressor::process(float* frame, int n) noexcept
{
    processFrame(*this, frame, n);
}

void Compressor::processBlock(float* const* channels, int nCh, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;
    if (! settings.on)
    {
        running.reductionMeter = 0.0f;
        running.linked.reduction = 0.0f;
        return;
    }
    if (nCh < 1)
        return processSilence(*this, numFrames);
    const int n = clampValue(nCh, 1, numChannels);
    if (n == 1)
        runBlock<1>(channels, 1, numFrames);
    else if (n == 2)
        runBlock<2>(channels, 2, numFrames);
    else
        runBlock<0>(channels, n, numFrames);
}

template <int FixedChannels>
void Compressor::runBlock(float* const* channels, int nCh, int numFrames) noexcept
{
    const int n = FixedChannels > 0 ? FixedChannels : nCh;
    const LinkedConstants k { times, curve, envOn, ltOn, settings.env, settings.ltInt, ltRise, ltFall, lfSmoothing,
                              levelConversions };
    const bool perChannel = linkAmount < 0.9995f;
    // The linked detector in a local for the block, written back once.
    LinkedDetector d = running.linked;
    ChunkRows rows;

    for (int start = 0; start < numFrames; start += chunkFrames)
    {
        const int m = std::min(chunkFrames, numFrames - start);
        float* x[maxChannels];
        for (int c = 0; c < n; ++c)
            x[c] = channels[c] + start;

        hearLinked<FixedChannels>(hpfOn, d, k, n, x, hpfFilters.data(), lfFilters.data(), rows, m);
        moveLinkedReduction(d, k, rows, m);

        if (perChannel)
        {
            applyPerChannel(x, n, m, rows.magnitudes, rows.reductions, rows.releases);
        }
        else
        {
            gainsOf(k.conversions, rows.reductions, rows.gains, m, makeupDb, fillGain, appliedReductionDb,
                    appliedGain);
            for (int c = 0; c < n; ++c)
                applyGains(x[c], rows.gains, m);
            running.reductionMeter = d.reduction;
        }
    }

    running.linked = d;
}

// Below full link every channel also follows its own detector, and its
// reduction blends the two.
void Compressor::applyPerChannel(float* const* channels, int n, int m, const float* const* magnitudes,
                                 const float* linked, const float* release) noexcept
{
    const OwnDetectors detectors { levelConversions, times, curve, linkAmount, makeupDb, fillGain, m, linked, release };
    State& s = running;
    float lastReductions[maxChannels];
    int c = 0;
    for (; c + 2 <= n; c += 2)
        detectors.run<2>(channels + c, magnitudes + c, s.channelPeak + c, s.channelMeanSquare + c,
                         s.channelReduction + c, appliedChannelReductionDb + c, appliedChannelGain + c,
                         lastReductions + c);
    if (c < n)
        detectors.run<1>(channels + c, magnitudes + c, s.channelPeak + c, s.channelMeanSquare + c,
                         s.channelReduction + c, appliedChannelReductionDb + c, appliedChannelGain + c,
                         lastReductions + c);
    // The meter shows the last frame's largest reduction.
    float largestReduction = 0.0f;
    for (c = 0; c < n; ++c)
        largestReduction = std::max(largestReduction, lastReductions[c]);
    s.reductionMeter = largestReduction;
}

} // namespace vmkd
