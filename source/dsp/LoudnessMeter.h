#pragma once

#include "dsp/Biquad.h"

#include <vector>

namespace vmkd
{

// BS.1770 K-weighting of one channel: high shelf, then RLB high-pass.
struct KWeighting
{
    Biquad shelf, highPass;

    static BiquadCoefficients shelfCoefficients(double sampleRate) noexcept;
    static BiquadCoefficients highPassCoefficients(double sampleRate) noexcept;

    void prepare(double sampleRate) noexcept;
    void clear() noexcept;
    float process(float x) noexcept { return highPass.process(shelf.process(x)); }
};

// Momentary, short-term and gated integrated loudness of a two-channel signal:
// a sliding 400 ms mean-square window, one block every 100 ms, short-term from
// the last 30 blocks and integrated from up to one hour of gated blocks.
class LoudnessMeter
{
public:
    static constexpr float floorLufs = -120.0f;
    static constexpr int gateCapacity = 36000; // one hour of 100 ms blocks

    void prepare(double sampleRate);
    void reset() noexcept; // running state back to freshly prepared
    void process(float left, float right) noexcept { processBlock(&left, &right, 1); }
    // Frames 0..n-1 in order, exactly as n calls of process() would take them;
    // the running state is held in locals across the block.
    void processBlock(const float* left, const float* right, int n) noexcept;
    // A one-channel programme, frames 0..n-1: its channel counted once, as
    // BS.1770 weighs mono (passing it as both channels would count it twice,
    // 3 dB too loud).
    void processMonoBlock(const float* mono, int n) noexcept;
    // Two meters over the same frames, exactly as first.processBlock() and
    // second.processBlock(): when their windows stand at the same place, as
    // meters prepared, reset and fed together do, they share one pass.
    // `follower`, when given, is a meter whose window stands where second's
    // does and which takes second's frames too: it gets second's block powers
    // and window readings without a pass of its own. Only the squares its
    // window holds are left behind, so before it next takes frames of its own
    // it has to takeWindowOf(second).
    static void processBlockPair(LoudnessMeter& first, const float* firstLeft, const float* firstRight,
                                 LoudnessMeter& second, const float* secondLeft, const float* secondRight,
                                 int n, LoudnessMeter* follower = nullptr) noexcept;
    // The sliding window of another meter prepared for the same rate, its
    // K-weighting and stored squares included; the blocks, the gate and the
    // integrated reading stay this meter's own.
    void takeWindowOf(const LoudnessMeter& other) noexcept;

    float momentary() const noexcept;
    float shortTerm() const noexcept;
    // Worked out when read after a new block, so a meter whose integrated
    // reading nobody asks for never spends the passes over its gated blocks.
    float integrated() const noexcept;
    void resetIntegrated() noexcept;

    // The block step on its own (block ring, both gates, integrated) for a block
    // whose mean-square power (non-negative, both channels summed) is already
    // known; process calls it every hop. Lets a caller replay block powers
    // without rendering the audio behind them.
    void addBlock(double blockPower) noexcept;

    double sampleRate() const noexcept { return rate; }
    int windowLength() const noexcept { return windowSamples; }
    int hopLength() const noexcept { return hopSamples; }
    int blockRingLength() const noexcept { return blocksInRing; }

private:
    double rate = 0.0;
    int windowSamples = 0;
    int hopSamples = 0;
    int blocksInRing = 0;

    // The K-weighted squares of the window as a ring of frames, each frame's
    // left square then its right one: a frame enters and leaves the window
    // in one load and one store of a pair.
    std::vector<double> squares;
    std::vector<double> blockRing;                 // mean-square powers of the last blocks
    std::vector<double> gateStore;                 // block powers above the absolute gate

    int windowIndex = 0;
    int windowFill = 0;
    int hopCountdown = 0;
    int blockIndex = 0, blockCount = 0;
    int gateIndex = 0, gateCount = 0;
    // The sums over the gated blocks of each of four lanes (index mod 4), in
    // index order, kept as blocks join while the store fills, so that the
    // integrated reading needs one pass over the store instead of two. Once
    // the store is full a new block replaces one amid the others, and the
    // sums are worked out afresh.
    mutable double gateLaneTotals[4] = {};
    mutable bool gateLaneTotalsValid = true;
    double sumLeft = 0.0, sumRight = 0.0;

    // Audio thread only, as every reading is.
    mutable float integratedLufs = floorLufs;
    mutable bool integratedStale = false; // a block came since it was worked out

    KWeighting weightingLeft, weightingRight;

    void recomputeIntegrated() const noexcept;
    void clearGateLaneTotals() noexcept;
    // The window position, sums and K-weighting states of `leader`.
    void followWindowOf(const LoudnessMeter& leader) noexcept;
    template <int Meters>
    static void processLanes(LoudnessMeter* const* meters, const float* const* inputs, int n,
                             LoudnessMeter* follower) noexcept;
    // processLanes<1> and <2>, each with an AVX2 copy chosen at load time.
    static void processOneMeter(LoudnessMeter& meter, const float* const* inputs, int n,
                                LoudnessMeter* follower) noexcept;
    static void processTwoMeters(LoudnessMeter* const* meters, const float* const* inputs, int n,
                                 LoudnessMeter* follower) noexcept;
    template <int Meters>
    struct WindowLanes;
};

} // namespace vmkd
