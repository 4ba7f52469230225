/*
 * Builds the host-visible parameter list and the small text helpers that go with it. createLayout
 * adds 29 floats, 2 choices and 2 switches in the order the host lists them. Each goes through one
 * of three local helpers that fix version hint 1. The choice texts come from the two name
 * functions, and their index order is what a choice stores.
 */
#include "ParameterLayout.h"

#include "ParameterIds.h"

#include <cmath>
#include <cstdlib>

namespace sv
{
// Works on a trimmed copy, and strtod must consume every remaining character: " 12.5 " gives 12.5,
// while "12.5dB" stops at 'd' and gives nothing.
std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    // Without this check, strtod on an empty string leaves end at the start, which is also the end
    // of an empty string, and 0 would be returned.
    if (trimmed.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod (trimmed.c_str(), &end);
    // strtod reads "inf" and "nan" in full, so isfinite is what rejects them. An overflowing
    // number such as "1e999" becomes infinity and is rejected here too.
    if (end != trimmed.c_str() + trimmed.size() || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

juce::StringArray rootNoteNames()
{
    // Twelve semitone names starting at C; resRoot's default index 4 selects "E".
    return { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
}

juce::StringArray delayDivisionNames()
{
    // delayDiv's default index 3 selects "1/4".
    return { "1/8", "1/8.", "1/8T", "1/4", "1/4.", "1/2" };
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
    // Derives the reported value from get() rather than the stored normalised value, so any value
    // a host sets reads back as exactly 0 or 1.
    float getValue() const override { return get() ? 1.0f : 0.0f; }
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The interval snaps values to steps of that size. A skew below 1 gives more of the control's
    // travel to the low end of the range, and a skew of 1 is linear.
    auto addFloat = [&layout] (const char* id, const char* name, float start, float end, float interval, float skew,
                               float defaultValue) {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                                 juce::NormalisableRange<float> (start, end, interval, skew),
                                                                 defaultValue));
    };
    auto addChoice = [&layout] (const char* id, const char* name, const juce::StringArray& choices, int defaultIndex) {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex,
                                                                  juce::AudioParameterChoiceAttributes()));
    };
    // Every switch starts off.
    auto addSwitch = [&layout] (const char* id, const char* name) {
        layout.add (std::make_unique<SwitchParameter> (juce::ParameterID { id, 1 }, name, false));
    };

    addFloat (id::mix, "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 1.0f);
    addFloat (id::outGain, "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f);
    addFloat (id::driveAmt, "Drive", 0.0f, 1.0f, 0.001f, 1.0f, 0.12f);
    addFloat (id::driveTone, "Tone", 0.0f, 1.0f, 0.001f, 1.0f, 0.6f);
    addFloat (id::swellAmt, "Swell", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    // The skewed ranges (0.5 or 0.4) are the ones spanning more than a decade, such as 20 to 1500
    // here or 400 to 16000 for resDamp.
    addFloat (id::swellTime, "Swell Time", 20.0f, 1500.0f, 1.0f, 0.5f, 350.0f);
    addFloat (id::wahAmt, "Wah", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    addFloat (id::wahSens, "Sens", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f);
    addFloat (id::wahRes, "Reso", 0.0f, 1.0f, 0.001f, 1.0f, 0.6f);
    addFloat (id::chorusMix, "Chorus", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    addFloat (id::chorusRate, "Rate", 0.05f, 6.0f, 0.01f, 0.5f, 0.6f);
    addFloat (id::chorusDepth, "Depth", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f);
    addFloat (id::resMix, "Resonate", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    addChoice (id::resRoot, "Root", rootNoteNames(), 4);
    addFloat (id::resDecay, "Sustain", 0.0f, 1.0f, 0.001f, 1.0f, 0.7f);
    addFloat (id::resDamp, "Damp", 400.0f, 16000.0f, 1.0f, 0.4f, 4000.0f);
    addFloat (id::resSpread, "Spread", 0.0f, 1.0f, 0.001f, 1.0f, 0.3f);
    addFloat (id::delayMix, "Delay", 0.0f, 1.0f, 0.001f, 1.0f, 0.25f);
    addFloat (id::delayTime, "Time", 40.0f, 2000.0f, 1.0f, 0.4f, 420.0f);
    addSwitch (id::delaySync, "Sync");
    addChoice (id::delayDiv, "Division", delayDivisionNames(), 3);
    addFloat (id::delayFb, "Feedback", 0.0f, 1.05f, 0.001f, 1.0f, 0.4f);
    addFloat (id::delayReverse, "Reverse", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    addFloat (id::delayGrit, "Grit", 0.0f, 1.0f, 0.001f, 1.0f, 0.2f);
    addFloat (id::delayTone, "Tone", 800.0f, 16000.0f, 1.0f, 0.4f, 6000.0f);
    addFloat (id::revMix, "Reverb", 0.0f, 1.0f, 0.001f, 1.0f, 0.35f);
    addFloat (id::revSize, "Size", 0.0f, 1.0f, 0.001f, 1.0f, 0.7f);
    addFloat (id::revDecay, "Decay", 0.0f, 1.0f, 0.001f, 1.0f, 0.7f);
    addFloat (id::revDamp, "Damp", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f);
    addFloat (id::revShimmer, "Shimmer", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    addSwitch (id::revFreeze, "Freeze");
    addFloat (id::motionRate, "Motion Rate", 0.01f, 2.0f, 0.001f, 0.5f, 0.2f);
    addFloat (id::motionDepth, "Motion Depth", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);

    return layout;
}
} // namespace sv
