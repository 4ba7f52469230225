// The VST3 and LV2 builds, loaded by real hosts rather than through our own classes: JUCE's VST3
// hosting in process, and the lilv library and its command-line tools for LV2.

#include "AllocationCounter.h"
#include "Presets.h"
#include "TestHelpers.h"
#include "Vst3Preset.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
// The LV2 forge header trips our warning set (C casts, NULL, macro parentheses); it is not ours
// to change.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#endif
#include <lv2/atom/forge.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#else
#pragma GCC diagnostic pop
#endif
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <map>

namespace
{
const juce::File artefacts { SELVANE_PLUGIN_ARTEFACTS };
const juce::File vst3Bundle = artefacts.getChildFile ("VST3/Selvane.vst3");
const juce::File lv2Bundle = artefacts.getChildFile ("LV2/Selvane.lv2");
constexpr const char* lv2Uri = "urn:selvane:selvane";

std::vector<float> channel (const juce::AudioBuffer<float>& b, int c)
{
    return { b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples() };
}

/** Every parameter of SelvaneProcessor in host order, and a value of its own to set it to. */
std::vector<std::pair<juce::String, float>> nonDefaultNormalisedValues()
{
    SelvaneProcessor reference;
    std::vector<std::pair<juce::String, float>> values;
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
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*found[0], rate, block, error);
}

/** A lilv world holding only our bundle, and our plug-in in it. */
struct Lv2World
{
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = nullptr;
    LilvNode* uri = nullptr;
    const LilvPlugin* plugin = nullptr;

    Lv2World()
    {
        const auto bundlePath = lv2Bundle.getFullPathName() + "/";
        bundle = lilv_new_file_uri (world, nullptr, bundlePath.toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        uri = lilv_new_uri (world, lv2Uri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    }

    ~Lv2World()
    {
        lilv_node_free (uri);
        lilv_node_free (bundle);
        lilv_world_free (world);
    }

    Lv2World (const Lv2World&) = delete;
    Lv2World& operator= (const Lv2World&) = delete;
};

struct ToolResult
{
    int status = -1;
    juce::String output;
};

ToolResult runWithLv2Path (juce::StringArray command)
{
    command.insert (0, "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName());
    command.insert (0, "/usr/bin/env");
    juce::ChildProcess child;
    if (! child.start (command))
        return {};
    ToolResult r;
    r.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    r.status = static_cast<int> (child.getExitCode());
    return r;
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
    for (int start = 0; start < hosted.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> view (hosted.getArrayOfWritePointers(), 2, start,
                                       std::min (block, hosted.getNumSamples() - start));
        plugin->processBlock (view, midi);
    }
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (channel (hosted, c), channel (viaHost, c)) << "channel " << c;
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
        if (expected->isBoolean())
            EXPECT_EQ (restored >= 0.5f, expected->getValue() >= 0.5f) << values[i].first;
        else
            EXPECT_NEAR (restored, expected->getValue(), 1e-6f) << values[i].first;
    }
}

TEST (Lv2Host, LilvSeesStereoPortsAndEveryParameterWithItsRangeAndDefault)
{
    ASSERT_TRUE (lv2Bundle.isDirectory()) << lv2Bundle.getFullPathName();
    Lv2World lv2;
    LilvWorld* world = lv2.world;
    const LilvPlugin* plugin = lv2.plugin;
    ASSERT_NE (plugin, nullptr);
    LilvNode* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Selvane");
    lilv_node_free (name);

    LilvNode* audio = lilv_new_uri (world, LV2_CORE_URI "#AudioPort");
    LilvNode* input = lilv_new_uri (world, LV2_CORE_URI "#InputPort");
    LilvNode* output = lilv_new_uri (world, LV2_CORE_URI "#OutputPort");
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, input, nullptr), 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audio, output, nullptr), 2u);

    // JUCE's LV2 wrapper publishes parameters as writable lv2:Parameter properties set through
    // patch messages on the control port.
    LilvNode* writable = lilv_new_uri (world, "http://lv2plug.in/ns/ext/patch#writable");
    LilvNode* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* minimum = lilv_new_uri (world, LV2_CORE_URI "#minimum");
    LilvNode* maximum = lilv_new_uri (world, LV2_CORE_URI "#maximum");
    LilvNode* defaultValue = lilv_new_uri (world, LV2_CORE_URI "#default");
    LilvNodes* parameters = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
    ASSERT_NE (parameters, nullptr);
    EXPECT_EQ (lilv_nodes_size (parameters), 33u);

    SelvaneProcessor reference;
    int matched = 0;
    LILV_FOREACH (nodes, it, parameters)
    {
        const LilvNode* p = lilv_nodes_get (parameters, it);
        const juce::String iri = lilv_node_as_uri (p);
        auto* ours = reference.parameters.getParameter (iri.fromLastOccurrenceOf (":", false, false));
        ASSERT_NE (ours, nullptr) << iri;
        ++matched;
        auto get = [&] (LilvNode* property)
        {
            LilvNode* v = lilv_world_get (world, p, property, nullptr);
            const float f = v != nullptr ? lilv_node_as_float (v) : std::numeric_limits<float>::quiet_NaN();
            lilv_node_free (v);
            return f;
        };
        LilvNode* l = lilv_world_get (world, p, label, nullptr);
        ASSERT_NE (l, nullptr);
        EXPECT_EQ (juce::String (lilv_node_as_string (l)), ours->getName (100)) << iri;
        lilv_node_free (l);
        const auto& range = ours->getNormalisableRange();
        EXPECT_FLOAT_EQ (get (minimum), range.start) << iri;
        EXPECT_FLOAT_EQ (get (maximum), range.end) << iri;
        const float expectedDefault = range.convertFrom0to1 (ours->getDefaultValue());
        EXPECT_NEAR (get (defaultValue), expectedDefault, 1e-4f + 1e-6f * std::abs (expectedDefault)) << iri;
    }
    EXPECT_EQ (matched, 33);

    lilv_nodes_free (parameters);
    for (auto* n : { audio, input, output, writable, label, minimum, maximum, defaultValue })
        lilv_node_free (n);
}

