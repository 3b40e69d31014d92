#include "dsp/DspMath.h"
#include "dsp/Limiter.h"
#include "support/RealtimeGuard.h"
#include "VariedProgramme.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace keldra::test
{

namespace
{
using vmkd::Limiter;

using vmkd::pi;

// Interleaved multichannel audio.
struct Signal
{
    int channels = 2;
    std::vector<float> samples;

    int frames() const { return static_cast<int>(samples.size()) / channels; }
    float at(int frame, int c) const { return samples[static_cast<size_t>(frame * channels + c)]; }
};

// The chain's hand-over: settings changed, then taken in one call.
template <typename Configure>
void handOver(Limiter& limiter, Configure configure)
{
    configure(limiter);
    limiter.configure(limiter.settings);
}

Limiter preparedLimiter(double fs, int channels, const std::function<void(Limiter&)>& configure)
{
    Limiter limiter;
    configure(limiter);
    limiter.prepare(fs, channels);
    return limiter;
}

// Runs a whole signal through the limiter, one frame per call as the chain does.
Signal run(Limiter& limiter, const Signal& in, const std::function<void(int, const Limiter&)>& afterSample = {})
{
    Signal out { in.channels, std::vector<float>(in.samples.size()) };
    for (int i = 0; i < in.frames(); ++i)
    {
        float frame[vmkd::maxChannels] = {};
        for (int c = 0; c < in.channels; ++c)
            frame[c] = in.at(i, c);
        limiter.process(frame, in.channels);
        for (int c = 0; c < in.channels; ++c)
            out.samples[static_cast<size_t>(i * in.channels + c)] = frame[c];
        if (afterSample)
            afterSample(i, limiter);
    }
    return out;
}

float maxAbs(const Signal& s)
{
    float m = 0.0f;
    for (float v : s.samples)
        m = std::max(m, std::abs(v));
    return m;
}

// Largest per-channel true peak in dBTP, measured by libebur128.
double truePeakDb(const Signal& s, double fs)
{
    ebur128_state* state = ebur128_init(static_cast<unsigned>(s.channels), static_cast<unsigned long>(fs),
                                        EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float(state, s.samples.data(), static_cast<size_t>(s.frames()));
    double peak = 0.0;
    for (int c = 0; c < s.channels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak(state, static_cast<unsigned>(c), &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&state);
    return 20.0 * std::log10(std::max(peak, 1e-12));
}

// ---------------------------------------------------------------------------
// Hostile programme material, stereo.

using Generator = std::function<float(int frame, int channel, double fs)>;

Signal generate(double fs, double seconds, const Generator& g)
{
    Signal s;
    const int frames = static_cast<int>(seconds * fs);
    s.samples.resize(static_cast<size_t>(frames * s.channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < s.channels; ++c)
            s.samples[static_cast<size_t>(i * s.channels + c)] = g(i, c, fs);
    return s;
}

// Phase of an exponential sweep from 20 Hz to 20 kHz over `seconds`.
double sweepPhase(int frame, double fs, double seconds)
{
    const double f0 = 20.0, f1 = std::min(20000.0, 0.49 * fs);
    const double k = std::log(f1 / f0) / seconds;
    const double t = frame / fs;
    return 2.0 * pi * f0 * (std::exp(k * t) - 1.0) / k;
}

std::vector<float> noise(int count, float amplitude, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(static_cast<size_t>(count));
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// A dense, bass-heavy mix with a peak of about 1.
float programme(int frame, int channel, double fs)
{
    const double t = frame / fs;
    const double kick = std::sin(2.0 * pi * 55.0 * t) * std::exp(-8.0 * std::fmod(t, 0.25));
    const double mid = std::sin(2.0 * pi * (440.0 + 3.0 * channel) * t + 0.3 * channel);
    const double top = std::sin(2.0 * pi * 3150.0 * t) * 0.5 * (1.0 + std::sin(2.0 * pi * 3.0 * t));
    const auto hash = static_cast<uint32_t>(frame) * 2654435761u + static_cast<uint32_t>(channel) * 40503u;
    const double hiss = (static_cast<double>(hash >> 8) / 16777216.0 - 0.5) * 0.3;
    return static_cast<float>(0.45 * kick + 0.3 * mid + 0.2 * top + hiss);
}

struct HostileInput
{
    const char* name;
    Generator generator;
};

constexpr double hostileSeconds = 0.3;

std::vector<HostileInput> hostileInputs()
{
    return {
        { "square sweep",
          [](int i, int c, double fs) {
              const double phase = sweepPhase(i, fs, hostileSeconds) + 0.5 * c;
              return std::sin(phase) >= 0.0 ? 1.0f : -1.0f;
          } },
        { "sine sweep",
          [](int i, int c, double fs) { return static_cast<float>(std::sin(sweepPhase(i, fs, hostileSeconds) + 0.5 * c)); } },
        { "isolated impulses",
          [](int i, int c, double) {
              const int slot = i % 997;
              return slot == 500 && ((i / 997) % 3 != c) ? ((i / 997) % 2 ? 1.0f : -1.0f) : 0.0f;
          } },
        { "white noise +12 dBFS",
          [](int i, int c, double) {
              static const std::vector<float> table = noise(1 << 16, 4.0f, 7u);
              return table[static_cast<size_t>((i * 2 + c) & 0xFFFF)];
          } },
        { "DC steps",
          [](int i, int c, double fs) {
              const int step = static_cast<int>(i / (0.02 * fs)) % 4;
              const float levels[] = { 0.0f, 1.0f, -1.0f, 1.0f };
              return c == 0 ? levels[step] : -levels[step];
          } },
        { "clipped master +6 dB",
          [](int i, int c, double fs) { return vmkd::clampValue(2.0f * programme(i, c, fs), -1.0f, 1.0f); } },
        { "programme reaching +-2",
          [](int i, int c, double fs) {
              const float x = programme(i, c, fs);
              return vmkd::clampValue(x * 2.6f, -2.0f, 2.0f);
          } },
    };
}

const char* modeName(int mode)
{
    return mode == 0 ? "off" : (mode == 1 ? "2x" : "4x");
}

// ---------------------------------------------------------------------------

TEST(LimiterTest, OffPassesInputDelayedByLookahead)
{
    struct Case
    {
        double fs;
        int lookahead;
    };
    const Case cases[] = { { 44100.0, 88 }, { 48000.0, 96 }, { 96000.0, 192 }, { 1000.0, 8 }, { 192000.0, 384 } };
    const auto loud = noise(3 * 1000, 2.0f, 3u); // would be limited if the limiter were on

    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.fs);
        EXPECT_EQ(Limiter::lookaheadFor(tc.fs), tc.lookahead);

        auto limiter = preparedLimiter(tc.fs, 3, [](Limiter& l) {
            l.settings.on = false;
            l.settings.truePeakMode = 2;
        });
        ASSERT_EQ(limiter.lookaheadFrames(), tc.lookahead);
        const Signal in { 3, loud };
        float largestMeter = 0.0f;
        const Signal out = run(limiter, in, [&](int, const Limiter& l) { largestMeter = std::max(largestMeter, l.state().reductionOut); });

        for (int i = 0; i < in.frames(); ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out.at(i, c), i < tc.lookahead ? 0.0f : in.at(i - tc.lookahead, c)) << "frame " << i;
        EXPECT_EQ(largestMeter, 0.0f);
    }
}

TEST(LimiterTest, InterpolatorPhasesHaveUnityDcGain)
{
    // One kernel for each point between two samples: none with true peak
    // off, one at 2x, three at 4x.
    auto limiter = preparedLimiter(48000.0, 2, [](Limiter&) {});
    for (int factor : { 1, 2, 4 })
    {
        limiter.buildInterpolator(factor);
        ASSERT_EQ(limiter.detector().taps.size(), static_cast<size_t>(limiter.detector().tapsPerPhase * (factor - 1)));
        for (int p = 0; p + 1 < factor; ++p)
        {
            double sum = 0.0;
            for (int k = 0; k < limiter.detector().tapsPerPhase; ++k)
                sum += limiter.detector().taps[static_cast<size_t>(p * limiter.detector().tapsPerPhase + k)];
            EXPECT_NEAR(sum, 1.0, 1e-6) << "factor " << factor << " phase " << p;
        }
    }
}

TEST(LimiterTest, DetectorReadsInterSamplePeakOfQuarterRateSine)
{
    // All samples sit at +-0.7071; the waveform's crests lie between them,
    // half way, where the 2x grid has a point and the crest fit of the 4x
    // grid finds them too: both read the full scale the sine has.
    struct Case
    {
        int mode;
        float expectedPeak;
    };
    const Case cases[] = { { 0, 0.7071f }, { 1, 1.0f }, { 2, 1.0f } };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE(modeName(tc.mode));
        auto limiter = preparedLimiter(48000.0, 2, [&](Limiter& l) { l.settings.truePeakMode = tc.mode; });
        // Every other sample's interpolated points straddle a crest, so each
        // pair of readings must find it, at every position of the history.
        float previous = 0.0f;
        for (int i = 0; i < 300; ++i)
        {
            const auto x = static_cast<float>(std::sin(0.5 * pi * i + 0.25 * pi));
            float frame[vmkd::maxChannels] = { x, -x };
            limiter.process(frame, 2);
            if (i >= 32) // the kernel has filled
            {
                ASSERT_NEAR(std::max(previous, limiter.state().detectorPeak), tc.expectedPeak, 0.002f) << "sample " << i;
            }
            previous = limiter.state().detectorPeak;
        }
    }
}

TEST(LimiterTest, SafeClipKeepsEverySampleUnderCeiling)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& input : hostileInputs())
        {
            const Signal in = generate(fs, hostileSeconds, input.generator);
            for (float ceiling : { -0.1f, -1.0f, -3.0f })
                for (int mode : { 0, 1, 2 })
                {
                    SCOPED_TRACE(std::string(input.name) + " at " + std::to_string(fs) + " Hz, ceiling "
                                 + std::to_string(ceiling) + ", true peak " + modeName(mode));
                    auto limiter = preparedLimiter(fs, 2, [&](Limiter& l) {
                        l.settings.ceiling = ceiling;
                        l.settings.truePeakMode = mode;
                        l.settings.safeClip = true;
                    });
                    const Signal out = run(limiter, in);
                    EXPECT_LE(maxAbs(out), vmkd::dbToGain(ceiling));
                }
        }
}

TEST(LimiterTest, SafeClipMeterFallsInTheSameTimeAtEveryRate)
{
    // A ceiling lowered by 6 dB while a full-scale burst fills the look-ahead
    // leaves those samples to the safe clip: their reduction was set for the
    // old ceiling. Once they have left, the meter should fall by the same
    // factor in 100 ms at every rate, as much as 0.9995 per sample gives at
    // 48 kHz.
    const double expectedFall = std::pow(0.9995, 0.1 * 48000.0);
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(fs);
        auto limiter = preparedLimiter(fs, 2, [](Limiter& l) {
            l.settings.ceiling = -0.1f;
            l.settings.truePeakMode = 0;
            l.settings.safeClip = true;
        });
        const int burst = static_cast<int>(0.05 * fs);
        Signal loud { 2, std::vector<float>(static_cast<size_t>(2 * burst)) };
        for (int i = 0; i < burst; ++i)
            loud.samples[static_cast<size_t>(2 * i)] = loud.samples[static_cast<size_t>(2 * i + 1)] =
                static_cast<float>(std::sin(2.0 * pi * 1000.0 * i / fs));
        run(limiter, loud);
        handOver(limiter, [](Limiter& l) { l.settings.ceiling = -6.0f; });

        const int quietStart = limiter.lookaheadFrames(); // the burst has left the delay
        const int measured = static_cast<int>(std::lround(0.1 * fs));
        const Signal quiet { 2, std::vector<float>(static_cast<size_t>(2 * (quietStart + measured + 1)), 0.0f) };
        float atQuietStart = 0.0f, afterFall = 0.0f;
        const Signal out = run(limiter, quiet, [&](int i, const Limiter& l) {
            if (i == quietStart)
                atQuietStart = l.state().safeClipDb;
            if (i == quietStart + measured)
                afterFall = l.state().safeClipDb;
        });
        EXPECT_LE(maxAbs(out), vmkd::dbToGain(-6.0f));
        ASSERT_GT(atQuietStart, 0.1f);
        EXPECT_NEAR(afterFall / atQuietStart, expectedFall, 0.01 * expectedFall);
    }
}

