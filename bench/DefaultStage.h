// A stage as the chain configures it for the factory "Default" settings,
// through the chain's own hand-over rather than a copy of its field list.
// `adjust` changes the settings first (a true-peak mode, a stereo link).
#pragma once

#include "dsp/FactoryPresets.h"
#include "dsp/MasteringChain.h"

template <typename Stage, typename Adjust>
Stage configuredForDefaults(Stage vmkd::MasteringChain::*stage, Adjust&& adjust)
{
    vmkd::MasteringChain chain;
    auto settings = vmkd::factoryPreset(0).settings;
    adjust(settings);
    chain.applySettings(settings);
    return chain.*stage;
}

template <typename Stage>
Stage configuredForDefaults(Stage vmkd::MasteringChain::*stage)
{
    return configuredForDefaults(stage, [](vmkd::ChainSettings&) {});
}
