// selvane-render, run as a user runs it: a child process with arguments and files.

#include "AudioInput.h"
#include "FileHelpers.h"
#include "TestHelpers.h"
#include "presets/Presets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

namespace
{
struct Result
{
    int status = -1;
    juce::String output; // stdout and stderr together
};

/** The render tool as a command to start: in a cross build, through the emulator the tests run in. */
juce::StringArray renderTool()
{
    juce::StringArray command;
    // SELVANE_TOOL_EMULATOR is split on '|' into the emulator's command words with no quote
    // handling; in a native build it is empty, removeEmptyStrings leaves nothing of it, and the
    // array holds just the tool path, which is how the manual-page test tells the two cases apart.
    command.addTokens (SELVANE_TOOL_EMULATOR, "|", "");
    command.removeEmptyStrings();
    command.add (SELVANE_RENDER_TOOL);
    return command;
}

// Starts the tool with the given arguments and collects everything it prints; the returned status
// is the exit code, or -1 when the process could not be started.
Result runTool (const juce::StringArray& args)
{
    auto command = renderTool();
    // Every run gets --quiet ahead of the caller's own arguments, so each output check and line
    // count below is taken with that option in force.
    command.add ("--quiet");
    command.addArray (args);
    juce::ChildProcess child;
    // A failed start returns the default Result, whose status of -1 fails every status check the
    // tests make.
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    Result r;
    // The output is read to its end before the wait, and the wait then gives up after 120000 ms,
    // two minutes, which bounds a hung run.
    r.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    // getExitCode gives an unsigned value; the cast lets tests compare it with 0, 1 and 2 as plain
    // ints.
    r.status = static_cast<int> (child.getExitCode());
    return r;
}

using Scratch = test::ScratchFolder;

// Writes the buffer as a WAV at the given rate and bit depth, one channel per buffer channel; 32
// bits gives float samples, and 24 or 16 give integer samples.
void writeWav (const juce::String& path, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
{
    // The file is removed first, so the new WAV is not added to the bytes of a file left at the
    // same path by an earlier case.
    juce::File (path).deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the stream it is given, and the header lengths are finished when the writer
    // is destroyed as this function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (juce::File (path)), rate,
                             static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));
    // A failing ASSERT here returns only from this helper, so the calling test goes on and then
    // fails on the missing or empty file.
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// What readWav reports: the samples, the file's rate and its bits per sample.
struct Audio
{
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    int bits = 0;
};

// Reads the whole WAV into memory; a path that is missing or is not a WAV gives an Audio with rate
// 0, bits 0 and an empty buffer.
Audio readWav (const juce::String& path)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (path)), true));
    Audio a;
    if (reader == nullptr)
        return a;
    a.rate = reader->sampleRate;
    a.bits = static_cast<int> (reader->bitsPerSample);
    a.buffer.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    // Both channel flags are set, so a stereo file fills both buffer channels.
    reader->read (&a.buffer, 0, a.buffer.getNumSamples(), 0, true, true);
    return a;
}

/** A few plucked notes: decaying sines with a sharp attack. */
juce::AudioBuffer<float> pluckedPhrase (double rate, int channels)
{
    // Four notes, one for each pass of the loop below.
    const double notes[] = { 196.0, 246.9, 293.7, 392.0 };
    // The buffer is two seconds long whatever the rate, for example 96000 frames at 48 kHz or
    // 88200 at 44.1 kHz.
    juce::AudioBuffer<float> b (channels, static_cast<int> (rate * 2.0));
    b.clear();
    for (int n = 0; n < 4; ++n)
    {
        // Notes start 0.45 s apart; at 48 kHz that is frames 0, 21600, 43200 and 64800, and each
        // one rings on to the end of the buffer.
        const int start = static_cast<int> (n * 0.45 * rate);
        for (int i = start; i < b.getNumSamples(); ++i)
        {
            const double t = (i - start) / rate;
            // Each note starts at 0.4 and decays by e^-3 per second, and overlapping notes are
            // summed, so the mix stays within ±1.6 and in practice well below it.
            const auto v = static_cast<float> (0.4 * std::exp (-3.0 * t) * std::sin (2 * test::pi * notes[n] * t));
            // Every channel gets the same sample, so a stereo phrase has identical left and right.
            for (int c = 0; c < channels; ++c)
                b.addSample (c, i, v);
        }
    }
    return b;
}
} // namespace

// Each line of --list-params is tab-separated: identifier, name, kind, lowest, highest and
// default, with choices and switches shown by their names rather than numbers.
TEST (RenderTool, ListsTheParametersInHostOrder)
{
    const auto r = runTool ({ "--list-params" });
    ASSERT_EQ (r.status, 0) << r.output;
    const auto lines = juce::StringArray::fromLines (r.output.trimEnd());
    // There must be exactly one line per parameter, with nothing else on stdout or stderr.
    ASSERT_EQ (lines.size(), static_cast<int> (sv::numParameters));
    EXPECT_EQ (lines[0], "mix\tMix\tfloat\t0\t1\t1");
    EXPECT_EQ (lines[1], "outGain\tOutput\tfloat\t-24\t12\t0");
    EXPECT_EQ (lines[13], "resRoot\tRoot\tchoice\tC\tB\tE");
    EXPECT_EQ (lines[19], "delaySync\tSync\tswitch\toff\ton\toff");
    EXPECT_EQ (lines[20], "delayDiv\tDivision\tchoice\t1/8\t1/2\t1/4");
    EXPECT_EQ (lines[21], "delayFb\tFeedback\tfloat\t0\t1.05\t0.4");
    EXPECT_EQ (lines[32], "motionDepth\tMotion Depth\tfloat\t0\t1\t0");
}

