#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// What one invocation of selvane-render asks for, read from its command line.
namespace sv::render
{
enum class SampleFormat
{
    f32,
    s24,
    s16
};

/** What one invocation of selvane-render asks for. */
struct Options
{
    juce::String input; ///< the single-file form: INPUT OUTPUT
    juce::String output;
    juce::String outDir; ///< the batch form: --out-dir DIR INPUT...
    juce::StringArray inputs;
    int jobs = 0; ///< files rendered at once in a batch; 0: one per core
    bool overwrite = false;
    std::vector<std::pair<juce::String, juce::String>> sets; ///< --set ID=VALUE, in order
    juce::String stateFile;                                  ///< --state, empty when absent
    juce::String preset;                                     ///< --preset, empty when absent
    juce::String saveStateFile;                              ///< --save-state, empty when absent
    int blockSize = 512;
    std::optional<double> tempo;
    std::optional<double> tailSeconds; ///< absent: the processor's tail length
    SampleFormat format = SampleFormat::f32;
    bool quiet = false;
    bool listParams = false;
    bool listPresets = false;
    bool help = false;
    bool version = false;
};

/** Exit status 2 is for bad input (arguments, files, values), 1 for other failures. */
struct Failure
{
    int status = 1;
    juce::String message;
};

/** A Failure for bad input (exit status 2). */
inline Failure badInput (const juce::String& message) { return { 2, message }; }

/** True for a whole number. */
inline bool isWhole (double v) { return std::floor (v) >= v && std::ceil (v) <= v; }

/** Parses the arguments after the program name. */
std::variant<Options, Failure> parseArguments (const juce::StringArray& args);

/** Parses arguments as the operating system hands them over: bytes that must be UTF-8. */
std::variant<Options, Failure> parseRawArguments (const std::vector<std::string>& raw);

juce::String usage();
} // namespace sv::render
