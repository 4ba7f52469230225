// The LV2 plug-in as hosts that drive control ports see it: its description read by lilv and
// checked by the LV2 project's own validator, the plug-in run by a minimal lilv host of ours (a
// URID map and nothing else), and lilv's own command-line host, lv2apply, against the render tool.

#include "AllocationCounter.h"
#include "PresetValues.h"
#include "TestHelpers.h"
#include "lv2/Lv2Ports.h"
#include "plugin/BypassProcessor.h"
#include "plugin/ParameterLayout.h"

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
#include <lv2/core/lv2.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace
{
namespace port = sv::lv2::port;
using Settings = std::vector<std::pair<const char*, float>>;

// The plug-in bundle is read from the build's artefacts folder; the presets bundle lives elsewhere
// and is loaded only when a test asks for it.
const juce::File artefacts { SELVANE_PLUGIN_ARTEFACTS };
const juce::File lv2Bundle = artefacts.getChildFile ("LV2/Selvane.lv2");
const juce::File presetsBundle = juce::File (SELVANE_PRESETS_DIR).getChildFile ("lv2/Selvane-presets.lv2");
constexpr const char* pluginUri = sv::lv2::pluginUri;

/** A lilv world holding our bundle (and, when asked, the presets bundle), and our plug-in in it. */
struct Lv2World
{
    // Each bundle folder becomes a file URI with a trailing slash, because lilv expects a bundle
    // URI to name a directory. `world` is created by its member initialiser before this body runs.
    // If the plug-in URI is not found among the loaded plug-ins, `plugin` stays null; the tests
    // assert on that, and Lv2Instance then leaves itself unusable.
    explicit Lv2World (bool withPresets = false)
    {
        for (const auto& folder : withPresets ? std::vector { lv2Bundle, presetsBundle } : std::vector { lv2Bundle })
        {
            LilvNode* bundle = lilv_new_file_uri (world, nullptr, (folder.getFullPathName() + "/").toRawUTF8());
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);
        }
        LilvNode* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }
    // Cached nodes are freed before the world that created them.
    ~Lv2World()
    {
        for (auto& [uri, n] : nodes)
            lilv_node_free (n);
        lilv_world_free (world);
    }
    Lv2World (const Lv2World&) = delete;
    Lv2World& operator= (const Lv2World&) = delete;

    /** A node for a URI, freed with the world. */
    const LilvNode* node (const char* uri)
    {
        // `operator[]` inserts a null entry on the first lookup of a URI, so each URI string gets
        // one node. Later calls return that same node, which lives until the world is destroyed;
        // callers must not free it.
        auto& n = nodes[uri];
        if (n == nullptr)
            n = lilv_new_uri (world, uri);
        return n;
    }

    // Declared before `plugin` and `nodes`, so the world exists before anything is looked up in
    // it.
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    std::map<std::string, LilvNode*> nodes;
};

/** URIDs as any host hands them out. */
struct UridMap
{
    // Hands out ids in the order URIs are first asked for. `uris` starts with one placeholder
    // entry, so the first URI gets 1 and the next gets 2. A repeated URI finds its existing entry,
    // `added` is false, and the same id comes back. Id 0 is never handed out.
    LV2_URID urid (const char* uri)
    {
        const auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (uris.size()));
        if (added)
            uris.push_back (uri);
        return it->second;
    }

    std::map<std::string, LV2_URID> ids;
    // Index 0 is taken by the placeholder, so `uris[id]` is the URI of each id handed out. The
    // size is always one more than the number of mapped URIs.
    std::vector<std::string> uris { "" };
    // The handle is this object's address, and the non-capturing lambdas convert to the C function
    // pointers LV2 expects. A copied UridMap would therefore still hand the original object to the
    // plug-in.
    LV2_URID_Map map { this,
                       [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->urid (uri); } };
    LV2_URID_Unmap unmap { this,
                           [] (LV2_URID_Unmap_Handle h, LV2_URID id) -> const char*
                           {
                               const auto& all = static_cast<UridMap*> (h)->uris;
                               // Any id not handed out, including every id past the end, unmaps to
                               // null.
                               return id < all.size() ? all[id].c_str() : nullptr;
                           } };
    LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap };
    // The trailing null ends the feature list as LV2 requires. The plug-in is offered nothing
    // besides map and unmap.
    std::array<const LV2_Feature*, 3> features { &mapFeature, &unmapFeature, nullptr };
};

/** A running instance in a minimal host: every port connected (the atom port only when a test
    asks), control ports at their declared defaults until set by symbol. */
