#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace sv
{
/** Every host-automatable parameter of the effect, in host order. Version hint 1 for all. */
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

/** The choice texts of `resRoot` and `delayDiv`, in index order. */
juce::StringArray rootNoteNames();
juce::StringArray delayDivisionNames();

/** The number in text that holds one finite decimal number and nothing else (surrounding spaces
    allowed); nothing for anything else, "nan" and "inf" included. */
std::optional<double> parseFiniteNumber (const juce::String& text);
} // namespace sv
