#include "PluginEditor.h"

#include "plugin/ParameterLayout.h"
#include "plugin/Parameters.h"

namespace
{
const juce::Colour kBg { 0xff15181b };
const juce::Colour kPanel { 0xff0e1012 };
const juce::Colour kAccent { 0xff86c5b0 };
const juce::Colour kText { 0xff8a948f };
const juce::Colour kDim { 0xff2a302e };

const juce::Colour swellColour { 0xffd9b05b };
const juce::Colour motionColour { 0xffb07cff };

const juce::String middleDot = juce::String::charToString (static_cast<juce::juce_wchar> (0x00b7));

/** A long band title: name, a middle dot with two spaces either side, detail. */
juce::String bandTitle (const char* name, const char* detail)
{
    return juce::String (name) + "  " + middleDot + "  " + detail;
}
} // namespace

SelvaneEditor::SelvaneEditor (SelvaneProcessor& p) : juce::AudioProcessorEditor (p), processorRef (p)
{
    driveHeader = addHeader ("DRIVE");
    chorusHeader = addHeader ("CHORUS");
    dynamicsHeader = addHeader (bandTitle ("DYNAMICS", "swell + auto-wah"));
    resonatorHeader = addHeader (bandTitle ("RESONATOR", "sympathetic strings"));
    delayHeader = addHeader (bandTitle ("DELAY", "reverse + grit"));
    reverbHeader = addHeader ("REVERB");
    motionHeader = addHeader (bandTitle ("MOTION", "master"));

    driveAmtKnob = addKnob (sv::id::driveAmt, "Drive");
    driveToneKnob = addKnob (sv::id::driveTone, "Tone");
    swellAmtKnob = addKnob (sv::id::swellAmt, "Swell");
    swellTimeKnob = addKnob (sv::id::swellTime, "Time");
    wahAmtKnob = addKnob (sv::id::wahAmt, "Wah");
    wahSensKnob = addKnob (sv::id::wahSens, "Sens");
    wahResKnob = addKnob (sv::id::wahRes, "Reso");
    chorusMixKnob = addKnob (sv::id::chorusMix, "Mix");
    chorusRateKnob = addKnob (sv::id::chorusRate, "Rate");
    chorusDepthKnob = addKnob (sv::id::chorusDepth, "Depth");
    resMixKnob = addKnob (sv::id::resMix, "Amount");
    resDecayKnob = addKnob (sv::id::resDecay, "Sustain");
    resDampKnob = addKnob (sv::id::resDamp, "Damp");
    resSpreadKnob = addKnob (sv::id::resSpread, "Spread");
    delayMixKnob = addKnob (sv::id::delayMix, "Mix");
    delayTimeKnob = addKnob (sv::id::delayTime, "Time");
    delayFbKnob = addKnob (sv::id::delayFb, "Feedback");
    delayReverseKnob = addKnob (sv::id::delayReverse, "Reverse");
    delayGritKnob = addKnob (sv::id::delayGrit, "Grit");
    delayToneKnob = addKnob (sv::id::delayTone, "Tone");
    revMixKnob = addKnob (sv::id::revMix, "Mix");
    revSizeKnob = addKnob (sv::id::revSize, "Size");
    revDecayKnob = addKnob (sv::id::revDecay, "Decay");
    revDampKnob = addKnob (sv::id::revDamp, "Damp");
    revShimmerKnob = addKnob (sv::id::revShimmer, "Shimmer");
    motionRateKnob = addKnob (sv::id::motionRate, "Mot Rate");
    motionDepthKnob = addKnob (sv::id::motionDepth, "Mot Depth");
    mixKnob = addKnob (sv::id::mix, "Mix");
    outGainKnob = addKnob (sv::id::outGain, "Output");

    addCombo (rootCombo, sv::id::resRoot, sv::choiceNames (*sv::findParameter (sv::id::resRoot)));
    addCombo (divisionCombo, sv::id::delayDiv, sv::choiceNames (*sv::findParameter (sv::id::delayDiv)));
    addToggle (syncToggle, syncAttachment, sv::id::delaySync);
    addToggle (freezeToggle, freezeAttachment, sv::id::revFreeze);

    setSize (940, 720);
    startTimer (33);
}

SelvaneEditor::~SelvaneEditor()
{
    // No meter repaint may reach a half-destroyed editor.
    stopTimer();
}

juce::Label* SelvaneEditor::addHeader (const juce::String& text)
{
    auto label = std::make_unique<juce::Label>();
    label->setText (text, juce::dontSendNotification);
    label->setFont (juce::FontOptions (11.0f, juce::Font::bold));
    label->setColour (juce::Label::textColourId, kAccent);
    addAndMakeVisible (*label);
    headers.push_back (std::move (label));
    return headers.back().get();
}

SelvaneEditor::Knob* SelvaneEditor::addKnob (const juce::String& parameterId, const juce::String& labelText)
{
    auto knob = std::make_unique<Knob>();
    auto& slider = knob->slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 15);
    slider.setColour (juce::Slider::rotarySliderFillColourId, kAccent);
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (slider);

    auto& label = knob->label;
    label.setText (labelText, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::FontOptions (11.5f, juce::Font::plain));
    label.setColour (juce::Label::textColourId, kText);
    addAndMakeVisible (label);

    knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.parameters,
                                                                                               parameterId, slider);
    knobs.push_back (std::move (knob));
    return knobs.back().get();
}

void SelvaneEditor::addCombo (Combo& combo, const juce::String& parameterId, const juce::StringArray& items)
{
    combo.box.addItemList (items, 1);
    combo.box.setColour (juce::ComboBox::backgroundColourId, kPanel);
    addAndMakeVisible (combo.box);
    combo.attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        processorRef.parameters, parameterId, combo.box);
}

