// The parameter table: every identifier, name, range and default as saved states and hosts rely
// on them (restated here on purpose), the README's Controls table, the chain's default settings,
// and afterSetting against the processor's own parameters.

#include "TestHelpers.h"
#include "plugin/ParameterLayout.h"

#include <cmath>
#include <limits>

namespace
{
struct Expected
{
    const char* id;
    const char* name;
    const char* kind;
    float start, end, interval, skew, defaultValue;
};

// Identifier, name, kind, range and default of every parameter, in host order.
const Expected table[] = {
    { "mix", "Mix", "float", 0, 1, 0.001f, 1, 1.0f },
    { "outGain", "Output", "float", -24, 12, 0.1f, 1, 0.0f },
    { "driveAmt", "Drive", "float", 0, 1, 0.001f, 1, 0.12f },
    { "driveTone", "Tone", "float", 0, 1, 0.001f, 1, 0.6f },
    { "swellAmt", "Swell", "float", 0, 1, 0.001f, 1, 0.0f },
    { "swellTime", "Swell Time", "float", 20, 1500, 1, 0.5f, 350 },
    { "wahAmt", "Wah", "float", 0, 1, 0.001f, 1, 0.0f },
    { "wahSens", "Sens", "float", 0, 1, 0.001f, 1, 0.5f },
    { "wahRes", "Reso", "float", 0, 1, 0.001f, 1, 0.6f },
    { "chorusMix", "Chorus", "float", 0, 1, 0.001f, 1, 0.0f },
    { "chorusRate", "Rate", "float", 0.05f, 6, 0.01f, 0.5f, 0.6f },
    { "chorusDepth", "Depth", "float", 0, 1, 0.001f, 1, 0.5f },
    { "resMix", "Resonate", "float", 0, 1, 0.001f, 1, 0.0f },
    { "resRoot", "Root", "choice", 0, 11, 1, 1, 4 },
    { "resDecay", "Sustain", "float", 0, 1, 0.001f, 1, 0.7f },
    { "resDamp", "Damp", "float", 400, 16000, 1, 0.4f, 4000 },
    { "resSpread", "Spread", "float", 0, 1, 0.001f, 1, 0.3f },
    { "delayMix", "Delay", "float", 0, 1, 0.001f, 1, 0.25f },
    { "delayTime", "Time", "float", 40, 2000, 1, 0.4f, 420 },
    { "delaySync", "Sync", "switch", 0, 1, 1, 1, 0 },
    { "delayDiv", "Division", "choice", 0, 5, 1, 1, 3 },
    { "delayFb", "Feedback", "float", 0, 1.05f, 0.001f, 1, 0.4f },
    { "delayReverse", "Reverse", "float", 0, 1, 0.001f, 1, 0.0f },
    { "delayGrit", "Grit", "float", 0, 1, 0.001f, 1, 0.2f },
    { "delayTone", "Tone", "float", 800, 16000, 1, 0.4f, 6000 },
    { "revMix", "Reverb", "float", 0, 1, 0.001f, 1, 0.35f },
    { "revSize", "Size", "float", 0, 1, 0.001f, 1, 0.7f },
    { "revDecay", "Decay", "float", 0, 1, 0.001f, 1, 0.7f },
    { "revDamp", "Damp", "float", 0, 1, 0.001f, 1, 0.5f },
    { "revShimmer", "Shimmer", "float", 0, 1, 0.001f, 1, 0.0f },
    { "revFreeze", "Freeze", "switch", 0, 1, 1, 1, 0 },
    { "motionRate", "Motion Rate", "float", 0.01f, 2, 0.001f, 0.5f, 0.2f },
    { "motionDepth", "Motion Depth", "float", 0, 1, 0.001f, 1, 0.0f },
};
} // namespace

