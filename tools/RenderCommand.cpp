#include "RenderCommand.h"

#include "ParameterLayout.h"
#include "PluginProcessor.h"
#include "Presets.h"
#include "Utf8.h"

#include <cstdio>
#include <unistd.h>

namespace sv::render
{
namespace
{
Failure badInput (const juce::String& message) { return { 2, message }; }

bool isWhole (double v) { return std::floor (v) >= v && std::ceil (v) <= v; }

juce::String formatNumber (double v)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.6g", v);
    return text;
}

/** A play head that reports one fixed tempo, as a host with a steady transport does. */
class FixedTempoPlayHead final : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead (double bpmToReport) : bpm (bpmToReport) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }

private:
    double bpm;
};

} // namespace

std::optional<Failure> applySetting (SelvaneProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        return badInput ("unknown parameter identifier '" + id + "' (see --list-params)");

    float plain = 0.0f;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        const auto& choices = choice->choices;
        int index = choices.indexOf (text.trim());
        if (index < 0)
            index = choices.indexOf (text.trim(), true);
        if (index < 0)
        {
            const auto number = sv::parseFiniteNumber (text);
            if (! number || ! isWhole (*number))
                return badInput ("value '" + text + "' for " + id + " is neither a choice (" + choices.joinIntoString (", ")
                                 + ") nor an index");
            if (*number < 0.0 || *number >= choices.size())
                return badInput ("index " + text.trim() + " for " + id + " is out of range [0, "
                                 + juce::String (choices.size() - 1) + "]");
            index = static_cast<int> (*number);
        }
        plain = static_cast<float> (index);
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        const auto word = text.trim().toLowerCase();
        if (word == "on" || word == "1" || word == "true")
            plain = 1.0f;
        else if (word == "off" || word == "0" || word == "false")
            plain = 0.0f;
        else
            return badInput ("value '" + text + "' for " + id + " is not a switch value (on/off/1/0/true/false)");
    }
    else
    {
        const auto& range = parameter->getNormalisableRange();
        const auto number = sv::parseFiniteNumber (text);
        if (! number)
            return badInput ("value '" + text + "' for " + id + " is not a number");
        if (static_cast<float> (*number) < range.start || static_cast<float> (*number) > range.end)
            return badInput ("value " + text.trim() + " for " + id + " is out of range [" + formatNumber (range.start) + ", "
                             + formatNumber (range.end) + "]");
        plain = static_cast<float> (*number);
    }

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    return std::nullopt;
}

namespace
{
void listParameters (SelvaneProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        juce::StringArray row { ranged->getParameterID(), ranged->getName (256) };
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
            row.addArray ({ "choice", choice->choices[0], choice->choices[choice->choices.size() - 1],
                            choice->choices[juce::roundToInt (choice->convertFrom0to1 (ranged->getDefaultValue()))] });
        else if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
            row.addArray ({ "switch", "off", "on", ranged->getDefaultValue() >= 0.5f ? "on" : "off" });
        else
        {
            const auto& range = ranged->getNormalisableRange();
            row.addArray ({ "float", formatNumber (range.start), formatNumber (range.end),
                            formatNumber (range.convertFrom0to1 (ranged->getDefaultValue())) });
        }
        std::printf ("%s\n", row.joinIntoString ("\t").toRawUTF8());
    }
}

/** Shows progress on a terminal once a render has run for a couple of seconds. */
class Progress
{
public:
    explicit Progress (bool enabled) : active (enabled && isatty (fileno (stderr)) != 0) {}

    void update (juce::int64 done, juce::int64 total)
    {
        if (! active || total <= 0)
            return;
        const auto now = juce::Time::getMillisecondCounter();
        if (now - started < 2000 || now - lastDrawn < 100)
            return;
        lastDrawn = now;
        const int percent = static_cast<int> ((100 * done) / total);
        const int filled = percent * 30 / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                      juce::String::repeatedString (" ", 30 - filled).toRawUTF8(), percent);
        std::fflush (stderr);
        shown = true;
    }

    void finish()
    {
        if (shown)
            std::fprintf (stderr, "\r%s\r", juce::String::repeatedString (" ", 40).toRawUTF8());
    }

private:
    bool active;
    bool shown = false;
    juce::uint32 started = juce::Time::getMillisecondCounter();
    juce::uint32 lastDrawn = 0;
};

int fail (const Failure& f)
{
    std::fprintf (stderr, "selvane-render: %s\n", f.message.toRawUTF8());
    return f.status;
}

juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

