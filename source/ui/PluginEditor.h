#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

/** The editor: a fixed 940 x 720 window with the title strip and its four meters, seven titled
    bands of knobs, two choice boxes and two toggles, each bound to one parameter. */
class SelvaneEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    /** A rotary knob with its caption. The attachment is declared last, so it goes first. */
    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    /** A choice box bound to a choice parameter. */
    struct Combo
    {
        juce::ComboBox box;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
    };

    explicit SelvaneEditor (SelvaneProcessor& p);
    ~SelvaneEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    juce::Label* addHeader (const juce::String& text);
    Knob* addKnob (const juce::String& parameterId, const juce::String& labelText);
    void addCombo (Combo& combo, const juce::String& parameterId, const juce::StringArray& items);
    void addToggle (juce::ToggleButton& button,
                    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment,
                    const juce::String& parameterId);
    static void layoutKnobRow (juce::Rectangle<int> part, std::initializer_list<Knob*> row);

    SelvaneProcessor& processorRef;
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<juce::Label>> headers;

    Knob* driveAmtKnob = nullptr;
    Knob* driveToneKnob = nullptr;
    Knob* swellAmtKnob = nullptr;
    Knob* swellTimeKnob = nullptr;
    Knob* wahAmtKnob = nullptr;
    Knob* wahSensKnob = nullptr;
    Knob* wahResKnob = nullptr;
    Knob* chorusMixKnob = nullptr;
    Knob* chorusRateKnob = nullptr;
    Knob* chorusDepthKnob = nullptr;
    Knob* resMixKnob = nullptr;
    Knob* resDecayKnob = nullptr;
    Knob* resDampKnob = nullptr;
    Knob* resSpreadKnob = nullptr;
    Knob* delayMixKnob = nullptr;
    Knob* delayTimeKnob = nullptr;
    Knob* delayFbKnob = nullptr;
    Knob* delayReverseKnob = nullptr;
    Knob* delayGritKnob = nullptr;
    Knob* delayToneKnob = nullptr;
    Knob* revMixKnob = nullptr;
    Knob* revSizeKnob = nullptr;
    Knob* revDecayKnob = nullptr;
    Knob* revDampKnob = nullptr;
    Knob* revShimmerKnob = nullptr;
    Knob* motionRateKnob = nullptr;
    Knob* motionDepthKnob = nullptr;
    Knob* mixKnob = nullptr;
    Knob* outGainKnob = nullptr;

    Combo rootCombo;
    Combo divisionCombo;

    juce::Label* driveHeader = nullptr;
    juce::Label* dynamicsHeader = nullptr;
    juce::Label* chorusHeader = nullptr;
    juce::Label* resonatorHeader = nullptr;
    juce::Label* delayHeader = nullptr;
    juce::Label* reverbHeader = nullptr;
    juce::Label* motionHeader = nullptr;

    juce::ToggleButton syncToggle { "Sync" };
    juce::ToggleButton freezeToggle { "Freeze" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> freezeAttachment;

    juce::Rectangle<int> topBar;
    std::array<float, 4> paintedMeters { -1.0f, -1.0f, -1.0f, -1.0f }; ///< as the timer last asked them painted

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelvaneEditor)
};