TEST (Lv2Host, TheLilvToolsListAndDescribeThePlugin)
{
    const auto listed = runWithLv2Path ({ "lv2ls" });
    EXPECT_EQ (listed.status, 0);
    EXPECT_TRUE (listed.output.contains (lv2Uri)) << listed.output;

    const auto info = runWithLv2Path ({ "lv2info", lv2Uri });
    EXPECT_EQ (info.status, 0) << info.output;
    EXPECT_TRUE (info.output.contains ("audio_in_2") && info.output.contains ("audio_out_2")) << info.output;
    EXPECT_TRUE (info.output.contains ("libSelvane.so")) << info.output;
}

namespace
{
/** What a minimal LV2 host gives a plug-in: a URID map, the block length and rate as options, and
    the promise of bounded blocks. */
struct Lv2Features
{
    Lv2Features (double rate, int block)
        : maxBlock (block), nominalBlock (block), sampleRate (static_cast<float> (rate))
    {
        options = { LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                                         urid (LV2_ATOM__Int), &maxBlock },
                    LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__nominalBlockLength),
                                         sizeof (int32_t), urid (LV2_ATOM__Int), &nominalBlock },
                    LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urid (LV2_PARAMETERS__sampleRate), sizeof (float),
                                         urid (LV2_ATOM__Float), &sampleRate },
                    LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        mapFeature = { LV2_URID__map, &map };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        features = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
    }

    Lv2Features (const Lv2Features&) = delete;
    Lv2Features& operator= (const Lv2Features&) = delete;

    LV2_URID urid (const char* uri) { return map.map (map.handle, uri); }

    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map map { &urids,
                       [] (LV2_URID_Map_Handle h, const char* uri) -> LV2_URID
                       {
                           auto& table = *static_cast<std::map<std::string, LV2_URID>*> (h);
                           const auto [it, added] = table.emplace (uri, static_cast<LV2_URID> (table.size() + 1));
                           return it->second;
                       } };
    int32_t maxBlock, nominalBlock;
    float sampleRate;
    std::array<LV2_Options_Option, 4> options {};
    LV2_Feature mapFeature {}, optionsFeature {};
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::array<const LV2_Feature*, 4> features {};
};

