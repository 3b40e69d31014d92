/*
 * Keeps the block powers that pass the absolute gate and works out integrated loudness and
 * loudness range from them on request. The relative gates depend on the mean of all kept blocks,
 * so they can be applied only once the blocks are in, with a second pass over the lists. Gating
 * works on powers throughout; loudnessOfEnergy converts just the results to LUFS.
 */
#include "GatedLoudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace keldra::render
{
namespace
{
// The library's gates, computed as it computes them.
const double absoluteGateEnergy = std::pow(10.0, (-70.0 + 0.691) / 10.0);
// Gates relative to a mean become plain factors on power: 10 LU down is 0.1, 20 LU down is 0.01.
const double integratedRelativeGate = std::pow(10.0, -10.0 / 10.0);
const double rangeRelativeGate = std::pow(10.0, -20.0 / 10.0);

void keepAboveAbsoluteGate(std::vector<double>& blocks, double energy)
{
    // `>=` keeps out a NaN, the block of a stream that held one.
    if (energy >= absoluteGateEnergy)
        blocks.push_back(energy);
}
} // namespace

// A power of 1 gives -0.691 LUFS and a power of 0 gives -inf.
double loudnessOfEnergy(double energy) { return 10 * (std::log(energy) / std::log(10.0)) - 0.691; }

void GatedLoudness::addMomentaryBlock(double energy) { keepAboveAbsoluteGate(momentaryBlocks, energy); }

void GatedLoudness::addShortTermBlock(double energy) { keepAboveAbsoluteGate(shortTermBlocks, energy); }

double GatedLoudness::integratedLufs(const std::vector<const GatedLoudness*>& parts)
{
    // Summed part by part in stream order, as the library sums its lists.
    double sum = 0.0;
    size_t count = 0;
    for (const auto* part : parts)
        for (const double energy : part->momentaryBlocks)
        {
            sum += energy;
            ++count;
        }
    if (count == 0)
        return -std::numeric_limits<double>::infinity();
    // Powers 1, 1 and 0.01 have a mean of 0.67 and so a gate of 0.067: the quiet block drops out
    // and the result is -0.691 LUFS instead of about -2.43.
    const double relativeGate = sum / static_cast<double>(count) * integratedRelativeGate;

    double gatedSum = 0.0;
    size_t gatedCount = 0;
    for (const auto* part : parts)
        for (const double energy : part->momentaryBlocks)
            if (energy >= relativeGate)
            {
                gatedSum += energy;
                ++gatedCount;
            }
    if (gatedCount == 0)
        return -std::numeric_limits<double>::infinity();
    return loudnessOfEnergy(gatedSum / static_cast<double>(gatedCount));
}

double GatedLoudness::loudnessRangeLu(const std::vector<const GatedLoudness*>& parts)
{
    std::vector<double> blocks;
    for (const auto* part : parts)
        blocks.insert(blocks.end(), part->shortTermBlocks.begin(), part->shortTermBlocks.end());
    if (blocks.empty())
        return 0.0;
    // Sorting lets one binary search find the gate and makes each percentile an index.
    std::sort(blocks.begin(), blocks.end());
    double sum = 0.0;
    for (const double energy : blocks)
        sum += energy;
    const double relativeGate = rangeRelativeGate * (sum / static_cast<double>(blocks.size()));

    const auto gated = std::lower_bound(blocks.begin(), blocks.end(), relativeGate);
    const auto count = static_cast<size_t>(blocks.end() - gated);
    if (count == 0)
        return 0.0;
    // The library's nearest-rank percentiles.
    const double high = gated[static_cast<size_t>(static_cast<double>(count - 1) * 0.95 + 0.5)];
    // With 21 gated blocks the indices are 19 and 2; a single block gives 0 for both, hence a
    // range of 0.
    const double low = gated[static_cast<size_t>(static_cast<double>(count - 1) * 0.1 + 0.5)];
    return loudnessOfEnergy(high) - loudnessOfEnergy(low);
}

} // namespace keldra::render
