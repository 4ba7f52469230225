// libFuzzer target: the render tool's audio-file reading path, as it opens an input (the header
// check, then the framework's WAV or AIFF reader) and reads every frame it found. It must never
// crash, read out of bounds or accept more than two channels.

#include "AudioInput.h"

#include <cstdlib>

// The entry point libFuzzer calls with each input.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto opened = sv::render::openInput (std::make_unique<juce::MemoryInputStream> (data, size, false));
    if (auto* input = std::get_if<sv::render::OpenedInput> (&opened))
    {
        const auto channels = static_cast<int> (input->reader->numChannels);
        if (channels < 1 || channels > 2 || input->header.framesPresent < 0)
            std::abort();
        constexpr int block = 4096;
        juce::AudioBuffer<float> buffer (channels, block);
        const auto frames = std::min<juce::int64> (input->header.framesPresent, 1 << 18);
        for (juce::int64 position = 0; position < frames; position += block)
        {
            const auto n = static_cast<int> (std::min<juce::int64> (block, frames - position));
            input->reader->read (&buffer, 0, n, position, true, channels > 1);
        }
    }
    return 0;
}
