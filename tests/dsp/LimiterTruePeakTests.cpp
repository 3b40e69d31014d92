// The limiter judged by references it did not write: the THD+N of coherent
// sines, a 16x band-limited reconstruction of its output and libebur128, on
// generated worst cases and on real mixes.

#include "dsp/FactoryPresets.h"
#include "dsp/Limiter.h"
#include "dsp/ParameterTable.h"
#include "PlanarRuns.h"
#include "VariedProgramme.h"
#include "support/RealMixes.h"
#include "support/SineDistortion.h"
#include "support/TruePeakReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{
using vmkd::Limiter;

using vmkd::pi;

// The true-peak goals: 4x within 0.05 dB of the ceiling by the 16x
// reference and under it by libebur128 (to its rounding, 0.01 dB; its
// ripple near a third of the rate included), 2x within 0.2 dB by the
// reference.
constexpr double fourfoldExcessDb = 0.05;
constexpr double twofoldExcessDb = 0.2;
constexpr double libebur128RoundingDb = 0.01;

Limiter::Settings defaultSettings() { return keldra::test::limiterSettingsOf(vmkd::factoryPreset(0).settings); }

const char* modeName(int mode) { return mode == 0 ? "off" : (mode == 1 ? "2x" : "4x"); }

struct Excess
{
    double reference = -1e9; // 16x, dB over the ceiling
    double libebur128 = -1e9;
    double samples = -1e9;
};

Excess excessOver(const Planar& out, double fs, float ceiling)
{
    return { keldra::test::truePeak16xDb(out) - ceiling, keldra::test::libebur128TruePeakDb(out, fs) - ceiling,
             keldra::test::samplePeakDb(out) - ceiling };
}

void expectWithinGoals(const Excess& e, int mode)
{
    EXPECT_LE(e.samples, 0.0); // the safe clip is on in every case here
    if (mode == 2)
    {
        EXPECT_LE(e.reference, fourfoldExcessDb);
        EXPECT_LE(e.libebur128, libebur128RoundingDb);
    }
    else if (mode == 1)
    {
        EXPECT_LE(e.reference, twofoldExcessDb);
    }
}

// ---------------------------------------------------------------------------
// Steady limiting

// A sine 6 dB over a -1 dBFS ceiling, the limiter at the plug-in's defaults:
// with the safe clip on the held peaks sit at its knee and pass it clean, so
// the distortion is the limiter's own (its gain is steady) and costs no
// more than the knee's 0.04 dB of level.
TEST(LimiterTruePeak, SteadyLimitingLeavesSinesUndistortedWithTheSafeClipOn)
{
    constexpr double fs = 48000.0;
    constexpr int window = 48000; // one second: whole cycles of 1 and 10 kHz
    for (int hz : { 1000, 10000 })
        for (int mode : { 0, 1, 2 })
        {
            SCOPED_TRACE(testing::Message() << hz << " Hz, true peak " << modeName(mode));
            double thdDb[2] = {}, fundamentalDb[2] = {};
            for (bool safeClip : { false, true })
            {
                auto settings = defaultSettings();
                settings.truePeakMode = mode;
                settings.safeClip = safeClip;
                const double amplitude = std::pow(10.0, (settings.ceiling + 6.0) / 20.0);
                Planar in(2, std::vector<float>(2 * window));
                for (size_t i = 0; i < in[0].size(); ++i)
                    in[0][i] = in[1][i] = static_cast<float>(amplitude * std::sin(2.0 * pi * hz * static_cast<double>(i) / fs));
                const Planar out = keldra::test::limitAligned(settings, fs, in);

                const float* steady = out[0].data() + window / 2; // well after the attack
                thdDb[safeClip] = keldra::test::thdPlusNoiseDb(steady, window, hz);
                fundamentalDb[safeClip] = 20.0 * std::log10(keldra::test::fundamentalAmplitude(steady, window, hz));
                EXPECT_LE(keldra::test::samplePeakDb(out), settings.ceiling + 1e-4);
            }
            testing::Test::RecordProperty("thdDb." + std::to_string(hz) + "." + modeName(mode),
                                          std::to_string(thdDb[0]) + " / " + std::to_string(thdDb[1]));
            EXPECT_LE(thdDb[1], thdDb[0] + 3.0);
            EXPECT_LE(thdDb[1], -85.0);
            EXPECT_NEAR(fundamentalDb[1], fundamentalDb[0], 0.05); // the loudness the clean peaks cost
        }
}