struct Lv2Instance
{
    /** `atomOffset` 4 puts the event sequence on a 4-byte boundary only, as some hosts do. */
    Lv2Instance (Lv2World& w, double rateIn, int maxBlockIn, bool connectAtomPort = false, size_t atomOffset = 0)
        : lv2 (w), rate (rateIn), maxBlock (maxBlockIn), audio (4, maxBlockIn), eventsAt (events.data() + atomOffset)
    {
        // With no plug-in found, `instance` stays null and ok() reports false. Every test checks
        // ok() before relying on the instance.
        if (lv2.plugin == nullptr)
            return;
        // Only the two URID features are passed, which matches the first test's check that the
        // plug-in requires none.
        instance = lilv_plugin_instantiate (lv2.plugin, rate, host.features.data());
        if (instance == nullptr)
            return;
        // One float per port, indexed by port index, including audio and atom ports that never use
        // theirs. The vector is never resized afterwards, so the addresses handed to the plug-in
        // stay valid.
        controls.assign (lilv_plugin_get_num_ports (lv2.plugin), 0.0f);
        for (uint32_t i = 0; i < controls.size(); ++i)
        {
            const LilvPort* p = lilv_plugin_get_port_by_index (lv2.plugin, i);
            if (lilv_port_is_a (lv2.plugin, p, lv2.node (LV2_CORE__AudioPort)))
            {
                const bool in = lilv_port_is_a (lv2.plugin, p, lv2.node (LV2_CORE__InputPort));
                // Inputs take channels 0 and 1 and outputs channels 2 and 3, in the order the
                // ports appear. `audioPorts` counts each kind, and ok() uses the counts to check
                // for exactly two of each.
                lilv_instance_connect_port (instance, i,
                                            audio.getWritePointer ((in ? 0 : 2) + audioPorts[in ? 0 : 1]++));
            }
            else if (lilv_port_is_a (lv2.plugin, p, lv2.node (LV2_CORE__ControlPort)))
            {
                LilvNode* def = nullptr;
                lilv_port_get_range (lv2.plugin, p, &def, nullptr, nullptr);
                // A control port starts at its declared default, or 0 when it has none. Output
                // control ports such as the meters and latency are connected here too, so the
                // plug-in writes their values into `controls`.
                controls[i] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
                lilv_node_free (def);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (connectAtomPort)
                lilv_instance_connect_port (instance, i, eventsAt);
        }
        // An empty sequence header is written even when the atom port is unconnected, so a later
        // sendTempo or run always starts from a valid sequence.
        clearEvents();
    }

    ~Lv2Instance()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }
    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    // Needs exactly two audio inputs and two audio outputs, matching the four channels of `audio`.
    bool ok() const { return instance != nullptr && audioPorts[0] == 2 && audioPorts[1] == 2; }

    // Looks the symbol up on each call and returns a reference into `controls`, so assigning to
    // the result sets that port's value. An unknown symbol records a non-fatal failure and returns
    // a shared dummy float, so the write lands nowhere.
    float& control (const char* symbol)
    {
        LilvNode* s = lilv_new_string (lv2.world, symbol);
        const LilvPort* p = lilv_plugin_get_port_by_symbol (lv2.plugin, s);
        lilv_node_free (s);
        static float nowhere = 0.0f;
        if (p == nullptr)
        {
            ADD_FAILURE() << "no port " << symbol;
            return nowhere;
        }
        return controls[lilv_port_get_index (lv2.plugin, p)];
    }

    // Settings use parameter ids as port symbols; the first test checks that each parameter port's
    // symbol equals its id.
    void set (const Settings& settings)
    {
        for (const auto& [symbol, value] : settings)
            control (symbol) = value;
    }

    /** A saved state or a preset restored as hosts do: its port values set by symbol. */
    void restore (const LilvState* state)
    {
        // lilv calls the setter once per port value in the state. Only 4-byte values are taken,
        // and they are read as floats. The value's type argument is ignored.
        lilv_state_restore (
            state, instance,
            [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t)
            {
                if (size == sizeof (float))
                    static_cast<Lv2Instance*> (user)->control (symbol) = *static_cast<const float*> (value);
            },
            this, 0, host.features.data());
    }

    // The atom size covers only the body header, so the plug-in sees a sequence with no events.
    // render() calls this after every run, so a forged tempo event reaches exactly one block.
    void clearEvents()
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (eventsAt);
        seq->atom.type = host.urid (LV2_ATOM__Sequence);
        seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
        seq->body.unit = 0;
        seq->body.pad = 0;
    }

    /** A time:Position with a tempo, as a host's transport sends it, in the next block. */
    void sendTempo (float bpm)
    {
        // The forge writes from `eventsAt` with 8 bytes less than the array's size. With
        // `atomOffset` 4, the event can therefore reach at most byte 1020 of the 1024, staying
        // inside `events`.
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &host.map);
        lv2_atom_forge_set_buffer (&forge, eventsAt, events.size() - 8);
        LV2_Atom_Forge_Frame sequence, object;
        // One event at frame 0: a time:Position object carrying speed 1 and the tempo. Popping the
        // object frame and then the sequence frame writes their final sizes into the headers, and
        // the pops must come in that order.
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, host.urid (LV2_TIME__Position));
        lv2_atom_forge_key (&forge, host.urid (LV2_TIME__speed));
        lv2_atom_forge_float (&forge, 1.0f);
        lv2_atom_forge_key (&forge, host.urid (LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float (&forge, bpm);
        lv2_atom_forge_pop (&forge, &object);
        lv2_atom_forge_pop (&forge, &sequence);
    }

    /** The input through the plug-in in blocks of `block` (at most maxBlock); `beforeBlock` may
        change ports before each. Counts the heap calls made inside run(). */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, int block,
                                     const std::function<void (int)>& beforeBlock = {})
    {
        // The instance is activated on the first render only. The `active` flag also tells the
        // destructor to deactivate it before freeing.
        if (! active)
        {
            lilv_instance_activate (instance);
            active = true;
        }
        juce::AudioBuffer<float> out (2, input.getNumSamples());
        int index = 0;
        for (int start = 0; start < input.getNumSamples(); start += block, ++index)
        {
            // A block is limited to `maxBlock`, which is the size of the `audio` channels, and to
            // the samples that remain. For example, 9000 samples at block 4096 run as 4096, 4096
            // and 808 frames.
            const int n = std::min ({ block, maxBlock, input.getNumSamples() - start });
            // The callback gets the zero-based block index and runs before the input is copied and
            // before run(). Port changes and sendTempo made in it therefore apply to this block.
            if (beforeBlock)
                beforeBlock (index);
            for (int c = 0; c < 2; ++c)
                audio.copyFrom (c, 0, input, c, start, n);
            {
                // The counter's scope covers run() alone, so the copies around it and the
                // callback's own work are not counted.
                const ScopedAllocationCounter counter;
                lilv_instance_run (instance, static_cast<uint32_t> (n));
                heapCallsInRun += counter.count();
            }
            // Events are cleared after each run, so a tempo sent before one block is not delivered
            // again in the next.
            clearEvents();
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, audio, 2 + c, 0, n);
        }
        return out;
    }

    Lv2World& lv2;
    double rate;
    int maxBlock;
    UridMap host;
    LilvInstance* instance = nullptr;
    juce::AudioBuffer<float> audio; ///< inputs in channels 0 and 1, outputs in 2 and 3
    std::vector<float> controls;
    // The 16-byte alignment gives offset 0 an 8-byte-aligned sequence, while offset 4 leaves it on
    // a 4-byte boundary only.
    alignas (16) std::array<uint8_t, 1024> events {};
    // Where the event sequence starts inside `events`; the atom port and the forge both use this
    // address.
    uint8_t* eventsAt;
    std::array<int, 2> audioPorts {};
    bool active = false;
    // Summed over every run() call of every render on this instance.
    std::size_t heapCallsInRun = 0;
};

