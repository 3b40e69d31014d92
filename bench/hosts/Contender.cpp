/*
 * Times a contender, a row of audio stages, over a stereo programme spread across its channels. A
 * stage is either a hosted plug-in or the mastering chain called directly, and both are prepared
 * in their constructors, before any pass. For each block, runPass refills one buffer from the
 * programme and hands it to the stages in order. An optional loudness meter reads the buffer after
 * the last stage, and its results go into the contender. Nothing here resets a stage, so its state
 * carries over from one pass to the next.
 */
#include "hosts/Contender.h"

#include "processor/ChannelLayouts.h"

#include <ebur128.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace keldra::bench
{
namespace
{
// Counts the calling thread's CPU time only, so both readings of a difference must come from the
// same thread, and work a stage moves to other threads does not show.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1.0e-9 * static_cast<double>(now.tv_nsec);
}

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Returns the parameter's own text after the set, so the caller sees the value it took rather than
// the one requested.
std::string readBack(juce::AudioProcessorParameter& parameter, const std::string& text)
{
    parameter.setValue(parameter.getValueForText(juce::String(text)));
    return parameter.getCurrentValueAsText().toStdString();
}

// Where channel `c` of a contender reads the stereo programme.
struct ChannelSource
{
    size_t programmeChannel;
    size_t startFrame;
};

ChannelSource sourceOf(int c, size_t frames)
{
    // Each channel pair starts a sixth of the programme after the pair before, so pairs do not
    // carry identical audio. With 48000 frames, channel 5 is in pair 2 and reads programme channel
    // 1 from frame 16000.
    const auto pair = static_cast<size_t>(c / 2);
    return { static_cast<size_t>(c % 2), pair * frames / 6 % frames };
}

// Block `start` of the programme into the buffer, wrapping at its end.
void fillBlock(juce::AudioBuffer<float>& block, const Programme& programme, size_t start)
{
    const size_t frames = programme.frames();
    const auto length = static_cast<size_t>(block.getNumSamples());
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        const auto source = sourceOf(c, frames);
        const auto& from = programme.channels[source.programmeChannel];
        float* to = block.getWritePointer(c);
        const size_t position = (start + source.startFrame) % frames;
        // At position 47800 of 48000, a 512-frame block takes 200 frames here and 312 from the
        // start. There is one wrap only, so a block must not be longer than the programme.
        const size_t first = std::min(length, frames - position);
        std::copy_n(from.data() + position, first, to);
        std::copy_n(from.data(), length - first, to + first);
    }
}
} // namespace

HostedStage::HostedStage(std::string name, test::HostedPlugin loaded, double rate, int blockSize, int channels)
    : stageName(std::move(name)), plugin(std::move(loaded))
{
    auto& hosted = *plugin.instance;
    if (channels != 2)
    {
        // The layout has to be agreed before prepareToPlay below. Stereo keeps the layout the
        // plug-in loaded with.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(vmkd::layoutForChannels(channels));
        layout.outputBuses.add(vmkd::layoutForChannels(channels));
        if (! hosted.setBusesLayout(layout))
            throw std::runtime_error(stageName + " does not take " + std::to_string(channels) + " channels");
    }
    hosted.setRateAndBufferSizeDetails(rate, blockSize);
    hosted.prepareToPlay(rate, blockSize);
    midi.ensureSize(256);
}

std::string HostedStage::setBySymbol(const std::string& symbol, const std::string& text)
{
    // The framework's LV2 host gives each control port the identifier "sym:<symbol>".
    const juce::String identifier = "sym:" + juce::String(symbol);
    for (int i = 0; i < plugin.instance->getParameters().size(); ++i)
        if (auto* parameter = plugin.instance->getHostedParameter(i); parameter->getParameterID() == identifier)
            return readBack(*parameter, text);
    // Without a match nothing is set and the text is empty.
    return {};
}