/** The value type (rdfs:range) the bundle declares for a property. */
juce::String declaredType (LilvWorld* world, const juce::String& property)
{
    LilvNode* subject = lilv_new_uri (world, property.toRawUTF8());
    LilvNode* range = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#range");
    LilvNode* type = lilv_world_get (world, subject, range, nullptr);
    const juce::String result = type != nullptr ? lilv_node_as_uri (type) : "";
    for (auto* n : { subject, range, type })
        lilv_node_free (n);
    return result;
}

/** What a run through the LV2 build did besides its audio. */
struct Lv2RunReport
{
    std::size_t heapCallsInRun = 0; ///< allocations and frees inside the plug-in's run()
    std::vector<int> patchSetsOut;  ///< patch:Set messages the plug-in sent, per block
};

/** Runs a stereo signal through the LV2 build with a minimal lilv host (URID map, options,
    bounded block length, an event sequence on the control port), as any LV2 host would. Each of
    `sets` goes to the plug-in as a patch:Set message in the first block. A given state block is
    restored through the plug-in's LV2 state interface first, as a host loading a session does.
    Empty on failure. */
juce::AudioBuffer<float> renderThroughLv2 (const juce::AudioBuffer<float>& input, double rate, int block,
                                           const std::vector<std::pair<const char*, float>>& sets = {},
                                           const juce::MemoryBlock* stateToRestore = nullptr,
                                           Lv2RunReport* report = nullptr)
{
    Lv2Features host (rate, block);
    auto urid = [&host] (const char* uri) { return host.urid (uri); };
    auto& map = host.map;
    const auto* const* features = host.features.data();

    Lv2World lv2;
    LilvWorld* world = lv2.world;
    const LilvPlugin* plugin = lv2.plugin;
    if (plugin == nullptr)
        return {};
    LilvInstance* instance = lilv_plugin_instantiate (plugin, rate, features);
    if (instance == nullptr)
        return {};

    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

    juce::AudioBuffer<float> inBlock (2, block), outBlock (2, block), rendered (2, input.getNumSamples());
    std::vector<float> controls (lilv_plugin_get_num_ports (plugin), 0.0f);
    alignas (16) std::array<uint8_t, 4096> eventsIn {}, eventsOut {};
    int audioIn = 0, audioOut = 0;
    for (uint32_t port = 0; port < lilv_plugin_get_num_ports (plugin); ++port)
    {
        const LilvPort* p = lilv_plugin_get_port_by_index (plugin, port);
        const bool isInput = lilv_port_is_a (plugin, p, inputClass);
        if (lilv_port_is_a (plugin, p, audioClass))
            lilv_instance_connect_port (
                instance, port, isInput ? inBlock.getWritePointer (audioIn++) : outBlock.getWritePointer (audioOut++));
        else if (lilv_port_is_a (plugin, p, atomClass))
            lilv_instance_connect_port (instance, port, isInput ? eventsIn.data() : eventsOut.data());
        else if (lilv_port_is_a (plugin, p, controlClass))
        {
            LilvNode* def = nullptr;
            lilv_port_get_range (plugin, p, &def, nullptr, nullptr);
            controls[port] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
            lilv_node_free (def);
            lilv_instance_connect_port (instance, port, &controls[port]);
        }
    }
    if (audioIn != 2 || audioOut != 2)
        return {};

    if (stateToRestore != nullptr)
    {
        // The wrapper keeps its state as the framework's base-64 text of the state block.
        struct Stored
        {
            LV2_URID key, type;
            std::string text;
        } stored { urid ((juce::String (lv2Uri) + ":StateString").toRawUTF8()), urid (LV2_ATOM__String),
                   stateToRestore->toBase64Encoding().toStdString() };
        const auto* state =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr)
            return {};
        const auto retrieve = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                                  uint32_t* flags) -> const void*
        {
            const auto& st = *static_cast<const Stored*> (h);
            if (key != st.key)
                return nullptr;
            *size = st.text.size() + 1;
            *type = st.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return st.text.c_str();
        };
        if (state->restore (lilv_instance_get_handle (instance), retrieve, &stored, 0, features) != LV2_STATE_SUCCESS)
            return {};
    }

    lilv_instance_activate (instance);
    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (eventsIn.data());
        in->atom.type = urid (LV2_ATOM__Sequence);
        in->atom.size = sizeof (LV2_Atom_Sequence_Body);
        in->body.unit = 0;
        in->body.pad = 0;
        if (start == 0 && ! sets.empty())
        {
            // Parameters are LV2 properties: one patch:Set each, in the first block.
            LV2_Atom_Forge forge;
            lv2_atom_forge_init (&forge, &map);
            lv2_atom_forge_set_buffer (&forge, eventsIn.data(), eventsIn.size());
            LV2_Atom_Forge_Frame sequenceFrame;
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
            for (const auto& [id, value] : sets)
            {
                // The value in the type the bundle declares for the property, as hosts send it.
                const auto property = juce::String (lv2Uri) + ":" + id;
                const auto type = declaredType (world, property);
                LV2_Atom_Forge_Frame objectFrame;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &objectFrame, 0, urid (LV2_PATCH__Set));
                lv2_atom_forge_key (&forge, urid (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urid (property.toRawUTF8()));
                lv2_atom_forge_key (&forge, urid (LV2_PATCH__value));
                if (type == LV2_ATOM__Bool)
                    lv2_atom_forge_bool (&forge, value >= 0.5f);
                else if (type == LV2_ATOM__Int)
                    lv2_atom_forge_int (&forge, static_cast<int32_t> (value));
                else
                    lv2_atom_forge_float (&forge, value);
                lv2_atom_forge_pop (&forge, &objectFrame);
            }
            lv2_atom_forge_pop (&forge, &sequenceFrame);
        }
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
        out->atom.type = 0;
        out->atom.size = static_cast<uint32_t> (eventsOut.size() - sizeof (LV2_Atom));

        for (int c = 0; c < 2; ++c)
            inBlock.copyFrom (c, 0, input, c, start, block);
        {
            const ScopedAllocationCounter counter;
            lilv_instance_run (instance, static_cast<uint32_t> (block));
            if (report != nullptr)
                report->heapCallsInRun += counter.count();
        }
        for (int c = 0; c < 2; ++c)
            rendered.copyFrom (c, start, outBlock, c, 0, block);

        if (report != nullptr)
        {
            int patchSets = 0;
            const auto patchSet = urid (LV2_PATCH__Set);
            const auto object = urid (LV2_ATOM__Object);
            for (auto* event = lv2_atom_sequence_begin (&out->body);
                 ! lv2_atom_sequence_is_end (&out->body, out->atom.size, event); event = lv2_atom_sequence_next (event))
                if (event->body.type == object &&
                    reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == patchSet)
                    ++patchSets;
            report->patchSetsOut.push_back (patchSets);
        }
    }
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    for (auto* n : { audioClass, atomClass, controlClass, inputClass })
        lilv_node_free (n);
    return rendered;
}
} // namespace

