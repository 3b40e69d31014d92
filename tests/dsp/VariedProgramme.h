#pragma once

// A long multichannel programme that takes a dynamics stage through
// everything it meets in a session: dense loud music with peaks over full
// scale, the same music far down, noise, steady and high tones, lone
// transients over a quiet floor, digital silence and slow crescendos, in
// passages of one to four seconds, each kind once in every round of seven,
// the order and levels set by the seed. Every channel plays its own
// variant at its own level, so detectors per channel and a linked one read
// differently.

#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

namespace keldra::test
{

// The sanitizer builds run the same tests several times slower; programmes
// are cut to this share of their length there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double sanitizedLengthShare = 0.25;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr double sanitizedLengthShare = 0.25;
#else
inline constexpr double sanitizedLengthShare = 1.0;
#endif
#else
inline constexpr double sanitizedLengthShare = 1.0;
#endif

// A sine by rotation, much cheaper than std::sin per sample: sine() and
// cosine() at the current sample, then next() to step on.
struct Rotation
{
    double c = 1.0, s = 0.0, stepCos, stepSin;

    Rotation(double hz, double fs)
        : stepCos(std::cos(6.283185307179586 * hz / fs)), stepSin(std::sin(6.283185307179586 * hz / fs))
    {
    }

    // sin(phase + offset) from the offset's cosine and sine.
    double sine(double offsetCos, double offsetSin) const { return s * offsetCos + c * offsetSin; }
    void next()
    {
        const double c1 = c * stepCos - s * stepSin;
        s = s * stepCos + c * stepSin;
        c = c1;
    }
};

// channels[c][i], `seconds` long at `fs` (cut in sanitizer builds).
inline std::vector<std::vector<float>> variedProgramme(int channels, double fs, double seconds, unsigned seed)
{
    constexpr double twoPi = 6.283185307179586;
    enum Passage
    {
        loudMix,
        quietMix,
        noise,
        tones,
        transients,
        silence,
        crescendo,
        passageKinds
    };

    // The engine's output is fixed by the standard (a distribution's is not),
    // so the programme is the same with every standard library.
    std::mt19937 engine(seed);
    const auto uniform = [&engine] { return static_cast<double>(engine()) / 4294967296.0; };
    const auto bipolar = [&] { return 2.0 * uniform() - 1.0; };

    const auto frames = static_cast<size_t>(std::lround(seconds * sanitizedLengthShare * fs));
    const auto count = static_cast<size_t>(channels);
    std::vector<std::vector<float>> audio(count, std::vector<float>(frames));
    // Each channel plays the tones a little later than the one before it.
    std::vector<double> offsetCos(count), offsetSin(count), gain(count);
    for (size_t c = 0; c < count; ++c)
    {
        offsetCos[c] = std::cos(0.37 * static_cast<double>(c));
        offsetSin[c] = std::sin(0.37 * static_cast<double>(c));
    }
    const double kickDecay = std::exp(-1.0 / (0.07 * fs));
    const double hitDecay = std::exp(-1.0 / (0.004 * fs));
    Rotation bass(55.0, fs), pad(220.0, fs);

    // Every kind of passage once in each round, in an order of its own.
    int order[passageKinds];
    for (int k = 0; k < passageKinds; ++k)
        order[k] = k;
    for (size_t start = 0, passage = 0; start < frames; ++passage)
    {
        if (passage % passageKinds == 0)
            for (int k = passageKinds - 1; k > 0; --k)
                std::swap(order[k], order[engine() % static_cast<unsigned>(k + 1)]);
        const auto kind = static_cast<Passage>(order[passage % passageKinds]);
        const auto length = std::min(frames - start, static_cast<size_t>((1.0 + 3.0 * uniform()) * fs));
        const double passageGain = std::pow(10.0, (12.0 * uniform() - 6.0) / 20.0);
        // Now and then one channel stands far out of the others.
        const auto loudChannel = uniform() < 0.3 ? engine() % static_cast<unsigned>(channels) : count;
        for (size_t c = 0; c < count; ++c)
            gain[c] = passageGain * (c == loudChannel ? 2.0 : std::pow(10.0, -9.0 * uniform() / 20.0));
        // A steady tone anywhere in the band, and one near the top whose
        // peaks fall between the samples.
        Rotation tone(40.0 + 8000.0 * uniform() * uniform(), fs), high(0.23 * fs, fs);
        // The crescendo climbs from -60 to +4 dB over the passage.
        double rise = 1e-3;
        const double riseStep = std::pow(10.0, 3.2 / static_cast<double>(length));

        double kick = 0.0, kickPhase = 0.0, hit = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            if (i % static_cast<size_t>(0.5 * fs) == 0)
            {
                kick = 1.0;
                kickPhase = 0.0;
            }
            if (uniform() < 4.0 / fs)
                hit = 1.0;
            kickPhase += twoPi * (48.0 + 100.0 * kick * kick) / fs;
            const double drums = 0.9 * kick * std::sin(kickPhase);
            const double white = bipolar();
            const auto mix = [&](size_t c) {
                return drums + 0.4 * bass.sine(offsetCos[c], offsetSin[c])
                       + 0.15 * pad.sine(offsetSin[c], offsetCos[c]) + 0.2 * white * (0.5 + 0.5 * kick);
            };
            for (size_t c = 0; c < count; ++c)
            {
                double x = 0.0;
                switch (kind)
                {
                case loudMix: x = 1.4 * mix(c); break;
                case quietMix: x = 0.003 * mix(c); break;
                case noise: x = 0.4 * bipolar(); break;
                case tones:
                    x = 0.5 * tone.sine(offsetCos[c], offsetSin[c]) + 0.45 * high.sine(offsetSin[c], offsetCos[c]);
                    break;
                case transients: x = (c % 2 ? -1.8 : 1.8) * hit * white + 3e-4 * bipolar(); break;
                case crescendo: x = rise * mix(c); break;
                default: break; // silence
                }
                audio[c][start + i] = static_cast<float>(gain[c] * x);
            }
            kick *= kickDecay;
            hit *= hitDecay;
            rise *= riseStep;
            bass.next();
            pad.next();
            tone.next();
            high.next();
        }
        start += length;
    }
    return audio;
}

