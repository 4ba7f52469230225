/*
 * Builds the Turtle text of the LV2 bundle: the manifest, the plug-in's description with its
 * ports, and single presets. pluginTurtle() writes the ports in this order: two audio inputs, two
 * audio outputs, one control port per entry of the parameter table, the enabled and latency ports,
 * the meters and the atom control port. Each port takes its index from the constants in
 * Lv2Ports.h. Text goes through turtleString() and numbers through turtleNumber(), so labels with
 * quotes or line breaks, and any float, come through intact. portHead() opens each port block and
 * its caller closes it; every block ends with "] ;", except the last, which ends the statement
 * with "] .".
 */
#include "Lv2Description.h"

#include "Lv2Ports.h"
#include "plugin/ParameterLayout.h"

#include <cmath>
#include <cstdio>

namespace sv::lv2
{
namespace
{
    // Every generated file begins with this same block, so each one can be parsed on its own.
    constexpr const char* prefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                     "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                     "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                     "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                     "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                                     "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                     "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                     "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                     "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                     "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
                                     "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                                     "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                     "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

    // A parameter without a unit gets an empty string, and parameterPort() then writes no
    // units:unit line.
    juce::String unitOf (ParameterUnit unit)
    {
        switch (unit)
        {
            case ParameterUnit::Hz: return "units:hz";
            case ParameterUnit::ms: return "units:ms";
            case ParameterUnit::dB: return "units:db";
            case ParameterUnit::none: break;
        }
        return {};
    }

    /** Opens a port's description: its classes, index, symbol and name. */
    juce::String portHead (const char* classes, std::uint32_t index, const juce::String& symbol,
                           const juce::String& name)
    {
        // Leaves the port block open, so each caller appends its own properties and the closing
        // bracket. The name comes from parameterLabel() for parameters and is passed in directly
        // for the fixed ports.
        return juce::String ("    lv2:port [\n        a ") + classes + " ;\n        lv2:index " + juce::String (index) +
               " ;\n        lv2:symbol " + turtleString (symbol) + " ;\n        lv2:name " + turtleString (name) +
               " ;\n";
    }

    // Ends without " ;" so that callers can either continue with " ;\n" and more properties or
    // close the block.
    juce::String range (float minimum, float maximum, float defaultValue)
    {
        return "        lv2:default " + turtleNumber (defaultValue) + " ;\n        lv2:minimum " +
               turtleNumber (minimum) + " ;\n        lv2:maximum " + turtleNumber (maximum);
    }

    juce::String parameterPort (const ParameterSpec& p, std::uint32_t index)
    {
        auto text = portHead ("lv2:InputPort, lv2:ControlPort", index, p.id, parameterLabel (p.id, p.name));
        switch (p.kind)
        {
            case ParameterKind::real:
                text << range (p.start, p.end, p.defaultValue);
                // A skew of exactly 1 is linear. Any other value, smaller or larger, marks the
                // port logarithmic.
                if (p.skew < 1.0f || p.skew > 1.0f)
                    text << " ;\n        lv2:portProperty pprop:logarithmic";
                if (const auto unit = unitOf (p.unit); unit.isNotEmpty())
                    text << " ;\n        units:unit " << unit;
                break;
            case ParameterKind::toggle:
                text << range (0.0f, 1.0f, p.defaultValue) << " ;\n        lv2:portProperty lv2:toggled";
                break;
            case ParameterKind::choice:
            {
                // Choice ports carry the index of the choice. Example: three choices give a range
                // of 0 to 2 and scale points 0.0, 1.0 and 2.0, each labelled with its text.
                const auto last = static_cast<float> (p.choices.size() - 1);
                text << range (0.0f, last, p.defaultValue)
                     << " ;\n        lv2:portProperty lv2:integer, lv2:enumeration ;\n        lv2:scalePoint";
                // The first scale point follows a space and the rest follow commas, so together
                // they form a single lv2:scalePoint property list.
                for (size_t i = 0; i < p.choices.size(); ++i)
                    text << (i == 0 ? " " : ", ") << "[ rdfs:label " << turtleString (p.choices[i]) << " ; rdf:value "
                         << turtleNumber (static_cast<float> (i)) << " ]";
                break;
            }
        }
        // Closes the block that portHead() opened.
        return text + "\n    ] ;\n";
    }
} // namespace

juce::String turtleString (const juce::String& text)
{
    juce::String escaped;
    // Walks the text one character at a time. Only the backslash, the double quote and three
    // control characters are escaped; everything else is copied as it is.
    for (const auto c : text)
    {
        switch (c)
        {
            case '\\': escaped << "\\\\"; break;
            case '"': escaped << "\\\""; break;
            case '\n': escaped << "\\n"; break;
            case '\r': escaped << "\\r"; break;
            case '\t': escaped << "\\t"; break;
            default: escaped << juce::String::charToString (c); break;
        }
    }
    return "\"" + escaped + "\"";
}

juce::String turtleNumber (float value)
{
    // Nine significant digits bring any float back exactly; a decimal point makes the literal a
    // decimal rather than an integer.
    char text[32];
    // Examples: 0.1f prints as 0.100000001, 440.0f as 440 and 1e-10f as 1.00000001e-10.
    std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (value));
    juce::String literal (text);
    // 440 becomes "440.0", so a host reads a decimal rather than an integer. Text that already has
    // a point or an exponent is left as it is.
    if (! literal.containsAnyOf (".e"))
        literal << ".0";
    return literal;
}

