// The factory presets: what the build writes for each is exactly the preset, each sounds like
// itself, and each one that is not a drone dies away.

#include "TestHelpers.h"
#include "presets/Presets.h"

namespace
{
// Where the build puts the preset files; every state file is read from its state subfolder under
// the preset's name.
const juce::File presetsDir { SELVANE_PRESETS_DIR };

/** Every parameter's plain value, in host order. */
std::vector<float> valuesOf (SelvaneProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
    return v;
}

std::vector<float> presetValues (const sv::presets::Preset& preset)
{
    SelvaneProcessor p;
    // A refused preset only marks the test failed; the processor's values are still returned, so
    // the comparison that follows shows which ones differ.
    EXPECT_TRUE (sv::presets::apply (preset, p)) << preset.name;
    return valuesOf (p);
}

/** A few plucked notes, then silence. */
juce::AudioBuffer<float> pluckedPhraseThenSilence (double rate, double silenceSeconds)
{
    const double notes[] = { 164.8, 246.9, 329.6, 415.3, 493.9 };
    // At 48 kHz the phrase is 144000 samples, and 31 seconds of silence after it make 1632000
    // samples in all.
    const int phrase = static_cast<int> (rate * 3.0);
    juce::AudioBuffer<float> b (2, phrase + static_cast<int> (rate * silenceSeconds));
    b.clear();
    for (int n = 0; n < 5; ++n)
    {
        // Notes start 0.4 s apart, at 0, 0.4, 0.8, 1.2 and 1.6 seconds, and each rings until the
        // phrase ends.
        const int start = static_cast<int> (n * 0.4 * rate);
        for (int i = start; i < phrase; ++i)
        {
            const double t = (i - start) / rate;
            // Each note decays at 2.5 per second: the first is down to about 0.0006 of its start
            // by 3 s, while the last is cut off at about 0.03 of it; addSample sums, so
            // overlapping notes add.
            const auto v = static_cast<float> (0.35 * std::exp (-2.5 * t) * std::sin (2 * test::pi * notes[n] * t));
            b.addSample (0, i, v);
            b.addSample (1, i, v);
        }
    }
    return b;
}
} // namespace

TEST (Presets, TheFactoryHasTwelveAndInitAllNamedUniquelyAndInitIsTheDefaults)
{
    const auto& all = sv::presets::factory();
    // At least thirteen, twelve and Init, so further presets do not break this check.
    EXPECT_GE (all.size(), 13u);
    juce::StringArray names;
    for (const auto& p : all)
    {
        // Names are compared ignoring case, so two that differ only in case count as duplicates.
        EXPECT_FALSE (names.contains (p.name, true)) << p.name;
        names.add (p.name);
        // A name is at most 16 characters and each preset holds exactly 33 values.
        EXPECT_LE (p.name.length(), 16) << p.name;
        EXPECT_EQ (p.values.size(), 33u) << p.name;
    }
    const auto* init = sv::presets::find ("init");
    ASSERT_NE (init, nullptr);
    SelvaneProcessor fresh;
    // Whole vectors are compared, so any single parameter Init sets away from a fresh processor's
    // value fails here.
    EXPECT_EQ (presetValues (*init), valuesOf (fresh));
}

TEST (Presets, EachStateFileHoldsExactlyItsPreset)
{
    for (const auto& preset : sv::presets::factory())
    {
        juce::MemoryBlock block;
        // ASSERT stops the test at the first preset whose file cannot be read.
        ASSERT_TRUE (presetsDir.getChildFile ("state/" + preset.name + ".state").loadFileAsData (block)) << preset.name;
        SelvaneProcessor p;
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (valuesOf (p), presetValues (preset)) << preset.name;

        // The exact bytes a processor set to the preset saves.
        SelvaneProcessor reference;
        sv::presets::apply (preset, reference);
        juce::MemoryBlock saved;
        reference.getStateInformation (saved);
        // Byte equality is stricter than the value check above: the file must match the saved form
        // exactly, not just load to the same settings.
        EXPECT_EQ (block, saved) << preset.name;
    }
}

