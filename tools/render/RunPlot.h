#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class VelmoraKeldraProcessor;

namespace keldra::render
{

// What a plot of a run shows, one entry per processed block, in the order the
// blocks ran. Times are on the output timeline (the latency removed, as in the
// meter trace) and mark the block's end, where the meters were read.
struct RunSeries
{
    std::vector<double> seconds;
    std::vector<float> momentaryIn, shortTermIn, momentaryOut, shortTermOut; // LUFS, -120 while unmeasured
    // Each stage's gain change in dB, negative where it takes level away.
    std::vector<float> deqDb, autoLevelDb, compressorDb, limiterDb, safeClipDb;
};

// Reads the processor's published meters after each block into a RunSeries.
// `outputOffsetDb` is a gain the renderer applies after the processor, which
// its output meters do not see.
class RunRecorder
{
public:
    RunRecorder(double sampleRate, int latencySamples, double outputOffsetDb = 0.0);
    void addBlock(const VelmoraKeldraProcessor& processor, std::int64_t streamStart, int frames);
    const RunSeries& series() const noexcept { return recorded; }

private:
    double sampleRate;
    int latency;
    float outputOffset;
    RunSeries recorded;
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
