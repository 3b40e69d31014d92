#pragma once

#include "dsp/DspMath.h"

#include <array>

namespace vmkd
{

// What a peak meter reads for a channel slot that is not metered, and before
// anything was measured.
inline constexpr float unmeteredDb = -140.0f;
// What a loudness reading shows while it cannot be measured.
inline constexpr float unmeasuredLufs = -120.0f;

// The auto-handoff's three stages, in the order of every per-stage array.
inline constexpr int handoffStageCount = 3;
// The shares of the needed reduction the auto-handoff gives the dynamic EQ,
// the compressor and the limiter on dense, low-crest programme; they are also
// where the shares rest before any programme was measured.
inline constexpr std::array<float, handoffStageCount> handoffSharesAtRest { 0.2f, 0.55f, 0.25f };

// The dynamic EQ's centre as the meters show it until the first block of
// the session has been measured.
inline constexpr float unmeasuredDeqFrequency = 1000.0f;

} // namespace vmkd

// Every value the chain condenses for the meters once per block, in the order
// the renderer's trace writes them. This one list declares the chain's meter
// snapshot and the processor's atomic record, and drives the publication from
// one to the other and the trace. Each entry names the value's type, its name
// and its starting value:
//   VALUE(type, name, start, traced)  one value; traced says whether the trace writes it
//   PER_CHANNEL(type, name, start)    one value for each of the maxChannels slots
//   PER_STAGE(type, name, start)      one value for each auto-handoff stage; start is an array
// `measured` turns true with the first block after a reset: until then every
// value is its starting one, a reading with no value yet.
#define VMKD_METER_FIELDS(VALUE, PER_CHANNEL, PER_STAGE)                           \
    VALUE(float, momentaryIn, vmkd::unmeasuredLufs, true)                           \
    VALUE(float, shortTermIn, vmkd::unmeasuredLufs, true)                           \
    VALUE(float, integratedIn, vmkd::unmeasuredLufs, true)                          \
    VALUE(float, momentaryOut, vmkd::unmeasuredLufs, true)                          \
    VALUE(float, shortTermOut, vmkd::unmeasuredLufs, true)                          \
    VALUE(float, integratedOut, vmkd::unmeasuredLufs, true)                         \
    PER_CHANNEL(float, peakInDb, vmkd::unmeteredDb)                                 \
    PER_CHANNEL(float, peakOutDb, vmkd::unmeteredDb)                                \
    PER_CHANNEL(bool, clipIn, false)                                                \
    PER_CHANNEL(bool, clipOut, false)                                               \
    VALUE(float, maxInDb, vmkd::unmeteredDb, false)                                 \
    VALUE(float, maxOutDb, vmkd::unmeteredDb, false)                                \
    VALUE(int, maxInChannel, -1, false)                                             \
    VALUE(int, maxOutChannel, -1, false)                                            \
    VALUE(float, deqGainDb, 0.0f, true)                                             \
    VALUE(float, deqDetectorDb, vmkd::unmeasuredLufs, true)                         \
    VALUE(float, deqFrequency, vmkd::unmeasuredDeqFrequency, true)                  \
    VALUE(bool, measured, false, false)                                             \
    VALUE(float, autoLevelGainDb, 0.0f, true)                                       \
    VALUE(bool, autoLevelHolding, true, true)                                       \
    VALUE(float, compGainReductionDb, 0.0f, true)                                   \
    VALUE(float, limGainReductionDb, 0.0f, true)                                    \
    VALUE(float, safeClipDb, 0.0f, true)                                            \
    VALUE(float, crestDb, 0.0f, true)                                               \
    VALUE(bool, crestValid, false, true)                                            \
    VALUE(bool, handoffActive, false, true)                                         \
    PER_STAGE(float, handoffShare, vmkd::handoffSharesAtRest)                       \
    PER_STAGE(float, handoffOffsetsDb, (std::array<float, vmkd::handoffStageCount> {})) \
    VALUE(bool, deClipActive, false, true)