// ---------------------------------------------------------------------------
// Generated worst cases

// Sines from 1 to 15 kHz at phases that put the crest anywhere between two
// samples, tone bursts and band-limited drum hits, each 0.25 s with faded
// edges and driven into the limiter by its own amount.
struct Generated
{
    std::string name;
    Planar audio;
};

std::vector<Generated> generatedWorstCases(double fs)
{
    const auto frames = static_cast<size_t>(0.25 * keldra::test::sanitizedLengthShare * fs);
    std::vector<Generated> cases;
    const auto tone = [&](double hz, double phase, double gainDb, const auto& envelope) {
        Planar a(2, std::vector<float>(frames));
        const double gain = std::pow(10.0, gainDb / 20.0);
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / fs;
            const double e = gain * envelope(t);
            a[0][i] = static_cast<float>(e * std::sin(2.0 * pi * hz * t + phase));
            a[1][i] = static_cast<float>(e * std::sin(2.0 * pi * hz * t + phase + 1.0));
        }
        return a;
    };
    const auto steady = [](double) { return 1.0; };
    // 8 ms on, raised-cosine edges of 1 ms, every 30 ms, alternately 4 dB down.
    const auto bursts = [](double t) {
        const double k = std::fmod(t, 0.03);
        const double edge = std::min(k, 0.008 - k);
        const double down = static_cast<int>(t / 0.03) % 2 ? 0.631 : 1.0;
        return k >= 0.008 ? 0.0 : down * (edge >= 0.001 ? 1.0 : 0.5 - 0.5 * std::cos(pi * edge / 0.001));
    };
    for (double hz : { 1000.0, 3000.0, 6000.0, 10000.0, 13000.0, 15000.0 })
        for (int phase = 0; phase < 4; ++phase)
            for (double gainDb : { 6.0, 12.0 })
                cases.push_back({ "sine " + std::to_string(static_cast<int>(hz)) + " phase " + std::to_string(phase)
                                      + " +" + std::to_string(static_cast<int>(gainDb)),
                                  tone(hz, phase * pi / 8.0, gainDb, steady) });
    for (double hz : { 2000.0, 8000.0, 15000.0 })
        for (double gainDb : { 6.0, 24.0 })
            cases.push_back({ "bursts " + std::to_string(static_cast<int>(hz)) + " +" + std::to_string(static_cast<int>(gainDb)),
                              tone(hz, 0.0, gainDb, bursts) });

    // Noise low-passed at 15 kHz (a 255-tap Blackman-windowed sinc) under a
    // 0.5 ms attack and 30 ms decay, over a falling kick, every 70 ms.
    constexpr int taps = 255;
    std::vector<double> lowPass(taps);
    const double cutoff = std::min(15000.0, 0.45 * fs) / fs;
    for (int j = 0; j < taps; ++j)
    {
        const double x = j - (taps - 1) / 2.0;
        const double u = 2.0 * j / (taps - 1) - 1.0;
        const double window = 0.42 + 0.5 * std::cos(pi * u) + 0.08 * std::cos(2.0 * pi * u);
        lowPass[static_cast<size_t>(j)] = (std::abs(x) < 1e-9 ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * x) / (pi * x)) * window;
    }
    std::mt19937 rng(23);
    std::normal_distribution<double> white(0.0, 1.0);
    for (double gainDb : { 6.0, 12.0, 24.0 })
    {
        Planar a(2, std::vector<float>(frames));
        const double gain = std::pow(10.0, gainDb / 20.0);
        for (auto& channel : a)
        {
            std::vector<double> noise(frames + taps);
            for (auto& v : noise)
                v = white(rng);
            for (size_t i = 0; i < frames; ++i)
            {
                double hiss = 0.0;
                for (int j = 0; j < taps; ++j)
                    hiss += lowPass[static_cast<size_t>(j)] * noise[i + static_cast<size_t>(j)];
                const double t = std::fmod(static_cast<double>(i) / fs, 0.07);
                const double hit = (1.0 - std::exp(-t / 0.0005)) * std::exp(-t / 0.03);
                const double kick = std::sin(2.0 * pi * (50.0 * t + 4.0 * (1.0 - std::exp(-t / 0.01)))) * std::exp(-t / 0.08);
                channel[i] = static_cast<float>(gain * (0.25 * hiss * hit + 0.6 * kick));
            }
        }
        cases.push_back({ "hits +" + std::to_string(static_cast<int>(gainDb)), a });
    }
    for (auto& c : cases)
        keldra::test::fadeEdges(c.audio, fs, 0.005);
    return cases;
}

