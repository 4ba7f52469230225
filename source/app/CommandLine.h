#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>

namespace sv::app
{
/** What the application's command line asks for. */
struct CommandLine
{
    bool headless = false;      ///< no window and no display connection: a pedal box
    bool waitForServer = false; ///< wait for a JACK server instead of giving up
    juce::String preset;        ///< a preset to start with (factory or saved), empty for none
    bool help = false;
    bool version = false;
};

/** Why a command line cannot be used (exit status 2). */
struct CommandLineError
{
    juce::String message;
};

/** The arguments after the program's name: `--headless`, `--wait-for-server`, `--preset NAME`
    (or `--preset=NAME`), `--help`, `--version`. */
std::variant<CommandLine, CommandLineError> parseCommandLine (const juce::StringArray& args);

/** The text --help prints. */
juce::String commandLineUsage();
} // namespace sv::app
