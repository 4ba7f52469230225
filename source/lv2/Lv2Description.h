#pragma once

#include <juce_core/juce_core.h>

#include <span>

// The LV2 bundle's description in Turtle, written by the build from the parameter table and the
// port layout (Lv2Ports.h), so the description and the binary cannot disagree.
namespace sv::lv2
{
/** manifest.ttl: the plug-in and its UI, both in `binaryName`. */
juce::String manifestTurtle();

/** dsp.ttl: the plug-in's metadata and every port. */
juce::String pluginTurtle();

/** One preset as hosts read it: a label, a comment and the value of every parameter's port.
    `values` holds plain values in the parameter table's order. */
juce::String presetTurtle (const juce::String& presetUri, const juce::String& label, const juce::String& comment,
                           std::span<const float> values);

/** A Turtle string literal for any text. */
juce::String turtleString (const juce::String& text);

/** A Turtle decimal literal that reads back as exactly `value` when taken as a float. */
juce::String turtleNumber (float value);
} // namespace sv::lv2