TEST (Lv2Host, ALilvHostRunsThePluginSampleForSampleLikeTheProcessor)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto input = test::sine (2, 48 * block, 196.0, rate, 0.5f);
    const auto rendered = renderThroughLv2 (input, rate, block);
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());

    SelvaneProcessor direct;
    direct.prepareToPlay (rate, block);
    const auto expected = test::process (direct, input, block);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (channel (rendered, c), channel (expected, c)) << "channel " << c;
    EXPECT_GT (test::peak (channel (rendered, 0)), 0.01f);
}

TEST (Lv2Host, PatchSetMessagesMoveTheParameters)
{
    // Global mix 0 and +6 dB through LV2 automation: once the ramps have settled the output is
    // tanh (G x), whatever the stages do.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const auto input = test::sine (2, 40 * block, 330.0, rate, 0.7f);
    const auto rendered =
        renderThroughLv2 (input, rate, block, { { "mix", 0.0f }, { "outGain", 6.0f }, { "revShimmer", 1.0f } });
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());
    const float gain = juce::Decibels::decibelsToGain (6.0f);
    for (int i = 1440; i < input.getNumSamples(); ++i)
        ASSERT_LE (test::ulpsBetween (rendered.getSample (0, i), test::roundedTanh (gain * input.getSample (0, i))), 1)
            << i;
}