TEST(LimiterTest, FinerTruePeakDetectionOvershootsCeilingLess)
{
    // Largest excess of the output's true peak over the ceiling, per detector
    // mode and safe clip, as libebur128 measures it. The reference
    // oversamples 4x below 96 kHz and 2x at 96 kHz with a longer kernel per
    // phase; that kernel passes more of the top of the band, where the
    // detector's 16-tap phases roll off (from about 0.8 of Nyquist), so
    // full-band material reads higher there. The two are kept apart.
    struct Worst
    {
        double excessDb = -std::numeric_limits<double>::infinity();
        std::string where;
    };
    std::map<std::tuple<int, bool, int>, Worst> worst; // mode, safe clip, reference factor

    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& input : hostileInputs())
        {
            const int referenceFactor = fs < 96000.0 ? 4 : 2;
            const Signal in = generate(fs, hostileSeconds, input.generator);
            for (float ceiling : { -0.1f, -1.0f, -3.0f })
                for (int mode : { 0, 1, 2 })
                    for (bool safeClip : { false, true })
                    {
                        auto limiter = preparedLimiter(fs, 2, [&](Limiter& l) {
                            l.settings.ceiling = ceiling;
                            l.settings.truePeakMode = mode;
                            l.settings.safeClip = safeClip;
                        });
                        const double excess = truePeakDb(run(limiter, in), fs) - ceiling;
                        auto& entry = worst[std::make_tuple(mode, safeClip, referenceFactor)];
                        if (excess > entry.excessDb)
                        {
                            std::ostringstream where;
                            where << input.name << ", " << fs << " Hz, ceiling " << ceiling;
                            entry = { excess, where.str() };
                        }
                    }
        }

    for (int referenceFactor : { 4, 2 })
        for (bool safeClip : { false, true })
            for (int mode : { 0, 1, 2 })
            {
                const auto& entry = worst[std::make_tuple(mode, safeClip, referenceFactor)];
                std::cout << "reference " << referenceFactor << "x, true peak " << modeName(mode) << ", safe clip "
                          << (safeClip ? "on " : "off") << ": largest excess " << std::fixed << std::setprecision(3)
                          << entry.excessDb << " dB (" << entry.where << ")\n";
            }

    constexpr double tolerance = 0.05; // dB, for the reference's own passband ripple
    for (int referenceFactor : { 4, 2 })
        for (bool safeClip : { false, true })
        {
            SCOPED_TRACE(std::string(safeClip ? "safe clip on" : "safe clip off") + ", reference "
                         + std::to_string(referenceFactor) + "x");
            const double off = worst[std::make_tuple(0, safeClip, referenceFactor)].excessDb;
            const double twice = worst[std::make_tuple(1, safeClip, referenceFactor)].excessDb;
            const double fourfold = worst[std::make_tuple(2, safeClip, referenceFactor)].excessDb;
            EXPECT_LE(twice, off + tolerance);
            EXPECT_LE(fourfold, twice + tolerance);
            EXPECT_LT(fourfold, referenceFactor == 4 ? 0.5 : 1.5);
        }
}

