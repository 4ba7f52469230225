// The editor painted without a display: where every header, knob, box and toggle sits, the
// background, title and meters for any meter value, and controls and parameters moving each other.

#include "TestHelpers.h"
#include "ui/PluginEditor.h"

namespace
{
/** The editor's children in creation order: 7 headers, then each knob's slider and label, then
    the two choice boxes and the two toggles. */
struct Children
{
    // The seven section captions, indexed top to bottom as they are created; each is null if the
    // child at that place is not a juce::Label.
    std::vector<juce::Label*> headers;
    std::vector<std::pair<juce::Slider*, juce::Label*>> knobs;
    std::vector<juce::ComboBox*> combos;
    std::vector<juce::ToggleButton*> toggles;

    // Splits the children by position alone: 7 + 2 x 29 + 2 + 2 = 69 in all. Headers take indices
    // 0 to 6, knob pairs 7 to 64, combos 65 and 66, toggles 67 and 68. A child of the wrong type
    // becomes nullptr through dynamic_cast, which the tests then check before using it.
    explicit Children (juce::Component& editor)
    {
        const auto& all = editor.getChildren();
        EXPECT_EQ (all.size(), 7 + 2 * 29 + 2 + 2);
        int i = 0;
        // The one index i runs on through every loop: it leaves this loop at 7 and the next at 65,
        // which is where the combos and toggles are read.
        for (; i < 7; ++i)
            headers.push_back (dynamic_cast<juce::Label*> (all[i]));
        // Steps by two because each knob adds its slider first and its caption label right after
        // it.
        for (; i < 7 + 58; i += 2)
            knobs.emplace_back (dynamic_cast<juce::Slider*> (all[i]), dynamic_cast<juce::Label*> (all[i + 1]));
        combos = { dynamic_cast<juce::ComboBox*> (all[i]), dynamic_cast<juce::ComboBox*> (all[i + 1]) };
        toggles = { dynamic_cast<juce::ToggleButton*> (all[i + 2]), dynamic_cast<juce::ToggleButton*> (all[i + 3]) };
    }
};

// One knob's place: its caption is 14 pixels high at rowY and its rotary slider is 66 pixels high
// just below, so each column is 80 pixels tall. Rows start 106 pixels apart: 58, 164, 270, 376,
// 482, 588.
struct KnobRow
{
    const char* parameter;
    const char* label;
    int rowY, x, width;
};

// Every knob in creation order with its caption and place.
const KnobRow knobTable[] = {
    { "driveAmt", "Drive", 58, 17, 173 },
    { "driveTone", "Tone", 58, 200, 173 },
    { "chorusMix", "Mix", 58, 383, 173 },
    { "chorusRate", "Rate", 58, 566, 173 },
    { "chorusDepth", "Depth", 58, 749, 173 },
    { "swellAmt", "Swell", 164, 17, 173 },
    { "swellTime", "Time", 164, 200, 173 },
    { "wahAmt", "Wah", 164, 383, 173 },
    { "wahSens", "Sens", 164, 566, 173 },
    { "wahRes", "Reso", 164, 749, 173 },
    { "resMix", "Amount", 270, 17, 173 },
    { "resDecay", "Sustain", 270, 383, 173 },
    { "resDamp", "Damp", 270, 566, 173 },
    { "resSpread", "Spread", 270, 749, 173 },
    { "delayMix", "Mix", 376, 17, 104 },
    { "delayTime", "Time", 376, 131, 104 },
    { "delayFb", "Feedback", 376, 245, 104 },
    { "delayReverse", "Reverse", 376, 359, 104 },
    { "delayGrit", "Grit", 376, 473, 104 },
    { "delayTone", "Tone", 376, 587, 104 },
    { "revMix", "Mix", 482, 17, 142 },
    { "revSize", "Size", 482, 169, 142 },
    { "revDecay", "Decay", 482, 321, 142 },
    { "revDamp", "Damp", 482, 473, 142 },
    { "revShimmer", "Shimmer", 482, 625, 142 },
    { "motionRate", "Mot Rate", 588, 17, 219 },
    { "motionDepth", "Mot Depth", 588, 246, 219 },
    { "mix", "Mix", 588, 475, 219 },
    { "outGain", "Output", 588, 704, 219 },
};

// Finds a parameter by a linear search over the 29 table rows and returns -1 if it is absent. The
// tests only pass names that come from knobTable.
int indexOf (const char* parameter)
{
    for (int i = 0; i < 29; ++i)
        if (juce::String (knobTable[i].parameter) == parameter)
            return i;
    return -1;
}

juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

// The members are built in declaration order, and each one needs the one before it: the processor,
// then its editor, then that editor as SelvaneEditor (a reference cast, which throws if the type
// differs), then its children.
struct EditorFixture : ::testing::Test
{
    SelvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };
    SelvaneEditor& ed = dynamic_cast<SelvaneEditor&> (*editor);
    Children children { ed };