// Compares the processor's parameters with table by index, so the rows must stay in host order;
// each row also checks the identifier, version hint, name, empty label, plain range and the
// default the fresh processor holds.
TEST (Parameters, LayoutHoldsEveryParameterInHostOrderWithItsRangeAndDefault)
{
    SelvaneProcessor processor;
    const auto& params = processor.getParameters();
    // Asserting the count first stops the loop before it could read past the 33 rows of table when
    // a parameter is added or removed.
    ASSERT_EQ (params.size(), 33);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = table[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        // Every failure below is tagged with the parameter's identifier instead of a bare index.
        SCOPED_TRACE (e.id);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        // Asking for up to 100 characters keeps a long name such as "Motion Depth" from being cut
        // short before the comparison.
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), "");

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        // The default is read as the plain value a fresh processor holds (for example 350 for
        // swellTime, within 20 to 1500), not as a 0 to 1 value.
        EXPECT_FLOAT_EQ (test::getParam (processor, e.id), e.defaultValue);

        // Any kind other than "float" or "choice", which here is "switch", falls to the last
        // branch and must be an AudioParameterBool.
        const juce::String kind = e.kind;
        if (kind == "float")
        {
            ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
            // Interval and skew are checked only for floats; a skew of 0.5, as on swellTime, bends
            // the knob toward the low end, and symmetricSkew must stay off.
            EXPECT_FLOAT_EQ (range.interval, e.interval);
            EXPECT_FLOAT_EQ (range.skew, e.skew);
            EXPECT_FALSE (range.symmetricSkew);
        }
        else if (kind == "choice")
            EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr);
        else
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
    }
}

// A choice's index is its position in the list, so resRoot's default 4 reads "E" and delayDiv's
// default 3 reads "1/4".
TEST (Parameters, ChoiceListsAreInIndexOrder)
{
    SelvaneProcessor processor;
    auto* root = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("resRoot"));
    auto* div = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("delayDiv"));
    ASSERT_NE (root, nullptr);
    ASSERT_NE (div, nullptr);
    EXPECT_EQ (root->choices.joinIntoString (" "), "C C# D D# E F F# G G# A A# B");
    EXPECT_EQ (div->choices.joinIntoString (" "), "1/8 1/8. 1/8T 1/4 1/4. 1/2");
    EXPECT_EQ (root->getCurrentChoiceName(), "E");
    EXPECT_EQ (div->getCurrentChoiceName(), "1/4");
}

TEST (Parameters, FeedbackReachesOnePointZeroFiveAndReverseIsContinuous)
{
    SelvaneProcessor processor;
    test::setParam (processor, "delayFb", 1.05f);
    EXPECT_FLOAT_EQ (test::getParam (processor, "delayFb"), 1.05f);
    test::setParam (processor, "delayReverse", 0.37f);
    EXPECT_FLOAT_EQ (test::getParam (processor, "delayReverse"), 0.37f);
}

// Surrounding spaces are accepted, as in " -24 ". Empty text, trailing characters, NaN, either
// infinity and a value that overflows, such as 1e999, all give nullopt.
TEST (Parameters, ParseFiniteNumberAcceptsOnlyOneWholeFiniteNumber)
{
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "0.5", 0.5 },           { " -24 ", -24.0 },        { "1e-3", 0.001 },       { "", std::nullopt },
        { "abc", std::nullopt },  { "0.5x", std::nullopt },  { "nan", std::nullopt }, { "inf", std::nullopt },
        { "-inf", std::nullopt }, { "1e999", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (sv::parseFiniteNumber (text), expected) << text;
}