/** What the processor gives with the same values set on its own parameters, as the render tool's
    --set and a host's automation set them. */
juce::AudioBuffer<float> reference (const Settings& settings, const juce::AudioBuffer<float>& input, double rate,
                                    int block)
{
    // The parameters are set before prepareToPlay, then the input is processed in blocks of
    // `block`. The tests use this as the output that ports carrying the same values must match bit
    // for bit.
    SelvaneProcessor p;
    for (const auto& [id, value] : settings)
        test::setParam (p, id, value);
    p.prepareToPlay (rate, block);
    return test::process (p, input, block);
}

// Compares bit patterns, so +0 against -0, or NaNs with different payloads, count as different.
// Only the first two channels are compared, and each ASSERT stops this function at the first
// mismatch.
void expectSameBits (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected,
                     const juce::String& what)
{
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples()) << what;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (test::bits (actual.getSample (c, i)), test::bits (expected.getSample (c, i)))
                << what << ": channel " << c << ", sample " << i;
}

/** Settings that touch a switch, a choice and several floats (skewed ones among them). */
const std::vector<std::pair<const char*, Settings>> settingsTable {
    { "defaults", {} },
    { "switch, choice and floats",
      { { "delaySync", 1.0f },
        { "delayDiv", 2.0f },
        { "resRoot", 7.0f },
        { "resMix", 0.6f },
        { "revMix", 0.8f },
        { "chorusMix", 0.5f },
        { "chorusRate", 1.2345f },
        { "delayTone", 3210.5f },
        { "outGain", -3.3f } } },
    { "everything moved",
      { { "mix", 0.9f },          { "outGain", 2.0f },     { "driveAmt", 0.6f },     { "driveTone", 0.3f },
        { "swellAmt", 0.5f },     { "swellTime", 120.0f }, { "wahAmt", 0.7f },       { "wahSens", 0.8f },
        { "wahRes", 0.4f },       { "chorusMix", 0.6f },   { "chorusRate", 2.5f },   { "chorusDepth", 0.9f },
        { "resMix", 0.4f },       { "resRoot", 2.0f },     { "resDecay", 0.5f },     { "resDamp", 9000.0f },
        { "resSpread", 0.8f },    { "delayMix", 0.5f },    { "delayTime", 250.0f },  { "delaySync", 0.0f },
        { "delayDiv", 5.0f },     { "delayFb", 0.95f },    { "delayReverse", 0.5f }, { "delayGrit", 0.7f },
        { "delayTone", 2500.0f }, { "revMix", 0.5f },      { "revSize", 0.9f },      { "revDecay", 0.85f },
        { "revDamp", 0.2f },      { "revShimmer", 0.7f },  { "revFreeze", 0.0f },    { "motionRate", 0.7f },
        { "motionDepth", 0.6f } } },
};
} // namespace

