#pragma once

#include "ParameterSettings.h"
#include "StreamAnalysis.h"

#include "processor/ChannelLayouts.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VelmoraKeldraProcessor;

namespace keldra::render
{

class AudioSink;
class AudioSource;
class LoudnessMeasurement;
class ProgressBar;

// A processor on `layout`, with the settings applied (state, preset, sets),
// prepared at the rate and block size. Needs a running JUCE message manager.
std::unique_ptr<VelmoraKeldraProcessor> createProcessor(const juce::AudioChannelSet& layout, double sampleRate,
                                                        int blockSize, const juce::MemoryBlock* state,
                                                        std::optional<int> preset,
                                                        const std::vector<ParameterSetting>& settings);

// Feeds `measurement` through both its halves, on threads of their own or
// inline (StreamAnalysis).
std::unique_ptr<StreamAnalysis> analysisInto(LoudnessMeasurement& measurement, int channels, bool onOwnThreads);

// Where a block sat in the stream fed to the processor: `streamStart` frames
// (input and flush silence) came before it; `flush` marks a block that holds
// silence fed after the input's end.
struct BlockPosition
{
    std::int64_t streamStart = 0;
    int frames = 0;
    bool flush = false;
};

// Streams the source through the processor in blocks of `blockSize` and writes
// the result without the processor's latency: the input is followed by that
// many samples of silence to flush the look-ahead, and as many samples are
// dropped from the start, so output frame n is input frame n and the lengths
// match. Both measurements see exactly the frames read and written; without
// an input measurement (one made by an earlier render of the same input) only
// the output is measured.
// `afterBlock`, if set, runs right after each processBlock, flush blocks included.
// `outputGain` scales what the processor produced before it is measured and
// written (the attenuation of a loudness target below the trim's range).
// `measureBeside` runs the measurements on threads of their own beside the
// processing (StreamAnalysis); they are complete when the call returns.
std::int64_t renderStream(VelmoraKeldraProcessor& processor, AudioSource& source, AudioSink& output,
                          int blockSize, LoudnessMeasurement* inputMeasurement,
                          LoudnessMeasurement& outputMeasurement, ProgressBar& progress,
                          const std::function<void(const BlockPosition&)>& afterBlock = {},
                          float outputGain = 1.0f, bool measureBeside = false);

} // namespace keldra::render