// Every malformed command must exit with status 2, print a single line containing the expected
// message, and leave no output file behind.
TEST (RenderTool, BadInputGetsOneClearLineExitTwoAndNoOutputFile)
{
    Scratch s;
    const auto in = s.path ("in.wav"), out = s.path ("out.wav");
    writeWav (in, test::sine (2, 4800, 440.0, 48000.0, 0.5f), 48000.0);
    // A three-channel WAV, which the tool must refuse because only mono and stereo are accepted.
    writeWav (s.path ("three.wav"), test::sine (3, 4800, 440.0, 48000.0, 0.5f), 48000.0);
    juce::File (s.path ("text.wav")).replaceWithText ("not audio at all");
    juce::File (s.path ("bad.state")).replaceWithText ("<PARAMS/>");
    // A factory preset's state file cut in half, and one cut inside its header.
    juce::MemoryBlock preset;
    ASSERT_TRUE (juce::File (SELVANE_PRESETS_DIR).getChildFile ("state/Shimmer Pad.state").loadFileAsData (preset));
    // Half of a real factory state, so the leading fields are intact but the body ends early.
    juce::File (s.path ("cut.state")).replaceWithData (preset.getData(), preset.getSize() / 2);
    // Only the first six bytes, so even the leading fields are incomplete.
    juce::File (s.path ("short.state")).replaceWithData (preset.getData(), 6);
    // A state block whose entities name each other: the framework's reader would recurse until the
    // stack overflows.
    {
        juce::MemoryOutputStream entities;
        // Two entities that refer to each other, so expanding either one never finishes.
        const juce::String xml = R"(<!DOCTYPE p [<!ENTITY a "&xb;"> <!ENTITY b "&xxxxa;">]><PARAMS v="&a;"/>)";
        // The block is laid out as a fixed leading integer, a byte count that includes the
        // terminating zero, the UTF-8 XML text, and that zero byte.
        entities.writeInt (0x21324356);
        entities.writeInt (static_cast<int> (xml.getNumBytesAsUTF8()) + 1);
        entities << xml;
        entities.writeByte (0);
        juce::File (s.path ("entities.state")).replaceWithData (entities.getData(), entities.getDataSize());
    }

    // Each case gives the arguments after --quiet and a piece of text the single error line must
    // contain.
    const struct
    {
        juce::StringArray args;
        const char* says;
    } cases[] = {
        { { "--set", "nonsense=1", in, out }, "unknown parameter identifier 'nonsense'" },
        { { "--set", "mix=loud", in, out }, "is not a number" },
        { { "--set", "mix=2", in, out }, "out of range [0, 1]" },
        { { "--set", "delayFb=1.2", in, out }, "out of range [0, 1.05]" },
        { { "--set", "resRoot=H", in, out }, "neither a choice" },
        { { "--set", "resRoot=12", in, out }, "out of range [0, 11]" },
        { { "--set", "delaySync=maybe", in, out }, "not a switch value" },
        { { "--set", "mix", in, out }, "ID=VALUE" },
        { { s.path ("missing.wav"), out }, "no such file" },
        { { s.path ("text.wav"), out }, "not a WAV or AIFF file" },
        { { s.path ("three.wav"), out }, "only mono and stereo" },
        { { in, in }, "must not be the same file" },
        { { "--state", s.path ("bad.state"), in, out }, "is not a Selvane state file" },
        { { "--state", s.path ("none.state"), in, out }, "cannot read state file" },
        { { "--block", "0", in, out }, "out of range [1, 65536]" },
        { { "--block", "65537", in, out }, "out of range [1, 65536]" },
        { { "--block", "1.5", in, out }, "whole number" },
        { { "--format", "f64", in, out }, "f32, s24 or s16" },
        { { "--tempo", "fast", in, out }, "beats per minute" },
        { { "--tail", "-1", in, out }, "out of range" },
        { { "--frobnicate", in, out }, "unknown option" },
        { { "--preset", "Shimer Pad", in, out }, "no preset named 'Shimer Pad'; nearest: Shimmer Pad" },
        { { "--preset", "Init", "--state", s.path ("bad.state"), in, out }, "choose one" },
        { { "--state", s.path ("cut.state"), in, out }, "cut.state' is not a Selvane state file" },
        { { "--state", s.path ("short.state"), in, out }, "short.state' is not a Selvane state file" },
        { { "--state", s.path ("entities.state"), in, out }, "entities.state' is not a Selvane state file" },
        { { in }, "expected INPUT and OUTPUT" },
    };
    // Every case reuses the same out path, so a file created by any case makes all later cases
    // fail their existence check too.
    for (const auto& c : cases)
    {
        const auto r = runTool (c.args);
        EXPECT_EQ (r.status, 2) << c.args.joinIntoString (" ") << "\n" << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        // The trimmed output is split into lines and must give exactly one line, so a message
        // together with a usage text or a stack trace fails.
        EXPECT_EQ (juce::StringArray::fromLines (r.output.trimEnd()).size(), 1) << r.output;
        EXPECT_FALSE (juce::File (out).exists()) << c.args.joinIntoString (" ");
    }
    // The scratch folder must still hold only the seven files made above (in.wav, three.wav,
    // text.wav, bad.state, cut.state, short.state and entities.state); missing.wav, none.state and
    // out.wav must never appear.
    EXPECT_EQ (s.dir.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 7);
}

// --list-presets must print the factory presets in factory order, one "name, tab, description"
// line each, and a chosen preset must be applied before any --set.
TEST (RenderTool, PresetsAreListedAndAppliedBeforeTheSettings)
{
    const auto listed = runTool ({ "--list-presets" });
    ASSERT_EQ (listed.status, 0) << listed.output;
    const auto lines = juce::StringArray::fromLines (listed.output.trimEnd());
    ASSERT_EQ (static_cast<size_t> (lines.size()), sv::presets::factory().size());
    for (size_t i = 0; i < sv::presets::factory().size(); ++i)
        EXPECT_EQ (lines[static_cast<int> (i)],
                   sv::presets::factory()[i].name + "\t" + sv::presets::factory()[i].description);

    // Any case; --set still applies on top.
    Scratch s;
    writeWav (s.path ("in.wav"), test::sine (2, 4800, 440.0, 48000.0, 0.5f), 48000.0);
    // The name is matched regardless of case, and resRoot=D is applied after the preset, so the
    // saved state must show the preset's values except for the root.
    const auto r = runTool ({ "--preset", "sTrInGs In E", "--set", "resRoot=D", "--save-state", s.path ("out.state"),
                              s.path ("in.wav"), s.path ("out.wav") });
    ASSERT_EQ (r.status, 0) << r.output;
    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (s.path ("out.state")).loadFileAsData (saved));
    // Both processors start from defaults; one loads the tool's saved state, and the other gets
    // the same preset applied in process with the same override.
    SelvaneProcessor fromTool, expected;
    fromTool.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    sv::presets::apply (*sv::presets::find ("Strings in E"), expected);
    // D is index 2 in a root list that runs from C to B (C = 0, C# = 1, D = 2).
    test::setParam (expected, "resRoot", 2.0f);
    // Every parameter's normalised value must match exactly, matched by index, so any step the
    // tool applies in a different order shows up here.
    for (auto* param : expected.getParameters())
        EXPECT_EQ (fromTool.getParameters()[param->getParameterIndex()]->getValue(), param->getValue())
            << param->getName (64);
}

