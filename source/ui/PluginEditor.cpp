/*
 * Builds and lays out the editor from one static table of rows, each holding titled bands of
 * controls. The constructor walks the table once for the band headers. It then makes three more
 * passes, creating a knob, combo box or toggle from the kind of parameter each id reports, and
 * finally records one Placed entry per control in table order. resized walks the same table in the
 * same order and picks headers and controls by running counters, so the table's order is what ties
 * creation to layout. paint draws the title strip and four meters from values read with load(). A
 * 33 ms timer repaints only that strip, and only when those values change.
 */
#include "PluginEditor.h"

#include "plugin/ParameterLayout.h"
#include "plugin/Parameters.h"

#include <map>

namespace
{
// Palette shared by paint and the colours set on the child components.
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
    // A null detail gives the name alone, so a band without detail shows no dot.
    return detail == nullptr ? juce::String (name) : juce::String (name) + "  " + middleDot + "  " + detail;
}

/** How a control sits in its cell: a knob with its caption above, a wide box (inset 8, 26 high,
    centred) or a box or toggle of the cell's width less 6, 24 high, centred. A real parameter is
    a knob, a choice a box, a switch a toggle whose text is the caption. */
enum class Shape
{
    knob,
    wideBox,
    box
};

struct Control
{
    // kindOf dereferences the lookup for this id, so every id in the table must name a parameter.
    const char* id;
    // Becomes a knob's label or a toggle's button text; combo boxes ignore it, which is why those
    // entries can be nullptr.
    const char* caption;
    // Chooses only the bounds in resized, while the parameter's kind chooses the component, so a
    // knob shape needs a real parameter: only that pass sets Placed::knob.
    Shape shape = Shape::knob;
};

struct Band
{
    const char* name;
    const char* detail;
    std::vector<Control> controls;
};

/** Bands side by side in a row of equal columns, one control to a column. */
struct Row
{
    // The row's width is split into this many equal cells. At 940 wide, w is 916, so five columns
    // give 183 px each and eight give 114.
    int columns;
    std::vector<Band> bands;
};

/** The editor, top to bottom. */
const std::vector<Row>& layout()
{
    namespace id = sv::id;
    // Built once on first call and shared by the constructor and resized. Its order is the order
    // of the headers and controls vectors.
    static const std::vector<Row> rows {
        { 5,
          { { "DRIVE", nullptr, { { id::driveAmt, "Drive" }, { id::driveTone, "Tone" } } },
            { "CHORUS",
              nullptr,
              { { id::chorusMix, "Mix" }, { id::chorusRate, "Rate" }, { id::chorusDepth, "Depth" } } } } },
        { 5,
          { { "DYNAMICS",
              "swell + auto-wah",
              { { id::swellAmt, "Swell" },
                { id::swellTime, "Time" },
                { id::wahAmt, "Wah" },
                { id::wahSens, "Sens" },
                { id::wahRes, "Reso" } } } } },
        { 5,
          { { "RESONATOR",
              "sympathetic strings",
              { { id::resMix, "Amount" },
                { id::resRoot, nullptr, Shape::wideBox },
                { id::resDecay, "Sustain" },
                { id::resDamp, "Damp" },
                { id::resSpread, "Spread" } } } } },
        { 8,
          { { "DELAY",
              "reverse + grit",
              { { id::delayMix, "Mix" },
                { id::delayTime, "Time" },
                { id::delayFb, "Feedback" },
                { id::delayReverse, "Reverse" },
                { id::delayGrit, "Grit" },
                { id::delayTone, "Tone" },
                { id::delaySync, "Sync", Shape::box },
                { id::delayDiv, nullptr, Shape::box } } } } },
        { 6,
          { { "REVERB",
              nullptr,
              { { id::revMix, "Mix" },
                { id::revSize, "Size" },
                { id::revDecay, "Decay" },
                { id::revDamp, "Damp" },
                { id::revShimmer, "Shimmer" },
                { id::revFreeze, "Freeze", Shape::box } } } } },
        { 4,
          { { "MOTION",
              "master",
              { { id::motionRate, "Mot Rate" },
                { id::motionDepth, "Mot Depth" },
                { id::mix, "Mix" },
                { id::outGain, "Output" } } } } },
    };
    return rows;
}