// Port count, and for each parameter its type, direction, symbol, label, range, properties, unit
// and choice names, all checked against the parameter table. The fixed ports are checked after
// that.
TEST (Lv2Host, DescribesEveryParameterAsAControlPortAndRequiresNothing)
{
    Lv2World lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    const LilvPlugin* plugin = lv2.plugin;
    ASSERT_EQ (lilv_plugin_get_num_ports (plugin), port::count);

    // Nothing a plain host lacks: no required feature at all.
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    // An empty list here is what lets the minimal host below, which offers only URID map and
    // unmap, instantiate the plug-in.
    EXPECT_EQ (lilv_nodes_size (required), 0u);
    lilv_nodes_free (required);

    const auto has = [&] (const LilvPort* p, const char* property)
    { return lilv_port_has_property (plugin, p, lv2.node (property)); };
    // Returns the first value as text, or an empty string when the port has none. A parameter with
    // no unit is therefore expected to match the empty first entry of `units`.
    const auto value = [&] (const LilvPort* p, const char* predicate) -> juce::String
    {
        LilvNodes* values = lilv_port_get_value (plugin, p, lv2.node (predicate));
        juce::String text = values != nullptr && lilv_nodes_size (values) > 0
                                ? juce::String (lilv_node_as_string (lilv_nodes_get_first (values)))
                                : juce::String();
        lilv_nodes_free (values);
        return text;
    };

    // Parameter ports are contiguous from `port::firstParameter`, in parameter-table order.
    for (uint32_t i = 0; i < sv::numParameters; ++i)
    {
        const auto& spec = sv::parameterTable[i];
        SCOPED_TRACE (spec.id);
        const LilvPort* p = lilv_plugin_get_port_by_index (plugin, port::firstParameter + i);
        ASSERT_TRUE (lilv_port_is_a (plugin, p, lv2.node (LV2_CORE__ControlPort)));
        ASSERT_TRUE (lilv_port_is_a (plugin, p, lv2.node (LV2_CORE__InputPort)));
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (plugin, p)), spec.id);
        LilvNode* name = lilv_port_get_name (plugin, p);
        EXPECT_EQ (juce::String (lilv_node_as_string (name)), sv::parameterLabel (spec.id, spec.name));
        lilv_node_free (name);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, p, &def, &min, &max);
        ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr);
        const bool isChoice = spec.kind == sv::ParameterKind::choice;
        const bool isToggle = spec.kind == sv::ParameterKind::toggle;
        EXPECT_EQ (lilv_node_as_float (def), spec.defaultValue);
        // Choices and toggles are described by index: a choice with four entries ranges from 0 to
        // 3, and a toggle from 0 to 1. Float parameters keep their own start and end.
        EXPECT_EQ (lilv_node_as_float (min), isChoice || isToggle ? 0.0f : spec.start);
        EXPECT_EQ (lilv_node_as_float (max), isChoice   ? static_cast<float> (spec.choices.size() - 1)
                                             : isToggle ? 1.0f
                                                        : spec.end);
        for (auto* n : { def, min, max })
            lilv_node_free (n);

        EXPECT_EQ (has (p, LV2_CORE__toggled), isToggle);
        EXPECT_EQ (has (p, LV2_CORE__integer), isChoice);
        EXPECT_EQ (has (p, LV2_CORE__enumeration), isChoice);
        // A skew below 1 must be marked logarithmic, and any other skew must not be.
        EXPECT_EQ (has (p, LV2_PORT_PROPS__logarithmic), spec.skew < 1.0f);
        // Indexed by the parameter's unit value, so the order here follows that enum's order, with
        // no unit first.
        const char* units[] = { "", LV2_UNITS__hz, LV2_UNITS__ms, LV2_UNITS__db };
        EXPECT_EQ (value (p, LV2_UNITS__unit), juce::String (units[static_cast<int> (spec.unit)]));

        // A choice names each of its values.
        std::map<int, juce::String> names;
        // A port without scale points gives null and leaves `names` empty, which must match the
        // empty choice list of a non-choice parameter.
        if (LilvScalePoints* points = lilv_port_get_scale_points (plugin, p))
        {
            LILV_FOREACH (scale_points, it, points)
            {
                const LilvScalePoint* point = lilv_scale_points_get (points, it);
                // Keyed by the rounded value, so the k-th choice's label is expected at value k.
                names[juce::roundToInt (lilv_node_as_float (lilv_scale_point_get_value (point)))] =
                    lilv_node_as_string (lilv_scale_point_get_label (point));
            }
            lilv_scale_points_free (points);
        }
        ASSERT_EQ (names.size(), spec.choices.size());
        for (size_t k = 0; k < spec.choices.size(); ++k)
            EXPECT_EQ (names[static_cast<int> (k)], juce::String (spec.choices[k]));
    }

    // The host's bypass, the latency, the meters; the atom port optional.
    const auto* enabled = lilv_plugin_get_port_by_designation (plugin, lv2.node (LV2_CORE__InputPort),
                                                               lv2.node (LV2_CORE_PREFIX "enabled"));
    // Hosts find the bypass port by its lv2:enabled designation, not by index; the index is then
    // checked as well.
    ASSERT_NE (enabled, nullptr);
    EXPECT_EQ (lilv_port_get_index (plugin, enabled), port::enabled);
    EXPECT_TRUE (has (enabled, LV2_CORE__toggled));
    EXPECT_EQ (lilv_plugin_get_latency_port_index (plugin), port::latency);
    for (uint32_t m = 0; m < port::numMeters; ++m)
    {
        const LilvPort* p = lilv_plugin_get_port_by_index (plugin, port::firstMeter + m);
        EXPECT_TRUE (lilv_port_is_a (plugin, p, lv2.node (LV2_CORE__OutputPort)));
        EXPECT_TRUE (lilv_port_is_a (plugin, p, lv2.node (LV2_CORE__ControlPort)));
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (plugin, p)), sv::lv2::meters[m].symbol);
    }
    const LilvPort* control = lilv_plugin_get_port_by_index (plugin, port::control);
    EXPECT_TRUE (lilv_port_is_a (plugin, control, lv2.node (LV2_ATOM__AtomPort)));
    EXPECT_TRUE (has (control, LV2_CORE__connectionOptional));
}

