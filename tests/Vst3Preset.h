#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace test
{
/** Loads a .vstpreset file's bytes into a hosted VST3 instance as a VST3 host does: through the
    instance's VST3 extensions. False when the instance is not a VST3 or refuses the preset. */
inline bool loadVst3Preset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
{
    struct PresetLoader final : juce::ExtensionsVisitor
    {
        explicit PresetLoader (const juce::MemoryBlock& f) : data (f) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool loaded = false;
    } loader (file);
    plugin.getExtensions (loader);
    return loader.loaded;
}
} // namespace test
