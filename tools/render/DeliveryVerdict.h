#pragma once

#include "DeliveryProfiles.h"
#include "LoudnessMeasurement.h"

#include <string>
#include <vector>

namespace keldra::render
{

// One rule of a profile against what was measured.
struct RuleVerdict
{
    const char* rule;     // "integratedLoudness", "truePeak", "clippedRuns"
    const char* label;    // as the text report names it
    double measured;
    std::string measuredText;
    std::string limitText; // what the profile allows
    bool passed;
};

struct DeliveryVerdict
{
    std::string profile;
    std::vector<RuleVerdict> rules;

    bool passed() const;
    // The rules that failed, for a message: "true peak -0.62 dBTP (at most -1.0 dBTP)".
    std::string failures() const;
};

RuleVerdict loudnessVerdict(const DeliveryProfile& profile, double integratedLufs);
RuleVerdict truePeakVerdict(const DeliveryProfile& profile, double truePeakDbtp);
RuleVerdict clippingVerdict(std::int64_t clippedRuns);

// Every rule of the profile on one file's figures.
DeliveryVerdict judgeFile(const DeliveryProfile& profile, const SignalFigures& figures);

// A song of an album: the loudness rule belongs to the album as a whole, the
// peak and clipping rules to each song.
DeliveryVerdict judgeAlbumSong(const DeliveryProfile& profile, const SignalFigures& figures);

} // namespace keldra::render
