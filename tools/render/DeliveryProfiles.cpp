/*
 * Looks up what a receiver of masters asks for and turns it into limiter settings and text. The
 * table in the header is the one source for the lookup, the names in the error message and
 * --list-profiles, so a new row shows up in all three.
 */
#include "DeliveryProfiles.h"

#include "ExitStatus.h"
#include "FigureText.h"

#include <cctype>
#include <cstdio>

namespace keldra::render
{
namespace
{
std::string lowerCase(std::string text)
{
    // tolower is defined only for unsigned char values and EOF, and a plain char may be negative.
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string profileNames()
{
    std::string names;
    for (const auto& p : deliveryProfiles)
        names += (names.empty() ? "" : ", ") + std::string(p.name);
    return names;
}
} // namespace

const DeliveryProfile& findDeliveryProfile(const std::string& name)
{
    // Only the requested name is lowered, so the table's own names must be lower case to be found:
    // "Apple" matches "apple".
    for (const auto& p : deliveryProfiles)
        if (lowerCase(name) == p.name)
            return p;
    throw RenderError { exitUsageError, "no delivery profile \"" + name + "\"; the profiles are " + profileNames()
                                            + " (--list-profiles describes them)" };
}

std::vector<ParameterSetting> profileSettings(const DeliveryProfile& profile)
{
    std::vector<std::string> warnings;
    return { parseParameterSetting("limCeiling=" + formattedNumber(profile.truePeakMaximumDbtp, "%.2f"), warnings),
             parseParameterSetting("limTruePeak=4x", warnings) };
}

std::string profileRulesText(const DeliveryProfile& p)
{
    return formattedNumber(p.targetLufs, "%.1f LUFS") + " ±" + formattedNumber(p.toleranceLu, "%.1f LU")
           + ", true peak at most " + formattedNumber(p.truePeakMaximumDbtp, "%.1f dBTP");
}

std::string profileListing()
{
    std::string text;
    char line[256];
    for (const auto& p : deliveryProfiles)
    {
        std::snprintf(line, sizeof(line), "%-10s %-44s %s\n", p.name, profileRulesText(p).c_str(), p.description);
        text += line;
    }
    return text;
}

} // namespace keldra::render