namespace
{
/** The README's preset table, read on its own: each row's name and the settings it lists (all
    others at their defaults), as "`id` value" pairs. This is the check on the preset files that
    does not go through their reader. */
std::vector<std::pair<juce::String, std::vector<std::pair<juce::String, juce::String>>>> readmePresetTable()
{
    juce::StringArray lines;
    lines.addLines (juce::File (SELVANE_README).loadFileAsString());
    std::vector<std::pair<juce::String, std::vector<std::pair<juce::String, juce::String>>>> rows;
    bool inTable = false;
    for (const auto& line : lines)
    {
        if (line.startsWith ("| preset |"))
        {
            inTable = true;
            continue;
        }
        // Separator rows such as the dashed line under the header are skipped.
        if (! inTable || line.startsWith ("|---"))
            continue;
        // The first line after the table that is not a row ends the reading, so only the first
        // such table is used.
        if (! line.startsWith ("|"))
            break;
        juce::StringArray cells;
        // A row starts with a bar, so the first token is empty: in '| Glass | text | `mix` 0.5,
        // `revMix` 0.3 |' the name is token 1 and the settings are token 3.
        cells.addTokens (line, "|", "");
        const auto name = cells[1].trim();
        std::vector<std::pair<juce::String, juce::String>> settings;
        juce::StringArray items;
        items.addTokens (cells[3], ",", "");
        for (const auto& item : items)
        {
            const auto text = item.trim();
            // Items that do not start with a backtick, such as plain words in the cell, carry no
            // setting.
            if (! text.startsWithChar ('`'))
                continue;
            const auto id = text.fromFirstOccurrenceOf ("`", false, false).upToFirstOccurrenceOf ("`", false, false);
            // The value is the first word after the closing backtick, so '`swellTime` 900 ms'
            // gives id swellTime and value 900.
            const auto value =
                text.fromLastOccurrenceOf ("`", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
            settings.emplace_back (id, value);
        }
        rows.emplace_back (name, settings);
    }
    return rows;
}

/** A parameter set from text through the framework's own parameter objects: a choice by its
    label, a switch by on/off, a float as a number. */
void setFromText (SelvaneProcessor& p, const juce::String& id, const juce::String& text)
{
    auto* parameter = p.parameters.getParameter (id);
    // A failing ASSERT here returns from this helper only; the calling test goes on with the
    // parameter left unset.
    ASSERT_NE (parameter, nullptr) << id;
    float plain = 0.0f;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        ASSERT_TRUE (choice->choices.contains (text)) << id << " has no choice " << text;
        // The label's position in the parameter's list of choices is its plain value.
        plain = static_cast<float> (choice->choices.indexOf (text));
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        ASSERT_TRUE (text == "on" || text == "off") << id << " = " << text;
        plain = text == "on" ? 1.0f : 0.0f;
    }
    else
    {
        // Only digits, minus and a point are allowed, so a value written with an exponent or a
        // plus sign is refused rather than misread.
        ASSERT_TRUE (text.containsOnly ("-0123456789.")) << id << " = " << text;
        plain = text.getFloatValue();
    }
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}
} // namespace

TEST (Presets, EachStateFileHoldsWhatTheReadmeTableSays)
{
    const auto table = readmePresetTable();
    // With the lookup below, this makes every README row name a built preset and the two counts
    // match.
    ASSERT_EQ (table.size(), sv::presets::factory().size());
    for (const auto& [name, settings] : table)
    {
        SCOPED_TRACE (name);
        ASSERT_NE (sv::presets::find (name), nullptr) << "the README lists a preset that is not built";
        // Init is the defaults, so its row may list no settings; every other row must list at
        // least one.
        if (name != "Init")
        {
            EXPECT_FALSE (settings.empty());
        }
        SelvaneProcessor expected;
        for (const auto& [id, text] : settings)
            setFromText (expected, id, text);

        juce::MemoryBlock block;
        ASSERT_TRUE (presetsDir.getChildFile ("state/" + name + ".state").loadFileAsData (block));
        SelvaneProcessor loaded;
        loaded.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        const auto want = valuesOf (expected), got = valuesOf (loaded);
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ (got[i], want[i])
                << dynamic_cast<juce::RangedAudioParameter*> (loaded.getParameters()[static_cast<int> (i)])->paramID;
    }

    // The strings in D: the root A# is index 10, whatever the preset reader makes of a '#'.
    juce::MemoryBlock block;
    ASSERT_TRUE (presetsDir.getChildFile ("state/Strings in D.state").loadFileAsData (block));
    SelvaneProcessor strings;
    strings.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    // Reading the choice back as text checks that the loaded index maps to the label A#.
    EXPECT_EQ (strings.parameters.getParameter ("resRoot")->getCurrentValueAsText(), "A#");
}

