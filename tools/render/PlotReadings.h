#pragma once

#include "RunSeries.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace keldra::render
{

// A run's readings in memory that does not grow with the run's length. The
// run's time is cut into bins, one per pixel column of a plot `columns` wide
// over `expectedSeconds`; should the run go on for more than twice that, pairs
// of bins merge into bins of twice the span until it fits again. Readings
// further apart than a bin keep a bin each, so a short run keeps them all as
// they came. For each curve a bin keeps what a line through its readings
// paints inside one column: where it enters and leaves (the first and last
// reading, drawn or not) and how far it reaches (the lowest and highest drawn
// reading, in the order they came).
class PlotReadings
{
public:
    PlotReadings(int columns, double expectedSeconds);

    void add(double seconds, const RunReading& reading);

    // One point for a bin of one reading, four for a bin of more: first, both
    // extremes in their order at the bin's middle, last.
    RunSeries series() const;

private:
    struct CurveBin
    {
        float first = 0.0f, last = 0.0f;
        float low = 0.0f, high = 0.0f; // of the drawn readings, when there are any
        bool anyDrawn = false;
        bool lowFirst = true;

        void add(float value, bool loudness, bool firstOfBin);
        // The two points drawn between the first and the last: the extremes
        // in their order, or what the line passes there when they are its ends.
        std::pair<float, float> middle(bool loudness) const;
        static CurveBin merged(const CurveBin& earlier, const CurveBin& later);
    };

    struct Bin
    {
        double firstSeconds = 0.0, lastSeconds = 0.0;
        std::int64_t readings = 0;
        std::array<CurveBin, std::size(seriesCurves)> curves {};
    };

    static Bin merged(const Bin& earlier, const Bin& later);

    std::size_t capacity;
    double binSeconds;
    std::vector<Bin> bins; // by time, bins[i] from i x binSeconds; empty ones hold no reading
};

} // namespace keldra::render
