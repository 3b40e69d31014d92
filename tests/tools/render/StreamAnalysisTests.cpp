// The renderer's measurements on threads beside its processing: the same
// figures as measured inline, memory bounded however far the render runs
// ahead, and every thread joined when a reader or the render itself fails.

#include "processor/ProcessorHarness.h"
#include "dsp/DspMath.h"
#include "render/AudioFiles.h"
#include "render/LoudnessMeasurement.h"
#include "render/ProgressBar.h"
#include "render/Renderer.h"
#include "render/StreamAnalysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

namespace keldra::test
{
namespace
{
using namespace keldra::render;

constexpr double rate = 48000.0;

// 12 s of stereo, quiet but for a loud burst: clipped on the left, with
// inter-sample overs on the right.
std::vector<float> programme()
{
    const auto frames = static_cast<size_t>(12.0 * rate);
    std::vector<float> samples(2 * frames);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double level = t > 4.0 && t < 7.0 ? 1.2 : 0.05;
        samples[2 * i] = static_cast<float>(std::clamp(level * std::sin(2.0 * vmkd::pi * 100.0 * t), -1.0, 1.0));
        samples[2 * i + 1] = static_cast<float>(level * 0.8 * std::sin(2.0 * vmkd::pi * 12000.0 * t + 0.7));
    }
    return samples;
}

StreamAnalysis analysisOf(LoudnessMeasurement& measurement, bool onOwnThreads)
{
    return StreamAnalysis(2,
                          { [&measurement](const float* f, size_t n) { measurement.addToLoudness(f, n); },
                            [&measurement](const float* f, size_t n) { measurement.addToPeaks(f, n); } },
                          onOwnThreads);
}

void expectSameFigures(const LoudnessMeasurement& a, const LoudnessMeasurement& b)
{
    const auto x = signalFigures("", a), y = signalFigures("", b);
    EXPECT_EQ(x.integratedLufs, y.integratedLufs);
    EXPECT_EQ(x.truePeakDbtp, y.truePeakDbtp);
    EXPECT_EQ(x.loudnessRangeLu, y.loudnessRangeLu);
    EXPECT_EQ(x.maximumMomentaryLufs, y.maximumMomentaryLufs);
    EXPECT_EQ(x.maximumShortTermLufs, y.maximumShortTermLufs);
    EXPECT_EQ(x.samplePeakDbfs, y.samplePeakDbfs);
    EXPECT_EQ(x.clippedRuns, y.clippedRuns);
    EXPECT_EQ(x.longestClippedRun, y.longestClippedRun);
}

TEST(StreamAnalysis, OnItsOwnThreadsMeasuresWhatAddMeasures)
{
    const auto samples = programme();
    const size_t frames = samples.size() / 2;
    LoudnessMeasurement inline_(juce::AudioChannelSet::stereo(), rate);
    inline_.add(samples.data(), frames);
    ASSERT_GT(inline_.clippedRuns(), 0);
    for (const size_t block : { size_t { 1 }, size_t { 37 }, size_t { 512 }, size_t { 100000 } })
    {
        SCOPED_TRACE(block);
        LoudnessMeasurement threaded(juce::AudioChannelSet::stereo(), rate);
        {
            auto analysis = analysisOf(threaded, true);
            for (size_t start = 0; start < frames; start += block)
                analysis.add(samples.data() + 2 * start, std::min(block, frames - start));
            analysis.finish();
        }
        expectSameFigures(threaded, inline_);
    }
}

// The producer may run ahead of its readers by the chunks made up front and
// no more: a render of any length holds the same memory.
TEST(StreamAnalysis, ProducerStaysWithinItsChunksOfTheSlowestReader)
{
    std::atomic<size_t> added { 0 };
    size_t read = 0, largestLead = 0;
    StreamAnalysis analysis(1,
                            { [&](const float*, size_t n) {
                                 // A reader slower than the producer, so that the bound is what holds it.
                                 std::this_thread::sleep_for(std::chrono::microseconds(300));
                                 read += n;
                                 largestLead = std::max(largestLead, added.load() - read);
                             },
                              [](const float*, size_t) {} },
                            true);
    const std::vector<float> block(512, 0.5f);
    for (int i = 0; i < 4000; ++i)
    {
        added += block.size();
        analysis.add(block.data(), block.size());
    }
    analysis.finish();
    EXPECT_EQ(read, 4000u * 512u);
    // Four chunks of 8192 frames, and the block being copied in.
    EXPECT_LE(largestLead, 4u * 8192u + 512u);
}

TEST(StreamAnalysis, AReadersFailureEndsTheStreamAndEveryThreadIsJoined)
{
    std::atomic<int> calls { 0 };
    StreamAnalysis analysis(1,
                            { [&](const float*, size_t) {
                                 if (++calls == 3)
                                     throw std::runtime_error("reader failed");
                             },
                              [](const float*, size_t) {} },
                            true);
    const std::vector<float> block(8192, 0.0f);
    // The failure surfaces at the producer's next wait for a chunk, or at the end.
    EXPECT_THROW(
        {
            for (int i = 0; i < 100; ++i)
                analysis.add(block.data(), block.size());
            analysis.finish();
        },
        std::runtime_error);
    EXPECT_EQ(calls.load(), 3);
}

// A write that fails half-way (a full disk): the render throws, and its
// measurement threads are stopped and joined on the way out.
class FailingSink final : public AudioSink
{
public:
    void write(const float*, std::int64_t frames) override
    {
        written += frames;
        if (written > 96000)
            throw std::runtime_error("no space left on device");
    }
    std::int64_t written = 0;
};

TEST(StreamAnalysis, ARenderThatFailsHalfWayLeavesNoThreadRunning)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    auto processor = createProcessor(stereo, rate, 512, nullptr, std::nullopt, {});
    BufferSource source(programme(), 2, rate);
    FailingSink sink;
    LoudnessMeasurement input(stereo, rate), output(stereo, rate);
    ProgressBar progress(source.frames(), rate, false);
    EXPECT_THROW(renderStream(*processor, source, sink, 512, &input, output, progress, {}, 1.0f, true),
                 std::runtime_error);
    EXPECT_GT(sink.written, 96000);
}

} // namespace
} // namespace keldra::test