/** Every control of the table in order. */
template <class Visit> void forEachControl (Visit&& visit)
{
    // Rows, then bands, then controls: the same order resized walks, which keeps controls[i]
    // matched to the i-th table entry.
    for (const auto& row : layout())
        for (const auto& band : row.bands)
            for (const auto& control : band.controls)
                visit (control);
}

sv::ParameterKind kindOf (const Control& control) { return sv::findParameter (control.id)->kind; }
} // namespace

SelvaneEditor::SelvaneEditor (SelvaneProcessor& p) : juce::AudioProcessorEditor (p), processorRef (p)
{
    // Made kind by kind (headers, knobs, boxes, toggles), each in the table's order.
    for (const auto& row : layout())
        for (const auto& band : row.bands)
        {
            // One header per band, seven in all (two in the first row, one in each other row),
            // indexed in resized by the same running count.
            auto label = std::make_unique<juce::Label>();
            label->setText (bandTitle (band.name, band.detail), juce::dontSendNotification);
            label->setFont (juce::FontOptions (11.0f, juce::Font::bold));
            label->setColour (juce::Label::textColourId, kAccent);
            addAndMakeVisible (*label);
            headers.push_back (std::move (label));
        }

    // Keyed by id so each kind pass can file its component; the last forEachControl reads them
    // back in table order.
    std::map<juce::String, Placed> made;
    forEachControl (
        [&] (const Control& control)
        {
            // Only real parameters become knobs; choices and switches are left to the passes
            // below.
            if (kindOf (control) != sv::ParameterKind::real)
                return;
            auto knob = std::make_unique<Knob>();
            auto& slider = knob->slider;
            slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 15);
            slider.setColour (juce::Slider::rotarySliderFillColourId, kAccent);
            slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
            slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
            addAndMakeVisible (slider);

            auto& label = knob->label;
            label.setText (control.caption, juce::dontSendNotification);
            label.setJustificationType (juce::Justification::centred);
            label.setFont (juce::FontOptions (11.5f, juce::Font::plain));
            label.setColour (juce::Label::textColourId, kText);
            addAndMakeVisible (label);

            // Made after the slider is styled and shown; it binds the slider to the parameter with
            // this id in processorRef.parameters.
            knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                processorRef.parameters, control.id, slider);
            // resized reaches both the caption and the slider through this pointer.
            made[control.id] = { knob.get(), nullptr };
            knobs.push_back (std::move (knob));
        });
    forEachControl (
        [&] (const Control& control)
        {
            if (kindOf (control) != sv::ParameterKind::choice)
                return;
            auto combo = std::make_unique<Combo>();
            // Choice names in order get item ids 1..n, because a JUCE ComboBox reserves id 0 for
            // no selection.
            combo->box.addItemList (sv::choiceNames (*sv::findParameter (control.id)), 1);
            combo->box.setColour (juce::ComboBox::backgroundColourId, kPanel);
            addAndMakeVisible (combo->box);
            combo->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
                processorRef.parameters, control.id, combo->box);
            // Stored as a plain Component, since resized only sets its bounds.
            made[control.id] = { nullptr, &combo->box };
            combos.push_back (std::move (combo));
        });
    forEachControl (
        [&] (const Control& control)
        {
            if (kindOf (control) != sv::ParameterKind::toggle)
                return;
            auto toggle = std::make_unique<Toggle>();
            toggle->button.setButtonText (control.caption);
            toggle->button.setColour (juce::ToggleButton::textColourId, kText);
            addAndMakeVisible (toggle->button);
            toggle->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
                processorRef.parameters, control.id, toggle->button);
            made[control.id] = { nullptr, &toggle->button };
            toggles.push_back (std::move (toggle));
        });
    // An id that no pass made gets a Placed of two nulls from map operator[].
    forEachControl ([&] (const Control& control) { controls.push_back (made[control.id]); });

    // setSize triggers resized, which reads headers and controls, so it must come after every pass
    // has filled them.
    setSize (940, 720);
    // Polls the meters about 30 times a second.
    startTimer (33);
}

SelvaneEditor::~SelvaneEditor()
{
    // No meter repaint may reach a half-destroyed editor.
    stopTimer();
}

