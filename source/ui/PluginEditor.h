#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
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

    /** A toggle bound to a switch. */
    struct Toggle
    {
        juce::ToggleButton button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    };

    explicit SelvaneEditor (SelvaneProcessor& p);
    ~SelvaneEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    SelvaneProcessor& processorRef;
    // Made from the layout table (PluginEditor.cpp), each kind in the table's order.
    std::vector<std::unique_ptr<juce::Label>> headers;
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<Combo>> combos;
    std::vector<std::unique_ptr<Toggle>> toggles;
    /** Each control in the table's order: its knob, or its box or toggle. */
    struct Placed
    {
        Knob* knob = nullptr;
        juce::Component* component = nullptr;
    };
    std::vector<Placed> controls;

    juce::Rectangle<int> topBar;
    std::array<float, 4> paintedMeters { -1.0f, -1.0f, -1.0f, -1.0f }; ///< as the timer last asked them painted

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelvaneEditor)
};
