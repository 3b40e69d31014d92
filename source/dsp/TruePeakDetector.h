#pragma once

#include <vector>

namespace vmkd
{

// The limiter's detector: for each frame the largest of its channels' sample
// peaks and, with oversampling, of the crests between the samples, read
// through a polyphase interpolator over a history of each channel. In 4x
// mode it also reads the points a BS.1770 delivery meter reads and holds the
// larger of the two readings.
struct TruePeakDetector
{
    // Interpolator shape: 24 taps a kernel, Kaiser beta 6, reads every point
    // within 0.01 dB of the band-limited signal up to 0.42 of the rate (18.5
    // kHz at 44.1 kHz); 16 taps would roll off from 0.38, where the clicks
    // and cymbals of real mixes still carry crests. The 4x grid costs 72
    // multiply-adds per channel and sample (three kernels, each point
    // computed once), and the delivery meter's points 36 more below 96 kHz
    // (24 below 192 kHz). Room is reserved up to 8x.
    static constexpr int kernelLength = 24;
    static constexpr int maxFactor = 8;
    // A crest reads up to half a kernel late.
    static constexpr int delaySamples = kernelLength / 2;

    double sampleRate = 48000.0;
    int numChannels = 1;

    // One window a channel: the kernelLength samples before the stretch,
    // oldest first, then room for the stretch itself, so that the
    // interpolator runs as a straight dot product over both. Between
    // stretches only the history is kept.
    std::vector<std::vector<float>> windows;

    // Interpolator: factor - 1 kernels, one for each point of the grid
    // between two samples, kernel-major; taps[q * tapsPerPhase + j]
    // multiplies the history sample (tapsPerPhase - 1 - j) samples before the
    // newest, so each kernel lines up with the window oldest-first. The
    // detector fits the crest through every three neighbouring points of the
    // grid (the samples and these), so it reads a peak between the points
    // rather than the nearest point.
    std::vector<float> taps;
    static constexpr int tapsPerPhase = kernelLength;
    int factor = 1;

    // The delivery meter's points in 4x mode: deliveryMeterFactor - 1 kernels
    // of deliveryMeterKernelLength taps in the layout of taps, each on the
    // samples around its point of the grid; none in the other modes, and
    // none where the meter reads the samples alone.
    std::vector<float> deliveryMeterTaps;
    int deliveryMeterFactor = 1;
    int deliveryMeterKernelLength = 0;

    // The interpolated points of a stretch: a row of pointStride floats per
    // kernel, the window's frames and the one before them.
    std::vector<float> points;
    int pointStride = 0;

    // Whether the interpolation runs in its copy of sixteen lanes, where the
    // processor has AVX-512F; false keeps the baseline copies (eight lanes,
    // or the scalar forms). Both give the same bits.
    bool wideLanes = false;

    // The delivery meter's oversampling at a rate: 4, 2 or 1.
    static int deliveryMeterFactorFor(double sampleRate) noexcept;

    // Sizes the histories for `channels` and stretches of up to maxFrames.
    void prepare(double fs, int channels, int maxFrames);
    void clear() noexcept;
    // Designs the interpolator for oversampling by newFactor (1 reads the
    // samples alone). Does not allocate once prepare() has run, so the
    // audio thread may switch the mode.
    void buildInterpolator(int newFactor);

    // peak[i]: frame i's detector peak over z[0..channels-1], interpolated
    // points included; takes the frames into the history. n is at most the
    // maxFrames given to prepare().
    void detect(const float* const* z, int channels, int n, float* peak) noexcept;
};

} // namespace vmkd
