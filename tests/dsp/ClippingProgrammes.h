#pragma once

// Synthetic programmes for measuring clip repair, from low-frequency music to
// bright noise and drums. Each is a function of the sample rate, so the same
// material can be heard at 44.1, 48 and 96 kHz; all are deterministic.
#include "dsp/Biquad.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace keldra::test
{

using Programme = std::vector<double>;

inline constexpr double twoPi = 6.283185307179586;

// Scaled so that its largest magnitude is `peak`.
inline std::vector<float> withPeak(const Programme& v, double peak)
{
    double largest = 0.0;
    for (double x : v)
        largest = std::max(largest, std::fabs(x));
    std::vector<float> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = static_cast<float>(peak * v[i] / largest);
    return out;
}

// Gaussian noise through two low-pass and, if asked, two high-pass sections:
// a band with fourth-order skirts and about unit power.
class BandNoise
{
public:
    BandNoise(unsigned seed, double fs, double highHz, double lowHz = 0.0)
        : random(seed), unitPower(std::sqrt(0.5 * fs / (highHz - lowHz)))
    {
        vmkd::setCoefficients(lowPass, vmkd::designLowPass(highHz, fs));
        if (lowHz > 0.0)
            vmkd::setCoefficients(highPass, vmkd::designHighPass(lowHz, fs));
    }

    double next()
    {
        float v = static_cast<float>(unitPower * gauss(random));
        for (auto& f : lowPass)
            v = f.process(v);
        for (auto& f : highPass)
            v = f.process(v);
        return v;
    }

private:
    std::mt19937 random;
    double unitPower; // white noise keeps its power spread over fs / 2
    std::normal_distribution<double> gauss { 0.0, 1.0 };
    std::vector<vmkd::Biquad> lowPass = std::vector<vmkd::Biquad>(2);
    std::vector<vmkd::Biquad> highPass = std::vector<vmkd::Biquad>(2);
};

// Decaying hits at a fixed interval, each at its own level, so that a clip
// catches the loudest hits first.
class Hits
{
public:
    Hits(unsigned seed, double fs, double intervalSeconds, double decaySeconds)
        : random(seed), interval(std::max(1, static_cast<int>(intervalSeconds * fs))),
          decay(std::exp(-1.0 / (decaySeconds * fs)))
    {
    }

    // The envelope of the current hit; ageSamples then tells how old it is.
    double next()
    {
        if (count++ % interval == 0)
        {
            envelope = level(random);
            ageSamples = 0;
        }
        else
        {
            envelope *= decay;
            ++ageSamples;
        }
        return envelope;
    }

    int ageSamples = 0;

private:
    std::mt19937 random;
    std::uniform_real_distribution<double> level { 0.6, 1.0 };
    int interval;
    double decay;
    double envelope = 0.0;
    int count = 0;
};

inline double kickAt(double beatSeconds)
{
    return 0.9 * std::exp(-9.0 * beatSeconds)
           * std::sin(twoPi * (50.0 * beatSeconds + 70.0 / 30.0 * (1.0 - std::exp(-30.0 * beatSeconds))));
}

inline double bassAt(double t)
{
    const double notes[] = { 55.0, 73.42, 65.41, 49.0 };
    const double f = notes[static_cast<int>(t / 0.5) % 4];
    return 0.35 * (std::sin(twoPi * f * t) + 0.4 * std::sin(twoPi * 2.0 * f * t + 0.5)
                   + 0.2 * std::sin(twoPi * 3.0 * f * t + 1.0));
}

inline double chordAt(double t)
{
    return 0.12 * (std::sin(twoPi * 220.0 * t) + std::sin(twoPi * 261.6 * t + 1.0) + std::sin(twoPi * 329.6 * t + 2.0));
}

// A tuned body under a longer burst of noise from 200 Hz to 10 kHz.
inline double snareAt(Hits& hits, BandNoise& noise, double fs)
{
    const double envelope = hits.next();
    const double age = hits.ageSamples / fs;
    return envelope * (0.6 * std::exp(-25.0 * age) * std::sin(twoPi * 190.0 * age) + noise.next());
}

// Hats reach up to 18 kHz, or just below Nyquist at 44.1 kHz.
inline double hatTop(double fs) { return std::min(18000.0, 0.45 * fs); }

// Kick, bass, a chord and a little noise to 2 kHz, crest factor about 12 dB.
inline Programme kickBassAndChords(double fs, int length, unsigned seed = 1)
{
    BandNoise noise(seed, fs, 2000.0);
    Programme v(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs;
        const double hits = 0.3 + std::exp(-12.0 * std::fmod(t, 0.25));
        v[static_cast<size_t>(i)] = kickAt(std::fmod(t, 0.5)) + bassAt(t) + chordAt(t) + 0.02 * hits * noise.next();
    }
    return v;
}

inline Programme noiseTo(double highHz, double fs, int length)
{
    BandNoise noise(5, fs, highHz);
    Programme v(static_cast<size_t>(length));
    for (auto& x : v)
        x = noise.next();
    return v;
}

inline Programme snareBursts(double fs, int length)
{
    Hits hits(6, fs, 0.25, 0.07);
    BandNoise noise(7, fs, 10000.0, 200.0);
    Programme v(static_cast<size_t>(length));
    for (auto& x : v)
        x = snareAt(hits, noise, fs);
    return v;
}

inline Programme hiHatBursts(double fs, int length)
{
    Hits hits(8, fs, 0.125, 0.02);
    BandNoise noise(9, fs, hatTop(fs), 6000.0);
    Programme v(static_cast<size_t>(length));
    for (auto& x : v)
        x = hits.next() * noise.next();
    return v;
}

// Kick, bass, chord, snare and hats over a wash of noise up to 18 kHz.
inline Programme denseMix(double fs, int length)
{
    Hits snareHits(10, fs, 0.5, 0.07);
    Hits hatHits(11, fs, 0.125, 0.02);
    BandNoise snareNoise(12, fs, 10000.0, 200.0);
    BandNoise hatNoise(13, fs, hatTop(fs), 6000.0);
    BandNoise wash(14, fs, hatTop(fs), 30.0);
    Programme v(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs;
        v[static_cast<size_t>(i)] = kickAt(std::fmod(t, 0.5)) + bassAt(t) + chordAt(t)
                                    + 0.35 * snareAt(snareHits, snareNoise, fs)
                                    + 0.15 * hatHits.next() * hatNoise.next() + 0.04 * wash.next();
    }
    return v;
}

struct NamedProgramme
{
    const char* name;
    Programme (*make)(double fs, int length);
    bool lowFrequency; // dominated by kick, bass and chords
};

// From low-frequency-dominated to bright.
inline const NamedProgramme clippingProgrammes[] = {
    { "kick, bass and chords", [](double fs, int length) { return kickBassAndChords(fs, length); }, true },
    { "noise to 6 kHz", [](double fs, int length) { return noiseTo(6000.0, fs, length); }, false },
    { "noise to 16 kHz", [](double fs, int length) { return noiseTo(16000.0, fs, length); }, false },
    { "snare bursts", snareBursts, false },
    { "hi-hat bursts", hiHatBursts, false },
    { "dense mix", denseMix, false },
};

} // namespace keldra::test
