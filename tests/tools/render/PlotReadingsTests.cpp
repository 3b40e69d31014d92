// The plot's readings in bounded memory: a short run kept as it came, a long
// one reduced to the plot's columns without losing what a column shows.

#include "render/PlotReadings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace keldra::test
{

namespace
{
using keldra::render::isDrawnReading;
using keldra::render::PlotReadings;
using keldra::render::RunReading;
using keldra::render::RunSeries;

// A loudness and a gain that move at every reading, with a stretch where the
// loudness is unmeasured.
RunReading readingAt(double seconds)
{
    RunReading r;
    const auto wobble = static_cast<float>(std::sin(seconds * 7.3) + 0.5 * std::sin(seconds * 131.0));
    r.momentaryIn = seconds >= 100.0 && seconds < 110.0 ? -120.0f : -14.0f + 4.0f * wobble;
    r.compressorDb = -2.0f + 1.5f * wobble;
    return r;
}

std::vector<double> readingTimes(double period, double seconds)
{
    std::vector<double> times;
    for (std::int64_t i = 1; static_cast<double>(i) * period <= seconds; ++i)
        times.push_back(static_cast<double>(i) * period);
    return times;
}

RunSeries reduced(int columns, double expectedSeconds, const std::vector<double>& times)
{
    PlotReadings readings(columns, expectedSeconds);
    for (const double t : times)
        readings.add(t, readingAt(t));
    return readings.series();
}

TEST(PlotReadings, ShortRunKeepsEveryReadingAsItCame)
{
    // Readings further apart than a column each keep a bin of their own.
    const auto times = readingTimes(0.02, 10.0);
    const auto series = reduced(1000, 10.0, times);
    ASSERT_EQ(series.seconds, times);
    for (size_t i = 0; i < times.size(); ++i)
    {
        EXPECT_EQ(series.momentaryIn[i], readingAt(times[i]).momentaryIn);
        EXPECT_EQ(series.compressorDb[i], readingAt(times[i]).compressorDb);
    }
}

TEST(PlotReadings, LongRunStaysWithinTheColumnsAndKeepsEachColumnsReach)
{
    constexpr int columns = 1000;
    constexpr double seconds = 600.0;
    const auto times = readingTimes(64.0 / 44100.0, seconds); // 413,000 readings, none on a column's edge
    struct Case
    {
        const char* name;
        double expectedSeconds;
        size_t mostPoints;
    };
    const Case cases[] = {
        { "length as announced", seconds, 4 * (columns + 1) },
        { "ten times the length announced", seconds / 10.0, 4 * 2 * columns },
        { "no length announced", 0.0, 4 * 2 * columns },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto series = reduced(columns, c.expectedSeconds, times);
        EXPECT_LE(series.seconds.size(), c.mostPoints);
        EXPECT_GT(series.seconds.size(), static_cast<size_t>(columns)); // and not coarser than the columns
        ASSERT_TRUE(std::is_sorted(series.seconds.begin(), series.seconds.end()));

        // Within every column of the plot the curve reaches exactly as far
        // as the readings do.
        const double column = seconds / columns;
        for (const auto values : { &RunSeries::momentaryIn, &RunSeries::compressorDb })
        {
            const bool loudness = values == &RunSeries::momentaryIn;
            const auto readingOf = [&](double t) {
                return loudness ? readingAt(t).momentaryIn : readingAt(t).compressorDb;
            };
            const auto& points = series.*values;
            size_t p = 0, r = 0;
            for (int k = 0; k < columns; ++k)
            {
                const double end = (k + 1) * column;
                float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
                float drawnLow = low, drawnHigh = high;
                for (; r < times.size() && times[r] < end; ++r)
                    if (isDrawnReading(loudness, readingOf(times[r])))
                    {
                        low = std::min(low, readingOf(times[r]));
                        high = std::max(high, readingOf(times[r]));
                    }
                for (; p < points.size() && series.seconds[p] < end; ++p)
                    if (isDrawnReading(loudness, points[p]))
                    {
                        drawnLow = std::min(drawnLow, points[p]);
                        drawnHigh = std::max(drawnHigh, points[p]);
                    }
                if (c.expectedSeconds != seconds)
                    continue; // coarser bins span several columns
                ASSERT_EQ(drawnLow, low) << "column " << k;
                ASSERT_EQ(drawnHigh, high) << "column " << k;
            }
        }

        // The unmeasured stretch breaks the loudness curve instead of being bridged.
        for (size_t i = 0; i < series.seconds.size(); ++i)
        {
            if (series.seconds[i] > 101.0 && series.seconds[i] < 109.0)
            {
                ASSERT_FALSE(isDrawnReading(true, series.momentaryIn[i])) << series.seconds[i] << " s";
            }
        }
    }
}

TEST(PlotReadings, BinsDrawTheirExtremesInOrderAndSmoothStretchesStraight)
{
    struct Case
    {
        const char* name;
        std::vector<float> values; // one bin's readings of the compressor's gain
        std::vector<float> drawn;  // first, the two middle points, last
    };
    const Case cases[] = {
        { "high before low", { 0.0f, 5.0f, -5.0f, 1.0f }, { 0.0f, 5.0f, -5.0f, 1.0f } },
        { "low before high", { 0.0f, -5.0f, 5.0f, 1.0f }, { 0.0f, -5.0f, 5.0f, 1.0f } },
        { "rising", { 1.0f, 2.0f, 3.0f, 4.0f }, { 1.0f, 2.5f, 2.5f, 4.0f } },
        { "one extreme inside", { 1.0f, -3.0f, 0.0f, 2.0f }, { 1.0f, -3.0f, -3.0f, 2.0f } },
        { "nothing drawn but the end", { NAN, NAN, NAN, 2.0f }, { NAN, 2.0f, 2.0f, 2.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PlotReadings readings(1, 1.0); // one bin of a second
        for (size_t i = 0; i < c.values.size(); ++i)
        {
            RunReading r;
            r.compressorDb = c.values[i];
            readings.add(0.1 * static_cast<double>(i), r);
        }
        const auto series = readings.series();
        ASSERT_EQ(series.compressorDb.size(), c.drawn.size());
        for (size_t i = 0; i < c.drawn.size(); ++i)
        {
            if (std::isnan(c.drawn[i]))
                EXPECT_TRUE(std::isnan(series.compressorDb[i])) << i;
            else
                EXPECT_EQ(series.compressorDb[i], c.drawn[i]) << i;
        }
        EXPECT_EQ(series.seconds.front(), 0.0);
        EXPECT_EQ(series.seconds.back(), 0.1 * static_cast<double>(c.values.size() - 1));
    }
}

} // namespace

} // namespace keldra::test
