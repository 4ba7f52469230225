/*
 * Turns selvane-render's command line into an Options value, or into a Failure that carries exit
 * status 2 and a message. parseRawArguments first checks that each raw byte string is UTF-8 with
 * no NUL, then hands the converted list to parseArguments. parseArguments walks the list once; an
 * option that takes a value consumes the argument after it, and numbers are range-checked on the
 * spot. Once the walk ends, the flags and the leftover positional arguments decide between the
 * informational, batch and single-file forms. The first problem found is returned at once, so a
 * message never covers more than one fault.
 */
#include "Arguments.h"

#include "plugin/ParameterLayout.h"
#include "plugin/Utf8.h"

namespace sv::render
{
namespace
{
    /** The value of an option that takes a whole number in [lo, hi]. */
    std::variant<int, Failure> wholeNumber (const juce::String& option, const juce::String& text, int lo, int hi)
    {
        // An empty result means the text is not a finite number; the wholeness test rejects "4.5"
        // here, while "300" passes it and is then rejected by the range test when hi is 256.
        const auto n = sv::parseFiniteNumber (text);
        if (! n || ! isWhole (*n))
            return badInput (option + " needs a whole number, got '" + text + "'");
        if (*n < lo || *n > hi)
            return badInput (option + " " + text.trim() + " is out of range [" + juce::String (lo) + ", " +
                             juce::String (hi) + "]");
        // Reached only with a whole value inside [lo, hi], so the conversion to int loses nothing.
        return static_cast<int> (*n);
    }

} // namespace

juce::String usage()
{
    // The option names listed here mirror the ones parseArguments recognises, so a new option has
    // to be added in both places.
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

// A later repeat of an option overwrites the earlier value; --set is the one exception, and its
// pairs build up in the order given.
std::variant<Options, Failure> parseArguments (const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Steps i past the argument it returns, so the main loop never reads an option's value as
        // an option itself; at the end of the list it returns nothing and leaves i alone. A value
        // that starts with '-' is still taken: "--tempo -5" consumes "-5" and then fails the range
        // test.
        auto value = [&]() -> std::optional<juce::String>
        {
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
        else if (arg == "--set" || arg == "--state" || arg == "--save-state" || arg == "--block" || arg == "--tempo" ||
                 arg == "--tail" || arg == "--format" || arg == "--preset" || arg == "--out-dir" || arg == "--jobs")
        {
            // Only the value-taking options named in the condition above reach this point.
            const auto v = value();
            if (! v)
                return badInput ("option " + arg + " needs a value");

            if (arg == "--set")
            {
                if (! v->containsChar ('='))
                    return badInput ("--set needs ID=VALUE, got '" + *v + "'");
                // The text is split at the first '=', so the value may itself contain '=':
                // "mix=a=b" gives ("mix", "a=b"). The ID is trimmed and the value is kept exactly
                // as typed.
                o.sets.emplace_back (v->upToFirstOccurrenceOf ("=", false, false).trim(),
                                     v->fromFirstOccurrenceOf ("=", false, false));
            }
            else if (arg == "--state")
                o.stateFile = *v;
            else if (arg == "--preset")
                o.preset = *v;
            else if (arg == "--out-dir")
            {
                // An empty folder is refused because an empty outDir is how the code below tells
                // that the batch form is absent.
                if (v->isEmpty())
                    return badInput ("--out-dir needs a folder");
                o.outDir = *v;
            }
            else if (arg == "--jobs")
            {
                // 0 is outside the accepted range, so a jobs value above 0 can only come from
                // --jobs, which the check at the end relies on.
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
                // The range is open at zero: a tempo of 0 is refused, while 1000 is accepted.
                if (*n <= 0.0 || *n > 1000.0)
                    return badInput ("--tempo " + v->trim() + " is out of range (0, 1000]");
                o.tempo = *n;
            }
            else if (arg == "--tail")
            {
                const auto n = sv::parseFiniteNumber (*v);
                if (! n)
                    return badInput ("--tail needs a number of seconds, got '" + *v + "'");
                // A tail of 0 is accepted and keeps the output the same length as the input.
                if (*n < 0.0 || *n > 3600.0)
                    return badInput ("--tail " + v->trim() + " is out of range [0, 3600]");
                o.tailSeconds = *n;
            }
            else
            {
                // The comparison is exact and case-sensitive, so "F32" is refused.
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

    // This check runs before the informational return, so even --help fails when both options are
    // given.
    if (o.preset.isNotEmpty() && o.stateFile.isNotEmpty())
        return badInput ("--preset and --state both set the whole state; choose one");
    // The informational forms ignore positional arguments and skip the checks on inputs and
    // outputs.
    if (o.help || o.version || o.listParams || o.listPresets)
        return o;
    if (o.outDir.isNotEmpty())
    {
        // The batch form takes any number of inputs from one upward.
        if (positional.isEmpty())
            return badInput ("--out-dir needs at least one INPUT (see --help)");
        o.inputs = positional;
        return o;
    }
    // Both options are meaningful only in the batch form, which has already returned above.
    if (o.jobs > 0 || o.overwrite)
        return badInput ("--jobs and --overwrite go with --out-dir (see --help)");
    // The single-file form needs exactly two positional arguments, in the order INPUT then OUTPUT.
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
        // A string with an embedded NUL is refused along with malformed UTF-8; the argument number
        // in the message counts from 1.
        if (a.find ('\0') != std::string::npos || ! sv::isWellFormedUtf8 (a.data(), a.size()))
            return badInput ("argument " + juce::String (static_cast<int> (i) + 1) + " is not valid UTF-8 text");
        // The length is passed explicitly, so the conversion takes exactly the bytes that were
        // checked.
        args.add (juce::String::fromUTF8 (a.data(), static_cast<int> (a.size())));
    }
    return parseArguments (args);
}

} // namespace sv::render