// Saved presets are looked up first in XDG_DATA_HOME/selvane/presets, then in each XDG_DATA_DIRS
// entry in order; built-in factory names win over files with the same name.
TEST (RenderTool, SavedPresetsAreFoundByNameInTheUsersFolderThenTheInstalledOnes)
{
    Scratch s;
    writeWav (s.path ("in.wav"), test::sine (2, 4800, 440.0, 48000.0, 0.5f), 48000.0);
    const auto user = juce::File (s.path ("data")).getChildFile ("selvane/presets");
    const auto installedA = juce::File (s.path ("a")).getChildFile ("selvane/presets");
    const auto installedB = juce::File (s.path ("b")).getChildFile ("selvane/presets");
    for (const auto& dir : { user, installedA, installedB })
        ASSERT_TRUE (dir.createDirectory());

    // Three saved presets, each a state block the tool itself saved with one value of its own.
    auto save = [&] (const juce::File& file, const char* mix)
    {
        const auto r = runTool ({ "--set", juce::String ("mix=") + mix, "--save-state", file.getFullPathName(),
                                  "--tail", "0", s.path ("in.wav"), s.path ("scratch.wav") });
        ASSERT_EQ (r.status, 0) << r.output;
    };
    save (user.getChildFile ("My Pad.state"), "0.25");
    // Same name as the user's preset, in an installed folder, so the user's 0.25 must be the one
    // found.
    save (installedA.getChildFile ("My Pad.state"), "0.5"); // under the user's one
    save (installedB.getChildFile ("Stage Wash.state"), "0.75");
    save (installedA.getChildFile ("Shimmer Pad.state"), "0.1"); // a factory name: the built-in one wins

    // The environment is set only after the saves, so the saves above never look at these folders.
    const test::ScopedEnvironment env { { "XDG_DATA_HOME", s.path ("data") },
                                        { "XDG_DATA_DIRS", s.path ("a") + ":" + s.path ("b") } };
    const struct
    {
        const char* preset;
        float mix;
    } cases[] = { { "my pad", 0.25f }, { "STAGE WASH", 0.75f }, { "Shimmer Pad", -1.0f } };
    for (const auto& c : cases)
    {
        const auto r = runTool ({ "--preset", c.preset, "--save-state", s.path ("out.state"), "--tail", "0",
                                  s.path ("in.wav"), s.path ("out.wav") });
        ASSERT_EQ (r.status, 0) << c.preset << ": " << r.output;
        juce::MemoryBlock saved;
        ASSERT_TRUE (juce::File (s.path ("out.state")).loadFileAsData (saved));
        SelvaneProcessor fromTool, expected;
        fromTool.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        // For the factory name, the built-in preset is applied, and the saved file's mix of 0.1
        // must not show up.
        if (c.mix < 0.0f)
            sv::presets::apply (*sv::presets::find (c.preset), expected);
        else
            test::setParam (expected, "mix", c.mix);
        for (auto* param : expected.getParameters())
            EXPECT_EQ (fromTool.getParameters()[param->getParameterIndex()]->getValue(), param->getValue())
                << c.preset << ", " << param->getName (64);
    }

    // Listed after the factory ones, each name once, with the file it comes from.
    const auto listed = juce::StringArray::fromLines (runTool ({ "--list-presets" }).output.trimEnd());
    // Two saved names are added to the factory list: My Pad once, from the user folder, and Stage
    // Wash; the shadowed copy of My Pad and the file named like a factory preset are not listed.
    ASSERT_EQ (static_cast<size_t> (listed.size()), sv::presets::factory().size() + 2);
    EXPECT_EQ (listed[listed.size() - 2],
               "My Pad\tsaved preset: " + user.getChildFile ("My Pad.state").getFullPathName());
    EXPECT_EQ (listed[listed.size() - 1],
               "Stage Wash\tsaved preset: " + installedB.getChildFile ("Stage Wash.state").getFullPathName());

    // A misspelt saved name is offered too; a saved file that is not a state block is refused.
    const auto misspelt = runTool ({ "--preset", "Stage Wosh", s.path ("in.wav"), s.path ("out.wav") });
    // A saved preset name that is misspelt fails with status 2, like a factory one, and the
    // nearest saved name is offered.
    EXPECT_EQ (misspelt.status, 2);
    EXPECT_TRUE (misspelt.output.contains ("nearest: Stage Wash")) << misspelt.output;
    // An installed copy of a factory preset, and a folder named twice (once through a link and
    // "..") give each near name once.
    ASSERT_EQ (::symlink (s.path ("a").toRawUTF8(), s.path ("a-link").toRawUTF8()), 0);
    {
        // The list names a twice (directly and through a-link) and b three times (directly, again,
        // and as b/../b), but only two distinct folders, so nothing found in them may be offered
        // twice.
        const test::ScopedEnvironment twice { { "XDG_DATA_DIRS", s.path ("a") + ":" + s.path ("b") + ":" +
                                                                     s.path ("a-link") + ":" + s.path ("b") +
                                                                     "/../b" } };
        const auto shimmer = runTool ({ "--preset", "Shimmer Pa", s.path ("in.wav"), s.path ("out.wav") });
        EXPECT_EQ (shimmer.status, 2);
        // The offered names are the text after "nearest: " up to " (" or the end, split on commas;
        // each then has its spaces trimmed.
        auto nearest = juce::StringArray::fromTokens (
            shimmer.output.fromFirstOccurrenceOf ("nearest: ", false, false).upToFirstOccurrenceOf (" (", false, false),
            ",", {});
        nearest.trim();
        // Exactly three near names are expected, and removing duplicates must leave the list as it
        // is, so no name appears twice.
        ASSERT_EQ (nearest.size(), 3) << shimmer.output;
        auto once = nearest;
        once.removeDuplicates (true);
        EXPECT_EQ (once, nearest) << shimmer.output;
        // The trailing comma checks that Shimmer Pad comes first and that more names follow it.
        EXPECT_TRUE (shimmer.output.contains ("nearest: Shimmer Pad,")) << shimmer.output;
        const auto list = juce::StringArray::fromLines (runTool ({ "--list-presets" }).output.trimEnd());
        // Even with the folders named more than once, the listing still adds just the two saved
        // names.
        EXPECT_EQ (static_cast<size_t> (list.size()), sv::presets::factory().size() + 2);
    }
    // A file in the user folder that only has the state suffix is found by name,
    // case-insensitively, and is then refused when read.
    ASSERT_TRUE (user.getChildFile ("Broken.state").replaceWithText ("not a state"));
    const auto broken = runTool ({ "--preset", "broken", s.path ("in.wav"), s.path ("out.wav") });
    EXPECT_EQ (broken.status, 2);
    EXPECT_TRUE (broken.output.contains ("is not a Selvane state file")) << broken.output;
}

TEST (RenderTool, VersionIsTheProgramsOwn)
{
    const auto r = runTool ({ "--version" });
    EXPECT_EQ (r.status, 0);
    // The whole output must be the program name, one space, the plugin's version string and a
    // newline, and nothing else.
    EXPECT_EQ (r.output, juce::String ("selvane-render ") + JucePlugin_VersionString + "\n");
}

