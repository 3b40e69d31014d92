// --plot end to end: the tool draws a run and traces its meters; the curves of
// the picture are probed against the trace through the plot's own layout.

#include "tools/render/RenderToolFixture.h"

#include "render/DemoProgramme.h"
#include "render/PlotReadings.h"
#include "render/RunPlot.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{
using keldra::render::PlotCurve;

// The demo programme, quiet for its first three seconds, so that input and
// output curves part; in a bed, the centre and surrounds carry it softer and
// the LFE a little of it.
Audio programme(int channels)
{
    const auto demo = keldra::render::makeDemoProgramme();
    Audio audio = silentAudio(channels, 48000, static_cast<sf_count_t>(demo.interleaved.size() / 2));
    for (sf_count_t i = 0; i < audio.frames(); ++i)
    {
        const float gain = i < 3 * 48000 ? 0.25f : 1.0f;
        const float left = demo.interleaved[static_cast<size_t>(2 * i)] * gain;
        const float right = demo.interleaved[static_cast<size_t>(2 * i + 1)] * gain;
        audio.at(i, 0) = left;
        audio.at(i, 1) = right;
        if (channels == 6)
        {
            audio.at(i, 2) = 0.35f * (left + right);
            audio.at(i, 3) = 0.2f * left;
            audio.at(i, 4) = 0.3f * left;
            audio.at(i, 5) = 0.3f * right;
        }
    }
    return audio;
}

// The series the plot was drawn from, as the trace gives it.
keldra::render::RunSeries seriesOfTrace(const std::vector<nlohmann::json>& records, double sampleRate)
{
    keldra::render::RunSeries s;
    const auto number = [](const nlohmann::json& v) { return v.is_number() ? v.get<float>() : NAN; };
    for (const auto& r : records)
    {
        s.seconds.push_back(r["t"].get<double>() + r["length"].get<double>() / sampleRate);
        s.momentaryIn.push_back(number(r["momentaryIn"]));
        s.shortTermIn.push_back(number(r["shortTermIn"]));
        s.momentaryOut.push_back(number(r["momentaryOut"]));
        s.shortTermOut.push_back(number(r["shortTermOut"]));
        s.deqDb.push_back(number(r["deqGainDb"]));
        s.autoLevelDb.push_back(number(r["autoLevelGainDb"]));
        s.compressorDb.push_back(-number(r["compGainReductionDb"]));
        s.limiterDb.push_back(-number(r["limGainReductionDb"]));
        s.safeClipDb.push_back(-number(r["safeClipDb"]));
    }
    return s;
}

bool looksLike(juce::Colour pixel, juce::Colour wanted)
{
    constexpr int tolerance = 10; // antialiasing leaves the middle of a 2.4 px stroke untouched
    return std::abs(pixel.getRed() - wanted.getRed()) <= tolerance
           && std::abs(pixel.getGreen() - wanted.getGreen()) <= tolerance
           && std::abs(pixel.getBlue() - wanted.getBlue()) <= tolerance;
}