TEST(LimiterTest, ImpulseComesOutAtCeilingWithoutSafeClip)
{
    // Default attack at 48 kHz: the reduction is in place within two samples,
    // long before the impulse leaves the delay.
    for (float ceiling : { -0.1f, -1.0f, -3.0f })
        for (float sign : { 1.0f, -1.0f })
        {
            SCOPED_TRACE(ceiling * sign);
            auto limiter = preparedLimiter(48000.0, 2, [&](Limiter& l) {
                l.settings.ceiling = ceiling;
                l.settings.truePeakMode = 0;
                l.settings.safeClip = false;
            });
            Signal in { 2, std::vector<float>(2 * 400, 0.0f) };
            in.samples[2 * 100] = sign;
            const Signal out = run(limiter, in);

            EXPECT_NEAR(vmkd::amplitudeToDb(std::abs(out.at(100 + limiter.lookaheadFrames(), 0))), ceiling, 0.01f);
            EXPECT_EQ(maxAbs(out), std::abs(out.at(100 + limiter.lookaheadFrames(), 0)));
        }
}

TEST(LimiterTest, OutputTrimRaisesReductionInsteadOfPeaks)
{
    const Signal in { 2, noise(2 * 24000, 1.0f, 11u) };
    for (float outputDb : { 0.0f, 3.0f, 6.0f })
    {
        SCOPED_TRACE(outputDb);
        constexpr float ceiling = -1.0f;
        auto limiter = preparedLimiter(48000.0, 2, [&](Limiter& l) {
            l.settings.threshold = 0.0f;
            l.settings.ceiling = ceiling;
            l.settings.outputDb = outputDb;
            l.settings.truePeakMode = 0;
            l.settings.safeClip = false;
        });
        const Signal out = run(limiter, in);
        const float peakDb = vmkd::amplitudeToDb(maxAbs(out));
        EXPECT_LE(peakDb, ceiling + 1e-4f);
        EXPECT_GT(peakDb, ceiling - 0.05f); // the loudest peaks are brought to the ceiling, not below
    }
}

