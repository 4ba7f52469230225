#include "RenderCommand.h"

#include "AudioInput.h"
#include "plugin/ParameterLayout.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetFolders.h"
#include "Presets.h"
#include "plugin/Utf8.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace sv::render
{
namespace
{
Failure badInput (const juce::String& message) { return { 2, message }; }

bool isWhole (double v) { return std::floor (v) >= v && std::ceil (v) <= v; }

/** The value of an option that takes a whole number in [lo, hi]. */
std::variant<int, Failure> wholeNumber (const juce::String& option, const juce::String& text, int lo, int hi)
{
    const auto n = sv::parseFiniteNumber (text);
    if (! n || ! isWhole (*n))
        return badInput (option + " needs a whole number, got '" + text + "'");
    if (*n < lo || *n > hi)
        return badInput (option + " " + text.trim() + " is out of range [" + juce::String (lo) + ", " + juce::String (hi) + "]");
    return static_cast<int> (*n);
}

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

/** A progress bar on stderr, when stderr is a terminal: the bar, then a few words. */
class Progress
{
public:
    explicit Progress (bool enabled) : active (enabled && isatty (fileno (stderr)) != 0) {}

    /** A single file: shown once the render has run for a couple of seconds. */
    void update (juce::int64 done, juce::int64 total)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (! active || total <= 0 || now - started < 2000 || now - lastDrawn < 100)
            return;
        lastDrawn = now;
        const auto percent = static_cast<int> ((100 * done) / total);
        draw (percent / 100.0, juce::String (percent).paddedLeft (' ', 3) + "%");
    }

    void draw (double fraction, const juce::String& words)
    {
        if (! active)
            return;
        const int filled = juce::jlimit (0, 30, static_cast<int> (fraction * 30.0));
        const auto line = "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (" ", 30 - filled)
                          + "] " + words;
        std::fprintf (stderr, "\r%s", line.toRawUTF8());
        std::fflush (stderr);
        width = std::max (width, line.length());
    }

    void finish()
    {
        if (width > 0)
            std::fprintf (stderr, "\r%s\r", juce::String::repeatedString (" ", width).toRawUTF8());
    }

private:
    bool active;
    int width = 0;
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
           "       selvane-render [options] --out-dir DIR INPUT...\n"
           "       selvane-render --list-params | --list-presets | --version\n"
           "Runs INPUT (WAV or AIFF, mono or stereo) through Selvane and writes OUTPUT as WAV; with\n"
           "--out-dir, runs every INPUT the same way into DIR/<input name>.wav.\n"
           "  --out-dir DIR       the batch form: one output per input in DIR\n"
           "  --jobs N            files rendered at once in a batch (default: one per core)\n"
           "  --overwrite         a batch may replace outputs that exist\n"
           "  --set ID=VALUE      set a parameter in its own unit; a choice by index or text, a switch by\n"
           "                      on/off/1/0/true/false (repeatable, applied after --state)\n"
           "  --state FILE        load a saved state block first\n"
           "  --preset NAME       start from a factory or saved preset (case-insensitive; not with --state)\n"
           "  --save-state FILE   write the final state block\n"
           "  --block N           block size, 1 to 65536 (default 512)\n"
           "  --tempo BPM         report this host tempo (default: no play head, 120 bpm)\n"
           "  --tail SECONDS      silence appended so tails ring out (default 8; 0 keeps the length)\n"
           "  --format F          f32, s24 or s16 (default f32)\n"
           "  --quiet             no progress bar\n"
           "  --list-params       print the parameters: id, name, kind, start, end, default\n"
           "  --list-presets      print the presets: factory ones with their descriptions, then saved ones\n"
           "                      with their files\n"
           "  --version           print the version\n"
           "  --help              print this summary\n";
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
        else if (arg == "--version")
            o.version = true;
        else if (arg == "--overwrite")
            o.overwrite = true;
        else if (arg == "--set" || arg == "--state" || arg == "--save-state" || arg == "--block" || arg == "--tempo"
                 || arg == "--tail" || arg == "--format" || arg == "--preset" || arg == "--out-dir" || arg == "--jobs")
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
            else if (arg == "--out-dir")
            {
                if (v->isEmpty())
                    return badInput ("--out-dir needs a folder");
                o.outDir = *v;
            }
            else if (arg == "--jobs")
            {
                const auto n = wholeNumber (arg, *v, 1, 256);
                if (const auto* failure = std::get_if<Failure> (&n))
                    return *failure;
                o.jobs = std::get<int> (n);
            }
            else if (arg == "--save-state")
                o.saveStateFile = *v;
            else if (arg == "--block")
            {
                const auto n = wholeNumber (arg, *v, 1, 65536);
                if (const auto* failure = std::get_if<Failure> (&n))
                    return *failure;
                o.blockSize = std::get<int> (n);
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
    if (o.help || o.version || o.listParams || o.listPresets)
        return o;
    if (o.outDir.isNotEmpty())
    {
        if (positional.isEmpty())
            return badInput ("--out-dir needs at least one INPUT (see --help)");
        o.inputs = positional;
        return o;
    }
    if (o.jobs > 0 || o.overwrite)
        return badInput ("--jobs and --overwrite go with --out-dir (see --help)");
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

namespace
{
/** The whole state the options ask for: a state file or a preset first, then each --set. */
std::optional<Failure> configure (const Options& o, SelvaneProcessor& processor)
{
    auto loadState = [&] (const juce::File& file, const juce::String& shownAs) -> std::optional<Failure> {
        juce::MemoryBlock block;
        if (! file.existsAsFile() || ! file.loadFileAsData (block))
            return badInput ("cannot read state file '" + shownAs + "'");
        if (SelvaneProcessor::readStateXml (block.getData(), static_cast<int> (block.getSize())) == nullptr)
            return badInput ("'" + shownAs + "' is not a Selvane state file");
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        return std::nullopt;
    };
    if (o.stateFile.isNotEmpty())
        if (auto failure = loadState (resolve (o.stateFile), o.stateFile))
            return failure;
    if (o.preset.isNotEmpty())
    {
        // The built-in factory presets first, so a name always means the same sound; then the
        // presets saved in the user's folder and the installed ones.
        if (const auto* preset = presets::find (o.preset))
            presets::apply (*preset, processor);
        else if (const auto saved = presetFolders::findStateFile (o.preset); saved.existsAsFile())
        {
            if (auto failure = loadState (saved, saved.getFullPathName()))
                return failure;
        }
        else
        {
            juce::StringArray savedNames;
            for (const auto& f : presetFolders::allStateFiles())
                savedNames.add (f.getFileNameWithoutExtension());
            return badInput ("no preset named '" + o.preset + "'; nearest: "
                             + presets::nearest (o.preset, 3, savedNames).joinIntoString (", ") + " (see --list-presets)");
        }
    }
    for (const auto& [id, text] : o.sets)
        if (auto failure = applySetting (processor, id, text))
            return failure;
    return std::nullopt;
}

/** One file through a configured processor, as a host would run it: prepared at the file's rate,
    then block by block. The output appears only when it is complete. `progress` hears the frames
    done and the total; `warn` any warning about the input. */
std::optional<Failure> renderFile (const Options& o, SelvaneProcessor& processor, const juce::File& inputFile,
                                   const juce::String& inputName, const juce::File& outputFile,
                                   const juce::String& outputName,
                                   const std::function<void (juce::int64, juce::int64)>& progress,
                                   const std::function<void (const juce::String&)>& warn)
{
    if (! inputFile.existsAsFile())
        return badInput ("cannot read '" + inputName + "': no such file");
    auto opened = openInput (inputFile.createInputStream());
    if (const auto* problem = std::get_if<juce::String> (&opened))
        return badInput ("cannot read '" + inputName + "': " + *problem);
    auto& input = std::get<OpenedInput> (opened);
    auto& reader = *input.reader;
    const auto& header = input.header;
    if (header.framesPresent < header.framesDeclared)
        warn ("'" + inputName + "' is cut short: found " + juce::String (header.framesPresent) + " of "
              + juce::String (header.framesDeclared) + " frames; rendering those");

    const auto numChannels = static_cast<int> (reader.numChannels);
    const double rate = reader.sampleRate;

    // Configure and prepare as a host does.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return Failure { 1, "the processor refused a " + juce::String (numChannels) + "-channel layout" };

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
            return Failure { 1, "cannot write beside '" + outputName + "': " + stream->getStatus().getErrorMessage() };
        const int bits = o.format == SampleFormat::f32 ? 32 : o.format == SampleFormat::s24 ? 24 : 16;
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (numChannels), bits, {}, 0));
        if (writer == nullptr)
            return Failure { 1, "cannot create a WAV writer for '" + outputName + "'" };
        stream.release(); // the writer owns it now
    }

    const double tail = o.tailSeconds.value_or (processor.getTailLengthSeconds());
    const auto inputLength = header.framesPresent;
    const auto totalLength = inputLength + static_cast<juce::int64> (std::llround (tail * rate));

    juce::AudioBuffer<float> buffer (numChannels, o.blockSize);
    juce::MidiBuffer midi;
    for (juce::int64 position = 0; position < totalLength;)
    {
        const int n = static_cast<int> (std::min<juce::int64> (o.blockSize, totalLength - position));
        buffer.setSize (numChannels, n, false, false, true);
        buffer.clear();
        if (position < inputLength)
        {
            const int fromFile = static_cast<int> (std::min<juce::int64> (n, inputLength - position));
            if (! reader.read (&buffer, 0, fromFile, position, true, numChannels > 1))
                return Failure { 1, "reading '" + inputName + "' failed" };
        }
        processor.processBlock (buffer, midi);
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return Failure { 1, "writing '" + outputName + "' failed (disk full?)" };
        position += n;
        progress (position, totalLength);
    }
    processor.setPlayHead (nullptr);

    if (! writer->flush())
        return Failure { 1, "writing '" + outputName + "' failed" };
    writer.reset();
    if (! temporary.overwriteTargetFileWithTemporary())
        return Failure { 1, "cannot move the rendered file to '" + outputName + "'" };
    return std::nullopt;
}

void warning (const juce::String& message)
{
    std::fprintf (stderr, "selvane-render: warning: %s\n", message.toRawUTF8());
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    return a == b || (a.existsAsFile() && b.existsAsFile() && a.getLinkedTarget() == b.getLinkedTarget());
}

std::optional<Failure> saveState (const Options& o, SelvaneProcessor& processor)
{
    if (o.saveStateFile.isEmpty())
        return std::nullopt;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    if (! resolve (o.saveStateFile).replaceWithData (block.getData(), block.getSize()))
        return Failure { 1, "cannot write state file '" + o.saveStateFile + "'" };
    return std::nullopt;
}

int runOne (const Options& o)
{
    const auto inputFile = resolve (o.input);
    const auto outputFile = resolve (o.output);
    if (sameFile (inputFile, outputFile))
        return fail (badInput ("OUTPUT must not be the same file as INPUT"));

    SelvaneProcessor processor;
    if (auto failure = configure (o, processor))
        return fail (*failure);

    Progress progress (! o.quiet);
    const auto failure = renderFile (o, processor, inputFile, o.input, outputFile, o.output,
                                     [&progress] (juce::int64 done, juce::int64 total) { progress.update (done, total); }, warning);
    progress.finish();
    if (failure)
        return fail (*failure);
    if (auto stateFailure = saveState (o, processor))
        return fail (*stateFailure);
    return 0;
}

int runBatch (const Options& o)
{
    // Everything that does not depend on an input is checked before anything runs.
    {
        SelvaneProcessor scratch;
        if (auto failure = configure (o, scratch))
            return fail (*failure);
    }
    const auto outDir = resolve (o.outDir);
    if (outDir.existsAsFile())
        return fail (badInput ("--out-dir '" + o.outDir + "' is a file, not a folder"));

    struct Job
    {
        juce::String inputName;
        juce::File input, output;
        juce::String outputName;
    };
    std::vector<Job> jobs;
    std::map<juce::String, juce::String> claimed; // output path -> the input that renders to it
    for (const auto& name : o.inputs)
    {
        Job job { name, resolve (name), {}, {} };
        job.output = outDir.getChildFile (job.input.getFileNameWithoutExtension() + ".wav");
        job.outputName = job.output.getFullPathName();
        const auto key = job.output.getFullPathName();
        if (const auto it = claimed.find (key); it != claimed.end())
            return fail (badInput ("'" + it->second + "' and '" + name + "' would both render to '" + job.outputName
                                   + "'; nothing was rendered"));
        claimed.emplace (key, name);
        if (sameFile (job.input, job.output))
            return fail (badInput ("'" + name + "' would be overwritten by its own output; choose another --out-dir"));
        if (job.output.exists() && ! o.overwrite)
            return fail (badInput ("'" + job.outputName + "' exists; nothing was rendered (--overwrite replaces it)"));
        jobs.push_back (job);
    }
    if (! outDir.createDirectory())
        return fail ({ 1, "cannot create --out-dir '" + o.outDir + "'" });

    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::atomic<size_t> next { 0 };
    std::atomic<int> finished { 0 }, rendered { 0 }, badInputs { 0 }, otherFailures { 0 };
    std::atomic<double> secondsRendered { 0.0 };
    std::mutex messages;
    const auto say = [&messages] (const juce::String& line) {
        const std::lock_guard<std::mutex> lock (messages);
        std::fprintf (stderr, "selvane-render: %s\n", line.toRawUTF8());
    };

    // Each file gets a processor of its own, so it renders exactly as it would alone.
    const auto worker = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++)
        {
            const auto& job = jobs[i];
            SelvaneProcessor processor;
            configure (o, processor); // checked above
            juce::int64 counted = 0;
            const auto failure = renderFile (
                o, processor, job.input, job.inputName, job.output, job.outputName,
                [&] (juce::int64 done, juce::int64) {
                    secondsRendered.fetch_add (static_cast<double> (done - counted) / processor.getSampleRate());
                    counted = done;
                },
                [&say] (const juce::String& w) { say ("warning: " + w); });
            if (failure)
            {
                say (failure->message);
                ++(failure->status == 2 ? badInputs : otherFailures);
            }
            else
                ++rendered;
            ++finished;
        }
    };
    const int threads = std::max (1, std::min (o.jobs > 0 ? o.jobs : static_cast<int> (std::thread::hardware_concurrency()),
                                                static_cast<int> (jobs.size())));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back (worker);

    // One bar for the batch: files done of all, and the seconds rendered so far.
    Progress progress (! o.quiet);
    const auto total = static_cast<int> (jobs.size());
    while (finished < total)
    {
        progress.draw (finished / static_cast<double> (total), juce::String (finished.load()) + "/" + juce::String (total)
                                                                   + " files, " + juce::String (secondsRendered.load(), 1)
                                                                   + " s rendered");
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    for (auto& t : pool)
        t.join();
    progress.finish();

    const double wall = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    std::printf ("rendered %d of %d files (%d failed), %.1f s of audio in %.1f s with %d job%s\n", rendered.load(),
                 static_cast<int> (jobs.size()), badInputs + otherFailures, secondsRendered.load(), wall, threads,
                 threads == 1 ? "" : "s");
    std::fflush (stdout);

    if (rendered > 0)
    {
        SelvaneProcessor processor;
        configure (o, processor);
        if (auto stateFailure = saveState (o, processor))
            return fail (*stateFailure);
    }
    return badInputs > 0 ? 2 : otherFailures > 0 ? 1 : 0;
}
} // namespace

int run (const Options& o)
{
    if (o.help)
    {
        std::printf ("%s", usage().toRawUTF8());
        return 0;
    }
    if (o.listParams)
    {
        SelvaneProcessor processor;
        listParameters (processor);
        return 0;
    }
    if (o.version)
    {
        std::printf ("selvane-render %s\n", JucePlugin_VersionString);
        return 0;
    }
    if (o.listPresets)
    {
        for (const auto& p : presets::factory())
            std::printf ("%s\t%s\n", p.name.toRawUTF8(), p.description.toRawUTF8());
        // Saved presets under a factory name are the installed copies of the factory ones (or
        // shadowed by them): --preset takes the built-in one, so they are not listed again.
        for (const auto& f : presetFolders::allStateFiles())
            if (presets::find (f.getFileNameWithoutExtension()) == nullptr)
                std::printf ("%s\tsaved preset: %s\n", f.getFileNameWithoutExtension().toRawUTF8(),
                             f.getFullPathName().toRawUTF8());
        return 0;
    }
    return o.outDir.isNotEmpty() ? runBatch (o) : runOne (o);
}
} // namespace sv::render
