#pragma once

namespace vmkd
{

// Every setting the chain runs one block with, already in working units.
// A default-constructed record holds the parameters' defaults, converted as
// the settings snapshot converts them (the constructor takes them from the
// parameter table), so a chain that has not yet seen a snapshot runs what the
// plug-in runs with its parameters untouched. The braces below only keep a
// field from being indeterminate before the constructor sets it.
struct ChainSettings
{
    ChainSettings() noexcept;

    // De-clipper
    bool deClip {};
    float clipThreshold = 0.97f;  // linear; fixed, not a parameter
    float flatTolerance = 0.002f; // linear; fixed
    int maxRepairRun = 120;       // samples; fixed

    // Dynamic EQ
    bool deqOn {};
    float deqFreq {}; // Hz
    int deqRange {};  // 0..2: x0.1, x1, x10
    float deqQ {};
    float deqGain {}; // dB
    int deqMode {};   // 0 ABOVE, 1 BELOW, 2 THRU, 3 MAN
    bool deqTune {};
    bool deqPost {};
    int deqCrest {}; // 1..6, 6 = AUTO
    float deqThreshold {};
    float deqKnee {};
    float deqAttack {};      // ms
    float deqRelease {};     // ms
    float deqAutoRelease {}; // s
    float deqDbMax {};

    // Auto level
    bool alOn {};
    float alTarget {};     // LUFS
    float alRange {};      // dB
    float alGate = -50.0f; // LUFS; fixed
    float alWindow = 2.5f; // s; fixed

    // Compressor
    bool compOn {};
    float compThreshold {};
    float compRatio {};
    float compKnee {};
    int compCrest {};     // 1..6
    float compAttack {};  // ms
    float compRelease {}; // ms
    float compLtInt {};   // 0..1
    float compEnv {};     // 0..1
    int compScHpfHz {};   // 0, 60, 90 or 120
    float compFill {};    // dB; -30.5 or below is off
    bool compAutogain {};
    float compGain {};
    float compStereoLink {}; // 0..1

    // Limiter
    bool limOn {};
    float limThreshold {};
    float limVernier {};
    float limCeiling {};    // dBFS
    float limAttack {};     // ms
    float limLfAttack {};   // 0..1
    float limRelease {};    // ms
    float limDynRelease {}; // 0..1
    float limOutput {};
    int limTruePeak {}; // 0 off, 1 = 2x, 2 = 4x
    bool limSafeClip {};

    // Processor and frame flags
    bool bypass {};
    bool deltaListen {};
    bool autoHandoff {};
    bool levelMatch {};
};

// Whether two records hold the same bits in every field (so -0 and +0
// differ). The padding between fields is left out: a copy need not carry it,
// and a record built on the stack or the heap starts with it indeterminate.
bool sameFieldBits(const ChainSettings& a, const ChainSettings& b) noexcept;

// Side-chain high-pass frequency of a "compScHpf" choice index; 0 means no filter.
inline int scHpfFrequencyForIndex(int index) noexcept
{
    static constexpr int frequencies[] = { 0, 60, 90, 120 };
    return frequencies[index < 0 ? 0 : (index > 3 ? 3 : index)];
}

} // namespace vmkd