TEST(LimiterTest, LfAttackBlendsTowardSmoothedReductionOnlyWhenSet)
{
    // A 40 Hz sine 12 dB over the threshold: its overshoot is all bass.
    const Signal in = generate(48000.0, 0.5, [](int i, int c, double fs) {
        return static_cast<float>(0.9 * std::sin(2.0 * pi * 40.0 * i / fs + c));
    });
    struct Case
    {
        float lfAttack;
        bool lfPathRuns;
    };
    for (const Case tc : { Case { 0.0f, false }, Case { 0.004f, false }, Case { 1.0f, true } })
    {
        SCOPED_TRACE(tc.lfAttack);
        auto limiter = preparedLimiter(48000.0, 2, [&](Limiter& l) {
            l.settings.threshold = -13.0f;
            l.settings.lfAttack = tc.lfAttack;
            l.settings.truePeakMode = 0;
        });
        bool appliedAlwaysEqualsReduction = true;
        bool appliedStaysBetweenCurves = true;
        run(limiter, in, [&](int, const Limiter& l) {
            appliedAlwaysEqualsReduction = appliedAlwaysEqualsReduction && l.state().reductionOut == l.state().reduction;
            const float lo = std::min(l.state().reduction, l.state().smoothedReduction) - 1e-4f;
            const float hi = std::max(l.state().reduction, l.state().smoothedReduction) + 1e-4f;
            appliedStaysBetweenCurves = appliedStaysBetweenCurves && l.state().reductionOut >= lo && l.state().reductionOut <= hi;
        });

        EXPECT_TRUE(appliedStaysBetweenCurves);
        if (tc.lfPathRuns)
        {
            EXPECT_FALSE(appliedAlwaysEqualsReduction);
            EXPECT_GT(limiter.state().lfShare, 0.5f);
            EXPECT_GT(limiter.lfWindow().count, 0);
        }
        else
        {
            EXPECT_TRUE(appliedAlwaysEqualsReduction);
            EXPECT_EQ(limiter.state().lfShare, 0.0f);
            EXPECT_TRUE(limiter.lfDetectorAtRest());
        }
    }
}

