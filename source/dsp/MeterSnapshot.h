#pragma once

#include "dsp/MeterFields.h"

#include <array>

namespace vmkd
{

// The chain's measurements condensed once per block (audio thread only). The
// processor copies these into its atomic record for the editor.
struct MeterSnapshot
{
    static constexpr float silentDb = unmeteredDb;

#define VMKD_SNAPSHOT_VALUE(type, name, start, traced) type name = start;
#define VMKD_SNAPSHOT_PER_CHANNEL(type, name, start) std::array<type, maxChannels> name = filled<type>(start);
#define VMKD_SNAPSHOT_PER_STAGE(type, name, start) std::array<type, handoffStageCount> name = start;
    VMKD_METER_FIELDS(VMKD_SNAPSHOT_VALUE, VMKD_SNAPSHOT_PER_CHANNEL, VMKD_SNAPSHOT_PER_STAGE)
#undef VMKD_SNAPSHOT_VALUE
#undef VMKD_SNAPSHOT_PER_CHANNEL
#undef VMKD_SNAPSHOT_PER_STAGE

    // Values with memory, which the chain's control work reads back.
    float smoothedCrest = 0.0f;    // dB, read by the auto-handoff
    float levelMatchOffset = 0.0f; // dB, applied by the level-matched bypass

private:
    template <typename T>
    static std::array<T, maxChannels> filled(T value) noexcept
    {
        std::array<T, maxChannels> slots {};
        slots.fill(value);
        return slots;
    }
};

} // namespace vmkd
