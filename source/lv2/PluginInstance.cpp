/*
 * Runs the processor behind the LV2 calls and keeps the host's control ports and the processor's
 * parameters in step. The host connects port pointers first; each run then takes changed control
 * values, processes the audio in passes through the instance's own buffer and reports the latency.
 * The array of taken values links the threads: run writes it, the editor reads it to see what the
 * host holds, and save and restore carry it along with the processor's document. With that record,
 * a run after a restore can tell a control the host has moved from one that merely still stands
 * where it was.
 */
#include "lv2/PluginInstance.h"

#include "lv2/BundleDescription.h"
#include "lv2/Features.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace keldra::lv2
{
namespace
{
std::unique_ptr<VelmoraKeldraProcessor> createProcessor()
{
    auto created = juce::createPluginFilterOfType(juce::AudioProcessor::wrapperType_LV2);
    // Ownership passes through the release into the new pointer. The downcast is unchecked and
    // relies on the module's factory making this processor type.
    return std::unique_ptr<VelmoraKeldraProcessor>(static_cast<VelmoraKeldraProcessor*>(created.release()));
}
} // namespace

PluginInstance::PluginInstance(double sampleRate, const LV2_Feature* const* features)
    : processor(createProcessor()),
      map(featureData<const LV2_URID_Map*>(features, LV2_URID__map))
{
    // NaN stands for "not known yet". It compares unequal to every number, so the first run takes
    // each connected port whatever its value.
    for (auto& value : taken)
        value.store(std::numeric_limits<float>::quiet_NaN());

    // Without a map the plug-in runs, but has no state to give or take.
    if (map != nullptr)
    {
        stateKey = map->map(map->handle, stateKeyUri(JucePlugin_LV2URI).c_str());
        takenControlsKey = map->map(map->handle, takenControlsKeyUri(JucePlugin_LV2URI).c_str());
        atomString = map->map(map->handle, LV2_ATOM__String);
    }

    // The processor does not use the block size; the passes are no longer.
    processor->setRateAndBufferSizeDetails(sampleRate, framesPerPass);
    processor->prepareToPlay(sampleRate, framesPerPass);
    // Sized once here, so that run only reuses this memory on the audio thread.
    pass.setSize(stereoChannels, framesPerPass);
}

PluginInstance::~PluginInstance() = default;

void PluginInstance::connect(std::uint32_t port, void* data) noexcept
{
    // Only the pointer is kept; the value behind it is read in run. Port numbers outside all the
    // ranges are ignored.
    if (port < vmkd::parameterCount)
        controls[port] = static_cast<const float*>(data);
    else if (port == enabledPort)
        enabled = static_cast<const float*>(data);
    else if (port == latencyPort)
        latency = static_cast<float*>(data);
    else if (port >= audioInputPort(0) && port < audioOutputPort(0, stereoChannels))
        inputs[port - audioInputPort(0)] = static_cast<const float*>(data);
    else if (port >= audioOutputPort(0, stereoChannels) && port < portCount(stereoChannels))
        outputs[port - audioOutputPort(0, stereoChannels)] = static_cast<float*>(data);
}

// A fresh start: every state that depends on what was played goes.
void PluginInstance::activate() { processor->releaseResources(); }

void PluginInstance::takeControls() noexcept
{
    // The exchange clears the flag as it reads it, so just one run adopts the ports without
    // handing them over.
    const bool adopt = adoptControls.exchange(false, std::memory_order_acquire);
    auto& handOver = processor->getHostValueHandOver();
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const float* port = controls[i];
        if (port == nullptr)
            continue;
        const float value = *port;
        // The comparison is with the port's last value, not the parameter's. A port resting at 0.5
        // hands over nothing, even after a preset has moved the parameter to 0.8; once the port
        // goes to 0.6, that is handed over. A NaN from the host is skipped, since storing it would
        // mean "unknown".
        if (std::isnan(value) || value == taken[i].load(std::memory_order_relaxed))
            continue;
        // Handed over before it counts as taken: a save that finds it taken
        // finds it handed over as well, and settles it into the document.
        if (! adopt)
            handOver.handOver(static_cast<vmkd::ParameterIndex>(i), value);
        taken[i].store(value, std::memory_order_release);
    }
}