// The manual page must list the same options as --help, explain each exit status, and have
// examples that all run and produce the files they name.
TEST (RenderTool, ManualPageNamesEveryOptionOfTheHelpAndItsExamplesRun)
{
    const auto page = juce::File (SELVANE_RENDER_MANPAGE).loadFileAsString();
    ASSERT_TRUE (page.isNotEmpty());
    // Collects each word that starts with "--" and comes right after the given prefix at the start
    // of a line; other lines and other words are ignored.
    auto optionsIn = [] (const juce::StringArray& lines, const juce::String& prefix)
    {
        std::set<juce::String> names;
        for (const auto& line : lines)
            if (line.startsWith (prefix))
            {
                const auto word = line.substring (prefix.length()).upToFirstOccurrenceOf (" ", false, false);
                if (word.startsWith ("--"))
                    names.insert (word);
            }
        return names;
    };
    const auto help = runTool ({ "--help" });
    ASSERT_EQ (help.status, 0);
    // Options in --help are lines indented by two spaces that start with the option.
    const auto helpOptions = optionsIn (juce::StringArray::fromLines (help.output), "  ");
    // Escaped hyphens in the page are turned back into plain ones before the comparison.
    const auto pageLines = juce::StringArray::fromLines (page.replace ("\\-", "-"));
    auto pageOptions = optionsIn (pageLines, ".B ");
    // Options appear on .B lines or on .BI lines, for those that take an argument, so both kinds
    // are gathered into one set.
    pageOptions.merge (optionsIn (pageLines, ".BI "));
    // A floor of 16 catches a help text that breaks the parser and yields almost no options, which
    // would make the set comparison pass too easily.
    EXPECT_GE (helpOptions.size(), 16u);
    EXPECT_EQ (pageOptions, helpOptions);

    // The exit statuses the tool uses, each explained.
    const auto exitSection =
        page.fromFirstOccurrenceOf (".SH EXIT STATUS", false, false).upToFirstOccurrenceOf (".SH ", false, false);
    // Each status must appear as its own .B line inside that section.
    for (const char* status : { ".B 0\n", ".B 1\n", ".B 2\n" })
        EXPECT_TRUE (exitSection.contains (status)) << status;

    // Every example runs as written, in a folder holding the files it names.
    Scratch s, emulatedTool;
    const auto phrase = pluckedPhrase (48000.0, 1);
    // The example inputs are 16-bit mono phrases at 48 kHz, with takes/ created first so its two
    // files can be written.
    for (const char* name : { "take.wav", "riff.wav", "takes/a.wav", "takes/b.wav" })
    {
        juce::File (s.path (name)).getParentDirectory().createDirectory();
        writeWav (s.path (name), phrase, 48000.0, 16);
    }
    const auto examples =
        page.fromFirstOccurrenceOf (".SH EXAMPLES", false, false).upToFirstOccurrenceOf (".SH ", false, false);
    int ran = 0;
    // Each example is the text between a .RS line and the following .RE; the loop stops when no
    // .RS line is left.
    for (auto rest = examples; rest.contains (".RS\n");)
    {
        const auto command = rest.fromFirstOccurrenceOf (".RS\n", false, false)
                                 .upToFirstOccurrenceOf ("\n.RE", false, false)
                                 .replace ("\\-", "-");
        rest = rest.fromFirstOccurrenceOf ("\n.RE", false, false);
        // Every example must call the tool by its bare name, which PATH then finds.
        ASSERT_TRUE (command.startsWith ("selvane-render ")) << command;
        juce::ChildProcess child;
        auto toolDir = juce::File (SELVANE_RENDER_TOOL).getParentDirectory().getFullPathName();
        // A command longer than the tool path means an emulator is in use, so the tool binary's
        // own folder cannot simply be put on PATH.
        if (renderTool().size() > 1)
        {
            // Emulated: a selvane-render on the PATH that starts the tool as renderTool() does.
            const auto wrapper = emulatedTool.dir.getChildFile ("selvane-render");
            ASSERT_TRUE (wrapper.replaceWithText (
                "#!/bin/sh\nexec '" + renderTool().joinIntoString ("' '") + "' \"$@\"\n", false, false, "\n"));
            ASSERT_TRUE (wrapper.setExecutePermission (true));
            toolDir = wrapper.getParentDirectory().getFullPathName();
        }
        // The example runs in bash from the scratch folder with the tool's folder first on PATH;
        // these runs do not go through runTool, so they get no --quiet.
        ASSERT_TRUE (child.start (juce::StringArray {
            "bash", "-c", "cd '" + s.dir.getFullPathName() + "' && PATH='" + toolDir + "':$PATH " + command }));
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (120000);
        EXPECT_EQ (child.getExitCode(), 0u) << command << "\n" << output;
        ++ran;
    }
    // Requiring at least four examples to have run catches a page whose example markup no longer
    // matches the .RS and .RE parsing.
    EXPECT_GE (ran, 4);
    // These are the files the examples are expected to write, inside the scratch folder.
    for (const char* made : { "wash.wav", "riff-delay.wav", "strings.wav", "wet/a.wav", "wet/b.wav" })
        EXPECT_TRUE (juce::File (s.path (made)).existsAsFile()) << made;
}

// A state saved after many --set values, then loaded and saved again, must come out byte for byte
// the same and must render identical audio.
TEST (RenderTool, SavedStateReproducesEveryValue)
{
    Scratch s;
    const auto in = s.path ("in.wav");
    writeWav (in, test::sine (2, 4800, 440.0, 48000.0, 0.5f), 48000.0);
    // These values cover a float at its upper limit (delayFb at 1.05), a negative dB value, a
    // choice given by its name, a triplet division and a switch.
    const auto first =
        runTool ({ "--set", "mix=0.42",      "--set",        "resRoot=A#",       "--set",  "delayDiv=1/8T",
                   "--set", "delaySync=on",  "--set",        "delayFb=1.05",     "--set",  "swellTime=777",
                   "--set", "outGain=-7.5",  "--save-state", s.path ("a.state"), "--tail", "0",
                   in,      s.path ("a.wav") });
    ASSERT_EQ (first.status, 0) << first.output;
    const auto second = runTool (
        { "--state", s.path ("a.state"), "--save-state", s.path ("b.state"), "--tail", "0", in, s.path ("b.wav") });
    ASSERT_EQ (second.status, 0) << second.output;

    juce::MemoryBlock a, b;
    juce::File (s.path ("a.state")).loadFileAsData (a);
    juce::File (s.path ("b.state")).loadFileAsData (b);
    // The size floor guards against two identical but empty or near-empty files passing the
    // equality check.
    EXPECT_GT (a.getSize(), 100u);
    EXPECT_EQ (a, b);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (a.getData(), static_cast<int> (a.getSize()));
    ASSERT_NE (xml, nullptr);
    // Values are stored as plain numbers: A# is index 10 with C = 0, and on is 1.
    EXPECT_EQ (xml->getChildByAttribute ("id", "resRoot")->getDoubleAttribute ("value"), 10.0);
    // 1/8T is stored as 2, its index in the division list.
    EXPECT_EQ (xml->getChildByAttribute ("id", "delayDiv")->getDoubleAttribute ("value"), 2.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "delaySync")->getDoubleAttribute ("value"), 1.0);
    EXPECT_FLOAT_EQ (static_cast<float> (xml->getChildByAttribute ("id", "swellTime")->getDoubleAttribute ("value")),
                     777.0f);

    // The same settings give the same audio.
    const auto wa = readWav (s.path ("a.wav")), wb = readWav (s.path ("b.wav"));
    // With --tail 0 the output is as long as the input: 4800 frames.
    ASSERT_EQ (wa.buffer.getNumSamples(), 4800);
    // The check compares bits rather than values within a tolerance, so even a last-bit difference
    // fails it.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (0, std::memcmp (wa.buffer.getReadPointer (c), wb.buffer.getReadPointer (c), sizeof (float) * 4800));
}