class LimiterTruePeakAtRate : public testing::TestWithParam<double>
{
};

// Every case in 2x and 4x at a ceiling of its own, and the settings that
// once let peaks through (slow attack, full LF attack, fast release) in
// turn; with the safe clip on, as every preset has it, and in 4x with it off.
TEST_P(LimiterTruePeakAtRate, HoldsTheCeilingOnGeneratedWorstCases)
{
    const double fs = GetParam();
    const auto cases = generatedWorstCases(fs);
    const float ceilings[] = { -0.1f, -1.0f, -3.0f };
    Excess worst[3][2]; // mode, safe clip
    for (size_t k = 0; k < cases.size(); ++k)
        for (int mode : { 1, 2 })
            for (bool safeClip : { true, false })
            {
                if (! safeClip && mode == 1)
                    continue;
                const auto& c = cases[k];
                auto settings = defaultSettings();
                settings.truePeakMode = mode;
                settings.safeClip = safeClip;
                settings.ceiling = ceilings[k % 3];
                switch (k % 4)
                {
                    case 1: settings.attackMs = 7.0f; break;
                    case 2: settings.lfAttack = 1.0f; break;
                    case 3: settings.releaseMs = 50.0f; break;
                    default: break;
                }
                SCOPED_TRACE(c.name + ", true peak " + modeName(mode) + (safeClip ? "" : ", safe clip off"));
                const Excess e = excessOver(keldra::test::limitAligned(settings, fs, c.audio), fs, settings.ceiling);
                if (safeClip)
                    expectWithinGoals(e, mode);
                else
                {
                    // Without the clip's 0.04 dB of room the peaks sit at the
                    // ceiling itself.
                    EXPECT_LE(e.reference, fourfoldExcessDb);
                    EXPECT_LE(e.libebur128, libebur128RoundingDb);
                }
                auto& w = worst[mode][safeClip];
                w = { std::max(w.reference, e.reference), std::max(w.libebur128, e.libebur128), std::max(w.samples, e.samples) };
            }
    for (int mode : { 1, 2 })
        for (bool safeClip : { true, false })
            if (mode == 2 || safeClip)
                testing::Test::RecordProperty(std::string("worstExcessDb.") + modeName(mode) + (safeClip ? "" : ".noClip"),
                                              std::to_string(worst[mode][safeClip].reference) + " by 16x, "
                                                  + std::to_string(worst[mode][safeClip].libebur128) + " by libebur128");
}

