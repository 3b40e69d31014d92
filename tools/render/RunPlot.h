#pragma once

#include "PlotReadings.h"
#include "RunSeries.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class VelmoraKeldraProcessor;

namespace keldra::render
{

// Reads the processor's published meters after each block into PlotReadings,
// which keeps them in memory that does not grow with the run's length, fine
// enough for a plot `columns` pixels wide of a run of about
// `expectedSeconds`. `outputOffsetDb` is a gain the renderer applies after
// the processor, which its output meters do not see.
class RunRecorder
{
public:
    RunRecorder(double sampleRate, int latencySamples, double outputOffsetDb, int columns, double expectedSeconds);
    void addBlock(const VelmoraKeldraProcessor& processor, std::int64_t streamStart, int frames);
    RunSeries series() const { return readings.series(); }

private:
    double sampleRate;
    int latency;
    float outputOffset;
    PlotReadings readings;
};

// The curves of a plot, in drawing order: later ones lie on top.
enum class PlotCurve
{
    momentaryIn,
    momentaryOut,
    shortTermIn,
    shortTermOut,
    target,
    deq,
    autoLevel,
    compressor,
    limiter,
    safeClip,
};

struct PlotCurveStyle
{
    const char* label;
    juce::Colour colour;
    float thickness;  // at the plot's reference size, 1280 x 720
    float dashLength; // likewise; 0 for a solid line
};

const PlotCurveStyle& plotCurveStyle(PlotCurve curve);

// Where a plot of `width` x `height` pixels puts its two panels and how it maps
// readings into them. The loudness axis is fixed; the gain axis grows in
// whole steps to hold the largest change of the run.
struct PlotLayout
{
    juce::Rectangle<float> loudnessArea, gainArea;
    double durationSeconds = 0.0;
    float loudnessTop = 0.0f, loudnessBottom = -48.0f; // LUFS
    float gainTop = 1.0f, gainBottom = -3.0f;          // dB
    float scale = 1.0f;                                // of the reference size, for text and strokes

    float xOf(double seconds) const;
    float loudnessY(float lufs) const;
    float gainY(float db) const;
};

PlotLayout plotLayout(int width, int height, double durationSeconds, const RunSeries& series);

// How many pixel columns the curves of a plot `width` x `height` span.
int plotColumns(int width, int height);

// The figures the title names.
struct PlotCaption
{
    std::string fileName;
    int channels = 2; // the meters hear the first two; the title's figures take every channel
    double inputLufs = 0.0, inputTruePeakDbtp = 0.0;
    double outputLufs = 0.0, outputTruePeakDbtp = 0.0, outputRangeLu = 0.0;
};

// The picture of the run, drawn with the framework's software renderer (no
// display needed). `durationSeconds` is the file's length.
juce::Image drawRunPlot(const RunSeries& series, const PlotCaption& caption, std::optional<double> targetLufs,
                        double durationSeconds, int width, int height);

// The image as a PNG file's bytes.
std::string pngBytes(const juce::Image& image);

} // namespace keldra::render