// At mix 0, with the wet stages turned up, the output must be tanh of the gained input to within
// one unit in the last place.
TEST (RenderTool, MixZeroGivesTanhOfGainTimesInput)
{
    Scratch s;
    const auto input = test::sine (2, 44100, 330.0, 44100.0, 0.9f);
    writeWav (s.path ("in.wav"), input, 44100.0);
    // resMix and revShimmer are set to full so that any wet signal leaking past mix 0 would show.
    const auto r = runTool ({ "--set", "mix=0", "--set", "outGain=6", "--set", "resMix=1", "--set", "revShimmer=1",
                              "--block", "100", "--tail", "0", s.path ("in.wav"), s.path ("out.wav") });
    ASSERT_EQ (r.status, 0) << r.output;
    const auto out = readWav (s.path ("out.wav"));
    ASSERT_EQ (out.buffer.getNumSamples(), 44100);
    // The output keeps the input's rate, and its default format is 32-bit float.
    EXPECT_EQ (out.rate, 44100.0);
    EXPECT_EQ (out.bits, 32);
    // +6 dB is a gain of about 1.995.
    const float gain = juce::Decibels::decibelsToGain (6.0f);
    // Checking starts at frame 1323, 0.03 s at 44.1 kHz, after the mix fade-in that the comment in
    // the wah test describes; only the second channel is compared.
    for (int i = 1323; i < 44100; ++i)
        ASSERT_LE (test::ulpsBetween (out.buffer.getSample (1, i), test::roundedTanh (gain * input.getSample (1, i))),
                   1)
            << i;
}

// A full-scale 100 Hz mono sine through full drive, with delay and reverb off, must reach a
// predictable peak and keep its 24-bit format.
TEST (RenderTool, SineThroughTheDriveAtFullAmount)
{
    Scratch s;
    writeWav (s.path ("in.wav"), test::sine (1, 48000, 100.0, 48000.0, 1.0f), 48000.0, 24);
    const auto r = runTool ({ "--set", "driveAmt=1", "--set", "delayMix=0", "--set", "revMix=0", "--tail", "0",
                              "--format", "s24", s.path ("in.wav"), s.path ("out.wav") });
    ASSERT_EQ (r.status, 0) << r.output;
    const auto out = readWav (s.path ("out.wav"));
    EXPECT_EQ (out.buffer.getNumChannels(), 1);
    EXPECT_EQ (out.bits, 24);
    // The first 4800 frames, 0.1 s, are skipped, so the peak is taken after the start has settled.
    std::vector<float> x (out.buffer.getReadPointer (0) + 4800, out.buffer.getReadPointer (0) + 48000);
    // Large signals approach 1/5.8 after the drive, then pass the output tanh.
    EXPECT_NEAR (test::peak (x), std::tanh (std::tanh (9.0) / 5.8), 0.002);
}

TEST (RenderTool, TheWahAndTheSwellEndToEnd)
{
    // Everything after the swell off, so the output is tanh of the dynamics stages' output once
    // the global mix has faded in (1323 samples at 44.1 kHz).
    const struct
    {
        const char* name;
        double frequency;
        float amplitude;
        juce::StringArray settings;
        float lowest, highest; // expected output peak
    } cases[] = {
        // At full resonance the band-pass has a gain of 10 at its 350 Hz resting centre...
        { "wah at its centre",
          350.0,
          0.01f,
          { "--set", "wahAmt=1", "--set", "wahRes=1", "--set", "wahSens=0" },
          0.095f,
          0.101f },
        // ...and lets little through a decade above it.
        { "wah a decade up",
          3500.0,
          0.01f,
          { "--set", "wahAmt=1", "--set", "wahRes=1", "--set", "wahSens=0" },
          0.0f,
          0.002f },
        // A signal that never reaches the swell's gate stays silent at full amount.
        { "swell below its gate", 220.0, 0.0075f, { "--set", "swellAmt=1" }, 0.0f, 0.0f },
        // A loud one opens it and comes through.
        { "swell above its gate", 220.0, 0.5f, { "--set", "swellAmt=1", "--set", "swellTime=20" }, 0.4f, 0.5f },
    };
    Scratch s;
    for (const auto& c : cases)
    {
        writeWav (s.path ("in.wav"), test::sine (2, 44100, c.frequency, 44100.0, c.amplitude), 44100.0);
        // The shared settings turn off delay, reverb and drive and leave no tail, so each output
        // is as long as its input; the case's own settings are added after them.
        juce::StringArray args { "--set", "delayMix=0", "--set", "revMix=0", "--set", "driveAmt=0", "--tail", "0" };
        args.addArray (c.settings);
        args.addArray ({ s.path ("in.wav"), s.path ("out.wav") });
        const auto r = runTool (args);
        ASSERT_EQ (r.status, 0) << r.output;
        const auto out = readWav (s.path ("out.wav"));
        // Only the second half second, frames 22050 to 44100 of the first channel, is measured,
        // once the filters and the swell have settled.
        std::vector<float> settled (out.buffer.getReadPointer (0) + 22050, out.buffer.getReadPointer (0) + 44100);
        EXPECT_GE (test::peak (settled), c.lowest) << c.name;
        EXPECT_LE (test::peak (settled), c.highest) << c.name;
    }
}

