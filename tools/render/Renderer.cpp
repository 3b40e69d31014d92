/*
 * Builds a ready processor and streams audio through it from a source to a sink, measuring
 * loudness on both sides on the way. createProcessor must come first, because renderStream reads
 * the latency from the prepared processor once and bases its whole bookkeeping on it. Each pass of
 * the loop reads a block, tops it up with silence after the input's end, processes it in place,
 * discards what is left of the latency, then measures and writes the rest.
 */
#include "Renderer.h"

#include "AudioFiles.h"
#include "LoudnessMeasurement.h"
#include "LoudnessReport.h"
#include "ProgressBar.h"
#include "RenderOptions.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <memory>

namespace keldra::render
{

// The order of the steps matters: layout, rate and settings are all in place before prepareToPlay,
// which comes last and so prepares for the final configuration. Input and output get the same
// layout because renderStream processes one buffer in place with a single channel count.
std::unique_ptr<VelmoraKeldraProcessor> createProcessor(const juce::AudioChannelSet& layout, double sampleRate,
                                                        int blockSize, const juce::MemoryBlock* state,
                                                        std::optional<int> preset,
                                                        const std::vector<ParameterSetting>& settings)
{
    auto processor = std::make_unique<VelmoraKeldraProcessor>();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout);
    buses.outputBuses.add(layout);
    if (! processor->setBusesLayout(buses))
        throw RenderError { exitRuntimeError, "the processor does not accept the layout "
                                                  + layout.getDescription().toStdString() };
    processor->setNonRealtime(true);
    processor->setRateAndBufferSizeDetails(sampleRate, blockSize);

    // The first tick of the processor's timer, which a host's message loop runs
    // right after loading: it lets the auto level target follow the layout.
    processor->timerCallback();
    applySettings(*processor, state, preset, settings);
    processor->prepareToPlay(sampleRate, blockSize);
    return processor;
}

// Both readers hold a reference to `measurement`, so it must outlive the returned object. With
// onOwnThreads the loudness half and the peak half may run at the same time, so the two must not
// write to shared state.
std::unique_ptr<StreamAnalysis> analysisInto(LoudnessMeasurement& measurement, int channels, bool onOwnThreads)
{
    return std::make_unique<StreamAnalysis>(
        static_cast<unsigned>(channels),
        std::vector<StreamAnalysis::Reader> {
            [&measurement](const float* frames, size_t count) { measurement.addToLoudness(frames, count); },
            [&measurement](const float* frames, size_t count) { measurement.addToPeaks(frames, count); } },
        onOwnThreads);
}

std::int64_t renderStream(VelmoraKeldraProcessor& processor, AudioSource& source, AudioSink& output,
                          int blockSize, LoudnessMeasurement* inputMeasurement,
                          LoudnessMeasurement& outputMeasurement, ProgressBar& progress,
                          const std::function<void(const BlockPosition&)>& afterBlock, float outputGain,
                          bool measureBeside)
{
    const int channels = source.channels();
    const auto inputAnalysis = inputMeasurement != nullptr ? analysisInto(*inputMeasurement, channels, measureBeside)
                                                           : nullptr;
    const auto outputAnalysis = analysisInto(outputMeasurement, channels, measureBeside);
    const auto frameSamples = static_cast<size_t>(channels);
    juce::AudioBuffer<float> storage(channels, blockSize);
    std::vector<float> interleavedIn(static_cast<size_t>(blockSize) * frameSamples);
    std::vector<float> interleavedOut(interleavedIn.size());
    juce::MidiBuffer midi;

    // Flush and drop start from the same number, which is what makes the output as long as the
    // input. A negative latency counts as none.
    const int latency = std::max(0, processor.getLatencySamples());
    std::int64_t framesRead = 0, framesWritten = 0;
    std::int64_t framesFed = 0; // input and flush silence, as the processor saw them
    std::int64_t flushLeft = latency; // silence still to feed after the input
    std::int64_t dropLeft = latency;  // output still to discard at the start
    bool inputEnded = false;

    for (;;)
    {
        std::int64_t got = 0;
        if (! inputEnded)
        {
            got = source.read(interleavedIn.data(), blockSize);
            // A short read is the only sign of the end. An input that ends exactly on a block
            // boundary is noticed one pass later, when the read returns 0.
            inputEnded = got < blockSize;
            if (inputAnalysis)
                inputAnalysis->add(interleavedIn.data(), static_cast<size_t>(got));
            framesRead += got;
        }
        std::int64_t silence = 0;
        if (inputEnded)
        {
            // With 1000 input frames, blocks of 512 and a latency of 100, the second block holds
            // 488 frames and 24 of silence, and the third holds the remaining 76. The first block
            // loses 100 frames at the start, so 412 + 512 + 76 = 1000 are written.
            silence = std::min<std::int64_t>(blockSize - got, flushLeft);
            std::fill_n(interleavedIn.begin() + got * channels, silence * channels, 0.0f);
            flushLeft -= silence;
        }
        const int frames = static_cast<int>(got + silence);
        if (frames == 0)
            break;

        // The stream is cut into blocks of blockSize throughout, flush included;
        // only the very last block is shorter.
        juce::AudioBuffer<float> block(storage.getArrayOfWritePointers(), channels, frames);
        for (int c = 0; c < channels; ++c)
        {
            float* samples = block.getWritePointer(c);
            for (int i = 0; i < frames; ++i)
                samples[i] = interleavedIn[static_cast<size_t>(i * channels + c)];
        }
        processor.processBlock(block, midi);
        if (afterBlock)
            afterBlock(BlockPosition { framesFed, frames, silence > 0 });
        framesFed += frames;

        // A latency longer than a block is dropped over several passes; such a block keeps 0
        // frames and writes nothing.
        const int dropped = static_cast<int>(std::min<std::int64_t>(dropLeft, frames));
        dropLeft -= dropped;
        const int kept = frames - dropped;
        for (int c = 0; c < channels; ++c)
        {
            const float* samples = block.getReadPointer(c);
            for (int i = 0; i < kept; ++i)
                interleavedOut[static_cast<size_t>(i * channels + c)] = samples[dropped + i] * outputGain;
        }
        outputAnalysis->add(interleavedOut.data(), static_cast<size_t>(kept));
        output.write(interleavedOut.data(), kept);
        framesWritten += kept;
        progress.update(framesRead);
    }
    if (inputAnalysis)
        inputAnalysis->finish();
    // The measurements are complete only after finish, so both calls come before the return.
    outputAnalysis->finish();

    if (framesWritten != framesRead)
        throw RenderError { exitRuntimeError, "wrote " + std::to_string(framesWritten) + " frames for "
                                                  + std::to_string(framesRead) + " read" };
    return framesWritten;
}

} // namespace keldra::render