class RunPlotTest : public RenderToolTest
{
protected:
    // In column x of the area, the rows painted in the curve's colour must
    // exist and lie between the readings of the blocks drawn into that column
    // and their neighbours, give or take the stroke.
    void expectCurveInColumn(const juce::Image& image, const keldra::render::PlotLayout& layout,
                             const keldra::render::RunSeries& series, PlotCurve curve,
                             const std::vector<float>& values, bool loudness, int x)
    {
        SCOPED_TRACE(testing::Message() << keldra::render::plotCurveStyle(curve).label << " at x " << x);
        const auto& area = loudness ? layout.loudnessArea : layout.gainArea;
        float top = 1e9f, bottom = -1e9f;
        for (size_t i = 0; i < series.seconds.size(); ++i)
        {
            if (std::abs(layout.xOf(series.seconds[i]) - static_cast<float>(x)) > 2.0f)
                continue;
            for (size_t j = (i > 0 ? i - 1 : 0); j <= std::min(i + 1, values.size() - 1); ++j)
            {
                ASSERT_TRUE(std::isfinite(values[j]) && (! loudness || values[j] > -70.0f)) << "probe an unmeasured block";
                const float y = loudness ? layout.loudnessY(values[j]) : layout.gainY(values[j]);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        ASSERT_LT(top, bottom + 1.0f) << "no block drawn into this column";
        const float slack = 4.0f * layout.scale;
        int painted = 0;
        // Inside the frame, which has the colour of a curve.
        for (int y = static_cast<int>(area.getY()) + 2; y < static_cast<int>(area.getBottom()) - 2; ++y)
        {
            if (! looksLike(image.getPixelAt(x, y), keldra::render::plotCurveStyle(curve).colour))
                continue;
            ++painted;
            EXPECT_GE(static_cast<float>(y), top - slack) << "readings " << top << " to " << bottom;
            EXPECT_LE(static_cast<float>(y), bottom + slack) << "readings " << top << " to " << bottom;
        }
        EXPECT_GT(painted, 0) << "expected between rows " << top << " and " << bottom;
    }
};

TEST_F(RunPlotTest, CurvesLieWhereTheTraceSaysForStereoAndFivePointOne)
{
    struct Case
    {
        int channels;
        std::vector<std::string> sizeOption;
        int width, height;
    };
    const Case cases[] = {
        { 2, {}, 1280, 720 },
        { 6, { "--plot-size", "1600x900" }, 1600, 900 },
    };
    constexpr double target = -14.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels");
        writeAudio(at("in.wav"), programme(c.channels));
        const auto run = render(joined({ "in.wav", "-o", "out.wav", "--json", "--meters", "trace.jsonl", "--plot",
                                         "plot.png", "--target", "-14" },
                                       c.sizeOption));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        nlohmann::json report;
        ASSERT_NO_THROW(report = nlohmann::json::parse(run.out)) << run.out;
        EXPECT_EQ(report["plotFile"], "plot.png");
        ASSERT_EQ(report["target"]["attenuationDb"], 0.0); // the trace's output readings are the plot's

        const auto image = juce::ImageFileFormat::loadFrom(juce::File(at("plot.png").string()));
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), c.width);
        EXPECT_EQ(image.getHeight(), c.height);

        const auto series = seriesOfTrace(readTrace(contents(at("trace.jsonl"))), 48000.0);
        const double duration = report["durationSeconds"].get<double>();
        const auto layout = keldra::render::plotLayout(c.width, c.height, duration, series);
        for (const double fraction : { 0.3, 0.5, 0.7, 0.9 })
        {
            const int x = static_cast<int>(std::lround(layout.xOf(fraction * duration)));
            expectCurveInColumn(image, layout, series, PlotCurve::shortTermOut, series.shortTermOut, true, x);
        }
        // The compressor where it works hardest, clear of the limiter and the 0 dB line.
        const auto deepest = std::min_element(series.compressorDb.begin(), series.compressorDb.end());
        ASSERT_LT(*deepest, -1.0f);
        const auto deepestAt = series.seconds[static_cast<size_t>(deepest - series.compressorDb.begin())];
        expectCurveInColumn(image, layout, series, PlotCurve::compressor, series.compressorDb, false,
                            static_cast<int>(std::lround(layout.xOf(deepestAt))));
        // In the quiet opening the input runs far below the output.
        const int quietX = static_cast<int>(std::lround(layout.xOf(2.5)));
        expectCurveInColumn(image, layout, series, PlotCurve::shortTermIn, series.shortTermIn, true, quietX);

