#include "processor/PluginProcessor.h"

#include "processor/EditorFactory.h"

#include <cmath>

namespace
{
int truncated(float raw) noexcept { return static_cast<int>(raw); }
} // namespace

VelmoraKeldraProcessor::VelmoraKeldraProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PARAMETERS", keldra::createParameterLayout())
{
    const auto& table = vmkd::parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        rawValues[i] = parameters.getRawParameterValue(table[i].id);

    // The chain starts prepared for 48 kHz; hosts that ask before activating
    // the plug-in already get the latency it will have there.
    setLatencySamples(chain.latencySamples());

    lastPresetIndex = truncated(rawValue(vmkd::pPreset));
    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThread.store(juce::Thread::getCurrentThreadId());
    parameters.addParameterListener("preset", this);
    startTimer(33);
}

VelmoraKeldraProcessor::~VelmoraKeldraProcessor()
{
    parameters.removeParameterListener("preset", this);
    stopTimer();
    cancelPendingUpdate();
    // The host may be destroying the instance on its own thread while the
    // message thread is inside a tick or hand-over of ours, or in the tree's
    // own timer: wait for it, and keep it out until every member is gone.
    teardown.park();
}

const juce::String VelmoraKeldraProcessor::getName() const { return "Velmora Keldra"; }

float VelmoraKeldraProcessor::rawValue(vmkd::ParameterIndex index) const noexcept
{
    // A value the host handed over is the parameter's until it has been set.
    if (float handedOver = 0.0f; hostValues.pending(index, handedOver))
        return handedOver;
    const auto* value = rawValues[static_cast<size_t>(index)];
    return value != nullptr ? value->load(std::memory_order_relaxed) : 0.0f;
}

vmkd::ChainSettings VelmoraKeldraProcessor::readParameters() const noexcept
{
    vmkd::ChainSettings s;
    for (const auto& parameter : vmkd::parameterTable())
        vmkd::storeParameterValue(s, parameter, rawValue(parameter.index));
    return s;
}

void VelmoraKeldraProcessor::takeSettingsSnapshot() noexcept
{
    chain.applySettings(readParameters());
}

void VelmoraKeldraProcessor::prepareToPlay(double sampleRate, int)
{
    const int channels = juce::jlimit(1, vmkd::maxChannels, getMainBusNumInputChannels());
    chain.prepare(sampleRate, channels);
    takeSettingsSnapshot();

    if (chain.latencySamples() != getLatencySamples())
        setLatencySamples(chain.latencySamples());

    publishedMeters.sampleRate.store(static_cast<float>(sampleRate));
    publishMeters();
}

void VelmoraKeldraProcessor::releaseResources() { chain.reset(); }

int VelmoraKeldraProcessor::findLfeChannel() const noexcept
{
    const auto* bus = getBus(false, 0);
    if (bus == nullptr)
        return -1;
    const auto& layout = bus->getCurrentLayout();
    const int lfe = layout.getChannelIndexForType(juce::AudioChannelSet::LFE);
    const int lfe2 = layout.getChannelIndexForType(juce::AudioChannelSet::LFE2);
    if (lfe < 0)
        return lfe2;
    return lfe2 < 0 ? lfe : std::min(lfe, lfe2);
}

bool VelmoraKeldraProcessor::beginBlock(juce::AudioBuffer<float>& buffer) noexcept
{
    for (int c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear(c, 0, buffer.getNumSamples());
    if (buffer.getNumSamples() == 0)
        return false;
    takeSettingsSnapshot();
    return true;
}

void VelmoraKeldraProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    if (! beginBlock(buffer))
        return;

    const int numSamples = buffer.getNumSamples();
    const int outputs = getTotalNumOutputChannels();
    const int metered = std::min(outputs, preparedChannelCount());
    const int processed = juce::jlimit(1, vmkd::maxChannels, metered);

    // Mono passes through unprocessed, but through the same delay as
    // everything else, so that the latency reported is the latency heard; it
    // is metered like any other programme.
    if (outputs < 2)
    {
        if (buffer.getNumChannels() < 1)
            return;
        chain.takeIntegratedResetRequest();
        chain.processMono(buffer.getWritePointer(0), numSamples);
        chain.updateMeters();
        publishMeters();
        return;
    }

    const auto& settings = chain.settings;
    vmkd::BlockLayout layout;
    layout.processedChannels = processed;
    layout.meteredChannels = metered;
    layout.lfeChannel = findLfeChannel();

    chain.takeIntegratedResetRequest();

    if (settings.bypass)
    {
        layout.mode = vmkd::OutputMode::dry;
        layout.levelMatched = settings.levelMatch;
    }
    else if (settings.deltaListen)
    {
        layout.mode = vmkd::OutputMode::delta;
    }

    chain.process(buffer.getArrayOfWritePointers(), numSamples, layout);
    chain.updateMeters();
    publishMeters();
}

void VelmoraKeldraProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    if (! beginBlock(buffer))
        return;

    const int outputs = getTotalNumOutputChannels();
    const int channels = juce::jlimit(1, vmkd::maxChannels, std::min(outputs, preparedChannelCount()));
    chain.processDry(buffer.getArrayOfWritePointers(), buffer.getNumSamples(), channels, false);
    chain.updateMeters();
    publishMeters();
}

void VelmoraKeldraProcessor::publishMeters() noexcept
{
    publishedMeters.publish(chain.meters, getChannelCountOfBus(true, 0));
}

void VelmoraKeldraProcessor::clearClipLamps() noexcept
{
    chain.clearClipLatches();
    for (auto& lamp : publishedMeters.clipIn)
        lamp.store(false);
    for (auto& lamp : publishedMeters.clipOut)
        lamp.store(false);
}

double VelmoraKeldraProcessor::getTailLengthSeconds() const { return 0.1; }
bool VelmoraKeldraProcessor::acceptsMidi() const { return false; }
bool VelmoraKeldraProcessor::producesMidi() const { return false; }
bool VelmoraKeldraProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VelmoraKeldraProcessor::createEditor() { return keldra::createEditorFor(*this); }

bool VelmoraKeldraProcessor::hasEditor() const { return true; }

// Presets are the "preset" parameter; the host sees one unnamed program.
int VelmoraKeldraProcessor::getNumPrograms() { return 1; }
int VelmoraKeldraProcessor::getCurrentProgram() { return 0; }
void VelmoraKeldraProcessor::setCurrentProgram(int) {}
const juce::String VelmoraKeldraProcessor::getProgramName(int) { return {}; }
void VelmoraKeldraProcessor::changeProgramName(int, const juce::String&) {}

bool VelmoraKeldraProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    return ! in.isDisabled() && ! out.isDisabled() && in == out && in.size() <= vmkd::maxChannels;
}

void VelmoraKeldraProcessor::parameterChanged(const juce::String& parameterID, float)
{
    if (parameterID != "preset" || applyingPreset.load() || restoringState.load())
        return;

    pendingPresetIndex.store(truncated(rawValue(vmkd::pPreset)));
    presetPending.store(true);
    // Posting the update is a system call that can block, and hosts deliver
    // automation on their audio thread: a choice made on any other thread
    // than the message thread waits for the next timer tick instead.
    if (juce::Thread::getCurrentThreadId() == messageThread.load())
        triggerAsyncUpdate();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraKeldraProcessor();
}