juce::String usage()
{
    return "usage: selvane-render [options] INPUT OUTPUT\n"
           "       selvane-render --list-params | --list-presets\n"
           "Runs INPUT (WAV or AIFF, mono or stereo) through Selvane and writes OUTPUT as WAV.\n"
           "  --set ID=VALUE      set a parameter in its own unit; a choice by index or text, a switch by\n"
           "                      on/off/1/0/true/false (repeatable, applied after --state)\n"
           "  --state FILE        load a saved state block first\n"
           "  --preset NAME       start from a factory preset (case-insensitive; not with --state)\n"
           "  --save-state FILE   write the final state block\n"
           "  --block N           block size, 1 to 65536 (default 512)\n"
           "  --tempo BPM         report this host tempo (default: no play head, 120 bpm)\n"
           "  --tail SECONDS      silence appended so tails ring out (default 8; 0 keeps the length)\n"
           "  --format F          f32, s24 or s16 (default f32)\n"
           "  --quiet             no progress bar\n"
           "  --list-params       print the parameters: id, name, kind, start, end, default\n"
           "  --list-presets      print the factory presets: name and description\n";
}

std::variant<Options, Failure> parseArguments (const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto value = [&] () -> std::optional<juce::String> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };

        if (arg == "--help" || arg == "-h")
            o.help = true;
        else if (arg == "--quiet" || arg == "-q")
            o.quiet = true;
        else if (arg == "--list-params")
            o.listParams = true;
        else if (arg == "--list-presets")
            o.listPresets = true;
        else if (arg == "--set" || arg == "--state" || arg == "--save-state" || arg == "--block" || arg == "--tempo"
                 || arg == "--tail" || arg == "--format" || arg == "--preset")
        {
            const auto v = value();
            if (! v)
                return badInput ("option " + arg + " needs a value");

            if (arg == "--set")
            {
                if (! v->containsChar ('='))
                    return badInput ("--set needs ID=VALUE, got '" + *v + "'");
                o.sets.emplace_back (v->upToFirstOccurrenceOf ("=", false, false).trim(),
                                     v->fromFirstOccurrenceOf ("=", false, false));
            }
            else if (arg == "--state")
                o.stateFile = *v;
            else if (arg == "--preset")
                o.preset = *v;
            else if (arg == "--save-state")
                o.saveStateFile = *v;
            else if (arg == "--block")
            {
                const auto n = sv::parseFiniteNumber (*v);
                if (! n || ! isWhole (*n))
                    return badInput ("--block needs a whole number, got '" + *v + "'");
                if (*n < 1 || *n > 65536)
                    return badInput ("--block " + v->trim() + " is out of range [1, 65536]");
                o.blockSize = static_cast<int> (*n);
            }
            else if (arg == "--tempo")
            {
                const auto n = sv::parseFiniteNumber (*v);
                if (! n)
                    return badInput ("--tempo needs a number of beats per minute, got '" + *v + "'");
                if (*n <= 0.0 || *n > 1000.0)
                    return badInput ("--tempo " + v->trim() + " is out of range (0, 1000]");
                o.tempo = *n;
            }
            else if (arg == "--tail")
            {
                const auto n = sv::parseFiniteNumber (*v);
                if (! n)
                    return badInput ("--tail needs a number of seconds, got '" + *v + "'");
                if (*n < 0.0 || *n > 3600.0)
                    return badInput ("--tail " + v->trim() + " is out of range [0, 3600]");
                o.tailSeconds = *n;
            }
            else
            {
                if (*v == "f32")
                    o.format = SampleFormat::f32;
                else if (*v == "s24")
                    o.format = SampleFormat::s24;
                else if (*v == "s16")
                    o.format = SampleFormat::s16;
                else
                    return badInput ("--format must be f32, s24 or s16, got '" + *v + "'");
            }
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
            return badInput ("unknown option '" + arg + "' (see --help)");
        else
            positional.add (arg);
    }

    if (o.preset.isNotEmpty() && o.stateFile.isNotEmpty())
        return badInput ("--preset and --state both set the whole state; choose one");
    if (o.help || o.listParams || o.listPresets)
        return o;
    if (positional.size() != 2)
        return badInput ("expected INPUT and OUTPUT (see --help)");
    o.input = positional[0];
    o.output = positional[1];
    return o;
}

std::variant<Options, Failure> parseRawArguments (const std::vector<std::string>& raw)
{
    juce::StringArray args;
    for (size_t i = 0; i < raw.size(); ++i)
    {
        // Text that is not UTF-8 would be read past its end by the string class.
        const auto& a = raw[i];
        if (a.find ('\0') != std::string::npos || ! sv::isWellFormedUtf8 (a.data(), a.size()))
            return badInput ("argument " + juce::String (static_cast<int> (i) + 1) + " is not valid UTF-8 text");
        args.add (juce::String::fromUTF8 (a.data(), static_cast<int> (a.size())));
    }
    return parseArguments (args);
}

