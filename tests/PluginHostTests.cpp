// The VST3 build, loaded by a real host rather than through our own classes: the framework's VST3
// hosting in process. The LV2 build has its own hosts' tests (Lv2HostTests.cpp).

#include "AllocationCounter.h"
#include "PresetValues.h"
#include "TestHelpers.h"
#include "Vst3Preset.h"

#include <array>
#include <juce_audio_formats/juce_audio_formats.h>
#include <map>

namespace
{
// The plug-in bundle is looked for under the SELVANE_PLUGIN_ARTEFACTS path.
const juce::File artefacts { SELVANE_PLUGIN_ARTEFACTS };
const juce::File vst3Bundle = artefacts.getChildFile ("VST3/Selvane.vst3");

// Copying one channel's samples into a vector lets EXPECT_EQ compare whole channels sample for
// sample.
std::vector<float> channel (const juce::AudioBuffer<float>& b, int c)
{
    return { b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples() };
}

/** Every parameter of SelvaneProcessor in host order, and a value of its own to set it to. */
std::vector<std::pair<juce::String, float>> nonDefaultNormalisedValues()
{
    SelvaneProcessor reference;
    std::vector<std::pair<juce::String, float>> values;
    // i advances only for parameters whose default is below 0.5, which get 0.8, 0.79, 0.78 and so
    // on; the rest get 0.2.
    int i = 0;
    for (auto* p : reference.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        values.emplace_back (ranged->getParameterID(),
                             ranged->getDefaultValue() < 0.5f ? 0.8f - 0.01f * static_cast<float> (i++) : 0.2f);
    }
    return values;
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, vst3Bundle.getFullPathName());
    // Any scan result other than exactly one type gives nullptr, and the error text from creating
    // the instance is discarded.
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], rate, block, error);
}

} // namespace

TEST (Vst3Host, ScansTheBundleAndFindsEveryParameter)
{
    ASSERT_TRUE (vst3Bundle.isDirectory()) << vst3Bundle.getFullPathName();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, vst3Bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Selvane");
    EXPECT_EQ (found[0]->version, "1.0.0");
    EXPECT_FALSE (found[0]->isInstrument);

    auto plugin = loadVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    SelvaneProcessor reference;
    const auto& ours = reference.getParameters();
    const auto& theirs = plugin->getParameters();
    // The VST3 wrapper adds the host bypass switch that VST3 hosts expect, after our 33.
    ASSERT_EQ (theirs.size(), ours.size() + 1);
    EXPECT_EQ (theirs.getLast()->getName (100), "Bypass");
    for (int i = 0; i < ours.size(); ++i)
    {
        EXPECT_EQ (theirs[i]->getName (100), ours[i]->getName (100)) << i;
        EXPECT_FLOAT_EQ (theirs[i]->getDefaultValue(), ours[i]->getDefaultValue()) << i;
        // A freshly loaded instance must report the same 0 to 1 values as a fresh processor.
        EXPECT_FLOAT_EQ (theirs[i]->getValue(), ours[i]->getValue()) << i;
    }
}

TEST (Vst3Host, RendersSampleForSampleWhatTheProcessorGivesDirectly)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto plugin = loadVst3 (rate, block);
    ASSERT_NE (plugin, nullptr);
    SelvaneProcessor direct;

    const auto values = nonDefaultNormalisedValues();
    for (size_t i = 0; i < values.size(); ++i)
    {
        plugin->getParameters()[static_cast<int> (i)]->setValueNotifyingHost (values[i].second);
        direct.getParameters()[static_cast<int> (i)]->setValueNotifyingHost (values[i].second);
    }
    // Freeze off, so the reverb hears the input.
    constexpr int revFreezeIndex = 30;
    plugin->getParameters()[revFreezeIndex]->setValueNotifyingHost (0.0f);
    direct.getParameters()[revFreezeIndex]->setValueNotifyingHost (0.0f);

    plugin->prepareToPlay (rate, block);
    direct.prepareToPlay (rate, block);
    const auto input = test::sine (2, 48000, 220.0, rate, 0.6f);
    const auto viaHost = test::process (direct, input, block);

    juce::AudioBuffer<float> hosted (input);
    juce::MidiBuffer midi;
    // Each view points into hosted's channels at start, so processBlock writes in place. The last
    // block is shorter whenever the length is not a multiple of block.
    for (int start = 0; start < hosted.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> view (hosted.getArrayOfWritePointers(), 2, start,
                                       std::min (block, hosted.getNumSamples() - start));
        plugin->processBlock (view, midi);
    }
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (channel (hosted, c), channel (viaHost, c)) << "channel " << c;
    // A nonzero peak makes sure the exact match is not just two silent outputs.
    EXPECT_GT (test::peak (channel (hosted, 0)), 0.01f);
    plugin->releaseResources();
}

TEST (Vst3Host, SavedStateRestoresInAFreshInstance)
{
    auto first = loadVst3 (44100.0, 512);
    ASSERT_NE (first, nullptr);
    SelvaneProcessor reference; // holds each value as the plug-in stores it (snapped to its steps)
    const auto values = nonDefaultNormalisedValues();
    for (size_t i = 0; i < values.size(); ++i)
    {
        first->getParameters()[static_cast<int> (i)]->setValueNotifyingHost (values[i].second);
        reference.getParameters()[static_cast<int> (i)]->setValueNotifyingHost (values[i].second);
    }
    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = loadVst3 (44100.0, 512);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    for (size_t i = 0; i < values.size(); ++i)
    {
        const float restored = second->getParameters()[static_cast<int> (i)]->getValue();
        const auto* expected = reference.getParameters()[static_cast<int> (i)];
        // Switches are compared by which side of 0.5 they fall on; every other parameter must be
        // within 1e-6.
        if (expected->isBoolean())
            EXPECT_EQ (restored >= 0.5f, expected->getValue() >= 0.5f) << values[i].first;
        else
            EXPECT_NEAR (restored, expected->getValue(), 1e-6f) << values[i].first;
    }
}

namespace
{
const juce::File presetsDir { SELVANE_PRESETS_DIR };
} // namespace

// Each factory preset's file under presetsDir's vst3 folder is loaded into the same instance in
// turn. Every value it restores is compared in 0 to 1 with the preset's plain values converted by
// the reference processor's parameters.
TEST (Vst3Host, EveryFactoryPresetFileRestoresItsValues)
{
    auto plugin = loadVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    SelvaneProcessor reference;
    for (const auto& preset : sv::presets::factory())
    {
        juce::MemoryBlock file;
        ASSERT_TRUE (presetsDir.getChildFile ("vst3/" + preset.name + ".vstpreset").loadFileAsData (file))
            << preset.name;
        ASSERT_TRUE (test::loadVst3Preset (*plugin, file)) << preset.name;
        const auto expected = test::presetValues (preset);
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto* mine =
                dynamic_cast<juce::RangedAudioParameter*> (reference.getParameters()[static_cast<int> (i)]);
            EXPECT_NEAR (plugin->getParameters()[static_cast<int> (i)]->getValue(), mine->convertTo0to1 (expected[i]),
                         1e-6f)
                << preset.name << ", " << mine->paramID;
        }
    }
}