TEST (Presets, EachSoundsLikeItselfAndAllButTheDronesDieAway)
{
    // Thirty seconds after the phrase ends a preset that is not a drone is at least 60 dB below
    // its loudest.
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto input = pluckedPhraseThenSilence (rate, 31.0);
    const int phraseEnd = static_cast<int> (rate * 3.0);
    std::vector<std::pair<juce::String, juce::AudioBuffer<float>>> renders;
    for (const auto& preset : sv::presets::factory())
    {
        SCOPED_TRACE (preset.name);
        SelvaneProcessor p;
        sv::presets::apply (preset, p);
        p.prepareToPlay (rate, block);
        const auto out = test::process (p, input, block);

        float loudest = 0.0f, last = 0.0f;
        bool finite = true;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float v = out.getSample (c, i);
                finite = finite && std::isfinite (v);
                loudest = std::max (loudest, std::abs (v));
                // Only the final second counts: from sample 144000 + 1440000 = 1584000 to the end
                // at 1632000.
                if (i >= phraseEnd + static_cast<int> (rate * 30.0))
                    last = std::max (last, std::abs (v));
            }
        ASSERT_TRUE (finite);
        EXPECT_LE (loudest, 1.0f);
        // The loudest sample must lie between 0.05 and 1, so a preset is neither near silent nor
        // past full scale.
        EXPECT_GT (loudest, 0.05f);
        if (! preset.drone)
        {
            // A ratio of 0.001 is the 60 dB drop required; presets marked as drones are not
            // checked.
            EXPECT_LT (last, loudest * 0.001f)
                << "30 s after the phrase: " << juce::Decibels::gainToDecibels (last / loudest) << " dB";
        }
        renders.emplace_back (preset.name, out);
    }

    // No two alike: their phrases differ by more than a tenth of their level.
    for (size_t a = 0; a < renders.size(); ++a)
        for (size_t b = a + 1; b < renders.size(); ++b)
        {
            double difference = 0.0, level = 0.0;
            for (int i = 0; i < phraseEnd; ++i)
            {
                // Only the left channel of the phrase is compared, and the level is that of the
                // first of the pair.
                const double x = renders[a].second.getSample (0, i), y = renders[b].second.getSample (0, i);
                difference += (x - y) * (x - y);
                level += x * x;
            }
            // Energies are compared, so 0.01 here is a tenth in amplitude: the RMS difference must
            // exceed a tenth of the first render's RMS.
            EXPECT_GT (difference, 0.01 * level) << renders[a].first << " and " << renders[b].first;
        }
}

TEST (Presets, BrokenPresetTextIsRefusedWithItsFileAndLine)
{
    juce::String complete = "name = Test\ndescription = A test\nkind = decays\n";
    for (const auto& [id, value] : sv::presets::factory().front().values)
        complete << id << " = " << value << "\n";
    // The complete text must parse, so each refusal below comes from its one edit.
    ASSERT_TRUE (std::holds_alternative<sv::presets::Preset> (sv::presets::parse (complete, "t.preset")));

    const std::pair<juce::String, const char*> cases[] = {
        { complete.replace ("mix = 1\n", ""), "no value for mix" },
        { complete + "mix = 0.5\n", "line 37: mix is given twice" },
        { complete.replace ("mix = 1", "mix = 2"), "out of range" },
        { complete.replace ("resRoot = E", "resRoot = H"), "neither a choice" },
        { complete.replace ("kind = decays", "kind = forever"), "kind must be decays or drone" },
        { complete.replace ("name = Test\n", ""), "no name" },
        { complete + "wobble = 1\n", "unknown parameter identifier 'wobble'" },
        { complete + "just words\n", "expected KEY = VALUE" },
    };
    for (const auto& [text, says] : cases)
    {
        const auto parsed = sv::presets::parse (text, "t.preset");
        const auto* error = std::get_if<juce::String> (&parsed);
        ASSERT_NE (error, nullptr) << says;
        // Every error starts with the file name given to parse and contains the expected phrase.
        EXPECT_TRUE (error->startsWith ("t.preset")) << *error;
        EXPECT_TRUE (error->contains (says)) << *error;
    }
}
