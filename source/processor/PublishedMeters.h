#pragma once

#include "dsp/ChainSettings.h"
#include "dsp/DynamicEq.h"
#include "dsp/MeterSnapshot.h"

#include <array>
#include <atomic>
#include <tuple>

namespace keldra
{

// The meter record the audio thread publishes for the editor: one atomic per
// field, written once per block, read one field at a time. The record as a
// whole is not consistent across fields, and readers do not need it to be.
// Its fields are the chain's meter snapshot's (one list declares both), plus
// the ones only the processor knows.
struct PublishedMeters
{
    // Channel count of the processor's main input bus; 0 when there is none.
    std::atomic<int> channelCount { 0 };
    std::atomic<float> sampleRate { 48000.0f };

#define KELDRA_PUBLISHED_VALUE(type, name, start, traced) std::atomic<type> name { start };
#define KELDRA_PUBLISHED_ARRAY(type, name, start) std::array<std::atomic<type>, std::tuple_size_v<decltype(vmkd::MeterSnapshot::name)>> name;
    VMKD_METER_FIELDS(KELDRA_PUBLISHED_VALUE, KELDRA_PUBLISHED_ARRAY, KELDRA_PUBLISHED_ARRAY)
#undef KELDRA_PUBLISHED_VALUE
#undef KELDRA_PUBLISHED_ARRAY

    PublishedMeters()
    {
        publish(vmkd::MeterSnapshot {}, 0);
        // Before the first prepare the band shows where the default settings put it.
        const vmkd::ChainSettings defaults;
        deqFrequency.store(vmkd::DynamicEq::centreFrequencyOf(defaults.deqFreq, defaults.deqRange));
    }

    // Stores every field of the snapshot, one release store each. No reader
    // orders one field against another (see above), so nothing needs the
    // full fence of a sequentially consistent store, which on x86 is a
    // locked exchange per field, some 70 of them a block.
    void publish(const vmkd::MeterSnapshot& snapshot, int inputChannels) noexcept
    {
        constexpr auto order = std::memory_order_release;
        channelCount.store(inputChannels, order);
#define KELDRA_PUBLISH_VALUE(type, name, start, traced) name.store(snapshot.name, order);
#define KELDRA_PUBLISH_ARRAY(type, name, start)                                                                       \
    for (size_t i = 0; i < name.size(); ++i)                                                                           \
        name[i].store(snapshot.name[i], order);
        VMKD_METER_FIELDS(KELDRA_PUBLISH_VALUE, KELDRA_PUBLISH_ARRAY, KELDRA_PUBLISH_ARRAY)
#undef KELDRA_PUBLISH_VALUE
#undef KELDRA_PUBLISH_ARRAY
    }
};

} // namespace keldra