// In 4x mode the detector reads at least what libebur128 reads of the same
// signal, where its short phases read high (tones from 0.30 to 0.42 of the
// rate, where its 4x and 2x phases ripple, at phases that put the crest
// anywhere between two samples) and on the noise hits, so that the limiter
// can hold that reading under the ceiling too. One frame at a time, the
// detector's reading of each frame in turn.
TEST_P(LimiterTruePeakAtRate, FourfoldDetectorReadsAtLeastWhatLibebur128Reads)
{
    const double fs = GetParam();
    std::vector<Generated> signals;
    const auto frames = static_cast<size_t>(0.05 * fs);
    for (double share : { 0.30, 0.32, 0.34, 0.36, 0.40, 0.42 })
        for (int phase = 0; phase < 4; ++phase)
        {
            Planar a(2, std::vector<float>(frames));
            for (size_t i = 0; i < frames; ++i)
            {
                const double t = 2.0 * pi * share * static_cast<double>(i) + phase * pi / 8.0;
                a[0][i] = static_cast<float>(0.5 * std::sin(t));
                a[1][i] = static_cast<float>(0.4 * std::sin(t + 1.0));
            }
            keldra::test::fadeEdges(a, fs, 0.002);
            signals.push_back({ "sine at " + std::to_string(share) + " of the rate, phase " + std::to_string(phase), a });
        }
    for (auto& c : generatedWorstCases(fs))
        if (c.name.rfind("hits", 0) == 0)
            signals.push_back(std::move(c));

    for (const auto& signal : signals)
    {
        SCOPED_TRACE(signal.name);
        auto settings = defaultSettings();
        settings.truePeakMode = 2;
        Limiter limiter;
        limiter.settings = settings;
        limiter.prepare(fs, 2);
        float largest = 0.0f;
        const auto& in = signal.audio;
        for (size_t i = 0; i < in[0].size() + static_cast<size_t>(limiter.lookaheadFrames()); ++i)
        {
            const bool inside = i < in[0].size();
            float frame[vmkd::maxChannels] = { inside ? in[0][i] : 0.0f, inside ? in[1][i] : 0.0f };
            limiter.process(frame, 2);
            largest = std::max(largest, limiter.state().detectorPeak);
        }
        // libebur128 sums in double, the detector in float.
        EXPECT_GE(20.0 * std::log10(largest), keldra::test::libebur128TruePeakDb(in, fs) - 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LimiterTruePeakAtRate, testing::Values(44100.0, 48000.0, 96000.0),
                         [](const testing::TestParamInfo<double>& rate) {
                             return std::to_string(static_cast<int>(rate.param)) + "Hz";
                         });

// ---------------------------------------------------------------------------
// Real mixes

class LimiterTruePeakInMode : public testing::TestWithParam<int>
{
};

// Every mix, 4 s of it, driven by +6, +12 or +24 dB with the LF attack at 0,
// half or full and the release at 50 ms or 3 s, each mix with two of the
// eighteen combinations, so that every combination meets some mix; the
// first of the two once more at the shortest attack, where the gain moves
// most between two samples.
TEST_P(LimiterTruePeakInMode, HoldsTheCeilingOnRealMixes)
{
    KELDRA_REQUIRE_REAL_MIXES();
    const int mode = GetParam();
    const auto paths = keldra::test::realMixPaths();
    const double drives[] = { 6.0, 12.0, 24.0 };
    const float lfAttacks[] = { 0.0f, 0.5f, 1.0f };
    const float releases[] = { 50.0f, 3000.0f };
    const float shortestAttackMs = vmkd::parameterTable()[vmkd::pLimAttack].minimum;
    Excess worst;
    for (size_t m = 0; m < paths.size(); ++m)
    {
        auto mix = keldra::test::loadRealMix(paths[m], 30.0, 4.0 * keldra::test::sanitizedLengthShare);
        ASSERT_EQ(mix.channels.size(), 2u) << mix.name;
        keldra::test::fadeEdges(mix.channels, mix.sampleRate, 0.01);
        for (size_t pass = 0; pass < 3; ++pass)
        {
            const size_t combination = (2 * m + pass % 2) % 18;
            auto settings = defaultSettings();
            settings.truePeakMode = mode;
            settings.lfAttack = lfAttacks[combination % 3];
            settings.releaseMs = releases[(combination / 3) % 2];
            if (pass == 2)
                settings.attackMs = shortestAttackMs;
            const double drive = drives[combination / 6];
            SCOPED_TRACE(testing::Message() << mix.name << " +" << drive << " dB, attack " << settings.attackMs
                                            << " ms, LF attack " << settings.lfAttack << ", release "
                                            << settings.releaseMs << " ms");
            const Planar out = keldra::test::limitAligned(settings, mix.sampleRate, keldra::test::scaledBy(mix.channels, drive));
            const Excess e = excessOver(out, mix.sampleRate, settings.ceiling);
            expectWithinGoals(e, mode);
            worst = { std::max(worst.reference, e.reference), std::max(worst.libebur128, e.libebur128),
                      std::max(worst.samples, e.samples) };
        }
    }
    testing::Test::RecordProperty("worstExcessDb", std::to_string(worst.reference) + " by 16x, "
                                                       + std::to_string(worst.libebur128) + " by libebur128");
}

INSTANTIATE_TEST_SUITE_P(Modes, LimiterTruePeakInMode, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& mode) { return std::string(mode.param == 1 ? "Twofold" : "Fourfold"); });

} // namespace

} // namespace keldra::test
