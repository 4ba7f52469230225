#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace sv
{
/** Every host-automatable parameter of the effect, as the parameter table lists them, in host
    order. Version hint 1 for all. */
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

/** A parameter's value as the processor's parameter tree holds it for the chain. */
struct HeldValue
{
    float value;
    /** Whether the parameter was ever set: until then a new value is taken as it is; after, one
        within float rounding of the held value changes nothing. */
    bool set = false;
};

/** The held value after a host sets `parameter` (of `kind`) to the plain value `plain`, exactly as
    handing that value to the processor's own parameter object does (the render tool's --set, a
    host's automation): the parameter's rounding to its steps, a switch's on or off, and the
    tree's rule above. Arithmetic on the parameter's range alone, so safe on the audio thread:
    what the LV2 plug-in's control ports go through, so that a port value gives the chain the same
    bits as the same value anywhere else. */
HeldValue afterSetting (const juce::RangedAudioParameter& parameter, ParameterKind kind, HeldValue held,
                        float plain) noexcept;

/** A choice parameter's texts, in index order. */
juce::StringArray choiceNames (const ParameterSpec& spec);

/** A parameter's name with its band where the name alone is not enough ("Drive Tone", "Reverb
    Damp"); a band's own level keeps its name ("Reverb", "Mix"). No two parameters share one. */
juce::String parameterLabel (const juce::String& parameterId, const juce::String& name);

/** The number in text that holds one finite decimal number and nothing else (surrounding spaces
    allowed); nothing for anything else, "nan" and "inf" included. */
std::optional<double> parseFiniteNumber (const juce::String& text);
} // namespace sv
