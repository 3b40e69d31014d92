#pragma once

#include "dsp/ChainSettings.h"
#include "dsp/MasteringChain.h"
#include "support/HostedPlugin.h"

#include <memory>
#include <string>
#include <vector>

// What a host does to a bus, block by block, and what it costs: a series of
// stages (hosted plug-ins, or our chain called directly) fed the same
// programme in host-sized blocks and timed per pass.
namespace keldra::bench
{

// Decoded audio, one vector per channel, at the rate it is played.
struct Programme
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;
    std::vector<std::string> sources; // what it was cut from

    size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
    double seconds() const { return static_cast<double>(frames()) / sampleRate; }
};

class BlockStage
{
public:
    virtual ~BlockStage() = default;
    virtual const std::string& name() const = 0;
    virtual int latencySamples() const = 0;
    virtual void process(juce::AudioBuffer<float>& block) = 0;
};

// A plug-in loaded through the framework's hosting classes, prepared.
class HostedStage final : public BlockStage
{
public:
    HostedStage(std::string stageName, test::HostedPlugin loaded, double rate, int blockSize, int channels);

    const std::string& name() const override { return stageName; }
    int latencySamples() const override { return plugin.instance->getLatencySamples(); }
    void process(juce::AudioBuffer<float>& block) override { plugin.instance->processBlock(block, midi); }

    juce::AudioPluginInstance& instance() { return *plugin.instance; }

    // Sets a parameter from its text (a number in the plug-in's unit, or a
    // choice's label) and returns the text the plug-in reads it back as;
    // empty when it has no parameter with that LV2 symbol or that name.
    std::string setBySymbol(const std::string& symbol, const std::string& text);
    std::string setByName(const std::string& parameterName, const std::string& text);

private:
    std::string stageName;
    test::HostedPlugin plugin;
    juce::MidiBuffer midi;
};

// Our chain without host, wrapper or processor, called as the processor
// calls it: settings handed over, the block processed, the meters condensed.
class ChainStage final : public BlockStage
{
public:
    ChainStage(std::string stageName, const vmkd::ChainSettings& settings, double rate, int channels);

    const std::string& name() const override { return stageName; }
    int latencySamples() const override { return chain.latencySamples(); }
    void process(juce::AudioBuffer<float>& block) override;

private:
    std::string stageName;
    vmkd::ChainSettings settings;
    vmkd::MasteringChain chain;
    vmkd::BlockLayout layout;
};

// One pass over the programme.
struct PassTimes
{
    double threadCpuSeconds = 0.0; // CPU time of the thread that ran the pass
    double wallSeconds = 0.0;
    std::vector<double> stageSeconds; // steady-clock time inside each stage
};

struct Contender
{
    std::string name;
    int channels = 2;
    std::vector<std::unique_ptr<BlockStage>> stages;
    std::vector<PassTimes> passes; // the counted ones, one per round

    // What came out of the pass that measured it, by libebur128: that each
    // contender did the job (the ceiling held, the loudness comparable).
    double outputTruePeakDb = -300.0;
    double outputLoudnessLufs = -300.0; // integrated, stereo only
};

// A stretch of the programme in whole blocks; a remainder shorter than a
// block is left out, as no host sends one.
struct BlockRange
{
    size_t first = 0;
    size_t count = 0;
};

BlockRange wholeProgramme(const Programme& programme, int blockSize);

// Feeds the blocks of `range` through the contender in order. Channel pair
// k of a wider contender plays the stereo programme from k sixths in, so
// that no two pairs are equal. `measureOutput` measures the output; its cost
// falls outside the stage timings but inside the pass's.
PassTimes runPass(Contender& contender, const Programme& programme, int blockSize, BlockRange range,
                  bool measureOutput);

} // namespace keldra::bench