int run (const Options& o)
{
    if (o.help)
    {
        std::printf ("%s", usage().toRawUTF8());
        return 0;
    }

    SelvaneProcessor processor;

    if (o.listParams)
    {
        listParameters (processor);
        return 0;
    }
    if (o.listPresets)
    {
        for (const auto& p : presets::factory())
            std::printf ("%s\t%s\n", p.name.toRawUTF8(), p.description.toRawUTF8());
        return 0;
    }

    const auto inputFile = resolve (o.input);
    const auto outputFile = resolve (o.output);
    if (inputFile == outputFile
        || (outputFile.existsAsFile() && inputFile.existsAsFile()
            && inputFile.getLinkedTarget() == outputFile.getLinkedTarget()))
        return fail (badInput ("OUTPUT must not be the same file as INPUT"));

    // State first, then the individual settings on top of it.
    if (o.stateFile.isNotEmpty())
    {
        juce::MemoryBlock block;
        const auto stateFile = resolve (o.stateFile);
        if (! stateFile.existsAsFile() || ! stateFile.loadFileAsData (block))
            return fail (badInput ("cannot read state file '" + o.stateFile + "'"));
        if (juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize())) == nullptr)
            return fail (badInput ("'" + o.stateFile + "' is not a Selvane state file"));
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }
    if (o.preset.isNotEmpty())
    {
        const auto* preset = presets::find (o.preset);
        if (preset == nullptr)
            return fail (badInput ("no preset named '" + o.preset + "'; nearest: "
                                   + presets::nearest (o.preset).joinIntoString (", ") + " (see --list-presets)"));
        presets::apply (*preset, processor);
    }
    for (const auto& [id, text] : o.sets)
        if (auto failure = applySetting (processor, id, text))
            return fail (*failure);

    if (! inputFile.existsAsFile())
        return fail (badInput ("cannot read '" + o.input + "': no such file"));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inputFile));
    if (reader == nullptr)
        return fail (badInput ("cannot read '" + o.input + "': not a WAV or AIFF file, or unreadable"));

    const auto numChannels = static_cast<int> (reader->numChannels);
    const double rate = reader->sampleRate;
    if (numChannels < 1 || numChannels > 2)
        return fail (badInput ("'" + o.input + "' has " + juce::String (numChannels)
                               + " channels; only mono and stereo are supported"));
    if (! (rate >= 1000.0 && rate <= 1.0e6))
        return fail (badInput ("'" + o.input + "' has an unsupported sample rate of " + juce::String (rate)));

    // Configure and prepare as a host does.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return fail ({ 1, "the processor refused a " + juce::String (numChannels) + "-channel layout" });

    std::unique_ptr<FixedTempoPlayHead> playHead;
    if (o.tempo)
    {
        playHead = std::make_unique<FixedTempoPlayHead> (*o.tempo);
        processor.setPlayHead (playHead.get());
    }
    processor.setRateAndBufferSizeDetails (rate, o.blockSize);
    processor.prepareToPlay (rate, o.blockSize);

    juce::TemporaryFile temporary (outputFile, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        if (! stream->openedOk())
            return fail ({ 1, "cannot write beside '" + o.output + "': " + stream->getStatus().getErrorMessage() });
        const int bits = o.format == SampleFormat::f32 ? 32 : o.format == SampleFormat::s24 ? 24 : 16;
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (numChannels), bits, {}, 0));
        if (writer == nullptr)
            return fail ({ 1, "cannot create a WAV writer for '" + o.output + "'" });
        stream.release(); // the writer owns it now
    }

    const double tail = o.tailSeconds.value_or (processor.getTailLengthSeconds());
    const auto inputLength = reader->lengthInSamples;
    const auto totalLength = inputLength + static_cast<juce::int64> (std::llround (tail * rate));

    juce::AudioBuffer<float> buffer (numChannels, o.blockSize);
    juce::MidiBuffer midi;
    Progress progress (! o.quiet);

    for (juce::int64 position = 0; position < totalLength;)
    {
        const int n = static_cast<int> (std::min<juce::int64> (o.blockSize, totalLength - position));
        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();
        if (position < inputLength)
        {
            const int fromFile = static_cast<int> (std::min<juce::int64> (n, inputLength - position));
            if (! reader->read (&buffer, 0, fromFile, position, true, numChannels > 1))
                return fail ({ 1, "reading '" + o.input + "' failed" });
        }
        processor.processBlock (buffer, midi);
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return fail ({ 1, "writing '" + o.output + "' failed (disk full?)" });
        position += n;
        progress.update (position, totalLength);
    }
    progress.finish();

    if (! writer->flush())
        return fail ({ 1, "writing '" + o.output + "' failed" });
    writer.reset();
    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ({ 1, "cannot move the rendered file to '" + o.output + "'" });

    if (o.saveStateFile.isNotEmpty())
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        if (! resolve (o.saveStateFile).replaceWithData (block.getData(), block.getSize()))
            return fail ({ 1, "cannot write state file '" + o.saveStateFile + "'" });
    }
    return 0;
}
} // namespace sv::render
