#pragma once

#include "ParameterSettings.h"

#include <string>
#include <vector>

namespace keldra::render
{

// What a receiver of masters asks for: an integrated loudness within a
// tolerance, and true peaks at or under a maximum. The checks of a profile
// also refuse clipped runs, which no receiver takes.
struct DeliveryProfile
{
    const char* name;
    double targetLufs;
    double toleranceLu;
    double truePeakMaximumDbtp;
    const char* description;
};

inline constexpr DeliveryProfile deliveryProfiles[] = {
    { "streaming", -14.0, 1.0, -1.0, "music streaming services that play songs at -14 LUFS" },
    { "apple", -16.0, 1.0, -1.0, "music stores and players that normalise to -16 LUFS" },
    { "ebu-r128", -23.0, 0.5, -1.0, "European broadcast, EBU R 128" },
    { "atsc-a85", -24.0, 2.0, -2.0, "North American broadcast, ATSC A/85" },
    { "podcast", -16.0, 1.0, -1.0, "podcast and spoken-word hosts" },
};

// The profile of that name (case-insensitive); throws RenderError (usage)
// naming the profiles otherwise.
const DeliveryProfile& findDeliveryProfile(const std::string& name);

// What a profile sets before the --set values: the limiter's ceiling at the
// profile's maximum, and the 4x true-peak detector.
std::vector<ParameterSetting> profileSettings(const DeliveryProfile& profile);

// --list-profiles: one line per profile.
std::string profileListing();

// "-14.0 LUFS ±1.0 LU, true peak at most -1.0 dBTP"
std::string profileRulesText(const DeliveryProfile& profile);

} // namespace keldra::render