// Runs the lv2ls and lv2info command-line tools and checks their output for the plug-in URI and a
// set of expected description entries.
TEST (Lv2Host, TheLilvToolsListAndDescribeThePluginWithItsMaintainer)
{
    // `env` sets LV2_PATH for the child process only. The path holds the folder containing the
    // bundle plus the system LV2 folder. The command must exit with 0, and its output is returned
    // for the caller's checks.
    const auto run = [] (juce::StringArray command)
    {
        // The LV2 specifications' own bundles too, so lilv knows the plug-in classes.
        command.insert (0, "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2");
        command.insert (0, "/usr/bin/env");
        juce::ChildProcess child;
        EXPECT_TRUE (child.start (command)) << command.joinIntoString (" ");
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        return output;
    };
    EXPECT_TRUE (run ({ "lv2ls" }).contains (pluginUri));
    const auto info = run ({ "lv2info", pluginUri });
    // Each string must appear somewhere in lv2info's text: the port symbols, the binary's file
    // name, the maintainer entries, the plug-in class and the UI.
    for (const auto* expected :
         { "audio_in_2", "audio_out_2", "libSelvane.so", "The Selvane developers", "mailto:developers@selvane.org",
           "https://selvane.org/", "Class:             Reverb", "urn:selvane:selvane:UI" })
        EXPECT_TRUE (info.contains (expected)) << expected << " not in:\n" << info;
}