TEST(LimiterTest, DynamicReleaseSlowsReleaseOnDenseProgramme)
{
    // Dense: a square at -6 dBFS then at -12 dBFS, both far above a -24 dB
    // threshold: what the limiter lets through sits at the threshold, the
    // density is 1 and the release after the step runs at releaseRate /
    // (1 + 8 dynamicRelease). While it releases, the square it lets through
    // dips below the threshold by what is still to release, so the density
    // reads a little under 1 (within 3 % of the slowest rate here).
    // Sparse: one impulse; the programme average stays near silence
    // (density 0), so release keeps its set speed whatever dynamicRelease says.
    constexpr double fs = 48000.0;
    struct Case
    {
        const char* name;
        bool dense;
        float dynamicRelease;
        float expectedSlowdown; // 1 + 8 dynamicRelease density
    };
    const Case cases[] = {
        { "dense, fixed release", true, 0.0f, 1.0f },
        { "dense, half dynamic", true, 0.5f, 5.0f },
        { "dense, full dynamic", true, 1.0f, 9.0f },
        { "sparse, full dynamic", false, 1.0f, 1.0f },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        auto limiter = preparedLimiter(fs, 2, [&](Limiter& l) {
            l.settings.threshold = -24.0f;
            l.settings.dynamicRelease = tc.dynamicRelease;
            l.settings.releaseMs = 150.0f;
            l.settings.truePeakMode = 0;
        });
        const int stepAt = 24000;
        const Signal in = generate(fs, 1.0, [&](int i, int, double) {
            if (!tc.dense)
                return i == stepAt - 200 ? 1.0f : 0.0f;
            const float level = i < stepAt ? 0.5f : 0.25f;
            return (i / 24) % 2 ? level : -level;
        });
        std::vector<float> reduction;
        run(limiter, in, [&](int, const Limiter& l) { reduction.push_back(l.state().reductionOut); });

        // Measure once the old peaks have left the look-ahead window and
        // well before the reduction reaches its new, lower target.
        const int from = stepAt + limiter.lookaheadFrames() + 50;
        const int span = 1000;
        const float measuredRate = (reduction[static_cast<size_t>(from)] - reduction[static_cast<size_t>(from + span)]) / span;
        const float expectedRate = limiter.releasePerSampleDb() / tc.expectedSlowdown;
        EXPECT_NEAR(measuredRate, expectedRate, 0.03f * expectedRate);
    }
}

TEST(LimiterTest, WindowMaximumSurvivesTimeCounterWrap)
{
    auto limiter = preparedLimiter(48000.0, 2, [](Limiter&) {});
    // The limiter's own window, copied so that its stored times can be moved.
    auto queue = limiter.peakWindow();
    const int window = limiter.lookaheadFrames() + 1;
    ASSERT_EQ(queue.capacity, window);

    std::mt19937 rng(5u);
    std::uniform_real_distribution<float> dist(0.0f, 20.0f);
    std::vector<float> pushed;
    auto pushAndCheck = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            // Runs of falling values keep the queue long; jumps flush it.
            const float v = (i % 150 < 100) ? 20.0f - 0.1f * static_cast<float>(i % 150) : dist(rng);
            pushed.push_back(v);
            const float got = queue.push(v);
            const auto first = pushed.size() > static_cast<size_t>(window) ? pushed.end() - window : pushed.begin();
            ASSERT_EQ(got, *std::max_element(first, pushed.end())) << "push " << pushed.size();
        }
    };

    pushAndCheck(500);
    // Move every stored time and the counter to just below the wrap; the
    // differences, which are all the queue looks at, stay the same.
    const uint32_t shift = static_cast<uint32_t>(std::numeric_limits<int32_t>::max() - 150)
                           - static_cast<uint32_t>(queue.nextTime);
    for (auto& t : queue.times)
        t = static_cast<int32_t>(static_cast<uint32_t>(t) + shift);
    queue.nextTime = static_cast<int32_t>(static_cast<uint32_t>(queue.nextTime) + shift);

    pushAndCheck(1000);
    EXPECT_LT(queue.nextTime, 0); // the counter went through the wrap
}