// Draws the background, the title and subtitle, and four meters in the top right corner.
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
        // std::max keeps the filled width from going negative.
        g.fillRoundedRectangle (bar.withWidth (std::max (0.0f, bar.getWidth() * v)), 2.0f);

        g.setColour (kText);
        g.setFont (juce::FontOptions (9.5f, juce::Font::plain));
        // The caption sits 11 px above its bar, in a 60 by 10 box.
        g.drawText (caption,
                    juce::Rectangle<int> (static_cast<int> (bar.getX()), static_cast<int> (bar.getY() - 11.0f), 60, 10),
                    juce::Justification::left, true);
    };

    // At 940 wide, x0 = 716 and x1 = 826, so the second column of bars ends at 916, 24 px from the
    // edge.
    const float x0 = static_cast<float> (getWidth()) - 224.0f;
    const float x1 = x0 + 110.0f;
    drawMeter ({ x0, 14.0f, 90.0f, 6.0f }, processorRef.meterIn.load(), "in", kAccent);
    drawMeter ({ x0, 28.0f, 90.0f, 6.0f }, processorRef.meterOut.load(), "out", kAccent);
    drawMeter ({ x1, 14.0f, 90.0f, 6.0f }, processorRef.meterSwell.load(), "swell", swellColour);
    // A motion of -1 draws empty, 0 draws half and 1 draws full; anything beyond that is clamped
    // by drawMeter.
    drawMeter ({ x1, 28.0f, 90.0f, 6.0f }, 0.5f * processorRef.meterMotion.load() + 0.5f, "motion", motionColour);
}

void SelvaneEditor::resized()
{
    // Equals the width of area after reduced(12): 940 - 24 = 916.
    const int w = getWidth() - 24;
    auto area = getLocalBounds().reduced (12);
    // Kept so the timer can repaint just this strip.
    topBar = area.removeFromTop (28);

    size_t header = 0, control = 0;
    for (const auto& row : layout())
    {
        // An 8 px gap between rows, none above the first. Six rows take 28 + 6 × 98 + 5 × 8 = 656
        // of the 696 px inside the margins.
        if (header > 0)
            area.removeFromTop (8);
        auto headerRow = area.removeFromTop (18);
        auto cells = area.removeFromTop (80);
        // Integer division leaves the remainder unused at the right: 916 / 6 = 152 with 4 px over.
        const int c = w / row.columns;
        for (size_t b = 0; b < row.bands.size(); ++b)
        {
            const auto& band = row.bands[b];
            const bool last = b + 1 == row.bands.size();
            // A header spans its band's columns, and the last band takes what is left. In the
            // first row DRIVE gets 2 × 183 = 366 px and CHORUS the other 550.
            headers[header++]->setBounds (
                last ? headerRow : headerRow.removeFromLeft (c * static_cast<int> (band.controls.size())));
            for (const auto& spec : band.controls)
            {
                auto cell = cells.removeFromLeft (c);
                // Advances in step with the table walk; this relies on controls being in table
                // order.
                const auto placed = controls[control++];
                switch (spec.shape)
                {
                    case Shape::knob:
                        // A 183 px cell becomes 173 wide, with a 14 px caption on top and a 66 px
                        // slider under it.
                        cell = cell.reduced (5, 0);
                        placed.knob->label.setBounds (cell.removeFromTop (14));
                        placed.knob->slider.setBounds (cell);
                        break;
                    case Shape::wideBox:
                        // In a 183 by 80 cell this gives a box 167 wide and 26 high, placed 27 px
                        // down.
                        placed.component->setBounds (cell.getX() + 8, cell.getY() + (cell.getHeight() - 26) / 2,
                                                     cell.getWidth() - 16, 26);
                        break;
                    // Uses c rather than the cell's own width. For example, 114 - 6 = 108 in the
                    // delay row and 152 - 6 = 146 in the reverb row.
                    case Shape::box: placed.component->setBounds (cell.withSizeKeepingCentre (c - 6, 24)); break;
                }
            }
        }
    }
}

void SelvaneEditor::timerCallback()
{
    // Only a meter that moved is worth a paint; minimised or hidden, nothing is painted at all.
    const std::array<float, 4> now { processorRef.meterIn.load(), processorRef.meterOut.load(),
                                     processorRef.meterSwell.load(), processorRef.meterMotion.load() };
    // Returning while hidden leaves paintedMeters unchanged, so the first tick after the editor
    // shows again repaints. The initial -1 values make the first visible tick paint.
    if (now == paintedMeters || ! isShowing())
        return;
    paintedMeters = now;
    repaint (topBar);
}