// A single impulse with a synced quarter-note echo at 100 bpm must produce its loudest later
// sample exactly one beat after the impulse.
TEST (RenderTool, SyncedEchoLandsWhereTheTempoSays)
{
    Scratch s;
    auto input = test::constant (2, 48000, 0.0f);
    const int at = 4800;
    input.setSample (0, at, 0.5f);
    input.setSample (1, at, 0.5f);
    writeWav (s.path ("in.wav"), input, 48000.0);
    // delayFb=0 gives a single echo, and revMix=0 keeps the reverb out of the search.
    const auto r =
        runTool ({ "--tempo", "100", "--set", "delaySync=on", "--set", "delayDiv=1/4", "--set", "delayMix=1", "--set",
                   "delayFb=0", "--set", "revMix=0", "--tail", "1", s.path ("in.wav"), s.path ("out.wav") });
    ASSERT_EQ (r.status, 0) << r.output;
    const auto out = readWav (s.path ("out.wav"));
    // One second of tail is added to the one-second input: 48000 + 48000 = 96000 frames.
    ASSERT_EQ (out.buffer.getNumSamples(), 96000);
    const auto* y = out.buffer.getReadPointer (0);
    // The search starts 1000 frames past the impulse, so the impulse itself and whatever follows
    // it closely are left out.
    const auto echo = std::max_element (y + at + 1000, y + 96000) - y;
    // 0.6 s at 48 kHz is 28800 frames, so the echo is expected at frame 4800 + 28800 = 33600.
    EXPECT_EQ (echo, at + 28800); // one beat at 100 bpm is 0.6 s
}

TEST (RenderTool, DefaultChainOnAPluckedPhraseIsFiniteBoundedAudibleAndRepeatable)
{
    Scratch s;
    // The phrase is two seconds long, 88200 frames at 44.1 kHz.
    writeWav (s.path ("phrase.wav"), pluckedPhrase (44100.0, 2), 44100.0);
    for (const auto* name : { "a.wav", "b.wav" })
    {
        // Two renders of the same input with the same settings, each to its own file.
        const auto r = runTool ({ "--block", "256", s.path ("phrase.wav"), s.path (name) });
        ASSERT_EQ (r.status, 0) << r.output;
    }
    const auto a = readWav (s.path ("a.wav"));
    ASSERT_EQ (a.buffer.getNumSamples(), 88200 + 8 * 44100); // the default tail is 8 s
    double energy = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.buffer.getNumSamples(); ++i)
        {
            const float v = a.buffer.getSample (c, i);
            ASSERT_TRUE (std::isfinite (v));
            ASSERT_LE (std::abs (v), 1.0f);
            energy += v * v;
        }
    // The sum runs over both channels but is divided by the frame count, so this is the energy per
    // frame; it must stay above 1e-4, so the result is not near silence.
    EXPECT_GT (energy / a.buffer.getNumSamples(), 1e-4);

    juce::MemoryBlock fa, fb;
    juce::File (s.path ("a.wav")).loadFileAsData (fa);
    juce::File (s.path ("b.wav")).loadFileAsData (fb);
    // The two whole files, headers included, must be byte-identical.
    EXPECT_EQ (fa, fb);
}

TEST (RenderTool, SoakTenMinutesOfVariedAudioAtExtremeSettingsStaysFiniteAndBounded)
{
    // Ten minutes of chords, noise bursts, full-scale squares and silences, through the most
    // resonant settings at once. (Speed and memory over the same run: bench, BM_Soak.)
    constexpr double rate = 44100.0;
    // 600 s at 44.1 kHz is 26,460,000 frames.
    const int length = static_cast<int> (600 * rate);
    Scratch s;
    {
        juce::AudioBuffer<float> audio (1, length);
        // A fixed seed makes the noise sections the same on every run.
        juce::Random random (42);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            // The signal moves to a new section every 3.7 s and repeats after five: a two-tone
            // chord, noise bursts that decay every 0.5 s, a full-scale 110 Hz square, a rising
            // sweep, and silence (section 4 keeps v at 0).
            const int section = static_cast<int> (t / 3.7) % 5;
            float v = 0.0f;
            if (section == 0)
                v = static_cast<float> (0.4 * std::sin (2 * test::pi * 82.4 * t) +
                                        0.3 * std::sin (2 * test::pi * 246.9 * t));
            else if (section == 1)
                v = (random.nextFloat() * 2.0f - 1.0f) * static_cast<float> (std::exp (-4.0 * std::fmod (t, 0.5)));
            else if (section == 2)
                v = std::fmod (t * 110.0, 1.0) < 0.5 ? 1.0f : -1.0f;
            else if (section == 3)
                v = static_cast<float> (0.8 * std::sin (2 * test::pi * (200.0 + 3000.0 * std::fmod (t, 1.0)) * t));
            audio.setSample (0, i, v);
        }
        writeWav (s.path ("soak.wav"), audio, rate);
    }
    // Block size 64 with every stage at its most resonant or longest setting, delay feedback at
    // its 1.05 limit, and +12 dB output gain.
    const auto r = runTool ({ "--block",
                              "64",
                              "--tail",
                              "0",
                              "--set",
                              "driveAmt=1",
                              "--set",
                              "wahAmt=1",
                              "--set",
                              "wahRes=1",
                              "--set",
                              "wahSens=1",
                              "--set",
                              "chorusMix=1",
                              "--set",
                              "chorusDepth=1",
                              "--set",
                              "chorusRate=6",
                              "--set",
                              "swellAmt=1",
                              "--set",
                              "swellTime=20",
                              "--set",
                              "resMix=1",
                              "--set",
                              "resDecay=1",
                              "--set",
                              "resDamp=16000",
                              "--set",
                              "delayMix=1",
                              "--set",
                              "delayFb=1.05",
                              "--set",
                              "delayReverse=1",
                              "--set",
                              "delayGrit=0",
                              "--set",
                              "delayTime=40",
                              "--set",
                              "revMix=1",
                              "--set",
                              "revDecay=1",
                              "--set",
                              "revShimmer=1",
                              "--set",
                              "revSize=1",
                              "--set",
                              "motionDepth=1",
                              "--set",
                              "motionRate=2",
                              "--set",
                              "outGain=12",
                              s.path ("soak.wav"),
                              s.path ("out.wav") });
    ASSERT_EQ (r.status, 0) << r.output;
    const auto out = readWav (s.path ("out.wav"));
    // With no tail the output length equals the input length.
    ASSERT_EQ (out.buffer.getNumSamples(), length);
    double energyLastMinute = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const float v = out.buffer.getSample (0, i);
        ASSERT_TRUE (std::isfinite (v)) << i;
        ASSERT_LE (std::abs (v), 1.0f) << i;
        // Only the last 60 s are summed, so a chain that fell silent part way through still fails
        // the energy check.
        if (i >= length - static_cast<int> (60 * rate))
            energyLastMinute += v * v;
    }
    // A floor of 1.0 over 2,646,000 frames still requires clearly audible output at the end.
    EXPECT_GT (energyLastMinute, 1.0);
}

