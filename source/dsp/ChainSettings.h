#pragma once

namespace vmkd
{

// Every setting the chain runs one block with, already in working units.
// A default-constructed record is what the chain runs with before the first
// snapshot of the host parameters arrives.
struct ChainSettings
{
    // De-clipper
    bool deClip = false;
    float clipThreshold = 0.97f;  // linear; fixed, not a parameter
    float flatTolerance = 0.002f; // linear; fixed
    int maxRepairRun = 120;       // samples; fixed

    // Dynamic EQ
    bool deqOn = true;
    float deqFreq = 1000.0f; // Hz
    int deqRange = 1;        // 0..2: x0.1, x1, x10
    float deqQ = 1.0f;
    float deqGain = 0.0f; // dB
    int deqMode = 0;      // 0 ABOVE, 1 BELOW, 2 THRU, 3 MAN
    bool deqTune = false;
    bool deqPost = false;
    int deqCrest = 4; // 1..6, 6 = AUTO
    float deqThreshold = -8.0f;
    float deqKnee = 0.0f;
    float deqAttack = 3.0f;     // ms
    float deqRelease = 500.0f;  // ms
    float deqAutoRelease = 0.0f; // s
    float deqDbMax = 15.0f;

    // Auto level
    bool alOn = false;
    float alTarget = -14.0f; // LUFS
    float alRange = 3.0f;    // dB
    float alGate = -50.0f;   // LUFS; fixed
    float alWindow = 2.5f;   // s; fixed

    // Compressor
    bool compOn = true;
    float compThreshold = -15.0f;
    float compRatio = 2.0f;
    float compKnee = 0.0f;
    int compCrest = 3; // 1..6
    float compAttack = 6.0f;    // ms
    float compRelease = 300.0f; // ms
    float compLtInt = 0.0f;     // 0..1
    float compEnv = 0.0f;       // 0..1
    int compScHpfHz = 0;        // 0, 60, 90 or 120
    float compFill = -31.0f;    // dB; -30.5 or below is off
    bool compAutogain = false;
    float compGain = 0.0f;
    float compStereoLink = 1.0f; // 0..1

    // Limiter
    bool limOn = true;
    float limThreshold = 0.0f;
    float limVernier = 0.0f;
    float limCeiling = -1.0f; // dBFS
    float limAttack = 0.3f;   // ms
    float limLfAttack = 0.0f; // 0..1
    float limRelease = 150.0f; // ms
    float limDynRelease = 0.25f; // 0..1
    float limOutput = 0.0f;
    int limTruePeak = 1; // 0 off, 1 = 2x, 2 = 4x
    bool limSafeClip = true;

    // Processor and frame flags
    bool bypass = false;
    bool deltaListen = false;
    bool autoHandoff = false;
    bool levelMatch = false;
};

// Side-chain high-pass frequency of a "compScHpf" choice index; 0 means no filter.
inline int scHpfFrequencyForIndex(int index) noexcept
{
    static constexpr int frequencies[] = { 0, 60, 90, 120 };
    return frequencies[index < 0 ? 0 : (index > 3 ? 3 : index)];
}

} // namespace vmkd