TEST(LimiterTest, WindowMaximumOverRunsMatchesOnePushAtATime)
{
    // Runs shorter and longer than the window, values with many ties (the
    // required reduction is 0 most of the time) and long falling stretches
    // that keep the queue full, and a time counter passing its wrap.
    for (int window : { 1, 2, 8, 97 })
    {
        SCOPED_TRACE(window);
        vmkd::SlidingMaximum single, runs;
        single.prepare(window);
        runs.prepare(window);
        std::mt19937 rng(static_cast<unsigned>(window));
        std::uniform_int_distribution<int> runLength(1, 3 * window + 5);
        std::uniform_int_distribution<int> level(0, 6);
        std::vector<float> in, out, suffix;
        float falling = 30.0f;
        for (int run = 0; run < 400; ++run)
        {
            if (run == 200)
                for (auto* queue : { &single, &runs })
                {
                    const uint32_t shift = static_cast<uint32_t>(std::numeric_limits<int32_t>::max() - window)
                                           - static_cast<uint32_t>(queue->nextTime);
                    for (auto& t : queue->times)
                        t = static_cast<int32_t>(static_cast<uint32_t>(t) + shift);
                    queue->nextTime = static_cast<int32_t>(static_cast<uint32_t>(queue->nextTime) + shift);
                }
            const int n = runLength(rng);
            in.resize(static_cast<size_t>(n));
            for (auto& v : in)
            {
                falling = falling > 0.5f ? falling - 0.25f : 30.0f;
                v = run % 3 == 1 ? falling : 0.5f * static_cast<float>(std::max(0, level(rng) - 3));
            }
            out.assign(in.size(), -1.0f);
            suffix.assign(in.size(), 0.0f);
            runs.pushAll(in.data(), out.data(), n, suffix.data());
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(out[static_cast<size_t>(i)], single.push(in[static_cast<size_t>(i)])) << "run " << run << ", value " << i;
            ASSERT_EQ(runs.count, single.count) << "run " << run;
            ASSERT_EQ(runs.nextTime, single.nextTime) << "run " << run;
        }
    }
}