namespace
{
// All channels end to end, first channel first, so two buffers compare with a single vector
// equality.
std::vector<float> samples (const juce::AudioBuffer<float>& b)
{
    std::vector<float> v;
    for (int c = 0; c < b.getNumChannels(); ++c)
        v.insert (v.end(), b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples());
    return v;
}

// Reads the first frames frames of every channel from the start of the reader.
std::vector<float> readAll (juce::AudioFormatReader& reader, juce::int64 frames)
{
    juce::AudioBuffer<float> b (static_cast<int> (reader.numChannels), static_cast<int> (frames));
    reader.read (&b, 0, b.getNumSamples(), 0, true, true);
    return samples (b);
}

// A file that cannot be read gives an empty block.
juce::MemoryBlock fileBytes (const juce::String& path)
{
    juce::MemoryBlock b;
    juce::File (path).loadFileAsData (b);
    return b;
}
} // namespace

// Every seed audio file must open through the tool's own input reader with the same length, rate
// and samples that the framework's readers give.
TEST (RenderTool, InputsAreReadThroughACleanHeaderExactlyAsTheFileHoldsThem)
{
    // Every format the tool reads, through our own header, gives what the framework reads from
    // the original file.
    const auto seeds = juce::File (SELVANE_TEST_DATA_DIR)
                           .getSiblingFile ("fuzz/seeds/audio")
                           .findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (seeds.size(), 10);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& file : seeds)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        // The framework reader is the reference; each seed must be a format it can open.
        std::unique_ptr<juce::AudioFormatReader> direct (formats.createReaderFor (file.createInputStream()));
        ASSERT_NE (direct, nullptr);
        // openInput gives either an OpenedInput or the error text, which is printed if the seed is
        // refused.
        auto opened = sv::render::openInput (file.createInputStream());
        auto* input = std::get_if<sv::render::OpenedInput> (&opened);
        ASSERT_NE (input, nullptr) << std::get<juce::String> (opened);
        EXPECT_EQ (input->header.framesPresent, direct->lengthInSamples);
        // For a whole file, the frames present and the frames the header declares both equal the
        // reference length.
        EXPECT_EQ (input->header.framesDeclared, direct->lengthInSamples);
        EXPECT_EQ (input->reader->sampleRate, direct->sampleRate);
        // Sample values must match exactly, not within a tolerance.
        EXPECT_EQ (readAll (*input->reader, direct->lengthInSamples), readAll (*direct, direct->lengthInSamples));
    }

    // A file cut short: the frames that are there, and what the header claimed.
    auto bytes = fileBytes (seeds[0].getFullPathName());
    // The last 40 bytes of the first seed are dropped, so some frames the header declares are
    // missing.
    const auto cut = juce::MemoryBlock (bytes.getData(), bytes.getSize() - 40);
    auto opened = sv::render::openInput (std::make_unique<juce::MemoryInputStream> (cut, false));
    auto* input = std::get_if<sv::render::OpenedInput> (&opened);
    ASSERT_NE (input, nullptr);
    EXPECT_LT (input->header.framesPresent, input->header.framesDeclared);
    // The reader's length is the frames actually present, not the declared count.
    EXPECT_EQ (input->reader->lengthInSamples, input->header.framesPresent);
}

// A batch of three inputs with one that cannot be read renders the other two exactly as single
// runs would, reports the failure, and exits with status 2.
TEST (RenderTool, ABatchRendersEachGoodInputAsAloneAndSkipsTheBadOne)
{
    Scratch s;
    // The inputs differ in rate, bit depth and channel count: a 48 kHz 24-bit stereo phrase and a
    // 44.1 kHz 16-bit mono sine.
    writeWav (s.path ("riff.wav"), pluckedPhrase (48000.0, 2), 48000.0, 24);
    writeWav (s.path ("pad.wav"), test::sine (1, 24000, 220.0, 44100.0, 0.4f), 44100.0, 16);
    juce::File (s.path ("broken.wav")).replaceWithText ("RIFF and then nothing of a WAV");
    const juce::StringArray settings { "--preset", "Shimmer Pad", "--set", "mix=0.8", "--tail", "1" };

    auto batch = settings;
    batch.addArray (
        { "--jobs", "3", "--out-dir", s.path ("out"), s.path ("riff.wav"), s.path ("broken.wav"), s.path ("pad.wav") });
    const auto r = runTool (batch);
    EXPECT_EQ (r.status, 2) << r.output;
    const auto lines = juce::StringArray::fromLines (r.output.trimEnd());
    // With --quiet, the only output is the line for the broken file and the summary line.
    EXPECT_EQ (lines.size(), 2) << r.output; // the error and the summary
    EXPECT_TRUE (r.output.contains ("cannot read '" + s.path ("broken.wav") + "'")) << r.output;
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("rendered 2 of 3 files (1 failed)")) << r.output;
    EXPECT_FALSE (juce::File (s.path ("out/broken.wav")).exists());
    // Exactly two entries in the output folder, hidden ones ignored, so the broken input leaves
    // nothing behind.
    EXPECT_EQ (s.dir.getChildFile ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories |
                                                                 juce::File::ignoreHiddenFiles),
               2);

    // Each batch output must equal, byte for byte, the same input rendered on its own with the
    // same settings.
    for (const char* name : { "riff", "pad" })
    {
        auto alone = settings;
        alone.addArray ({ s.path ((juce::String (name) + ".wav").toRawUTF8()),
                          s.path ((juce::String (name) + "-alone.wav").toRawUTF8()) });
        ASSERT_EQ (runTool (alone).status, 0);
        EXPECT_EQ (fileBytes (s.path ((juce::String ("out/") + name + ".wav").toRawUTF8())),
                   fileBytes (s.path ((juce::String (name) + "-alone.wav").toRawUTF8())))
            << name;
    }

    // One job or three: the same files.
    auto oneJob = settings;
    // With one job instead of three, the batch must give the same bytes for both files.
    oneJob.addArray ({ "--jobs", "1", "--out-dir", s.path ("one"), s.path ("riff.wav"), s.path ("pad.wav") });
    ASSERT_EQ (runTool (oneJob).status, 0);
    for (const char* name : { "riff.wav", "pad.wav" })
        EXPECT_EQ (fileBytes (s.path ((juce::String ("one/") + name).toRawUTF8())),
                   fileBytes (s.path ((juce::String ("out/") + name).toRawUTF8())))
            << name;
}

