/*
 * Turns a parameter identifier and a text value into a set parameter for the render tool's command
 * line, and prints every parameter's identifier, name, kind, range and default as tab-separated
 * rows. setParameterFromText returns an error message to show, or nothing on success.
 */
#include "ParameterText.h"

#include "ParameterLayout.h"
#include "PluginProcessor.h"

#include <cmath>

#include <cstdio>

namespace sv
{
namespace
{
    // True only for whole numbers: 3.0 passes, while 2.5 fails because its floor 2 is below it.
    bool isWhole (double v) { return std::floor (v) >= v && std::ceil (v) <= v; }

    juce::String formatNumber (double v)
    {
        char text[64];
        // Six significant digits with trailing zeros dropped: 20000 prints as 20000, and 0.1f
        // prints as 0.1.
        std::snprintf (text, sizeof (text), "%.6g", v);
        return text;
    }

} // namespace

std::optional<juce::String> setParameterFromText (SelvaneProcessor& processor, const juce::String& id,
                                                  const juce::String& text)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        return juce::String ("unknown parameter identifier '" + id + "' (see --list-params)");

    float plain = 0.0f;
    // Choices are tried before switches and floats: a choice name as typed, then ignoring case,
    // then a whole-number index, so "2.0" picks the third choice.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        const auto& choices = choice->choices;
        int index = choices.indexOf (text.trim());
        if (index < 0)
            index = choices.indexOf (text.trim(), true);
        if (index < 0)
        {
            const auto number = sv::parseFiniteNumber (text);
            if (! number || ! isWhole (*number))
                return juce::String ("value '" + text + "' for " + id + " is neither a choice (" +
                                     choices.joinIntoString (", ") + ") nor an index");
            // The index must lie in [0, size - 1]: with 4 choices, 4 is refused.
            if (*number < 0.0 || *number >= choices.size())
                return juce::String ("index " + text.trim() + " for " + id + " is out of range [0, " +
                                     juce::String (choices.size() - 1) + "]");
            index = static_cast<int> (*number);
        }
        plain = static_cast<float> (index);
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        const auto word = text.trim().toLowerCase();
        if (word == "on" || word == "1" || word == "true")
            plain = 1.0f;
        else if (word == "off" || word == "0" || word == "false")
            plain = 0.0f;
        else
            return juce::String ("value '" + text + "' for " + id + " is not a switch value (on/off/1/0/true/false)");
    }
    else
    {
        const auto& range = parameter->getNormalisableRange();
        const auto number = sv::parseFiniteNumber (text);
        if (! number)
            return juce::String ("value '" + text + "' for " + id + " is not a number");
        // The range check is done on the value as a float, the type the parameter holds.
        if (static_cast<float> (*number) < range.start || static_cast<float> (*number) > range.end)
            return juce::String ("value " + text.trim() + " for " + id + " is out of range [" +
                                 formatNumber (range.start) + ", " + formatNumber (range.end) + "]");
        plain = static_cast<float> (*number);
    }

    // Set through the parameter object with host notification, the same path a host's automation
    // takes.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    return std::nullopt;
}

void listParameters (SelvaneProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        juce::StringArray row { ranged->getParameterID(), ranged->getName (256) };
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
            row.addArray ({ "choice", choice->choices[0], choice->choices[choice->choices.size() - 1],
                            choice->choices[juce::roundToInt (choice->convertFrom0to1 (ranged->getDefaultValue()))] });
        else if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
            row.addArray ({ "switch", "off", "on", ranged->getDefaultValue() >= 0.5f ? "on" : "off" });
        else
        {
            const auto& range = ranged->getNormalisableRange();
            row.addArray ({ "float", formatNumber (range.start), formatNumber (range.end),
                            formatNumber (range.convertFrom0to1 (ranged->getDefaultValue())) });
        }
        // One row per parameter: identifier, name, kind, lowest, highest and default, separated by
        // tabs.
        std::printf ("%s\n", row.joinIntoString ("\t").toRawUTF8());
    }
}

} // namespace sv