        // The target's dashes lie on its row.
        const int targetY = static_cast<int>(std::lround(layout.loudnessY(static_cast<float>(target))));
        int dashPixels = 0;
        for (int x = static_cast<int>(layout.loudnessArea.getX()); x < static_cast<int>(layout.loudnessArea.getRight()); ++x)
            for (int dy = -1; dy <= 1; ++dy)
                dashPixels += looksLike(image.getPixelAt(x, targetY + dy),
                                        keldra::render::plotCurveStyle(PlotCurve::target).colour)
                                  ? 1
                                  : 0;
        EXPECT_GT(dashPixels, static_cast<int>(layout.loudnessArea.getWidth() / 4.0f));
    }
}

TEST(RunPlotLayout, GainAxisGrowsInWholeStepsToHoldTheLargestChange)
{
    struct Case
    {
        float cut, boost;
        float bottom, top;
    };
    const Case cases[] = { { 0.0f, 0.0f, -3.0f, 1.0f }, { 4.2f, 0.5f, -6.0f, 1.0f }, { 13.0f, 2.5f, -24.0f, 3.0f } };
    for (const auto& c : cases)
    {
        keldra::render::RunSeries series;
        series.seconds = { 0.5, 1.0 };
        series.limiterDb = { -c.cut, 0.0f };
        series.deqDb = { 0.0f, c.boost };
        const auto layout = keldra::render::plotLayout(1280, 720, 1.0, series);
        EXPECT_EQ(layout.gainBottom, c.bottom) << c.cut;
        EXPECT_EQ(layout.gainTop, c.top) << c.boost;
        EXPECT_EQ(layout.gainY(0.0f) > layout.gainArea.getY(), true);
        EXPECT_FLOAT_EQ(layout.xOf(1.0), layout.loudnessArea.getRight());
    }
}

// Readings of a long master: momentary loudness jittering from block to
// block around a slow swell, short-term following it, the compressor and
// limiter working with the music, a quiet bridge where the input goes
// unmeasured, the auto level drifting.
keldra::render::RunReading masterReading(double t, std::minstd_rand& noise)
{
    std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
    const auto swell = static_cast<float>(std::sin(t * 0.05) + 0.3 * std::sin(t * 0.71));
    keldra::render::RunReading r;
    const bool bridge = t > 500.0 && t < 530.0;
    r.momentaryIn = bridge ? -120.0f : -16.0f + 3.0f * swell + 2.5f * jitter(noise);
    r.shortTermIn = bridge ? -120.0f : -16.0f + 3.0f * swell;
    r.momentaryOut = -11.0f + 1.5f * swell + 1.5f * jitter(noise);
    r.shortTermOut = -11.0f + 1.5f * swell;
    r.deqDb = -0.8f + 0.4f * jitter(noise);
    r.autoLevelDb = 1.5f * static_cast<float>(std::sin(t * 0.01));
    r.compressorDb = std::min(0.0f, -2.0f - 1.5f * swell + jitter(noise));
    r.limiterDb = jitter(noise) > 0.9f ? -3.0f * (jitter(noise) + 1.0f) : 0.0f;
    r.safeClipDb = 0.0f;
    return r;
}

int differingPixels(const juce::Image& a, const juce::Image& b, int tolerance)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            differing += std::abs(p.getRed() - q.getRed()) > tolerance || std::abs(p.getGreen() - q.getGreen()) > tolerance
                                 || std::abs(p.getBlue() - q.getBlue()) > tolerance
                             ? 1
                             : 0;
        }
    return differing;
}

