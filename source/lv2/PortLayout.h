#pragma once

#include "dsp/ParameterTable.h"

#include <cstdint>

// The LV2 plug-in's ports, shared by the entry point and the bundle's
// description: one control input per parameter at the parameter's own
// position in host order, then the host's bypass switch and the latency
// report, then the audio inputs and outputs, one per channel.
namespace keldra::lv2
{

inline constexpr int stereoChannels = 2;

inline constexpr std::uint32_t parameterPort(vmkd::ParameterIndex index) noexcept
{
    return static_cast<std::uint32_t>(index);
}

// 1 processes, 0 passes the input through the latency delay: the host's own
// bypass, with the latency kept (lv2:enabled).
inline constexpr std::uint32_t enabledPort = vmkd::parameterCount;
// The processor's latency in samples (lv2:latency).
inline constexpr std::uint32_t latencyPort = vmkd::parameterCount + 1;

inline constexpr std::uint32_t audioInputPort(int channel) noexcept
{
    return static_cast<std::uint32_t>(vmkd::parameterCount + 2 + channel);
}

inline constexpr std::uint32_t audioOutputPort(int channel, int channels) noexcept
{
    return audioInputPort(channels + channel);
}

inline constexpr std::uint32_t portCount(int channels) noexcept { return audioOutputPort(channels, channels); }

} // namespace keldra::lv2
