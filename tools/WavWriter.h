#pragma once

#include "io/SafeFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace sv::render
{
/** A WAV file whose length is known before it is written: the header goes first and is never
    rewritten, so the file can go to a FIFO or a pipe as well as to a disk. 16- and 24-bit PCM
    hold the same samples the framework's WAV writer gives; 32-bit float carries the header IEEE
    float files must (a format chunk with its extension size, and a fact chunk). Files past 4 GiB
    are RF64. Written through a `SafeFileWriter`: nothing is in place until `finish()` succeeds. */
class WavWriter
{
public:
    enum class Format
    {
        f32,
        s24,
        s16
    };

    WavWriter (const juce::File& target, const juce::String& shownAs, double sampleRate, int numChannels, Format format,
               juce::int64 totalFrames);

    /** The next `numFrames` frames of every channel; false once anything failed. */
    bool write (const juce::AudioBuffer<float>& buffer, int numFrames);

    /** Checks that every frame promised came, then puts the file in place. */
    std::optional<juce::String> finish();

    const std::optional<juce::String>& problem() const noexcept { return file.problem(); }

    /** The header alone (the tests compare it with what readers expect). */
    static juce::MemoryBlock header (double sampleRate, int numChannels, Format format, juce::int64 totalFrames);

private:
    io::SafeFileWriter file;
    int channels;
    Format format;
    juce::int64 framesLeft;
    juce::HeapBlock<char> bytes;
    juce::HeapBlock<int> ints;
    int capacity = 0;
    bool padded = false;
};
} // namespace sv::render
