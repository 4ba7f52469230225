#pragma once

#include <juce_core/juce_core.h>

#include <optional>

class SelvaneProcessor;

// Parameters as text: what the render tool's --set and the preset files take, and what
// --list-params prints.
namespace sv
{
/** Sets one parameter from text (a number in the parameter's unit, a choice by text or index, a
    switch by on/off/1/0/true/false); what is wrong when the identifier or the value is not one. */
std::optional<juce::String> setParameterFromText (SelvaneProcessor& processor, const juce::String& id,
                                                  const juce::String& text);

/** One line per parameter on stdout: identifier, name, kind, lowest, highest, default. */
void listParameters (SelvaneProcessor& processor);
} // namespace sv
