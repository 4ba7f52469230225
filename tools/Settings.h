#pragma once

#include "Arguments.h"

class SelvaneProcessor;

// Parameters as text: what --set takes and what --list-params prints.
namespace sv::render
{
/** Sets one parameter from text as --set takes it (a number in the parameter's unit, a choice by
    text or index, a switch by on/off/1/0/true/false); a bad identifier or value is a Failure. */
std::optional<Failure> applySetting (SelvaneProcessor& processor, const juce::String& id, const juce::String& text);

/** One line per parameter on stdout: identifier, name, kind, lowest, highest, default. */
void listParameters (SelvaneProcessor& processor);
} // namespace sv::render
