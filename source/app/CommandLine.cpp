/*
 * Turns the application's arguments into a CommandLine, or into the first error found, and holds
 * the help text. Flags may come in any order, and repeating one is harmless; a later --preset
 * replaces an earlier one.
 */
#include "CommandLine.h"

namespace sv::app
{
std::variant<CommandLine, CommandLineError> parseCommandLine (const juce::StringArray& args)
{
    CommandLine c;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--headless")
            c.headless = true;
        else if (a == "--wait-for-server")
            c.waitForServer = true;
        else if (a == "--help" || a == "-h")
            c.help = true;
        else if (a == "--version")
            c.version = true;
        else if (a == "--preset" || a.startsWith ("--preset="))
        {
            // In the spaced form the name is the next argument, consumed by ++i so the loop does
            // not read it as a flag; when nothing follows, the name is empty. substring (9) drops
            // the nine characters of "--preset=".
            const auto name = a == "--preset" ? (i + 1 < args.size() ? args[++i] : juce::String()) : a.substring (9);
            // An empty or all-space name, such as "--preset=  ", is an error rather than meaning
            // no preset.
            if (name.trim().isEmpty())
                return CommandLineError { "--preset needs a preset's name" };
            c.preset = name.trim();
        }
        // The framework's own (a second instance's hand-over) and what a desktop launcher may add.
        else if (a.startsWith ("-psn") || a == "--")
            continue;
        else
            return CommandLineError { "unknown argument '" + a + "' (see --help)" };
    }
    // Combinations are not checked: --wait-for-server without --headless is accepted, and --help
    // or --version do not stop later arguments from being checked.
    return c;
}

juce::String commandLineUsage()
{
    return "usage: selvane [--headless [--wait-for-server]] [--preset NAME]\n"
           "\n"
           "Selvane, an ambient guitar effect, as a standalone application.\n"
           "\n"
           "  --headless         no window and no display: plays on JACK (or the audio device the\n"
           "                     settings name), with status lines on standard error; for a pedal\n"
           "                     box started at boot (see the selvane.service user unit)\n"
           "  --wait-for-server  with --headless: wait for a JACK server to start instead of\n"
           "                     exiting with status 2\n"
           "  --preset NAME      start with this preset, factory or your own (any case)\n"
           "  --help             this text\n"
           "  --version          the version\n"
           "\n"
           "Settings: ~/.config/Selvane.settings; your presets: ~/.local/share/selvane/presets.\n"
           "SIGINT, SIGTERM and SIGHUP save the state and quit with status 0.\n";
}
} // namespace sv::app
