#include "dsp/TruePeakDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

constexpr int maxStretch = 256;

// A programme that reaches every branch of the crest fit: noise, a tone near
// the top of the band, full-scale clicks and, now and then, a NaN or an
// infinity, different in every channel.
std::vector<std::vector<float>> detectorProgramme(int channels, int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::uniform_int_distribution<int> event(0, 999);
    std::vector<std::vector<float>> z(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
        {
            float x = noise(rng) + 0.5f * static_cast<float>(std::sin(2.3 * i + c));
            const int e = event(rng);
            if (e < 10)
                x = e % 2 == 0 ? 1.0f : -1.0f;
            else if (e == 10)
                x = std::numeric_limits<float>::quiet_NaN();
            else if (e == 11)
                x = -std::numeric_limits<float>::infinity();
            z[static_cast<size_t>(c)][static_cast<size_t>(i)] = x;
        }
    return z;
}

// The peaks of the whole programme, fed in stretches of the given lengths
// (used in turn), through the wide lanes or the baseline copies.
std::vector<float> detectorPeaks(const std::vector<std::vector<float>>& z, double rate, int factor,
                                 const std::vector<int>& stretches, bool wideLanes)
{
    vmkd::TruePeakDetector detector;
    const int channels = static_cast<int>(z.size());
    detector.prepare(rate, channels, maxStretch);
    detector.buildInterpolator(factor);
    detector.wideLanes = detector.wideLanes && wideLanes;
    const int frames = static_cast<int>(z.front().size());
    std::vector<float> peaks(static_cast<size_t>(frames));
    std::vector<const float*> at(static_cast<size_t>(channels));
    for (int i = 0, s = 0; i < frames; s = (s + 1) % static_cast<int>(stretches.size()))
    {
        const int n = std::min(stretches[static_cast<size_t>(s)], frames - i);
        for (int c = 0; c < channels; ++c)
            at[static_cast<size_t>(c)] = z[static_cast<size_t>(c)].data() + i;
        detector.detect(at.data(), channels, n, peaks.data() + i);
        i += n;
    }
    return peaks;
}

// Frame by frame, every point is computed by the one-frame forms; in long
// stretches, by groups of sixteen or eight lanes with the rest one at a time.
// Every way must give the same bits, in every mode the detector has.
TEST(TruePeakDetector, EveryCopyOfTheInterpolationGivesTheSameBits)
{
    struct Case
    {
        double rate;
        int factor;
        int channels;
    };
    const Case cases[] = {
        { 44100.0, 2, 2 },  // the 2x grid alone
        { 48000.0, 4, 2 },  // 4x with the delivery meter's 12-tap phases
        { 48000.0, 4, 6 },
        { 96000.0, 4, 1 },  // the delivery meter at 2x: one 24-tap phase
        { 192000.0, 4, 2 }, // the delivery meter on the samples alone
        { 48000.0, 3, 2 },  // a factor read at run time
        { 48000.0, 8, 1 },
    };
    const std::vector<int> oneAtATime { 1 };
    const std::vector<int> mixed { 256, 17, 8, 1, 31, 16, 255, 7, 24, 9, 256, 40 };
    for (const Case& k : cases)
    {
        SCOPED_TRACE("rate " + std::to_string(k.rate) + ", factor " + std::to_string(k.factor) + ", channels "
                     + std::to_string(k.channels));
        const auto z = detectorProgramme(k.channels, 6000, static_cast<unsigned>(k.factor * 31 + k.channels));
        const auto reference = detectorPeaks(z, k.rate, k.factor, oneAtATime, false);
        const auto wide = detectorPeaks(z, k.rate, k.factor, mixed, true);
        const auto baseline = detectorPeaks(z, k.rate, k.factor, mixed, false);
        for (size_t i = 0; i < reference.size(); ++i)
        {
            ASSERT_FALSE(std::isnan(reference[i])) << "frame " << i;
            ASSERT_EQ(std::memcmp(&wide[i], &reference[i], sizeof(float)), 0)
                << "frame " << i << ": " << wide[i] << " against " << reference[i];
            ASSERT_EQ(std::memcmp(&baseline[i], &reference[i], sizeof(float)), 0)
                << "frame " << i << ": " << baseline[i] << " against " << reference[i];
        }
    }
}

} // namespace