// Runs the LV2 validator twice and requires a clean report each time.
TEST (Lv2Host, TheLv2ValidatorFindsNoErrorInEitherBundle)
{
    // The presets with the plug-in's description, which tells what they apply to.
    for (const auto& bundles : { std::vector { lv2Bundle }, std::vector { lv2Bundle, presetsBundle } })
    {
        // The bundle that was added last names each run in failure messages: the plug-in bundle
        // first, then the presets bundle.
        const auto bundle = bundles.back();
        juce::StringArray command { "lv2_validate" };
        for (const auto& folder : bundles)
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.ttl"))
                command.add (file.getFullPathName());
        juce::ChildProcess child;
        // Standard error is read too, so errors and warnings written there also fail the checks
        // below.
        ASSERT_TRUE (child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (120000);
        EXPECT_EQ (child.getExitCode(), 0u) << bundle.getFileName() << ":\n" << output;
        EXPECT_TRUE (output.contains ("Found 0 errors")) << bundle.getFileName() << ":\n" << output;
        EXPECT_FALSE (output.contains ("error:") || output.contains ("warning:")) << bundle.getFileName() << ":\n"
                                                                                  << output;
    }
}

// Compares plug-in output with the processor's output for each settings row and block length, then
// compares the meter and latency ports with the processor's own values.
TEST (Lv2Host, ControlPortsGiveWhatTheParametersGiveAtEveryBlockLength)
{
    // The same values through the ports and through the processor's own parameters give the same
    // bits, whatever block lengths the host runs (one frame at a time as lv2apply does, lengths
    // that are no power of two, longer than the plug-in prepares for); the meter ports show what
    // the processor's meters show.
    constexpr double rate = 48000.0;
    const auto input = test::pluckedPhrase (rate, 9000);
    Lv2World lv2;
    for (const auto& [name, settings] : settingsTable)
    {
        // One reference per settings row, made at block 512. Every block length below must match
        // it exactly, so the processor's output must not depend on block length.
        const auto expected = reference (settings, input, rate, 512);
        for (const int block : { 1, 3, 64, 512, 4096, 9000 })
        {
            // A fresh instance for each block length, so no state carries over from an earlier
            // length. Block 9000 runs the whole input in one call.
            Lv2Instance plugin (lv2, rate, block);
            ASSERT_TRUE (plugin.ok());
            plugin.set (settings);
            expectSameBits (plugin.render (input, block), expected,
                            juce::String (name) + ", block " + juce::String (block));
        }
    }

    // Both sides run the input in two blocks of 4500, so the meter ports hold the values from the
    // same final block as the processor's meters.
    SelvaneProcessor direct;
    direct.prepareToPlay (rate, 4500);
    test::process (direct, input, 4500);
    Lv2Instance plugin (lv2, rate, 4500);
    plugin.render (input, 4500);
    EXPECT_EQ (plugin.controls[port::firstMeter + 0], direct.meterIn.load());
    EXPECT_EQ (plugin.controls[port::firstMeter + 1], direct.meterOut.load());
    EXPECT_EQ (plugin.controls[port::firstMeter + 2], direct.meterSwell.load());
    EXPECT_EQ (plugin.controls[port::firstMeter + 3], direct.meterMotion.load());
    // A lower bound on the output meter, so two meters that both read zero cannot pass as equal.
    EXPECT_GT (plugin.controls[port::firstMeter + 1], 0.01f);
    EXPECT_EQ (plugin.controls[port::latency], 0.0f);
}

// Port values outside a parameter's range must sound like the clamped value, and NaN must sound
// like the value the port held before.
TEST (Lv2Host, PortValuesOutOfRangeAreClampedAndNotANumberIsIgnored)
{
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    const auto input = test::noiseBursts (rate, 8 * block);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // The first case's empty expectation means the defaults are kept. The others show the
    // clamping: 1e9 ms gives 2000, minus infinity gives -24, 0.7 on a switch gives 1 and 0.2 gives
    // 0, choice 2.6 gives 3, and 40 on the root gives its last index, 11.
    const std::vector<std::tuple<const char*, Settings, Settings>> cases {
        // What the port gets, and what the parameters must hold to sound the same.
        { "not a number keeps the value", { { "revMix", nan }, { "delaySync", nan }, { "resRoot", nan } }, {} },
        { "beyond the ends",
          { { "delayTime", 1e9f }, { "outGain", -inf }, { "chorusRate", inf }, { "mix", -3.0f } },
          { { "delayTime", 2000.0f }, { "outGain", -24.0f }, { "chorusRate", 6.0f }, { "mix", 0.0f } } },
        { "switches and choices between their values",
          { { "delaySync", 0.7f }, { "revFreeze", 0.2f }, { "delayDiv", 2.6f }, { "resRoot", 40.0f } },
          { { "delaySync", 1.0f }, { "revFreeze", 0.0f }, { "delayDiv", 3.0f }, { "resRoot", 11.0f } } },
    };
    Lv2World lv2;
    for (const auto& [name, given, held] : cases)
    {
        Lv2Instance plugin (lv2, rate, block);
        ASSERT_TRUE (plugin.ok());
        plugin.set (given);
        expectSameBits (plugin.render (input, block), reference (held, input, rate, block), name);
    }

    // A value that turns to NaN later leaves the last good one in place.
    Lv2Instance plugin (lv2, rate, block);
    plugin.set ({ { "revMix", 0.9f } });
    const auto rendered = plugin.render (input, block,
                                         [&] (int index)
                                         {
                                             if (index == 3)
                                                 plugin.control ("revMix") = nan;
                                         });
    expectSameBits (rendered, reference ({ { "revMix", 0.9f } }, input, rate, block), "NaN after a value");
}

// Renders 64 blocks while every port changes before each one, and checks that no heap call is made
// inside run().
TEST (Lv2Host, RunAllocatesNothingWhilePortsMoveEveryBlock)
{
    // Without a working counter, a count of zero would prove nothing, so the test stops here.
    ASSERT_TRUE (ScopedAllocationCounter::available());
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    Lv2World lv2;
    Lv2Instance plugin (lv2, rate, block, true);
    ASSERT_TRUE (plugin.ok());
    // A fixed seed, so every run moves the ports through the same values.
    juce::Random random (31);
    const auto rendered = plugin.render (test::pluckedPhrase (rate, 64 * block), block,
                                         [&] (int index)
                                         {
                                             for (uint32_t i = 0; i < sv::numParameters; ++i)
                                             {
                                                 const auto& spec = sv::parameterTable[i];
                                                 // Each parameter gets a value in [start, end) of its
                                                 // table range.
                                                 plugin.controls[port::firstParameter + i] =
                                                     spec.start + random.nextFloat() * (spec.end - spec.start);
                                             }
                                             // Bypassed on blocks 4, 9, 14 and so on. A tempo
                                             // event goes out on blocks 0, 7, 14 and so on, at 90
                                             // bpm plus the block index, which exercises the event
                                             // path as well.
                                             plugin.controls[port::enabled] = index % 5 == 4 ? 0.0f : 1.0f;
                                             if (index % 7 == 0)
                                                 plugin.sendTempo (90.0f + static_cast<float> (index));
                                         });
    EXPECT_EQ (plugin.heapCallsInRun, 0u);
    // The left channel must not be silent, so the zero allocation count comes from a plug-in that
    // really processed audio.
    EXPECT_GT (test::peak (std::vector<float> (rendered.getReadPointer (0),
                                               rendered.getReadPointer (0) + rendered.getNumSamples())),
               0.0f);
}

TEST (Lv2Host, TheEnabledPortBypassesAsTheApplicationDoesWithTheTailsRingingOn)
{
    // Switched off after four blocks and on again after twelve: the application's ramped bypass
    // with trails, sample for sample. Started off: the guitar passes exactly.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const auto input = test::pluckedPhrase (rate, 20 * block);
    const Settings settings { { "revMix", 0.7f }, { "delayMix", 0.5f } };
    Lv2World lv2;
    Lv2Instance plugin (lv2, rate, block);
    ASSERT_TRUE (plugin.ok());
    plugin.set (settings);
    const auto rendered = plugin.render (input, block,
                                         [&] (int index)
                                         {
                                             // Block 4 turns the enabled port off and block 12
                                             // turns it on, matching the setBypass calls in the
                                             // application loop below.
                                             if (index == 4 || index == 12)
                                                 plugin.controls[port::enabled] = index == 4 ? 0.0f : 1.0f;
                                         });

    sv::BypassProcessor application;
    for (const auto& [id, value] : settings)
        test::setParam (application, id, value);
    application.prepareToPlay (rate, block);
    // The application processes a copy of the input in place, one block-long view at a time. The
    // input is exactly 20 blocks long, so each view lies inside the buffer.
    juce::AudioBuffer<float> expected (input);
    juce::MidiBuffer midi;
    for (int index = 0; index * block < input.getNumSamples(); ++index)
    {
        if (index == 4 || index == 12)
            application.setBypass (index == 4 ? sv::Bypass::trails : sv::Bypass::off);
        juce::AudioBuffer<float> view (expected.getArrayOfWritePointers(), 2, index * block, block);
        application.processBlock (view, midi);
    }
    expectSameBits (rendered, expected, "bypassed from block 4 to 12");

    // The port is set to off before the first render, so the instance is bypassed from its very
    // first block.
    Lv2Instance startsBypassed (lv2, rate, block);
    startsBypassed.set (settings);
    startsBypassed.controls[port::enabled] = 0.0f;
    expectSameBits (startsBypassed.render (input, block), input, "bypassed from the start");
}

// A single impulse through the delay alone; the loudest sample after the impulse must sit where
// the synced echo should.
TEST (Lv2Host, TheHostsTempoSetsTheSyncedDelay)
{
    // Sync on, an eighth note: 12000 samples at the 120 bpm used without a host tempo, 16000 at
    // the 90 bpm a host's time position gives, also from a host whose events are 4-byte aligned.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    // The impulse sits at sample 1000, so the echoes are expected at 1000 + 12000 = 13000 and 1000
    // + 16000 = 17000. Eighty blocks give 20480 samples, which is enough room for the later one.
    juce::AudioBuffer<float> input (2, 80 * block);
    input.clear();
    input.setSample (0, 1000, 0.5f);
    input.setSample (1, 1000, 0.5f);
    const Settings echoOnly { { "delaySync", 1.0f }, { "delayDiv", 0.0f }, { "delayMix", 1.0f }, { "delayFb", 0.0f },
                              { "revMix", 0.0f },    { "driveAmt", 0.0f }, { "driveTone", 1.0f } };
    Lv2World lv2;
    // Each case holds the host tempo (0 for none), the expected echo position and the event
    // offset.
    for (const auto& [hostTempo, echoAt, offset] :
         { std::tuple { 0.0f, 13000, size_t { 0 } }, std::tuple { 90.0f, 17000, size_t { 0 } },
           std::tuple { 90.0f, 17000, size_t { 4 } } })
    {
        const float tempo = hostTempo; // a copy, for the lambda below
        Lv2Instance plugin (lv2, rate, block, true, offset);
        ASSERT_TRUE (plugin.ok());
        plugin.set (echoOnly);
        const auto rendered = plugin.render (input, block,
                                             [&] (int index)
                                             {
                                                 // The tempo is sent only before the first block; the
                                                 // delay must keep it after that.
                                                 if (index == 0 && tempo > 0.0f)
                                                     plugin.sendTempo (tempo);
                                             });
        // The search starts at 2000, past the impulse itself at 1000, so only the echo can be the
        // loudest sample.
        int loudest = 2000;
        for (int i = 2000; i < rendered.getNumSamples(); ++i)
            if (std::abs (rendered.getSample (0, i)) > std::abs (rendered.getSample (0, loudest)))
                loudest = i;
        EXPECT_EQ (loudest, echoAt) << "tempo " << tempo;
    }
}

// Loads the presets bundle and checks each factory preset's listing, label, port values and sound
// against the application's presets.
TEST (Lv2Host, EveryFactoryPresetListsEveryPortValueAndSoundsAsInTheApplication)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    Lv2World lv2 (true);
    ASSERT_NE (lv2.plugin, nullptr);
    // A separate map used only to read the presets' states.
    UridMap urids;

    // Listed as presets of the plug-in, with their names, and nothing else.
    LilvNodes* related = lilv_plugin_get_related (lv2.plugin, lv2.node (LV2_PRESETS__Preset));
    // Every preset related to the plug-in counts, so any extra preset resource would fail this.
    EXPECT_EQ (lilv_nodes_size (related), sv::presets::factory().size());
    lilv_nodes_free (related);

    const auto input = test::pluckedPhrase (rate, 6 * block);
    for (const auto& preset : sv::presets::factory())
    {
        SCOPED_TRACE (preset.name.toStdString());
        // A preset's URI is the plug-in URI followed by ":preset:" and the preset's slug. Its
        // resource is loaded before its state is read from the world.
        LilvNode* uri = lilv_new_uri (lv2.world, (juce::String (pluginUri) + ":preset:" + preset.slug).toRawUTF8());
        lilv_world_load_resource (lv2.world, uri);
        LilvState* state = lilv_state_new_from_world (lv2.world, &urids.map, uri);
        lilv_node_free (uri);
        ASSERT_NE (state, nullptr);
        EXPECT_STREQ (lilv_state_get_label (state), preset.name.toRawUTF8());
        EXPECT_EQ (lilv_state_get_num_properties (state), 0u); // the ports are the whole preset

        // Every parameter's port, with the value the application's preset holds.
        std::map<std::string, float> values;
        lilv_state_emit_port_values (
            state,
            [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t)
            {
                // Port values arrive as symbol and value pairs, and only 4-byte values are kept,
                // as floats.
                if (size == sizeof (float))
                    (*static_cast<std::map<std::string, float>*> (user))[symbol] = *static_cast<const float*> (value);
            },
            &values);
        const auto expected = test::presetValues (preset);
        // Exactly one value per parameter, so no other port, such as the enabled port, is part of
        // a preset.
        ASSERT_EQ (values.size(), sv::numParameters);
        for (size_t i = 0; i < sv::numParameters; ++i)
            EXPECT_EQ (values[sv::parameterTable[i].id], expected[i]) << sv::parameterTable[i].id;

        // Loaded by a host, it sounds as the preset does in the processor.
        Lv2Instance plugin (lv2, rate, block);
        ASSERT_TRUE (plugin.ok());
        // Restored by symbol as hosts do, then freed. The instance keeps only the control values
        // that were copied in.
        plugin.restore (state);
        lilv_state_free (state);
        SelvaneProcessor application;
        sv::presets::apply (preset, application);
        application.prepareToPlay (rate, block);
        expectSameBits (plugin.render (input, block), test::process (application, input, block), preset.name);
    }
}

