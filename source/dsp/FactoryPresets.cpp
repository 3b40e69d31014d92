#include "dsp/FactoryPresets.h"

#include <array>
#include <cmath>

namespace vmkd
{

const char* const factoryPresetNames[factoryPresetCount] = {
    "Default", "Mastering Glue", "Transparent Peak", "Loud Master", "Bass Safe", "Dense Bus",
    "Mastering Silk", "Acoustic", "Classical", "Vocal", "Brickwall Clear", "Immersive Bus",
};

FactoryPreset makeDefaultPreset()
{
    FactoryPreset p;
    p.name = factoryPresetNames[0];
    auto& s = p.settings;

    s.deClip = false;

    s.deqOn = true;
    s.deqFreq = 250.0f;
    s.deqRange = 2; // x10
    s.deqQ = 1.2f;
    s.deqGain = -1.5f;
    s.deqMode = 0; // ABOVE
    s.deqTune = false;
    s.deqPost = false;
    s.deqCrest = 4;
    s.deqThreshold = -18.0f;
    s.deqKnee = 0.0f;
    s.deqAttack = 5.0f;
    s.deqRelease = 400.0f;
    s.deqAutoRelease = 0.0f;
    s.deqDbMax = 8.0f;

    s.alOn = false;
    s.alTarget = -14.0f;
    s.alRange = 3.0f;

    s.compOn = true;
    s.compThreshold = -18.0f;
    s.compRatio = 1.5f;
    s.compKnee = 6.0f;
    s.compCrest = 3;
    s.compAttack = 12.0f;
    s.compRelease = 400.0f;
    s.compLtInt = 0.2f;
    s.compEnv = 0.3f;
    s.compScHpfHz = 90;
    s.compFill = -18.0f;
    s.compAutogain = true;
    s.compGain = 0.0f;
    s.compStereoLink = 1.0f;

    s.limOn = true;
    s.limThreshold = 0.0f;
    s.limVernier = 0.0f;
    s.limCeiling = -1.0f;
    s.limAttack = 0.3f;
    s.limLfAttack = 0.2f;
    s.limRelease = 150.0f;
    s.limDynRelease = 0.25f;
    s.limOutput = 0.0f;
    s.limTruePeak = 1; // 2x
    s.limSafeClip = true;
    return p;
}

namespace
{
// Every other preset is the default with its own differences written over it.
FactoryPreset startingFromDefault(int index)
{
    auto p = makeDefaultPreset();
    p.name = factoryPresetNames[index];
    return p;
}

FactoryPreset makeMasteringGlue()
{
    auto p = startingFromDefault(1);
    auto& s = p.settings;
    s.deqThreshold = -20.0f;
    s.deqRelease = 350.0f;
    s.deqDbMax = 6.0f;
    s.limLfAttack = 0.25f;
    s.limRelease = 200.0f;
    return p;
}

FactoryPreset makeTransparentPeak()
{
    auto p = startingFromDefault(2);
    auto& s = p.settings;
    s.deqOn = false;
    s.compOn = false;
    s.limAttack = 0.2f;
    s.limRelease = 300.0f;
    s.limDynRelease = 0.5f;
    return p;
}

FactoryPreset makeLoudMaster()
{
    auto p = startingFromDefault(3);
    auto& s = p.settings;
    s.deqFreq = 320.0f;
    s.deqQ = 1.6f;
    s.deqGain = -2.5f;
    s.deqCrest = 5;
    s.deqThreshold = -22.0f;
    s.deqAttack = 3.0f;
    s.deqRelease = 250.0f;
    s.compThreshold = -22.0f;
    s.compRatio = 2.5f;
    s.compKnee = 4.0f;
    s.compCrest = 5;
    s.compAttack = 8.0f;
    s.compRelease = 250.0f;
    s.compLtInt = 0.6f;
    s.compEnv = 0.5f;
    s.compScHpfHz = 120;
    s.compFill = -12.0f;
    s.limThreshold = -1.0f;
    s.limCeiling = -0.3f;
    s.limAttack = 0.2f;
    s.limLfAttack = 0.4f;
    s.limRelease = 180.0f;
    s.limDynRelease = 0.6f;
    return p;
}

FactoryPreset makeBassSafe()
{
    auto p = startingFromDefault(4);
    auto& s = p.settings;
    s.deqFreq = 600.0f;
    s.deqRange = 0; // x0.1
    s.deqQ = 0.8f;
    s.deqGain = 3.0f;
    s.deqMode = 1; // BELOW
    s.deqCrest = 5;
    s.deqThreshold = -24.0f;
    s.deqAttack = 10.0f;
    s.deqRelease = 600.0f;
    s.deqDbMax = 6.0f;
    s.compThreshold = -16.0f;
    s.compRatio = 2.0f;
    s.compKnee = 8.0f;
    s.compCrest = 4;
    s.compAttack = 20.0f;
    s.compRelease = 500.0f;
    s.compLtInt = 0.3f;
    s.compEnv = 0.8f;
    s.compScHpfHz = 120;
    s.compFill = -20.0f;
    s.limThreshold = -1.0f;
    s.limAttack = 2.0f;
    s.limLfAttack = 0.7f;
    s.limRelease = 600.0f;
    s.limDynRelease = 0.7f;
    return p;
}

FactoryPreset makeDenseBus()
{
    auto p = startingFromDefault(5);
    auto& s = p.settings;
    s.deqQ = 1.0f;
    s.deqGain = -2.0f;
    s.deqMode = 2; // THRU
    s.deqAttack = 4.0f;
    s.deqRelease = 300.0f;
    s.deqDbMax = 6.0f;
    s.compThreshold = -20.0f;
    s.compRatio = 4.0f;
    s.compKnee = 3.0f;
    s.compCrest = 4;
    s.compAttack = 5.0f;
    s.compRelease = 200.0f;
    s.compLtInt = 0.4f;
    s.compEnv = 0.2f;
    s.compScHpfHz = 60;
    s.compFill = -15.0f;
    s.limThreshold = -1.0f;
    s.limCeiling = -0.5f;
    s.limAttack = 0.2f;
    s.limDynRelease = 0.4f;
    return p;
}

FactoryPreset makeMasteringSilk()
{
    auto p = startingFromDefault(6);
    auto& s = p.settings;
    s.deqQ = 1.0f;
    s.deqPost = true;
    s.deqAttack = 6.0f;
    s.deqRelease = 450.0f;
    s.deqAutoRelease = 4.0f;
    s.deqDbMax = 4.0f;
    s.compThreshold = -16.0f;
    s.compRatio = 1.4f;
    s.compKnee = 8.0f;
    s.compAttack = 15.0f;
    s.compRelease = 500.0f;
    s.compLtInt = 0.3f;
    s.compEnv = 0.4f;
    s.compFill = -22.0f;
    s.limThreshold = -0.5f;
    s.limAttack = 0.5f;
    s.limLfAttack = 0.3f;
    s.limRelease = 250.0f;
    s.limDynRelease = 0.3f;
    return p;
}

FactoryPreset makeAcoustic()
{
    auto p = startingFromDefault(7);
    auto& s = p.settings;
    s.deqFreq = 220.0f;
    s.deqRange = 1; // x1
    s.deqQ = 1.0f;
    s.deqGain = -1.0f;
    s.deqCrest = 5;
    s.deqThreshold = -20.0f;
    s.deqAttack = 10.0f;
    s.deqRelease = 600.0f;
    s.deqDbMax = 3.0f;
    s.compThreshold = -14.0f;
    s.compRatio = 1.3f;
    s.compKnee = 10.0f;
    s.compCrest = 6;
    s.compAttack = 20.0f;
    s.compRelease = 600.0f;
    s.compLtInt = 0.3f;
    s.compEnv = 0.6f;
    s.compScHpfHz = 120;
    s.compFill = -24.0f;
    s.limThreshold = -0.5f;
    s.limAttack = 0.5f;
    s.limLfAttack = 0.6f;
    s.limRelease = 400.0f;
    s.limDynRelease = 0.5f;
    return p;
}

FactoryPreset makeClassical()
{
    auto p = startingFromDefault(8);
    auto& s = p.settings;
    s.deClip = true;
    s.deqFreq = 200.0f;
    s.deqGain = -0.8f;
    s.deqCrest = 5;
    s.deqThreshold = -16.0f;
    s.deqAttack = 15.0f;
    s.deqRelease = 900.0f;
    s.deqDbMax = 2.0f;
    s.compOn = false;
    s.limThreshold = -0.3f;
    s.limAttack = 0.5f;
    s.limLfAttack = 0.5f;
    s.limRelease = 500.0f;
    s.limDynRelease = 0.4f;
    s.limTruePeak = 2; // 4x
    return p;
}

FactoryPreset makeVocal()
{
    auto p = startingFromDefault(9);
    auto& s = p.settings;
    s.deqFreq = 300.0f;
    s.deqQ = 1.4f;
    s.deqGain = -2.0f;
    s.deqPost = true;
    s.deqCrest = 2;
    s.deqThreshold = -22.0f;
    s.deqAttack = 1.0f;
    s.deqRelease = 150.0f;
    s.deqDbMax = 5.0f;
    s.compRatio = 2.0f;
    s.compKnee = 4.0f;
    s.compCrest = 2;
    s.compAttack = 6.0f;
    s.compRelease = 200.0f;
    s.compLtInt = 0.3f;
    s.compScHpfHz = 120;
    s.compFill = -20.0f;
    s.limThreshold = -0.5f;
    s.limLfAttack = 0.3f;
    s.limRelease = 180.0f;
    s.limDynRelease = 0.3f;
    return p;
}

FactoryPreset makeBrickwallClear()
{
    auto p = startingFromDefault(10);
    auto& s = p.settings;
    s.deqOn = false;
    s.compOn = false;
    s.limAttack = 0.15f;
    s.limLfAttack = 0.15f;
    s.limRelease = 120.0f;
    s.limDynRelease = 0.2f;
    s.limTruePeak = 2; // 4x
    return p;
}

FactoryPreset makeImmersiveBus()
{
    auto p = startingFromDefault(11);
    auto& s = p.settings;
    s.deqFreq = 200.0f;
    s.deqRange = 0; // x0.1
    s.deqQ = 1.0f;
    s.deqGain = -1.0f;
    s.deqCrest = 5;
    s.deqThreshold = -20.0f;
    s.deqAttack = 8.0f;
    s.deqRelease = 500.0f;
    s.deqAutoRelease = 6.0f;
    s.deqDbMax = 3.0f;
    s.compThreshold = -20.0f;
    s.compRatio = 1.4f;
    s.compKnee = 8.0f;
    s.compCrest = 4;
    s.compAttack = 18.0f;
    s.compRelease = 550.0f;
    s.compLtInt = 0.4f;
    s.compEnv = 0.5f;
    s.compFill = -22.0f;
    s.limThreshold = -0.5f;
    s.limAttack = 0.4f;
    s.limLfAttack = 0.4f;
    s.limRelease = 300.0f;
    s.limDynRelease = 0.35f;
    s.limTruePeak = 2; // 4x
    return p;
}
} // namespace

const FactoryPreset& factoryPreset(int index)
{
    static const std::array<FactoryPreset, factoryPresetCount> presets {
        makeDefaultPreset(), makeMasteringGlue(), makeTransparentPeak(), makeLoudMaster(),
        makeBassSafe(),      makeDenseBus(),      makeMasteringSilk(),   makeAcoustic(),
        makeClassical(),     makeVocal(),         makeBrickwallClear(),  makeImmersiveBus(),
    };
    const bool known = index >= 0 && index < factoryPresetCount;
    return presets[static_cast<size_t>(known ? index : 0)];
}

int scHpfIndexForFrequency(float frequencyHz) noexcept
{
    int nearest = 0;
    float nearestDistance = std::abs(frequencyHz - static_cast<float>(scHpfFrequencyForIndex(0)));
    for (int index = 1; index < 4; ++index)
    {
        const float distance = std::abs(frequencyHz - static_cast<float>(scHpfFrequencyForIndex(index)));
        if (distance < nearestDistance) // strictly closer: a tie keeps the lower index
        {
            nearest = index;
            nearestDistance = distance;
        }
    }
    return nearest;
}

} // namespace vmkd
