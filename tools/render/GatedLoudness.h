#pragma once

#include <vector>

namespace keldra::render
{

// The gated figures of a programme from its blocks' mean K-weighted powers,
// gated as libebur128 gates them: the integrated loudness of BS.1770 from the
// 400 ms blocks (absolute gate -70 LUFS, relative gate -10 LU), the loudness
// range of EBU Tech 3342 from the 3 s blocks (relative gate -20 LU, 10th to
// 95th percentile). Only blocks above the absolute gate are kept: ten numbers
// for every second of audio at most.
class GatedLoudness
{
public:
    // A 400 ms block, one every 100 ms from the first 400 ms on.
    void addMomentaryBlock(double energy);
    // A 3 s block, one every second from the first 3 s on.
    void addShortTermBlock(double energy);

    // Several programmes as one (an album): the blocks of all of them together.
    // -inf when no block passes the gates.
    static double integratedLufs(const std::vector<const GatedLoudness*>& parts);
    // 0 when no block passes the gates.
    static double loudnessRangeLu(const std::vector<const GatedLoudness*>& parts);

private:
    std::vector<double> momentaryBlocks, shortTermBlocks;
};

// BS.1770's loudness of a mean K-weighted power, as the library computes it.
double loudnessOfEnergy(double energy);

} // namespace keldra::render