// Saves an instance's ports into a lilv state, turns it into text and back, restores it into a
// second instance, and compares the values and the sound.
TEST (Lv2Host, AHostsSavedStateRestoresEveryPortExactly)
{
    // lilv's own state, as hosts save sessions with it: the ports' values, to text and back into
    // a fresh instance, which then plays exactly as the first.
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    Lv2World lv2;
    Lv2Instance first (lv2, rate, block);
    ASSERT_TRUE (first.ok());
    first.set (settingsTable.back().second);
    const auto input = test::pluckedPhrase (rate, 4 * block);
    // The first instance has run before the state is taken, so the save comes from a running
    // instance.
    first.render (input, block);

    // lilv asks for each port's value by symbol. This returns a pointer into the instance's
    // `controls`, typed as an atom Float of 4 bytes.
    const auto getValue = [] (const char* symbol, void* user, uint32_t* size, uint32_t* type) -> const void*
    {
        auto& plugin = *static_cast<Lv2Instance*> (user);
        *size = sizeof (float);
        *type = plugin.host.urid (LV2_ATOM__Float);
        return &plugin.control (symbol);
    };
    // No directories are given and the flags are 0, so only port values are saved.
    LilvState* saved = lilv_state_new_from_instance (lv2.plugin, first.instance, &first.host.map, nullptr, nullptr,
                                                     nullptr, nullptr, getValue, &first, 0, first.host.features.data());
    ASSERT_NE (saved, nullptr);
    // The session URI only names the state in the text; the same map is used to read the text
    // back.
    char* text = lilv_state_to_string (lv2.world, &first.host.map, &first.host.unmap, saved, "urn:selvane:test:session",
                                       nullptr);
    lilv_state_free (saved);
    ASSERT_NE (text, nullptr);
    LilvState* loaded = lilv_state_new_from_string (lv2.world, &first.host.map, text);
    lilv_free (text);
    ASSERT_NE (loaded, nullptr);

    Lv2Instance second (lv2, rate, block);
    ASSERT_TRUE (second.ok());
    second.restore (loaded);
    lilv_state_free (loaded);
    // Every port from the first parameter through the enabled port must match bit for bit.
    for (uint32_t i = port::firstParameter; i <= port::enabled; ++i)
        EXPECT_EQ (test::bits (second.controls[i]), test::bits (first.controls[i])) << "port " << i;

    // The second instance is compared with a fresh instance set directly, not with the first one,
    // which has already run and would not start from a fresh state.
    Lv2Instance fresh (lv2, rate, block);
    fresh.set (settingsTable.back().second);
    expectSameBits (second.render (input, block), fresh.render (input, block), "restored session");
}

