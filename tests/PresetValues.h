#pragma once

#include "plugin/PluginProcessor.h"
#include "presets/Presets.h"

#include <vector>

namespace test
{
/** The plain values a processor set to the preset holds, in host order. */
inline std::vector<float> presetValues (const sv::presets::Preset& preset)
{
    SelvaneProcessor p;
    sv::presets::apply (preset, p);
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
    return v;
}
} // namespace test
