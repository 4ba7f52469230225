#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <variant>

// Opening an input file for the render tool. The framework's readers trust a file's header (its
// channel count, its sizes); the header is checked here first, and only a file that passes is
// handed to them.
namespace sv::render
{
/** What a WAV or AIFF header says, and how much of its sound data the file really holds. */
struct AudioHeader
{
    bool aiff = false;
    int channels = 0;
    int bitsPerSample = 0;
    double sampleRate = 0.0;
    juce::int64 framesDeclared = 0; ///< what the header claims
    juce::int64 framesPresent = 0;  ///< what is there before the file ends
};

/** Walks the file's chunks without trusting any size in them. A description of the problem when
    it is not a WAV or AIFF file this tool reads. */
std::variant<AudioHeader, juce::String> inspectAudioHeader (juce::InputStream& in);

struct OpenedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    AudioHeader header;
};

/** A reader for a checked WAV or AIFF stream of one or two channels; otherwise the problem, as a
    sentence about the file (without its name). */
std::variant<OpenedInput, juce::String> openInput (std::unique_ptr<juce::InputStream> stream);
} // namespace sv::render
