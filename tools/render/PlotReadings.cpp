/*
 * Condenses a run of meter readings into a bounded number of time bins and turns these back into
 * points for a line plot. PlotReadings::add finds the bin for a reading's time, coarsening the
 * bins first if the time lies beyond them, and passes one value per curve to CurveBin::add.
 * series() walks the bins in time order and skips the empty ones. Readings must be added in time
 * order, because a bin takes its first, last and extreme order from the order of the calls.
 */
#include "PlotReadings.h"

#include <algorithm>
#include <cmath>

namespace keldra::render
{
// A value that is not drawn still counts as first or last, but stays out of low and high, where it
// would stretch the painted range.
void PlotReadings::CurveBin::add(float value, bool loudness, bool firstOfBin)
{
    if (firstOfBin)
        first = value;
    last = value;
    if (! isDrawnReading(loudness, value))
        return;
    if (! anyDrawn)
    {
        // The first drawn reading is both extremes. For 5, 2, 7 the low then moves to 2 with
        // lowFirst false, and the high to 7 with lowFirst true.
        low = high = value;
        anyDrawn = true;
        lowFirst = true;
        return;
    }
    // A new extreme comes after the other one.
    if (value < low)
    {
        low = value;
        lowFirst = false;
    }
    if (value > high)
    {
        high = value;
        lowFirst = true;
    }
}

PlotReadings::CurveBin PlotReadings::CurveBin::merged(const CurveBin& a, const CurveBin& b)
{
    // Starting from the half that has drawn readings keeps its extremes and their order when the
    // other half has none.
    CurveBin k = a.anyDrawn ? a : b;
    k.first = a.first;
    k.last = b.last;
    if (! a.anyDrawn || ! b.anyDrawn)
        return k;
    // On a tie the earlier half keeps the extreme. With 2..6 followed by 3..9 the low 2 is from
    // the earlier half and the high 9 from the later, so lowFirst becomes true.
    const bool lowFromLater = b.low < a.low, highFromLater = b.high > a.high;
    k.low = lowFromLater ? b.low : a.low;
    k.high = highFromLater ? b.high : a.high;
    // Both from one half keep its order; otherwise the later half's comes second.
    k.lowFirst = lowFromLater == highFromLater ? (lowFromLater ? b.lowFirst : a.lowFirst) : highFromLater;
    return k;
}

// Readings 1, 5, 0, 3 give { 5, 0 }, both extremes in their order. For 1, 4, 2 the low is the
// first reading, so the high stands twice: { 4, 4 }.
std::pair<float, float> PlotReadings::CurveBin::middle(bool loudness) const
{
    if (! anyDrawn)
        return { first, first };
    // An extreme that is the first or last reading is drawn there already;
    // repeating it in the middle would turn a smooth stretch into steps.
    const bool firstDrawn = isDrawnReading(loudness, first), lastDrawn = isDrawnReading(loudness, last);
    const auto atAnEnd = [&](float extreme) {
        return (firstDrawn && extreme == first) || (lastDrawn && extreme == last);
    };
    const bool lowAtEnd = atAnEnd(low), highAtEnd = atAnEnd(high);
    if (lowAtEnd && highAtEnd)
    {
        // A steady 1, 2, 3 passes through 2, halfway between its ends. If one end is not drawn,
        // the drawn one is repeated so that the undrawn value does not enter the mean.
        const float through = firstDrawn && lastDrawn ? 0.5f * (first + last) : firstDrawn ? first : last;
        return { through, through };
    }
    if (lowAtEnd)
        return { high, high };
    if (highAtEnd)
        return { low, low };
    return lowFirst ? std::pair { low, high } : std::pair { high, low };
}

// The capacity of two bins per column lets a run last twice the expected time before bins merge:
// 800 columns over 400 s give 0.5 s bins, and the first merge comes at 800 s. A column count below
// 1 counts as 1.
PlotReadings::PlotReadings(int columns, double expectedSeconds)
    : capacity(2 * static_cast<std::size_t>(std::max(columns, 1))),
      // Without a length to go by, the bins start fine and merge as the run goes.
      binSeconds(std::isfinite(expectedSeconds) && expectedSeconds > 0.0 ? expectedSeconds / std::max(columns, 1)
                                                                        : 1e-3)
{
}

void PlotReadings::add(double seconds, const RunReading& reading)
{
    // Blocks of the lead-in end before 0; they share the first bin.
    const auto binOf = [&] { return static_cast<std::size_t>(std::max(0.0, std::floor(seconds / binSeconds))); };
    auto index = binOf();
    // A jump in time can need several rounds: with four bins of 1 s, a reading at 9 s has index 4
    // after the first doubling and 2 after the second.
    while (index >= capacity)
    {
        // Merging in place works because the target i / 2 does not run ahead of the pair being
        // read. An odd last bin moves down alone.
        for (std::size_t i = 0; i < bins.size(); i += 2)
            bins[i / 2] = i + 1 < bins.size() ? merged(bins[i], bins[i + 1]) : bins[i];
        bins.resize((bins.size() + 1) / 2);
        binSeconds *= 2.0;
        index = binOf();
    }
    // Bins skipped by a gap are created empty, so an index keeps standing for its time.
    if (index >= bins.size())
        bins.resize(index + 1);

    auto& bin = bins[index];
    if (bin.readings == 0)
        bin.firstSeconds = seconds;
    bin.lastSeconds = seconds;
    for (std::size_t c = 0; c < std::size(seriesCurves); ++c)
        bin.curves[c].add(reading.*(seriesCurves[c].reading), seriesCurves[c].loudness, bin.readings == 0);
    // Counted after the curves are fed, since a count of zero is what tells them that this is the
    // bin's first reading.
    ++bin.readings;
}

PlotReadings::Bin PlotReadings::merged(const Bin& earlier, const Bin& later)
{
    // An empty bin's times and values are placeholders and must not enter the result.
    if (earlier.readings == 0 || later.readings == 0)
        return earlier.readings == 0 ? later : earlier;
    Bin bin;
    bin.firstSeconds = earlier.firstSeconds;
    bin.lastSeconds = later.lastSeconds;
    bin.readings = earlier.readings + later.readings;
    for (std::size_t c = 0; c < bin.curves.size(); ++c)
        bin.curves[c] = CurveBin::merged(earlier.curves[c], later.curves[c]);
    return bin;
}

RunSeries PlotReadings::series() const
{
    RunSeries series;
    for (const auto& bin : bins)
    {
        if (bin.readings == 0)
            continue;
        if (bin.readings == 1)
        {
            series.seconds.push_back(bin.firstSeconds);
            for (std::size_t c = 0; c < std::size(seriesCurves); ++c)
                (series.*(seriesCurves[c].values)).push_back(bin.curves[c].first);
            continue;
        }
        const double middle = 0.5 * (bin.firstSeconds + bin.lastSeconds);
        // The two middle points share one time, so the extremes are joined by a vertical stroke
        // inside the column.
        series.seconds.insert(series.seconds.end(), { bin.firstSeconds, middle, middle, bin.lastSeconds });
        for (std::size_t c = 0; c < std::size(seriesCurves); ++c)
        {
            const auto [early, late] = bin.curves[c].middle(seriesCurves[c].loudness);
            auto& values = series.*(seriesCurves[c].values);
            values.insert(values.end(), { bin.curves[c].first, early, late, bin.curves[c].last });
        }
    }
    return series;
}

} // namespace keldra::render
