#include "support/SectionedProgramme.h"

#include <cmath>
#include <random>

namespace keldra::test
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double beatSeconds = 0.5; // 120 BPM

struct Section
{
    double start;   // seconds
    double gain;    // linear, 0 for silence
    bool sparse;    // kick and snare only: a high crest factor
};

// In time order; each lasts until the next one starts.
constexpr Section sections[] = {
    { 0.0, 1.6, false },
    { 2.0, 0.05, false },
    { 3.0, 0.0, false },
    { 4.2, 1.4, true },
};

const Section& sectionAt(double t)
{
    const Section* current = &sections[0];
    for (const auto& s : sections)
        if (t >= s.start)
            current = &s;
    return *current;
}
} // namespace

SectionedProgramme makeSectionedProgramme(double sampleRate)
{
    SectionedProgramme programme;
    const auto frames = static_cast<size_t>(std::lround(SectionedProgramme::seconds * sampleRate));
    programme.left.resize(frames);
    programme.right.resize(frames);

    // Envelopes decay by time, not by sample, so every rate plays the same music.
    const auto decayPerSample = [sampleRate](double seconds) { return std::exp(-1.0 / (seconds * sampleRate)); };
    const double kickDecay = decayPerSample(0.07), snareDecay = decayPerSample(0.03), hatDecay = decayPerSample(0.004);

    // The engine's output is fixed by the standard (a distribution's is not),
    // so the programme is the same with every standard library.
    std::mt19937 engine(7);
    const auto noise = [&engine] { return static_cast<double>(engine()) / 2147483647.5 - 1.0; };
    double kick = 0.0, kickPhase = 0.0, snare = 0.0, hat = 0.0;
    long lastBeat = -1, lastEighth = -1;
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        const auto beat = static_cast<long>(t / beatSeconds);
        const auto eighth = static_cast<long>(2.0 * t / beatSeconds);
        if (beat != lastBeat)
        {
            kick = 1.0;
            kickPhase = 0.0;
            if (beat % 2 == 1)
                snare = 1.0;
            lastBeat = beat;
        }
        if (eighth != lastEighth)
        {
            hat = 1.0;
            lastEighth = eighth;
        }
        const auto& section = sectionAt(t);

        kickPhase += twoPi * (48.0 + 100.0 * kick * kick) / sampleRate;
        const double drums = 0.9 * kick * std::sin(kickPhase) + snare * (0.4 * noise() + 0.3 * std::sin(twoPi * 185.0 * t));
        const double hats = 0.2 * hat * noise();
        const double bass = 0.4 * std::sin(twoPi * 55.0 * t);
        const double pad = 0.1 * (std::sin(twoPi * 220.0 * t) + std::sin(twoPi * 277.2 * t) + std::sin(twoPi * 329.6 * t));
        kick *= kickDecay;
        snare *= snareDecay;
        hat *= hatDecay;

        const double g = section.gain;
        const double l = section.sparse ? drums : drums + bass + 0.8 * pad + hats;
        const double r = section.sparse ? drums : drums + bass + 1.2 * pad - 0.7 * hats;
        programme.left[i] = static_cast<float>(g * l);
        programme.right[i] = static_cast<float>(g * r);
    }
    return programme;
}

} // namespace keldra::test
