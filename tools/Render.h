#pragma once

#include "Arguments.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

class SelvaneProcessor;

// One render: the processor set up as the options say, a file through it, the state saved.
namespace sv::render
{
/** Prints the failure on stderr as one line; returns its exit status. */
int fail (const Failure& f);
/** A warning on stderr. */
void warning (const juce::String& message);
/** A path from the command line, relative to the working folder. */
juce::File resolve (const juce::String& path);
/** The same file, through links too. */
bool sameFile (const juce::File& a, const juce::File& b);

/** The whole state the options ask for: a state file or a preset first, then each --set. */
std::optional<Failure> configure (const Options& o, SelvaneProcessor& processor);

/** One file through a configured processor, as a host would run it: prepared at the file's rate,
    then block by block. The output appears only when it is complete. `progress` hears the frames
    done and the total; `warn` any warning about the input. */
std::optional<Failure> renderFile (const Options& o, SelvaneProcessor& processor, const juce::File& inputFile,
                                   const juce::String& inputName, const juce::File& outputFile,
                                   const juce::String& outputName,
                                   const std::function<void (juce::int64, juce::int64)>& progress,
                                   const std::function<void (const juce::String&)>& warn);

/** Writes the processor's state to --save-state, when asked. */
std::optional<Failure> saveState (const Options& o, SelvaneProcessor& processor);

/** The single-file form: INPUT to OUTPUT. */
int runOne (const Options& o);
} // namespace sv::render