TEST (Parameters, TheReadmeControlsTableNamesEveryParameterWithItsRangeAndDefault)
{
    // Rows "| Name (`id`) | range | [unit, ]default | what it does |" in host order.
    juce::StringArray lines;
    lines.addLines (juce::File (SELVANE_README).loadFileAsString());
    // The heading must match the whole line exactly; if it is missing, indexOf gives -1 and the
    // assert stops the test.
    const int heading = lines.indexOf ("## Controls");
    ASSERT_GE (heading, 0);
    std::vector<juce::StringArray> rows;
    // The scan stops at the next "## " heading. A line counts as a row only if it starts with "| "
    // and contains "(`", which skips the table's header and separator lines.
    for (int i = heading + 1; i < lines.size() && ! lines[i].startsWith ("## "); ++i)
        if (lines[i].startsWith ("| ") && lines[i].contains ("(`"))
        {
            juce::StringArray cells;
            // Dropping the leading bar makes cells[0] the name cell, followed by range, default
            // and description.
            cells.addTokens (lines[i].substring (1), "|", "");
            cells.trim();
            rows.push_back (cells);
        }

    SelvaneProcessor p;
    const auto& parameters = p.getParameters();
    // There must be exactly one row per parameter, in the same order as the host's list.
    ASSERT_EQ (rows.size(), static_cast<size_t> (parameters.size()));
    const auto number = [] (const juce::String& text)
    { return text.replace (juce::CharPointer_UTF8 ("\xe2\x88\x92"), "-").getFloatValue(); };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& cells = rows[i];
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameters[static_cast<int> (i)]);
        ASSERT_NE (ranged, nullptr);
        SCOPED_TRACE (ranged->getParameterID().toStdString());
        EXPECT_EQ (cells[0], ranged->getName (64) + " (`" + ranged->getParameterID() + "`)");
        // The default cell may be "unit, default". Taking the text after the last comma leaves
        // just the default, or the whole cell when there is no comma.
        const auto defaultText = cells[2].fromLastOccurrenceOf (",", false, false).trim();
        // getDefaultValue is a 0 to 1 value; converting it gives the plain value, for example
        // index 3 for delayDiv.
        const float defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (ranged))
        {
            // A choice's range cell is checked only at its ends, by its first and last choice
            // names.
            EXPECT_TRUE (cells[1].startsWith (choice->choices[0]));
            EXPECT_TRUE (cells[1].endsWith (choice->choices[choice->choices.size() - 1]));
            EXPECT_EQ (defaultText, choice->choices[juce::roundToInt (defaultValue)]);
        }
        else if (dynamic_cast<const juce::AudioParameterBool*> (ranged) != nullptr)
        {
            EXPECT_EQ (cells[1], "off, on");
            // A switch's default is written as "on" or "off", split at 0.5 of its plain value.
            EXPECT_EQ (defaultText, defaultValue > 0.5f ? "on" : "off");
        }
        else
        {
            const auto& range = ranged->getNormalisableRange();
            // A float's range cell is split at " to "; the text before and after must parse to the
            // range's start and end.
            EXPECT_FLOAT_EQ (number (cells[1].upToFirstOccurrenceOf (" to ", false, false)), range.start);
            EXPECT_FLOAT_EQ (number (cells[1].fromFirstOccurrenceOf (" to ", false, false)), range.end);
            EXPECT_FLOAT_EQ (number (defaultText), defaultValue);
        }
    }
}

TEST (Parameters, AControlNeverTouchedGivesTheChainWhatSettingItsDefaultGives)
{
    // The parameter tree keeps a default unrounded until the parameter is first set; the
    // processor sets each once, so an untouched skewed control (the delay tone's 6000 Hz) is not
    // a hair apart from one set to its default.
    SelvaneProcessor untouched, setToDefault;
    // Each pass sets one parameter to its default on setToDefault, then compares it exactly with
    // the same parameter of the untouched processor.
    for (const auto& spec : sv::parameterTable)
    {
        auto* parameter = setToDefault.parameters.getParameter (spec.id);
        // setValueNotifyingHost takes a 0 to 1 value, so the plain default goes through
        // convertTo0to1 first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (spec.defaultValue));
        EXPECT_EQ (untouched.parameters.getRawParameterValue (spec.id)->load(),
                   setToDefault.parameters.getRawParameterValue (spec.id)->load())
            << spec.id;
        // The untouched value must also equal the default after a round trip through 0 to 1, which
        // is what setting the parameter stores.
        EXPECT_EQ (untouched.parameters.getRawParameterValue (spec.id)->load(),
                   parameter->convertFrom0to1 (parameter->convertTo0to1 (spec.defaultValue)))
            << spec.id;
    }
}