TEST (Lv2Host, SwitchesAndChoicesAreTypedAndNamedAndTakeTheirTypedValues)
{
    // Hosts tell a switch from a number by its value type (Ardour reads nothing else), and show
    // a choice's names from its scale points.
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    LilvWorld* world = lv2.world;
    lilv_plugin_get_num_ports (lv2.plugin); // lilv reads the plug-in's description when first asked
    LilvNode* scalePoint = lilv_new_uri (world, LV2_CORE__scalePoint);
    LilvNode* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* value = lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    SelvaneProcessor reference;
    for (auto* parameter : reference.getParameters())
    {
        auto* ours = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto property = juce::String (lv2Uri) + ":" + ours->paramID;
        SCOPED_TRACE (ours->paramID.toStdString());
        juce::StringArray expectedNames;
        juce::String expectedType = LV2_ATOM__Float;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ours))
        {
            expectedType = LV2_ATOM__Int;
            expectedNames = choice->choices;
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (ours) != nullptr)
        {
            expectedType = LV2_ATOM__Bool;
            expectedNames = { "Off", "On" };
        }
        EXPECT_EQ (declaredType (world, property), expectedType);

        // Scale points: a name at each whole value.
        LilvNode* subject = lilv_new_uri (world, property.toRawUTF8());
        std::map<int, juce::String> names;
        if (LilvNodes* points = lilv_world_find_nodes (world, subject, scalePoint, nullptr))
        {
            LILV_FOREACH (nodes, i, points)
            {
                const LilvNode* point = lilv_nodes_get (points, i);
                LilvNode* l = lilv_world_get (world, point, label, nullptr);
                LilvNode* v = lilv_world_get (world, point, value, nullptr);
                if (l != nullptr && v != nullptr)
                    names[juce::roundToInt (lilv_node_as_float (v))] = lilv_node_as_string (l);
                lilv_node_free (l);
                lilv_node_free (v);
            }
            lilv_nodes_free (points);
        }
        lilv_node_free (subject);
        ASSERT_EQ (names.size(), static_cast<size_t> (expectedNames.size()));
        for (int i = 0; i < expectedNames.size(); ++i)
            EXPECT_EQ (names[i], expectedNames[i]) << i;
    }
    for (auto* n : { scalePoint, label, value })
        lilv_node_free (n);

    // Typed values reach the plug-in: Sync as a Bool and Division 1/8 as an Int put the echo of
    // an impulse a quarter second later (an eighth at the 120 bpm used without a host tempo).
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    juce::AudioBuffer<float> input (2, 64 * block);
    input.clear();
    input.setSample (0, 1000, 0.5f);
    input.setSample (1, 1000, 0.5f);
    const auto rendered = renderThroughLv2 (input, rate, block,
                                            { { "delaySync", 1.0f },
                                              { "delayDiv", 0.0f },
                                              { "delayMix", 1.0f },
                                              { "delayFb", 0.0f },
                                              { "revMix", 0.0f },
                                              { "driveAmt", 0.0f },
                                              { "driveTone", 1.0f } });
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());
    int loudest = 0;
    for (int i = 2000; i < rendered.getNumSamples(); ++i)
        if (std::abs (rendered.getSample (0, i)) > std::abs (rendered.getSample (0, loudest)))
            loudest = i;
    EXPECT_EQ (loudest, 1000 + 12000);
}

