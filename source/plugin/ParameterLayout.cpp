#include "ParameterLayout.h"

#include "Parameters.h"

#include <cmath>
#include <cstdlib>

namespace sv
{
std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod (trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

juce::StringArray choiceNames (const ParameterSpec& spec)
{
    juce::StringArray names;
    for (const auto* name : spec.choices)
        names.add (name);
    return names;
}

namespace
{
    /** An on/off switch that reports only 0 or 1. The framework's switch keeps whatever normalised
        value a host sets (0.6 reads as on) and reports it back, so a host could see 0.6 for a switch
        whose state says 1, and a restore that finds the switch already on leaves the 0.6 in place. */
    class SwitchParameter final : public juce::AudioParameterBool
    {
    public:
        using juce::AudioParameterBool::AudioParameterBool;

    private:
        float getValue() const override { return get() ? 1.0f : 0.0f; }
    };
} // namespace

juce::String parameterLabel (const juce::String& parameterId, const juce::String& name)
{
    struct Band
    {
        const char* prefix;
        const char* name;
    };
    static constexpr Band bands[] = { { "drive", "Drive" },   { "swell", "Swell" },   { "wah", "Wah" },
                                      { "chorus", "Chorus" }, { "res", "Resonator" }, { "delay", "Delay" },
                                      { "rev", "Reverb" },    { "motion", "Motion" } };
    for (const auto& band : bands)
        if (parameterId.startsWith (band.prefix))
        {
            // A band's level (its amount or mix) is named for the band already.
            const bool level = parameterId.endsWith ("Amt") || parameterId.endsWith ("Mix");
            return level || name.startsWith (band.name) ? name : juce::String (band.name) + " " + name;
        }
    return name;
}

HeldValue afterSetting (const juce::RangedAudioParameter& parameter, ParameterKind kind, HeldValue held,
                        float plain) noexcept
{
    // What the parameter object keeps of a normalised value and reports back: floats and choices
    // their nearest step, a switch on from one half up (see SwitchParameter).
    const float normalised = parameter.convertTo0to1 (plain);
    const float reported = kind == ParameterKind::toggle
                               ? (normalised >= 0.5f ? 1.0f : 0.0f)
                               : parameter.convertTo0to1 (parameter.convertFrom0to1 (normalised));
    const float value = parameter.convertFrom0to1 (reported);
    if (held.set && juce::approximatelyEqual (held.value, value))
        return held;
    return { value, true };
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& p : parameterTable)
    {
        const juce::ParameterID id { p.id, 1 };
        switch (p.kind)
        {
            case ParameterKind::real:
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, p.name, juce::NormalisableRange<float> (p.start, p.end, p.interval, p.skew), p.defaultValue));
                break;
            case ParameterKind::choice:
                layout.add (std::make_unique<juce::AudioParameterChoice> (id, p.name, choiceNames (p),
                                                                          static_cast<int> (p.defaultValue),
                                                                          juce::AudioParameterChoiceAttributes()));
                break;
            case ParameterKind::toggle:
                layout.add (std::make_unique<SwitchParameter> (id, p.name, p.defaultValue > 0.5f));
                break;
        }
    }

    return layout;
}
} // namespace sv