void PluginInstance::run(std::uint32_t frames) noexcept
{
    takeControls();

    // Anything but a clear "off" processes, NaN included.
    const bool processing = enabled == nullptr || ! (*enabled < 0.5f);
    // 2500 frames make passes of 1024, 1024 and 452. With 0 frames there is no pass, but the
    // controls are still taken and the latency is still written.
    for (std::uint32_t done = 0; done < frames;)
    {
        const int length = static_cast<int>(std::min<std::uint32_t>(framesPerPass, frames - done));
        // Both inputs are copied before either output is written, so a host may use one buffer for
        // an input and an output. An unconnected input counts as silence.
        for (size_t c = 0; c < stereoChannels; ++c)
        {
            auto* channel = pass.getWritePointer(static_cast<int>(c));
            if (inputs[c] != nullptr)
                std::copy(inputs[c] + done, inputs[c] + done + length, channel);
            else
                std::fill(channel, channel + length, 0.0f);
        }

        // Refers to the memory of pass without copying it, cut to this pass's length; the
        // processor works in place.
        juce::AudioBuffer<float> block(pass.getArrayOfWritePointers(), stereoChannels, length);
        if (processing)
            processor->processBlock(block, noMidi);
        else
            processor->processBlockBypassed(block, noMidi);

        for (size_t c = 0; c < stereoChannels; ++c)
            if (outputs[c] != nullptr)
                std::copy(block.getReadPointer(static_cast<int>(c)), block.getReadPointer(static_cast<int>(c)) + length,
                          outputs[c] + done);
        done += static_cast<std::uint32_t>(length);
    }

    if (latency != nullptr)
        *latency = static_cast<float>(processor->getLatencySamples());
}

float PluginInstance::takenControl(vmkd::ParameterIndex index) const noexcept
{
    return taken[static_cast<size_t>(index)].load(std::memory_order_acquire);
}

LV2_State_Status PluginInstance::save(LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    // What was taken before the values handed over are settled: everything
    // the record names is then in the document too.
    TakenValues takenNow;
    // The order matters if a run takes a new value during the save. Read first, the record can
    // only be older than the document, and the next run after a restore hands the value over once
    // more. Read after settling, it could name a value the document lacks, and that value would
    // never be handed over.
    for (size_t i = 0; i < taken.size(); ++i)
        takenNow[i] = taken[i].load(std::memory_order_acquire);
    processor->getHostValueHandOver().settle();

    juce::MemoryBlock document;
    processor->getStateInformation(document);
    const auto text = document.toBase64Encoding();
    constexpr auto flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    // The size includes the terminating zero, as an atom string's does. If this store fails, the
    // record is not written either.
    if (const auto status = store(handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, atomString, flags);
        status != LV2_STATE_SUCCESS)
        return status;

    const auto record = formatTakenControls(takenNow);
    return store(handle, takenControlsKey, record.c_str(), record.size() + 1, atomString, flags);
}

LV2_State_Status PluginInstance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (map == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    // A preset of port values only has no document; the host sets the ports.
    const auto* data = static_cast<const char*>(retrieve(handle, stateKey, &size, &type, &flags));
    // Returns before anything is touched, so the processor keeps its present state.
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    juce::MemoryBlock document;
    document.fromBase64Encoding(juce::String(juce::CharPointer_UTF8(data), size));
    // Values still waiting belong to the state being replaced and must go before the document is
    // loaded, or they could be applied over it.
    processor->getHostValueHandOver().drop();
    processor->setStateInformation(document.getData(), static_cast<int>(document.getSize()));

    const auto* record = static_cast<const char*>(retrieve(handle, takenControlsKey, &size, &type, &flags));
    if (record == nullptr || type != atomString)
    {
        adoptControls.store(true, std::memory_order_release);
        return LV2_STATE_SUCCESS;
    }
    // The length is bounded by the size the host gave, so the text need not end in a zero.
    const auto values = parseTakenControls(std::string(record, strnlen(record, size)));
    // The next run compares the ports with these values: a record of 0.5 and a port at 0.5 leave
    // the document's value alone, while a port at 0.7 is handed over.
    for (size_t i = 0; i < taken.size(); ++i)
        taken[i].store(values[i], std::memory_order_release);
    // Clears a request left by an earlier restore that no run has followed yet; otherwise the next
    // run would record changed ports without handing them over.
    adoptControls.store(false, std::memory_order_release);
    return LV2_STATE_SUCCESS;
}

} // namespace keldra::lv2