std::string HostedStage::setByName(const std::string& parameterName, const std::string& text)
{
    auto* parameter = test::hostParameterNamed(*plugin.instance, juce::String(parameterName));
    return parameter != nullptr ? readBack(*parameter, text) : std::string();
}

ChainStage::ChainStage(std::string name, const vmkd::ChainSettings& chainSettings, double rate, int channels)
    : stageName(std::move(name)), settings(chainSettings)
{
    chain.prepare(rate, channels);
    chain.applySettings(settings);
    layout.processedChannels = channels;
    layout.meteredChannels = channels;
    // Where the framework's layouts put the LFE: 5.1 and every wider bed have it third.
    layout.lfeChannel = channels >= 6 ? 3 : -1;
}

void ChainStage::process(juce::AudioBuffer<float>& block)
{
    // Handed over on every block, so the stage's time includes this and the meter update.
    chain.applySettings(settings);
    chain.process(block.getArrayOfWritePointers(), block.getNumSamples(), layout);
    chain.updateMeters();
}

BlockRange wholeProgramme(const Programme& programme, int blockSize)
{
    // Whole blocks only: 48000 frames at 512 give 93 blocks, and the last 384 frames start no
    // block.
    return { 0, programme.frames() / static_cast<size_t>(blockSize) };
}

PassTimes runPass(Contender& contender, const Programme& programme, int blockSize, BlockRange range,
                  bool measureOutput)
{
    juce::AudioBuffer<float> block(contender.channels, blockSize);
    PassTimes times;
    times.stageSeconds.assign(contender.stages.size(), 0.0);

    const auto channels = static_cast<unsigned>(contender.channels);
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> meter(
        measureOutput ? ebur128_init(channels, static_cast<unsigned long>(programme.sampleRate),
                                     EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)
                      : nullptr,
        [](ebur128_state* state) { ebur128_destroy(&state); });
    std::vector<float> interleaved(measureOutput ? channels * static_cast<size_t>(blockSize) : 0);

    const double cpuStart = threadCpuSeconds();
    const auto wallStart = Clock::now();
    for (size_t b = range.first; b < range.first + range.count; ++b)
    {
        fillBlock(block, programme, b * static_cast<size_t>(blockSize));
        // Read after the fill, so stage times leave out filling and metering, while the wall and
        // CPU totals include both.
        auto before = Clock::now();
        for (size_t s = 0; s < contender.stages.size(); ++s)
        {
            contender.stages[s]->process(block);
            const auto after = Clock::now();
            times.stageSeconds[s] += secondsBetween(before, after);
            // One clock reading ends this stage and starts the next, leaving no gap between them.
            before = after;
        }
        if (meter != nullptr)
        {
            for (int i = 0; i < blockSize; ++i)
                for (unsigned c = 0; c < channels; ++c)
                    interleaved[static_cast<size_t>(i) * channels + c] = block.getSample(static_cast<int>(c), i);
            // The length counts frames, not single samples.
            ebur128_add_frames_float(meter.get(), interleaved.data(), static_cast<size_t>(blockSize));
        }
    }
    // Both totals are taken before the meter is evaluated, which keeps that work out of them.
    times.wallSeconds = secondsBetween(wallStart, Clock::now());
    times.threadCpuSeconds = threadCpuSeconds() - cpuStart;

    if (meter != nullptr)
    {
        double truePeak = 0.0;
        for (unsigned c = 0; c < channels; ++c)
            if (double channelPeak = 0.0; ebur128_true_peak(meter.get(), c, &channelPeak) == EBUR128_SUCCESS)
                truePeak = std::max(truePeak, channelPeak);
        // The floor keeps silence finite, at -300 dB.
        contender.outputTruePeakDb = 20.0 * std::log10(std::max(1.0e-15, truePeak));
        // For other channel counts the contender's loudness field stays untouched.
        if (double loudness = 0.0; channels == 2 && ebur128_loudness_global(meter.get(), &loudness) == EBUR128_SUCCESS)
            contender.outputLoudnessLufs = loudness;
    }
    return times;
}

} // namespace keldra::bench