TEST (Lv2Host, RunAllocatesNothingAfterARestoreAndAnnouncesTheRestoredValuesOnce)
{
    // A host loading a session: a restore through the state interface, then automation, then
    // audio. run() makes no heap call, and the values the restore changed reach the host once, as
    // patch:Set messages in the first block (a host shows them from there).
    ASSERT_TRUE (ScopedAllocationCounter::available());
    SelvaneProcessor source;
    const auto values = nonDefaultNormalisedValues();
    for (const auto& [id, normalised] : values)
        source.parameters.getParameter (id)->setValueNotifyingHost (normalised);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    constexpr double rate = 44100.0;
    constexpr int block = 1024;
    Lv2RunReport report;
    const auto input = test::sine (2, 24 * block, 220.0, rate, 0.5f);
    const auto rendered =
        renderThroughLv2 (input, rate, block, { { "delayTime", 120.0f }, { "revFreeze", 1.0f } }, &state, &report);
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());
    EXPECT_EQ (report.heapCallsInRun, 0u);
    ASSERT_EQ (report.patchSetsOut.size(), 24u);
    EXPECT_EQ (report.patchSetsOut[0], static_cast<int> (values.size()));
    for (size_t i = 1; i < report.patchSetsOut.size(); ++i)
        EXPECT_EQ (report.patchSetsOut[i], 0) << "block " << i;
}

namespace
{
const juce::File presetsDir { SELVANE_PRESETS_DIR };

/** The plain values a processor set to the preset holds, in host order. */
std::vector<float> presetValues (const sv::presets::Preset& preset)
{
    SelvaneProcessor p;
    sv::presets::apply (preset, p);
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
    return v;
}
} // namespace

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
        const auto expected = presetValues (preset);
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