void SelvaneEditor::addToggle (juce::ToggleButton& button,
                               std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment,
                               const juce::String& parameterId)
{
    button.setColour (juce::ToggleButton::textColourId, kText);
    addAndMakeVisible (button);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processorRef.parameters,
                                                                                         parameterId, button);
}

void SelvaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBg);

    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (22.0f, juce::Font::bold));
    g.drawText ("Selvane", juce::Rectangle<float> (14.0f, 8.0f, 200.0f, 26.0f), juce::Justification::left, true);

    g.setColour (kAccent);
    g.setFont (juce::FontOptions (11.0f, juce::Font::plain));
    g.drawText ("ambient guitar suite", juce::Rectangle<float> (120.0f, 15.0f, 240.0f, 16.0f),
                juce::Justification::left, true);

    auto drawMeter = [&g] (juce::Rectangle<float> bar, float value, const juce::String& caption, juce::Colour colour)
    {
        g.setColour (kDim);
        g.fillRoundedRectangle (bar, 2.0f);

        // Above 1 draws full, below 0 or not a number draws nothing.
        const float v = value >= 0.0f ? (value <= 1.0f ? value : 1.0f) : 0.0f;
        g.setColour (colour);
        g.fillRoundedRectangle (bar.withWidth (std::max (0.0f, bar.getWidth() * v)), 2.0f);

        g.setColour (kText);
        g.setFont (juce::FontOptions (9.5f, juce::Font::plain));
        g.drawText (caption,
                    juce::Rectangle<int> (static_cast<int> (bar.getX()), static_cast<int> (bar.getY() - 11.0f), 60, 10),
                    juce::Justification::left, true);
    };

    const float x0 = static_cast<float> (getWidth()) - 224.0f;
    const float x1 = x0 + 110.0f;
    drawMeter ({ x0, 14.0f, 90.0f, 6.0f }, processorRef.meterIn.load(), "in", kAccent);
    drawMeter ({ x0, 28.0f, 90.0f, 6.0f }, processorRef.meterOut.load(), "out", kAccent);
    drawMeter ({ x1, 14.0f, 90.0f, 6.0f }, processorRef.meterSwell.load(), "swell", swellColour);
    drawMeter ({ x1, 28.0f, 90.0f, 6.0f }, 0.5f * processorRef.meterMotion.load() + 0.5f, "motion", motionColour);
}

void SelvaneEditor::layoutKnobRow (juce::Rectangle<int> part, std::initializer_list<Knob*> row)
{
    const int cellWidth = part.getWidth() / static_cast<int> (row.size());
    for (auto* knob : row)
    {
        auto cell = part.removeFromLeft (cellWidth).reduced (5, 0);
        knob->label.setBounds (cell.removeFromTop (14));
        knob->slider.setBounds (cell);
    }
}

void SelvaneEditor::resized()
{
    const int w = getWidth() - 24;
    auto area = getLocalBounds().reduced (12);
    topBar = area.removeFromTop (28);

    auto headerRow = area.removeFromTop (18);
    driveHeader->setBounds (headerRow.removeFromLeft (w * 2 / 5));
    chorusHeader->setBounds (headerRow);

    auto firstRow = area.removeFromTop (80);
    layoutKnobRow (firstRow.removeFromLeft (w * 2 / 5), { driveAmtKnob, driveToneKnob });
    layoutKnobRow (firstRow, { chorusMixKnob, chorusRateKnob, chorusDepthKnob });

    auto band = [&area] (juce::Label* header)
    {
        area.removeFromTop (8);
        header->setBounds (area.removeFromTop (18));
        return area.removeFromTop (80);
    };

    layoutKnobRow (band (dynamicsHeader), { swellAmtKnob, swellTimeKnob, wahAmtKnob, wahSensKnob, wahResKnob });

    {
        auto row = band (resonatorHeader);
        const int c = w / 5;
        layoutKnobRow (row.removeFromLeft (c), { resMixKnob });
        const auto cell = row.removeFromLeft (c);
        rootCombo.box.setBounds (cell.getX() + 8, cell.getY() + (cell.getHeight() - 26) / 2, cell.getWidth() - 16, 26);
        layoutKnobRow (row, { resDecayKnob, resDampKnob, resSpreadKnob });
    }
    {
        auto row = band (delayHeader);
        const int c = w / 8;
        layoutKnobRow (row.removeFromLeft (6 * c),
                       { delayMixKnob, delayTimeKnob, delayFbKnob, delayReverseKnob, delayGritKnob, delayToneKnob });
        syncToggle.setBounds (row.removeFromLeft (c).withSizeKeepingCentre (c - 6, 24));
        divisionCombo.box.setBounds (row.removeFromLeft (c).withSizeKeepingCentre (c - 6, 24));
    }
    {
        auto row = band (reverbHeader);
        const int c = w / 6;
        layoutKnobRow (row.removeFromLeft (5 * c),
                       { revMixKnob, revSizeKnob, revDecayKnob, revDampKnob, revShimmerKnob });
        freezeToggle.setBounds (row.removeFromLeft (c).withSizeKeepingCentre (c - 6, 24));
    }
    layoutKnobRow (band (motionHeader), { motionRateKnob, motionDepthKnob, mixKnob, outGainKnob });
}

void SelvaneEditor::timerCallback()
{
    // Only a meter that moved is worth a paint; minimised or hidden, nothing is painted at all.
    const std::array<float, 4> now { processorRef.meterIn.load(), processorRef.meterOut.load(),
                                     processorRef.meterSwell.load(), processorRef.meterMotion.load() };
    if (now == paintedMeters || ! isShowing())
        return;
    paintedMeters = now;
    repaint (topBar);
}
