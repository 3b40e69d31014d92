#pragma once

#include <string>
#include <vector>

// The free LV2 chain a Linux user would put on a master bus for the same job:
// a dynamics processor standing in for the dynamic EQ band, a compressor, a
// true-peak capable limiter and an EBU loudness meter, from Debian's
// x42-plugins and lsp-plugins-lv2. They are run as they ship, through the
// framework's LV2 host; only their ports are set.
namespace keldra::bench
{

// One control port, by its LV2 symbol, and the text the host parses into its
// value: a number in the port's own unit, or the label of an enumeration.
struct PortSetting
{
    const char* symbol;
    std::string value;
    const char* meaning; // what the value is, next to our Default
};

struct PeerPlugin
{
    const char* role;
    const char* uri;
    std::vector<PortSetting> settings;
};

// The chain in signal order, set as close to our Default as each plug-in
// allows. `truePeak` sets the limiter's inter-sample peak detection.
std::vector<PeerPlugin> peerChain(bool truePeak);

// What to install when a peer is missing.
inline constexpr const char* peerPackages = "x42-plugins lsp-plugins-lv2";

} // namespace keldra::bench