TEST(RunPlotDrawing, LongRunReducedToItsColumnsLooksLikeEveryReadingDrawn)
{
    constexpr int width = 1280, height = 720;
    constexpr double duration = 20.0 * 60.0;
    constexpr double blockSeconds = 512.0 / 48000.0;
    keldra::render::RunSeries every;
    keldra::render::PlotReadings reduced(keldra::render::plotColumns(width, height), duration);
    std::minstd_rand noise(7);
    for (std::int64_t i = 1; static_cast<double>(i) * blockSeconds <= duration; ++i)
    {
        const double t = static_cast<double>(i) * blockSeconds;
        const auto reading = masterReading(t, noise);
        every.seconds.push_back(t);
        for (const auto& curve : keldra::render::seriesCurves)
            (every.*curve.values).push_back(reading.*curve.reading);
        reduced.add(t, reading);
    }
    const auto kept = reduced.series();
    ASSERT_LT(kept.seconds.size() * 20, every.seconds.size()); // really reduced

    const keldra::render::PlotCaption caption { "master.wav", 2, -16.0, -1.0, -11.0, -1.0, 4.0 };
    const auto everyImage = keldra::render::drawRunPlot(every, caption, -11.0, duration, width, height);
    const auto keptImage = keldra::render::drawRunPlot(kept, caption, -11.0, duration, width, height);
    // Measured: 0.8 % of the pixels differ by more than 48 levels and 2.2 %
    // by more than 16, along the edges of the strokes and where dashes fall.
    // Keeping each column's first and last reading alone makes it 15 %.
    const int pixels = width * height;
    EXPECT_LT(differingPixels(everyImage, keptImage, 48), pixels / 50);
    EXPECT_LT(differingPixels(everyImage, keptImage, 16), pixels / 20);
}

// Peak memory of the tool's process, not of the machine: the sanitizers'
// allocators keep freed memory and would measure themselves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool measuringTheAllocatorItself = true;
#else
constexpr bool measuringTheAllocatorItself = false;
#endif

// Pink-ish noise under a slow swell, written as it is made: 8 kHz keeps a
// quarter of an hour small and quick to render.
void writeLongProgramme(const fs::path& path, double seconds)
{
    constexpr int rate = 8000;
    SF_INFO info {};
    info.channels = 2;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::minstd_rand noise(11);
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    std::vector<float> chunk(2 * 4096);
    float low = 0.0f;
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    for (std::int64_t done = 0; done < frames;)
    {
        const auto n = std::min<std::int64_t>(4096, frames - done);
        for (std::int64_t i = 0; i < n; ++i)
        {
            const double t = static_cast<double>(done + i) / rate;
            const auto swell = static_cast<float>(0.3 + 0.2 * std::sin(t * 0.9) + 0.1 * std::sin(t * 0.13));
            low = 0.97f * low + 0.03f * white(noise);
            chunk[static_cast<size_t>(2 * i)] = swell * (4.0f * low + 0.3f * white(noise));
            chunk[static_cast<size_t>(2 * i + 1)] = swell * (4.0f * low - 0.3f * white(noise));
        }
        ASSERT_EQ(sf_writef_float(file, chunk.data(), n), n);
        done += n;
    }
    sf_close(file);
}

TEST_F(RunPlotTest, PlotMemoryDoesNotGrowWithTheLengthOfTheRun)
{
    if (measuringTheAllocatorItself)
        GTEST_SKIP() << "peak memory under a sanitizer is the sanitizer's";
    long peak[2] = {};
    const double minutes[2] = { 1.0, 15.0 };
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(testing::Message() << minutes[i] << " min");
        writeLongProgramme(at("long.wav"), minutes[i] * 60.0);
        const auto run = render({ "long.wav", "-o", "out.wav", "--bits", "16", "--block", "128", "-q", "--plot",
                                  "plot.png" });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(fs::exists(at("plot.png")));
        peak[i] = run.peakResidentKilobytes;
        fs::remove(at("long.wav"));
        fs::remove(at("out.wav"));
    }
    // Measured: 21.0 and 21.6 MB. Keeping every reading and drawing each
    // curve in one stroke took 28 and 63 MB for a programme like this one.
    EXPECT_LT(static_cast<double>(peak[1]), 1.3 * static_cast<double>(peak[0]))
        << peak[0] << " kB for 1 min, " << peak[1] << " kB for 15 min";
}

} // namespace

} // namespace keldra::test