TEST (Parameters, AfterSettingHoldsWhatTheProcessorsOwnParameterHolds)
{
    // The LV2 control ports go through afterSetting; the processor's own parameter objects are
    // the reference. A run of values per parameter: steps, near-ties, a value within rounding of
    // the one held, the ends, a switch's halves.
    juce::Random random (20261214);
    // Each parameter gets its own fresh pair of processors, so earlier parameters' values cannot
    // leak into this comparison.
    for (size_t i = 0; i < sv::numParameters; ++i)
    {
        const auto& spec = sv::parameterTable[i];
        SelvaneProcessor reference, stand;
        auto* parameter = reference.parameters.getParameter (spec.id);
        const auto* range = &parameter->getNormalisableRange();
        // held starts from the value the reference holds before anything is set; each later call
        // builds on the held value the previous call returned.
        sv::HeldValue held { reference.parameters.getRawParameterValue (spec.id)->load(), true };
        // The plain values tried are both ends, the default, the next float above the default and
        // the midpoint.
        std::vector<float> plains { range->start, range->end, spec.defaultValue,
                                    std::nextafter (spec.defaultValue, 1e9f),
                                    range->start + 0.5f * (range->end - range->start) };
        // Forty values spread across the range follow; the fixed seed makes every run try the same
        // ones.
        for (int k = 0; k < 40; ++k)
            plains.push_back (range->start + random.nextFloat() * (range->end - range->start));
        // The last random value plus one part in a million lies within rounding of a value already
        // held.
        plains.push_back (plains.back() + 1e-6f * std::abs (plains.back()));
        if (spec.kind == sv::ParameterKind::toggle)
            plains.insert (plains.end(), { 0.49999997f, 0.5f, 0.7f, 0.2f });
        if (spec.kind == sv::ParameterKind::choice)
            plains.insert (plains.end(), { 2.4999998f, 2.5f, 3.6f, 0.49f });
        for (const float plain : plains)
        {
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
            held = sv::afterSetting (*stand.parameters.getParameter (spec.id), spec.kind, held, plain);
            // The values are compared through test::bits, so they must match exactly, not within a
            // tolerance; ASSERT stops at the first parameter and value that differ.
            ASSERT_EQ (test::bits (held.value),
                       test::bits (reference.parameters.getRawParameterValue (spec.id)->load()))
                << spec.id << " set to " << plain;
        }
    }
}

TEST (Parameters, TheChainsSettingsStartAtTheTablesDefaultsAndEachParameterFeedsItsOwn)
{
    // Each parameter feeds one member no other parameter feeds, and reads back what it set.
    const sv::BlockSettings defaults;
    for (size_t i = 0; i < sv::numParameters; ++i)
    {
        const auto& spec = sv::parameterTable[i];
        EXPECT_EQ (spec.readFrom (defaults), spec.defaultValue) << spec.id;

        // Another value the member can hold: a switch flipped, the next choice, a real below its
        // range (a stage holds its own inputs to their ranges; its settings carry them as given).
        float moved = spec.start - 1.0f;
        if (spec.kind == sv::ParameterKind::toggle)
            moved = 1.0f - spec.defaultValue;
        else if (spec.kind == sv::ParameterKind::choice)
            moved = std::fmod (spec.defaultValue + 1.0f, static_cast<float> (spec.choices.size()));
        auto s = defaults;
        spec.setIn (s, moved);
        EXPECT_EQ (spec.readFrom (s), moved) << spec.id;
        // Every other parameter must still read its default, so no two parameters write the same
        // member.
        for (size_t j = 0; j < sv::numParameters; ++j)
        {
            if (j == i)
                continue;
            EXPECT_EQ (sv::parameterTable[j].readFrom (s), sv::parameterTable[j].defaultValue)
                << spec.id << " moves " << sv::parameterTable[j].id;
        }
    }
}

// A switch reads 1 only above 0.5, so 0.5 and NaN read 0 and infinity reads 1. A choice is
// truncated and clamped to its indices: 2.9 reads 2, 99 reads 11, and NaN and -inf read 0.
TEST (Parameters, ASwitchIsOnAboveOneHalfAndAChoiceIsTruncatedWithinItsChoices)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* id;
        float value;
        float reads;
    } cases[] = {
        { sv::id::delaySync, 0.5f, 0.0f },  { sv::id::delaySync, 0.5000001f, 1.0f }, { sv::id::delaySync, nan, 0.0f },
        { sv::id::revFreeze, -1.0f, 0.0f }, { sv::id::revFreeze, inf, 1.0f },        { sv::id::resRoot, 2.9f, 2.0f },
        { sv::id::resRoot, -3.0f, 0.0f },   { sv::id::resRoot, 99.0f, 11.0f },       { sv::id::resRoot, nan, 0.0f },
        { sv::id::delayDiv, 5.0f, 5.0f },   { sv::id::delayDiv, 6.0f, 5.0f },        { sv::id::delayDiv, -inf, 0.0f },
    };
    for (const auto& c : cases)
    {
        // findParameter gives null for an identifier it does not know, which would fail here.
        const auto* spec = sv::findParameter (c.id);
        ASSERT_NE (spec, nullptr);
        sv::BlockSettings s;
        spec->setIn (s, c.value);
        EXPECT_EQ (spec->readFrom (s), c.reads) << c.id << " set to " << c.value;
    }
}