// Renders each settings row through lv2apply and through the render tool, then compares the two
// WAV files sample for sample.
TEST (Lv2Host, Lv2ApplyRendersWhatTheRenderToolRendersOneFrameAtATime)
{
    // lilv's command-line host connects only audio and control ports and runs one frame per call;
    // the render tool at block 1 with the same values gives the same float WAV, sample for sample.
    const juce::File work = juce::File::createTempFile ("lv2apply");
    ASSERT_TRUE (work.createDirectory().wasOk());
    const juce::ErasedScopeGuard cleanUp ([&work] { work.deleteRecursively(); });
    const auto take = work.getChildFile ("take.wav");
    {
        juce::WavAudioFormat wav;
        const auto phrase = test::pluckedPhrase (48000.0, 24000);
        std::unique_ptr<juce::OutputStream> stream = take.createOutputStream();
        // A stereo 32-bit WAV at 48 kHz. The writer's scope closes before any tool runs, so the
        // file is complete when it is read.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (phrase, 0, phrase.getNumSamples()));
    }
    // Gives an empty buffer when the file cannot be opened as WAV.
    const auto read = [] (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));
        juce::AudioBuffer<float> b;
        if (reader != nullptr)
        {
            b.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
            reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        }
        return b;
    };
    const auto runTool = [] (const juce::StringArray& command)
    {
        juce::ChildProcess child;
        EXPECT_TRUE (child.start (command)) << command.joinIntoString (" ");
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (120000);
        EXPECT_EQ (child.getExitCode(), 0u) << command.joinIntoString (" ") << "\n" << output;
    };
    for (const auto& [name, settings] : settingsTable)
    {
        // The same two output files are written again for each settings row.
        const auto viaPorts = work.getChildFile ("lv2apply.wav"), viaTool = work.getChildFile ("render.wav");
        juce::StringArray lv2apply { "/usr/bin/env", "LV2_PATH=" + lv2Bundle.getParentDirectory().getFullPathName() };
        // The extra environment entries go between LV2_PATH and the program name, so env applies
        // them to lv2apply alone.
        lv2apply.addArray (test::foreignHostEnvironment());
        lv2apply.addArray ({ "lv2apply", "-i", take.getFullPathName(), "-o", viaPorts.getFullPathName() });
        juce::StringArray render { SELVANE_RENDER_TOOL, "--quiet", "--block", "1", "--tail", "0" };
        for (const auto& [id, value] : settings)
        {
            // Whole numbers as such: the render tool takes a switch as 0 or 1.
            const auto text =
                value == std::round (value) ? juce::String (juce::roundToInt (value)) : juce::String (value, 9);
            lv2apply.addArray ({ "-c", id, text });
            render.addArray ({ "--set", juce::String (id) + "=" + text });
        }
        // lv2apply takes the plug-in URI after its options.
        lv2apply.add (pluginUri);
        // Block 1 matches lv2apply's one frame per call, and no tail keeps the render as long as
        // the take, so the sample counts can match.
        render.addArray ({ take.getFullPathName(), viaTool.getFullPathName() });
        runTool (lv2apply);
        runTool (render);
        expectSameBits (read (viaPorts), read (viaTool), name);
    }
}