// Before anything is rendered, a batch must refuse inputs whose outputs share a path, and outputs
// that already exist unless --overwrite is given.
TEST (RenderTool, ABatchRefusesClashingAndExistingOutputsBeforeRendering)
{
    Scratch s;
    juce::File (s.path ("a")).createDirectory();
    writeWav (s.path ("take.wav"), test::sine (2, 4800, 440.0, 48000.0, 0.5f), 48000.0);
    writeWav (s.path ("a/take.wav"), test::sine (2, 4800, 330.0, 48000.0, 0.5f), 48000.0);
    writeWav (s.path ("other.wav"), test::sine (2, 4800, 220.0, 48000.0, 0.5f), 48000.0);

    // take.wav and a/take.wav both map to out/take.wav; other.wav is listed first, and its missing
    // output shows that nothing was rendered before the refusal.
    const auto clash =
        runTool ({ "--out-dir", s.path ("out"), s.path ("other.wav"), s.path ("take.wav"), s.path ("a/take.wav") });
    EXPECT_EQ (clash.status, 2);
    EXPECT_TRUE (clash.output.contains ("would both render to")) << clash.output;
    EXPECT_EQ (juce::StringArray::fromLines (clash.output.trimEnd()).size(), 1) << clash.output;
    EXPECT_FALSE (juce::File (s.path ("out/other.wav")).exists());

    ASSERT_EQ (runTool ({ "--out-dir", s.path ("out"), s.path ("take.wav") }).status, 0);
    const auto first = fileBytes (s.path ("out/take.wav"));
    // out/take.wav already exists, so the whole batch is refused and other.wav is not rendered
    // either.
    const auto again = runTool ({ "--out-dir", s.path ("out"), s.path ("a/take.wav"), s.path ("other.wav") });
    EXPECT_EQ (again.status, 2);
    EXPECT_TRUE (again.output.contains ("exists")) << again.output;
    EXPECT_EQ (fileBytes (s.path ("out/take.wav")), first);
    EXPECT_FALSE (juce::File (s.path ("out/other.wav")).exists());

    EXPECT_EQ (runTool ({ "--overwrite", "--out-dir", s.path ("out"), s.path ("a/take.wav") }).status, 0);
    // a/take.wav holds a 330 Hz tone, so the overwritten file must differ from the first, which
    // came from 440 Hz.
    EXPECT_NE (fileBytes (s.path ("out/take.wav")), first);
}

TEST (RenderTool, ATruncatedWavRendersTheFramesThereAndSaysSo)
{
    Scratch s;
    // In 16-bit stereo each frame takes 4 bytes.
    writeWav (s.path ("full.wav"), test::sine (2, 48000, 440.0, 48000.0, 0.5f), 48000.0, 16);
    const auto full = fileBytes (s.path ("full.wav"));
    const size_t keptFrames = 12000;
    const auto* bytes = static_cast<const char*> (full.getData());
    const std::string dataTag = "data";
    // The sample data starts 8 bytes past the first "data" tag: 4 for the tag and 4 for its size
    // field.
    const auto dataStart =
        static_cast<size_t> (std::search (bytes, bytes + full.getSize(), dataTag.begin(), dataTag.end()) - bytes) + 8;
    // Keeping 12000 frames means 12000 × 4 = 48000 sample bytes after the data start, a quarter of
    // the 48000 frames the header declares.
    juce::File (s.path ("cut.wav")).replaceWithData (full.getData(), dataStart + keptFrames * 4);
    const auto r = runTool ({ "--tail", "0.5", s.path ("cut.wav"), s.path ("out.wav") });
    EXPECT_EQ (r.status, 0) << r.output;
    // A cut file still renders with status 0, and the tool says how many of the declared frames it
    // found.
    EXPECT_TRUE (r.output.contains ("found 12000 of 48000 frames")) << r.output;
    const auto out = readWav (s.path ("out.wav"));
    // The output is the 12000 frames found plus 0.5 s of tail at 48 kHz, which is 24000 frames.
    EXPECT_EQ (out.buffer.getNumSamples(), 12000 + 24000);
}

TEST (RenderTool, AFullDiskFailsLeavingNothingAndFifosAreWrittenIntoAndStayFifos)
{
    Scratch s;
    const auto input = s.path ("in.wav");
    writeWav (input, pluckedPhrase (48000.0, 2), 48000.0);
    // A short render with some reverb, shared by every run in this test; the options follow the
    // input and output paths.
    const juce::StringArray shortRender { "--tail", "0.1", "--set", "revMix=0.5" };

    // What a render to plain files gives, for comparison.
    auto args = juce::StringArray { input, s.path ("plain.wav"), "--save-state", s.path ("plain.state") };
    args.addArray (shortRender);
    ASSERT_EQ (runTool (args).status, 0);

    {
        test::FifoReader audio (s.dir.getChildFile ("audio.fifo"));
        test::FifoReader state (s.dir.getChildFile ("state.fifo"));
        args = { input, audio.fifo.getFullPathName(), "--save-state", state.fifo.getFullPathName() };
        args.addArray (shortRender);
        const auto r = runTool (args);
        EXPECT_EQ (r.status, 0) << r.output;
        // The bytes read from each fifo must equal the plain render's files, and afterwards both
        // paths must still be fifos rather than regular files put in their place.
        EXPECT_EQ (audio.take(), test::bytesOf (s.dir.getChildFile ("plain.wav")));
        EXPECT_EQ (state.take(), test::bytesOf (s.dir.getChildFile ("plain.state")));
        EXPECT_TRUE (test::isFifo (audio.fifo));
        EXPECT_TRUE (test::isFifo (state.fifo));
    }

    test::SmallFileSystem fs;
    REQUIRE_SMALL_FILE_SYSTEM (fs);
    const auto kept = fs.file ("kept.state");
    // A file that exists before the disk is filled; it is the target of the second failing run
    // below.
    ASSERT_TRUE (kept.replaceWithText ("the player's state"));
    fs.fill();

    args = { input, fs.file ("out.wav").getFullPathName() };
    args.addArray (shortRender);
    auto r = runTool (args);
    // Running out of space is status 1, unlike the status 2 for bad input, and the system's
    // message is shown.
    EXPECT_EQ (r.status, 1);
    EXPECT_TRUE (r.output.contains ("No space left on device")) << r.output;

    // The audio goes to the scratch folder, which has room, while the state goes to the full file
    // system over an existing file.
    args = { input, s.path ("fine.wav"), "--save-state", kept.getFullPathName() };
    args.addArray (shortRender);
    r = runTool (args);
    EXPECT_EQ (r.status, 1);
    EXPECT_TRUE (r.output.contains ("kept.state") && r.output.contains ("No space left on device")) << r.output;
    // The failed save must leave the earlier contents of kept.state untouched.
    EXPECT_EQ (kept.loadFileAsString(), "the player's state");
    // Only kept.state is left on the small file system: neither failed run may leave out.wav or
    // any other file there.
    EXPECT_EQ (fs.names(), juce::StringArray ({ "kept.state" }));
}
