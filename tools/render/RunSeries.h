#pragma once

#include <cmath>
#include <vector>

namespace keldra::render
{

// What the plot shows of the processor's published meters after one block.
// Loudness in LUFS (-120 while unmeasured); each stage's gain change in dB,
// negative where it takes level away.
struct RunReading
{
    float momentaryIn = 0.0f, shortTermIn = 0.0f, momentaryOut = 0.0f, shortTermOut = 0.0f;
    float deqDb = 0.0f, autoLevelDb = 0.0f, compressorDb = 0.0f, limiterDb = 0.0f, safeClipDb = 0.0f;
};

// What a plot of a run is drawn from: readings in time order. Times are on the
// output timeline (the latency removed, as in the meter trace) and mark the
// end of a block, where the meters were read.
struct RunSeries
{
    std::vector<double> seconds;
    std::vector<float> momentaryIn, shortTermIn, momentaryOut, shortTermOut;
    std::vector<float> deqDb, autoLevelDb, compressorDb, limiterDb, safeClipDb;
};

// Each curve of a series, for code that treats them alike.
struct SeriesCurve
{
    float RunReading::*reading;
    std::vector<float> RunSeries::*values;
    bool loudness;
};

inline constexpr SeriesCurve seriesCurves[] = {
    { &RunReading::momentaryIn, &RunSeries::momentaryIn, true },
    { &RunReading::shortTermIn, &RunSeries::shortTermIn, true },
    { &RunReading::momentaryOut, &RunSeries::momentaryOut, true },
    { &RunReading::shortTermOut, &RunSeries::shortTermOut, true },
    { &RunReading::deqDb, &RunSeries::deqDb, false },
    { &RunReading::autoLevelDb, &RunSeries::autoLevelDb, false },
    { &RunReading::compressorDb, &RunSeries::compressorDb, false },
    { &RunReading::limiterDb, &RunSeries::limiterDb, false },
    { &RunReading::safeClipDb, &RunSeries::safeClipDb, false },
};

// Loudness readings at or below the absolute gate are silence or not yet
// measured.
inline constexpr float unmeasuredLufs = -70.0f;

// Whether the plot draws a reading: a curve breaks at one that is not a
// number and, for loudness, at one unmeasured, instead of diving to the floor.
inline bool isDrawnReading(bool loudness, float value)
{
    return std::isfinite(value) && (! loudness || value > unmeasuredLufs);
}

} // namespace keldra::render