    // Relies on the table order matching the children's order, so knobTable row i is the slider at
    // children.knobs[i].
    juce::Slider& slider (const char* parameter)
    {
        return *children.knobs[static_cast<size_t> (indexOf (parameter))].first;
    }

    // Renders the whole editor to an image at scale 1.0 and without a display, so the tests can
    // read its pixels.
    juce::Image snapshot() { return ed.createComponentSnapshot (ed.getLocalBounds(), true, 1.0f); }
};
} // namespace

TEST_F (EditorFixture, EveryHeaderKnobBoxAndToggleSitsWhereTheLayoutSays)
{
    EXPECT_EQ (ed.getWidth(), 940);
    EXPECT_EQ (ed.getHeight(), 720);
    EXPECT_FALSE (ed.isResizable());

    // Three of these texts hold a UTF-8 multi-byte character, so the check at 568 builds the
    // expected string with fromUTF8 rather than from plain chars.
    const std::pair<const char*, juce::Rectangle<int>> headers[] = {
        { "DRIVE", { 12, 40, 366, 18 } },
        { "CHORUS", { 378, 40, 550, 18 } },
        { "DYNAMICS  \xc2\xb7  swell + auto-wah", { 12, 146, 916, 18 } },
        { "RESONATOR  \xc2\xb7  sympathetic strings", { 12, 252, 916, 18 } },
        { "DELAY  \xc2\xb7  reverse + grit", { 12, 358, 916, 18 } },
        { "REVERB", { 12, 464, 916, 18 } },
        { "MOTION  \xc2\xb7  master", { 12, 570, 916, 18 } },
    };
    for (size_t i = 0; i < 7; ++i)
    {
        auto* h = children.headers[i];
        ASSERT_NE (h, nullptr);
        EXPECT_EQ (h->getText(), juce::String::fromUTF8 (headers[i].first));
        EXPECT_EQ (h->getBounds(), headers[i].second) << headers[i].first;
        EXPECT_FLOAT_EQ (h->getFont().getHeight(), 11.0f);
        EXPECT_TRUE (h->getFont().isBold());
        EXPECT_EQ (h->findColour (juce::Label::textColourId), juce::Colour (0xff86c5b0));
    }

    for (size_t i = 0; i < 29; ++i)
    {
        const auto& k = knobTable[i];
        auto [s, l] = children.knobs[i];
        ASSERT_NE (s, nullptr);
        ASSERT_NE (l, nullptr);
        SCOPED_TRACE (k.parameter);
        EXPECT_EQ (l->getText(), k.label);
        EXPECT_EQ (l->getBounds(), juce::Rectangle<int> (k.x, k.rowY, k.width, 14));
        EXPECT_EQ (s->getBounds(), juce::Rectangle<int> (k.x, k.rowY + 14, k.width, 66));
        EXPECT_EQ (s->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (s->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (s->getTextBoxWidth(), 64);
        EXPECT_EQ (s->getTextBoxHeight(), 15);
        EXPECT_FALSE (s->isTextBoxEditable() == false);
        EXPECT_FLOAT_EQ (l->getFont().getHeight(), 11.5f);
        EXPECT_EQ (l->getJustificationType(), juce::Justification::centred);
    }

    // combos[0] sits in the resonator row and follows resRoot (see 676). combos[1] and the Sync
    // toggle share the delay row at y 404, to the right of the last delay knob, which ends at x
    // 691. Freeze sits in the reverb row, past the Shimmer knob, which ends at x 767.
    EXPECT_EQ (children.combos[0]->getBounds(), juce::Rectangle<int> (203, 297, 167, 26));
    EXPECT_EQ (children.combos[1]->getBounds(), juce::Rectangle<int> (813, 404, 108, 24));
    EXPECT_EQ (children.toggles[0]->getBounds(), juce::Rectangle<int> (699, 404, 108, 24));
    EXPECT_EQ (children.toggles[1]->getBounds(), juce::Rectangle<int> (775, 510, 146, 24));
    EXPECT_EQ (children.toggles[0]->getButtonText(), "Sync");
    EXPECT_EQ (children.toggles[1]->getButtonText(), "Freeze");
}

TEST_F (EditorFixture, PaintsBackgroundTitleAndMetersForAnyMeterValue)
{
    const juce::Colour bg (0xff15181b), accent (0xff86c5b0), dim (0xff2a302e), swell (0xffd9b05b), motion (0xffb07cff);

    // Fresh processor: in and out empty, swell full, motion exactly half.
    auto image = snapshot();
    EXPECT_EQ (pixel (image, 5, 700), bg);
    EXPECT_EQ (pixel (image, 930, 660), bg);
    // Meter bars start at x 716 (in above, out below) and at x 826 (swell above, motion below).
    // Each is 90 pixels wide, so +45 is its middle and +85 lies near its right end.
    EXPECT_EQ (pixel (image, 716 + 45, 17), dim);
    EXPECT_EQ (pixel (image, 716 + 45, 31), dim);
    EXPECT_EQ (pixel (image, 826 + 85, 17), swell);
    EXPECT_EQ (pixel (image, 826 + 43, 31), motion);
    EXPECT_EQ (pixel (image, 826 + 47, 31), dim);

    int bright = 0; // the title is white text in (14, 8, 200, 26)
    for (int y = 8; y < 34; ++y)
        for (int x = 14; x < 100; ++x)
            bright += pixel (image, x, y).getBrightness() > 0.9f ? 1 : 0;
    EXPECT_GT (bright, 40);

    // The fills show the mapping and its clamping. In, out and swell map 0 to 1 onto 0 to 90
    // pixels, so 0.5 gives 45 and 0.25 gives 22. Motion maps -1 to 1 onto 0 to 90, so 0 gives 45.
    // Values past the ends (-0.3, 2, infinity) go to an empty or full bar, and NaN gives an empty
    // one.
    const struct
    {
        float in, out, swellValue, motionValue;
        int inFilledTo, outFilledTo, swellFilledTo, motionFilledTo; // pixels of fill in a 90-pixel bar
    } cases[] = {
        { 0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(), -1.0f, 45, 90, 0, 0 },
        { -0.3f, 1.0f, -1.0f, 1.0f, 0, 90, 0, 90 },
        { 0.25f, std::numeric_limits<float>::infinity(), 0.75f, 0.0f, 22, 90, 67, 45 },
    };
    for (const auto& c : cases)
    {
        // The test stores into the processor's meters directly and then takes a new snapshot, so
        // each case paints from these values alone.
        processor.meterIn = c.in;
        processor.meterOut = c.out;
        processor.meterSwell = c.swellValue;
        processor.meterMotion = c.motionValue;
        image = snapshot();
        const std::tuple<int, int, int, juce::Colour> bars[] = {
            { 716, 15, c.inFilledTo, accent },
            { 716, 31, c.outFilledTo, accent },
            { 826, 15, c.swellFilledTo, swell },
            { 826, 31, c.motionFilledTo, motion },
        };
        for (const auto& [x, y, filled, colour] : bars)
        {
            // Rows 15 and 31 lie inside the bars and clear of the captions ("motion" starts at y = 17,
            // over the swell bar). Check well inside the fill and well inside the rest of the track, away from the
            // anti-aliased edges.
            for (int dx = 3; dx < 87; ++dx)
            {
                // Skips five pixels around the fill's end: with 22 filled, dx 20 to 24 are
                // skipped, and every other pixel must be exactly the fill colour or the track
                // colour.
                if (std::abs (dx - filled) <= 2)
                    continue;
                EXPECT_EQ (pixel (image, x + dx, y), dx < filled ? colour : dim) << x << "," << y << " +" << dx;
            }
        }
    }
}

TEST_F (EditorFixture, ControlsAndParametersMoveEachOther)
{
    // Control to parameter.
    slider ("driveAmt").setValue (0.8, juce::sendNotificationSync);
    // A slider change sent with sendNotificationSync reaches the parameter before setValue
    // returns, so the value can be read at once.
    EXPECT_FLOAT_EQ (test::getParam (processor, "driveAmt"), 0.8f);

    // Host to control.
    test::setParam (processor, "delayTime", 1234.0f);
    // The slider works in the parameter's own range, not 0 to 1, so the host's 1234 shows up as
    // exactly 1234 on the slider.
    EXPECT_DOUBLE_EQ (slider ("delayTime").getValue(), 1234.0);

    // Loaded state to controls.
    SelvaneProcessor other;
    test::setParams (other, { { "revMix", 0.9f }, { "resRoot", 0.0f }, { "revFreeze", 1.0f } });
    juce::MemoryBlock state;
    other.getStateInformation (state);
    // Loading another processor's state must move every attached control: a knob, a choice box
    // (index 0 shows "C") and a toggle.
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_NEAR (slider ("revMix").getValue(), 0.9, 1e-6);
    EXPECT_EQ (children.combos[0]->getText(), "C");
    EXPECT_TRUE (children.toggles[1]->getToggleState());

    // Toggles.
    children.toggles[0]->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (test::getParam (processor, "delaySync"), 1.0f);
}

TEST_F (EditorFixture, ChoiceBoxesShowTheirChoicesAndSetTheIndex)
{
    EXPECT_EQ (children.combos[0]->getText(), "E");
    EXPECT_EQ (children.combos[1]->getText(), "1/4");
    EXPECT_EQ (children.combos[0]->getNumItems(), 12);
    // Items are counted from 0 but ids from 1, so id 3 at 692 is item 2 ("1/8T") and stores choice
    // index 2.
    EXPECT_EQ (children.combos[1]->getItemText (2), "1/8T");
    EXPECT_EQ (children.combos[0]->findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff0e1012));

    children.combos[1]->setSelectedId (3, juce::sendNotificationSync); // "1/8T"
    EXPECT_EQ (test::getParam (processor, "delayDiv"), 2.0f);
    test::setParam (processor, "delayDiv", 5.0f);
    EXPECT_EQ (children.combos[1]->getText(), "1/2");
}

TEST_F (EditorFixture, DoubleClickResetsAndTypingSetsTheValue)
{
    for (const auto& k : knobTable)
    {
        auto& s = slider (k.parameter);
        auto* param = processor.parameters.getParameter (k.parameter);
        EXPECT_TRUE (s.isDoubleClickReturnEnabled()) << k.parameter;
        // The double-click value is the parameter's default taken out of 0 to 1 into its real
        // range, so it has to match the range the slider uses.
        EXPECT_NEAR (s.getDoubleClickReturnValue(), param->convertFrom0to1 (param->getDefaultValue()), 1e-6)
            << k.parameter;
    }

    // The value box is an editable label inside the slider: typing a value moves the parameter.
    auto& gain = slider ("outGain");
    // The slider's value box is found as its Label child; if there were several, the last one
    // found would be kept.
    juce::Label* box = nullptr;
    for (auto* child : gain.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getWidth(), 64);
    EXPECT_EQ (box->getHeight(), 15);
    box->setText ("-6", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (test::getParam (processor, "outGain"), -6.0f);
}