juce::String manifestTurtle()
{
    // The plug-in and the UI name the same binary. The plug-in's ports and metadata are in
    // dsp.ttl, which is linked through rdfs:seeAlso.
    return juce::String (prefixes) + "<" + pluginUri + ">\n    a lv2:Plugin ;\n    lv2:binary <" + binaryName +
           "> ;\n    rdfs:seeAlso <dsp.ttl> .\n\n<" + uiUri + ">\n    a ui:X11UI ;\n    ui:binary <" + binaryName +
           "> ;\n"
           "    lv2:requiredFeature ui:idleInterface, ui:parent, <http://lv2plug.in/ns/ext/instance-access> ;\n"
           "    lv2:optionalFeature ui:resize, ui:touch, ui:noUserResize ;\n"
           "    lv2:extensionData ui:idleInterface, ui:resize .\n";
}

juce::String pluginTurtle()
{
    juce::String text (prefixes);
    // The plug-in's subject opens here, and every port block appended below continues its property
    // list.
    text << "<" << pluginUri << ">\n"
         << "    a lv2:Plugin, lv2:ReverbPlugin, doap:Project ;\n"
         << "    doap:name \"Selvane\" ;\n"
         << "    doap:license <https://spdx.org/licenses/AGPL-3.0-only> ;\n"
         << "    doap:maintainer [\n"
         << "        foaf:name \"The Selvane developers\" ;\n"
         << "        foaf:homepage <https://selvane.org/> ;\n"
         << "        foaf:mbox <mailto:developers@selvane.org>\n"
         << "    ] ;\n"
         << "    rdfs:comment \"Stereo ambient guitar effect: drive, envelope auto-wah, chorus, volume swell, six "
            "sympathetic strings, reverse and grit delay and a shimmer reverb with freeze, under one motion LFO.\" ;\n"
         << "    lv2:minorVersion 0 ;\n"
         << "    lv2:microVersion 0 ;\n"
         << "    lv2:optionalFeature lv2:hardRTCapable, urid:map ;\n"
         << "    ui:ui <" << uiUri << "> ;\n";

    // Indexed by channel: 0 is left and 1 is right.
    const char* sides[] = { "Left", "Right" };
    // Audio inputs sit at port::audioIn + c, with the symbols audio_in_1 and audio_in_2. The
    // outputs below follow the same pattern.
    for (std::uint32_t c = 0; c < 2; ++c)
        text << portHead ("lv2:InputPort, lv2:AudioPort", port::audioIn + c, "audio_in_" + juce::String (c + 1),
                          juce::String ("Input ") + sides[c])
             << "    ] ;\n";
    for (std::uint32_t c = 0; c < 2; ++c)
        text << portHead ("lv2:OutputPort, lv2:AudioPort", port::audioOut + c, "audio_out_" + juce::String (c + 1),
                          juce::String ("Output ") + sides[c])
             << "    ] ;\n";

    // Parameter i takes port firstParameter + i, the same offset that Instance::connect subtracts.
    for (std::uint32_t i = 0; i < numParameters; ++i)
        text << parameterPort (parameterTable[i], port::firstParameter + i);

    // Defaults to 1 (enabled). Instance::readControls treats any value above 0.5 as enabled.
    text << portHead ("lv2:InputPort, lv2:ControlPort", port::enabled, "enabled", "Enabled") << range (0.0f, 1.0f, 1.0f)
         << " ;\n        lv2:designation lv2:enabled ;\n        lv2:portProperty lv2:toggled\n    ] ;\n";
    // Reports latency in frames, from 0 to 8192.
    text << portHead ("lv2:OutputPort, lv2:ControlPort", port::latency, "latency", "Latency")
         << "        lv2:minimum 0.0 ;\n        lv2:maximum 8192.0 ;\n        lv2:designation lv2:latency ;\n"
         << "        lv2:portProperty lv2:reportsLatency, lv2:integer ;\n        units:unit units:frame\n    ] ;\n";
    // Each meter takes its symbol, name and range from the meters table, at port firstMeter + m.
    for (std::uint32_t m = 0; m < port::numMeters; ++m)
        text << portHead ("lv2:OutputPort, lv2:ControlPort", port::firstMeter + m, meters[m].symbol, meters[m].name)
             << "        lv2:minimum " << turtleNumber (meters[m].minimum) << " ;\n        lv2:maximum "
             << turtleNumber (meters[m].maximum) << "\n    ] ;\n";
    // The last port, so its block ends the statement with " ." instead of " ;".
    text << portHead ("lv2:InputPort, atom:AtomPort", port::control, "control", "Control")
         << "        atom:bufferType atom:Sequence ;\n        atom:supports time:Position ;\n"
         << "        lv2:designation lv2:control ;\n        lv2:portProperty lv2:connectionOptional\n    ] .\n";
    return text;
}

juce::String presetTurtle (const juce::String& presetUri, const juce::String& label, const juce::String& comment,
                           std::span<const float> values)
{
    // The assertion works only in debug builds. The loop also stops at numParameters, so extra
    // values are ignored and a shorter span writes fewer ports.
    jassert (values.size() == numParameters);
    juce::String text (prefixes);
    text << "<" << presetUri << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << pluginUri << "> ;\n"
         << "    rdfs:label " << turtleString (label) << " ;\n    rdfs:comment " << turtleString (comment) << " ;\n"
         << "    lv2:port";
    // Each value is keyed by the port symbol, which is the parameter's id, the same symbol
    // parameterPort() wrote.
    for (size_t i = 0; i < values.size() && i < numParameters; ++i)
        text << (i == 0 ? " " : " ,\n        ") << "[ lv2:symbol " << turtleString (parameterTable[i].id)
             << " ; pset:value " << turtleNumber (values[i]) << " ]";
    return text + " .\n";
}
} // namespace sv::lv2
