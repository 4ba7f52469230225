#pragma once

#include <juce_core/juce_core.h>

#include <variant>
#include <vector>

class SelvaneProcessor;

// The factory presets: one text file each in source/presets/, built into every program. Each file holds
// "key = value" lines: name, description, kind (decays or drone) and every parameter exactly
// once, a value written as selvane-render's --set takes it. A line whose first character other
// than a space is '#' is a comment; a '#' anywhere else belongs to the value ("resRoot = A#").
namespace sv::presets
{
struct Preset
{
    juce::String file;        ///< the source file's name, for messages
    juce::String slug;        ///< the file name without its order number: "shimmer-pad"
    juce::String name;        ///< "Shimmer Pad"
    juce::String description; ///< one line
    bool drone = false;       ///< meant to sustain without end
    std::vector<std::pair<juce::String, juce::String>> values; ///< every parameter, in file order
};

/** Reads one preset file's text. The error names the file and the line. */
std::variant<Preset, juce::String> parse (const juce::String& text, const juce::String& file);

/** The factory presets, in their files' order. */
const std::vector<Preset>& factory();

/** The factory preset with this name, compared without regard to case; nullptr if none. */
const Preset* find (const juce::String& name);

/** Up to `count` names nearest to a misspelt one, among the factory presets and `others`. */
juce::StringArray nearest (const juce::String& name, int count = 3, const juce::StringArray& others = {});

/** Sets every parameter the preset names; false (with the processor partly set) if a value does
    not fit its parameter, which parse has already ruled out for the factory presets. */
bool apply (const Preset& preset, SelvaneProcessor& processor);
} // namespace sv::presets