// Runs one copy of the audio through each of two stages in stretches of
// `stretch` frames (one vector per channel, in place); afterStretch() comes
// after each stretch.
template <typename Stage, typename AfterStretch>
void runSideBySide(Stage& a, std::vector<std::vector<float>>& audioA, Stage& b,
                   std::vector<std::vector<float>>& audioB, int stretch, AfterStretch afterStretch)
{
    const int channels = static_cast<int>(audioA.size());
    const int frames = static_cast<int>(audioA[0].size());
    for (int start = 0; start < frames; start += stretch)
    {
        const int n = std::min(stretch, frames - start);
        float* pointersA[vmkd::maxChannels] = {};
        float* pointersB[vmkd::maxChannels] = {};
        for (int c = 0; c < channels; ++c)
        {
            pointersA[c] = audioA[static_cast<size_t>(c)].data() + start;
            pointersB[c] = audioB[static_cast<size_t>(c)].data() + start;
        }
        a.processBlock(pointersA, channels, n);
        b.processBlock(pointersB, channels, n);
        afterStretch();
    }
}

// The largest difference in dB between two outputs of the same input through
// two gains, |20 log10(a / b)|, over every channel's samples where b is a
// normal float; a sign change or a NaN counts as infinitely large.
inline double largestGainDifferenceDb(const std::vector<std::vector<float>>& a,
                                      const std::vector<std::vector<float>>& b)
{
    double lowest = 1.0, highest = 1.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
        {
            if (! (std::fabs(b[c][i]) >= std::numeric_limits<float>::min()))
                continue;
            const double ratio = static_cast<double>(a[c][i]) / static_cast<double>(b[c][i]);
            // Written so that a NaN ratio lands on the low side.
            highest = std::max(highest, ratio);
            lowest = ratio > lowest ? lowest : ratio;
        }
    if (! (lowest > 0.0))
        return HUGE_VAL;
    return std::max(20.0 * std::log10(highest), -20.0 * std::log10(lowest));
}

// What a stage on its fast level conversions did, against the same stage on
// libm's, over one varied programme.
struct FastAgainstExact
{
    double worstGainDb = 0.0;        // largest gain difference in any sample
    double worstMeterDb = 0.0;       // largest reduction-meter difference after any stretch
    float deepestReductionDb = 0.0f; // how deep the exact stage went
};

// Runs `fast` and `exact` side by side over the varied programme for
// (channels, fs, seconds, seed) in stretches, reads each one's reduction
// meter through reductionOf after every stretch, and prints the figures
// under `name`.
template <typename Stage, typename ReductionOf>
FastAgainstExact compareFastWithExact(Stage& fast, Stage& exact, int channels, double fs, double seconds,
                                      unsigned seed, int stretch, ReductionOf reductionOf, const char* name)
{
    auto fastOut = variedProgramme(channels, fs, seconds, seed);
    auto exactOut = fastOut;
    FastAgainstExact result;
    runSideBySide(fast, fastOut, exact, exactOut, stretch, [&] {
        const float fastReduction = reductionOf(fast);
        const float exactReduction = reductionOf(exact);
        result.worstMeterDb =
            std::max(result.worstMeterDb, static_cast<double>(std::fabs(fastReduction - exactReduction)));
        result.deepestReductionDb = std::max(result.deepestReductionDb, exactReduction);
    });
    result.worstGainDb = largestGainDifferenceDb(fastOut, exactOut);
    std::cout << name << ": largest gain difference " << std::scientific << std::setprecision(2) << result.worstGainDb
              << " dB, reduction meter " << result.worstMeterDb << " dB over " << fastOut[0].size() << " frames\n"
              << std::defaultfloat;
    return result;
}

} // namespace keldra::test