TEST (Lv2Host, EveryFactoryPresetIsListedAndRestoresItsValuesIntoARunningInstance)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    const auto bundlePath = presetsDir.getChildFile ("lv2/Selvane-presets.lv2").getFullPathName() + "/";
    LilvNode* bundle = lilv_new_file_uri (lv2.world, nullptr, bundlePath.toRawUTF8());
    lilv_world_load_bundle (lv2.world, bundle);
    lilv_node_free (bundle);

    // Listed as presets of the plug-in, with their names, as hosts show them.
    LilvNode* presetClass = lilv_new_uri (lv2.world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri (lv2.world, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNodes* related = lilv_plugin_get_related (lv2.plugin, presetClass);
    juce::StringArray listed;
    LILV_FOREACH (nodes, i, related)
    {
        const LilvNode* preset = lilv_nodes_get (related, i);
        lilv_world_load_resource (lv2.world, preset);
        if (LilvNodes* labels = lilv_world_find_nodes (lv2.world, preset, label, nullptr))
        {
            listed.add (lilv_node_as_string (lilv_nodes_get_first (labels)));
            lilv_nodes_free (labels);
        }
    }
    lilv_nodes_free (related);
    lilv_node_free (label);
    lilv_node_free (presetClass);
    for (const auto& preset : sv::presets::factory())
        EXPECT_TRUE (listed.contains (preset.name)) << preset.name << " not in " << listed.joinIntoString (", ");
    // Nothing else: no entry for the processor's one unnamed program.
    EXPECT_EQ (listed.size(), static_cast<int> (sv::presets::factory().size())) << listed.joinIntoString (", ");
    EXPECT_FALSE (listed.contains ("")) << "a preset without a name is listed";

    // A running instance: ports connected, activated, one block run.
    Lv2Features host (rate, block);
    LilvInstance* instance = lilv_plugin_instantiate (lv2.plugin, rate, host.features.data());
    ASSERT_NE (instance, nullptr);
    juce::AudioBuffer<float> audio (4, block);
    audio.clear();
    alignas (16) std::array<uint8_t, 4096> eventsIn {}, eventsOut {};
    auto* in = reinterpret_cast<LV2_Atom_Sequence*> (eventsIn.data());
    in->atom.type = host.urid (LV2_ATOM__Sequence);
    in->atom.size = sizeof (LV2_Atom_Sequence_Body);
    std::vector<float> controls (lilv_plugin_get_num_ports (lv2.plugin), 0.0f);
    LilvNode* audioClass = lilv_new_uri (lv2.world, LV2_CORE__AudioPort);
    LilvNode* atomClass = lilv_new_uri (lv2.world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (lv2.world, LV2_CORE__InputPort);
    int audioPort = 0;
    for (uint32_t port = 0; port < lilv_plugin_get_num_ports (lv2.plugin); ++port)
    {
        const LilvPort* p = lilv_plugin_get_port_by_index (lv2.plugin, port);
        const bool isInput = lilv_port_is_a (lv2.plugin, p, inputClass);
        if (lilv_port_is_a (lv2.plugin, p, audioClass))
            lilv_instance_connect_port (instance, port, audio.getWritePointer (audioPort++));
        else if (lilv_port_is_a (lv2.plugin, p, atomClass))
            lilv_instance_connect_port (instance, port, isInput ? eventsIn.data() : eventsOut.data());
        else
            lilv_instance_connect_port (instance, port, &controls[port]);
    }
    for (auto* n : { audioClass, atomClass, inputClass })
        lilv_node_free (n);
    lilv_instance_activate (instance);
    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
    out->atom.size = static_cast<uint32_t> (eventsOut.size() - sizeof (LV2_Atom));
    lilv_instance_run (instance, block);

    const auto* stateInterface =
        static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    ASSERT_NE (stateInterface, nullptr);
    for (const auto& preset : sv::presets::factory())
    {
        LilvNode* uri = lilv_new_uri (lv2.world, (juce::String (lv2Uri) + ":preset:" + preset.slug).toRawUTF8());
        LilvState* state = lilv_state_new_from_world (lv2.world, &host.map, uri);
        lilv_node_free (uri);
        ASSERT_NE (state, nullptr) << preset.name;
        EXPECT_STREQ (lilv_state_get_label (state), preset.name.toRawUTF8());
        lilv_state_restore (state, instance, nullptr, nullptr, 0, host.features.data());
        lilv_state_free (state);

        // What the plug-in itself now saves holds the preset's values.
        struct Saved
        {
            LV2_URID key;
            std::string text;
        } saved { host.urid ((juce::String (lv2Uri) + ":StateString").toRawUTF8()), {} };
        const auto store = [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t,
                               uint32_t) -> LV2_State_Status
        {
            auto& s = *static_cast<Saved*> (h);
            if (key == s.key)
                s.text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
            return LV2_STATE_SUCCESS;
        };
        ASSERT_EQ (stateInterface->save (lilv_instance_get_handle (instance), store, &saved,
                                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features.data()),
                   LV2_STATE_SUCCESS);
        juce::MemoryBlock savedBlock;
        ASSERT_TRUE (savedBlock.fromBase64Encoding (saved.text)) << preset.name;
        SelvaneProcessor reader;
        reader.setStateInformation (savedBlock.getData(), static_cast<int> (savedBlock.getSize()));
        std::vector<float> values;
        for (auto* param : reader.getParameters())
            values.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
        EXPECT_EQ (values, presetValues (preset)) << preset.name;
    }
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}
