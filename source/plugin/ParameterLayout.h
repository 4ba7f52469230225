#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace sv
{
/** Every host-automatable parameter of the effect, as the parameter table lists them, in host
    order. Version hint 1 for all. */
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

/** A choice parameter's texts, in index order. */
juce::StringArray choiceNames (const ParameterSpec& spec);

/** The number in text that holds one finite decimal number and nothing else (surrounding spaces
    allowed); nothing for anything else, "nan" and "inf" included. */
std::optional<double> parseFiniteNumber (const juce::String& text);
} // namespace sv