TEST(LimiterTest, CeilingGuardOverRunsMatchesOnePushAtATime)
{
    // Runs that end inside a lap, at its end and past several laps, on
    // reductions of many magnitudes (the double sums round) and of long
    // stretches of 0, in place as the limiter runs it.
    for (int length : { 1, 2, 63, 81, 97 })
    {
        SCOPED_TRACE(length);
        vmkd::MovingAverage single, runs;
        single.prepare(length);
        runs.prepare(length);
        std::mt19937 rng(static_cast<unsigned>(length) + 7u);
        std::uniform_int_distribution<int> runLength(1, 3 * length + 70); // short runs too, pushed one by one
        std::uniform_real_distribution<float> reduction(0.0f, 1.0f);
        std::uniform_int_distribution<int> magnitude(-30, 20);
        std::vector<float> values;
        for (int run = 0; run < 300; ++run)
        {
            values.resize(static_cast<size_t>(runLength(rng)));
            for (auto& v : values)
                v = run % 4 == 3 ? 0.0f : std::ldexp(reduction(rng), magnitude(rng));
            std::vector<float> expected;
            for (float v : values)
                expected.push_back(single.push(v));
            runs.pushAll(values.data(), values.data(), static_cast<int>(values.size()));
            for (size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ(values[i], expected[i]) << "run " << run << ", value " << i;
            ASSERT_EQ(runs.sum, single.sum) << "run " << run;
            ASSERT_EQ(runs.index, single.index) << "run " << run;
            ASSERT_EQ(runs.lapSum, single.lapSum) << "run " << run;
        }
    }
}

TEST(LimiterTest, ProcessingAndModeSwitchesStayRealtimeSafe)
{
    auto limiter = preparedLimiter(48000.0, 12, [](Limiter& l) {
        l.settings.truePeakMode = 0;
        l.settings.threshold = -12.0f;
        l.settings.lfAttack = 0.5f;
        l.settings.dynamicRelease = 1.0f;
    });
    const auto loud = noise(12 * 512, 1.5f, 9u);

    keldra::test::RealtimeGuard guard;
    for (int mode : { 0, 2, 1 }) // factor 1 -> 4 -> 2
    {
        handOver(limiter, [&](Limiter& l) { l.settings.truePeakMode = mode; });
        for (int i = 0; i < 512; ++i)
        {
            float frame[vmkd::maxChannels];
            std::copy_n(loud.begin() + 12 * i, 12, frame);
            limiter.process(frame, 12);
        }
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
    EXPECT_EQ(limiter.detector().factor, 2);
}

uint32_t bitsOf(float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

TEST(LimiterTest, BlocksOfAnyLengthGiveExactlyWhatFramesGive)
{
    // Every path of the block loop (the several-frames-at-once interpolator
    // and its leftover frames, the stretches it cuts a long block into, the
    // LF detector on the frames over the threshold, the dynamic release and
    // the safe clip) against the same limiter fed one frame at a time, with
    // the settings changed at block boundaries.
    struct Case
    {
        const char* name;
        int channels;
        double fs;
        int truePeakMode;
        float lfAttack;
        float dynamicRelease;
    };
    const Case cases[] = {
        { "mono, 4x", 1, 48000.0, 2, 0.25f, 0.25f },
        { "stereo, 2x, defaults", 2, 48000.0, 1, 0.25f, 0.25f },
        { "stereo, off, no LF attack", 2, 44100.0, 0, 0.0f, 1.0f },
        { "5.1, 4x, fixed release", 6, 96000.0, 2, 0.7f, 0.0f },
        { "7.1.4, 2x", 12, 48000.0, 1, 0.4f, 0.6f },
        { "7.1.4, off", 12, 192000.0, 0, 0.25f, 0.25f },
    };
    constexpr int frames = 60000;

    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        const auto configure = [&](Limiter& l) {
            l.settings.truePeakMode = tc.truePeakMode;
            l.settings.lfAttack = tc.lfAttack;
            l.settings.dynamicRelease = tc.dynamicRelease;
            l.settings.threshold = -6.0f;
        };
        auto perFrame = preparedLimiter(tc.fs, tc.channels, configure);
        auto perBlock = preparedLimiter(tc.fs, tc.channels, configure);

        // Bass-heavy programme with loud and near-silent passages and lone
        // spikes, different in every channel.
        std::mt19937 rng(static_cast<unsigned>(tc.channels * 17 + tc.truePeakMode));
        std::normal_distribution<float> white(0.0f, 1.0f);
        std::vector<std::vector<float>> audio(static_cast<size_t>(tc.channels), std::vector<float>(frames));
        for (int i = 0; i < frames; ++i)
        {
            const int passage = (i / 7000) % 4;
            const float level = passage == 1 ? 1.3f : (passage == 3 ? 1e-4f : 0.3f);
            for (int c = 0; c < tc.channels; ++c)
            {
                const double bass = std::sin(2.0 * pi * 50.0 * i / tc.fs + c);
                float x = level * (0.7f * static_cast<float>(bass) + 0.4f * white(rng));
                if (i % 4999 == 1000 + c)
                    x = 3.0f;
                audio[static_cast<size_t>(c)][static_cast<size_t>(i)] = x;
            }
        }

        std::uniform_int_distribution<int> blockLength(1, 5000);
        int block = 0;
        for (int start = 0; start < frames; ++block)
        {
            const int n = std::min(block % 5 == 2 ? 1 + block % 7 : blockLength(rng), frames - start);
            const auto change = [&](Limiter& l) {
                l.settings.on = block % 6 != 4;
                l.settings.safeClip = block % 4 != 1;
                l.settings.outputDb = block % 3 == 0 ? 4.0f : 0.0f;
                l.settings.truePeakMode = block % 9 == 7 ? (tc.truePeakMode + 1) % 3 : tc.truePeakMode;
                l.settings.releaseMs = block % 8 == 5 ? 5.0f : 150.0f;
            };
            handOver(perFrame, change);
            handOver(perBlock, change);

            float* pointers[vmkd::maxChannels] = {};
            for (int c = 0; c < tc.channels; ++c)
                pointers[c] = audio[static_cast<size_t>(c)].data() + start;
            std::vector<float> expected(static_cast<size_t>(n * tc.channels));
            for (int i = 0; i < n; ++i)
            {
                float frame[vmkd::maxChannels] = {};
                for (int c = 0; c < tc.channels; ++c)
                    frame[c] = pointers[c][i];
                perFrame.process(frame, tc.channels);
                for (int c = 0; c < tc.channels; ++c)
                    expected[static_cast<size_t>(i * tc.channels + c)] = frame[c];
            }
            perBlock.processBlock(pointers, tc.channels, n);

            for (int i = 0; i < n; ++i)
                for (int c = 0; c < tc.channels; ++c)
                    ASSERT_EQ(bitsOf(pointers[c][i]), bitsOf(expected[static_cast<size_t>(i * tc.channels + c)]))
                        << "frame " << start + i << ", channel " << c;
            ASSERT_EQ(bitsOf(perBlock.state().reductionOut), bitsOf(perFrame.state().reductionOut)) << "block at " << start;
            ASSERT_EQ(bitsOf(perBlock.state().safeClipDb), bitsOf(perFrame.state().safeClipDb)) << "block at " << start;
            ASSERT_EQ(bitsOf(perBlock.state().detectorPeak), bitsOf(perFrame.state().detectorPeak)) << "block at " << start;
            ASSERT_EQ(bitsOf(perBlock.state().smoothedReduction), bitsOf(perFrame.state().smoothedReduction)) << "block at " << start;
            ASSERT_EQ(bitsOf(perBlock.state().lfShare), bitsOf(perFrame.state().lfShare)) << "block at " << start;
            ASSERT_EQ(bitsOf(perBlock.state().averageLevel), bitsOf(perFrame.state().averageLevel)) << "block at " << start;
            start += n;
        }
        // The programme did reach the parts of the loop it is meant to.
        EXPECT_GT(perBlock.state().lfShare + perBlock.state().reduction, 0.0f);
    }
}

TEST(LimiterTest, LongBlocksAndModeSwitchesStayRealtimeSafe)
{
    auto limiter = preparedLimiter(48000.0, 12, [](Limiter& l) {
        l.settings.threshold = -12.0f;
        l.settings.lfAttack = 0.5f;
        l.settings.dynamicRelease = 1.0f;
    });
    constexpr int frames = 3 * Limiter::chunkLength + 77; // several stretches and a remainder
    std::vector<std::vector<float>> audio(12, noise(frames, 1.5f, 13u));
    float* pointers[vmkd::maxChannels] = {};
    for (int c = 0; c < 12; ++c)
        pointers[c] = audio[static_cast<size_t>(c)].data();

    keldra::test::RealtimeGuard guard;
    for (int mode : { 0, 2, 1 })
    {
        handOver(limiter, [&](Limiter& l) { l.settings.truePeakMode = mode; });
        limiter.processBlock(pointers, 12, frames);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

TEST(LimiterTest, FastLevelConversionsKeepTheGainWithinAThousandthOfADbOfLibm)
{
    // The default conversions against libm's, both limiters fed the same
    // long programme in the chain's 512-frame stretches: every output sample
    // is the same input sample through the two gains, so their ratio is the
    // gain difference.
    struct Case
    {
        const char* name;
        int channels;
        double fs;
        int truePeakMode;
        float threshold;
        float outputDb;
        float lfAttack;
        float dynamicRelease;
        bool safeClip;
        double seconds;
    };
    const Case cases[] = {
        { "stereo, true peak off", 2, 48000.0, 0, 0.0f, 0.0f, 0.25f, 0.25f, true, 30.0 },
        { "stereo, 2x, defaults", 2, 48000.0, 1, 0.0f, 0.0f, 0.25f, 0.25f, true, 30.0 },
        { "stereo, 4x, deep, trim up, no safe clip", 2, 44100.0, 2, -8.0f, 3.0f, 0.6f, 1.0f, false, 30.0 },
        { "mono, off, fixed release", 1, 48000.0, 0, -4.0f, 0.0f, 0.0f, 0.0f, true, 15.0 },
        { "5.1, 4x", 6, 48000.0, 2, -3.0f, 0.0f, 0.4f, 0.6f, true, 15.0 },
        { "7.1.4, 2x at 96 kHz", 12, 96000.0, 1, 0.0f, 0.0f, 0.25f, 0.25f, true, 6.0 },
    };
    constexpr int stretch = 512;
    constexpr double bound = 1e-3; // dB

    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        const auto configure = [&](Limiter& l) {
            l.settings.truePeakMode = tc.truePeakMode;
            l.settings.threshold = tc.threshold;
            l.settings.outputDb = tc.outputDb;
            l.settings.lfAttack = tc.lfAttack;
            l.settings.dynamicRelease = tc.dynamicRelease;
            l.settings.safeClip = tc.safeClip;
        };
        auto fast = preparedLimiter(tc.fs, tc.channels, configure);
        auto exact = preparedLimiter(tc.fs, tc.channels, [&](Limiter& l) {
            configure(l);
            l.levelConversions.exact = true;
        });

        const unsigned seed = 5u + static_cast<unsigned>(tc.channels);
        const auto result = keldra::test::compareFastWithExact(
            fast, exact, tc.channels, tc.fs, tc.seconds, seed, stretch,
            [](const Limiter& stage) { return stage.state().reductionOut; }, tc.name);
        EXPECT_LE(result.worstGainDb, bound);
        EXPECT_LE(result.worstMeterDb, bound);
        // The programme drove the limiter deep into reduction.
        EXPECT_GT(result.deepestReductionDb, 6.0f);
    }
}

} // namespace

} // namespace keldra::test
