// selvane-lv2-cost: a minimal LV2 host that measures what one plug-in costs per sample.
//
//   selvane-lv2-cost [--block N] [--seconds S] [--set ID=VALUE]... PLUGIN_URI
//
// It instantiates the plug-in through lilv at 48 kHz with the usual host features (URID map and
// unmap, options, bounded block length), feeds every audio input a plucked-guitar-like signal,
// leaves control ports at their defaults and prints one line: the URI, audio inputs and outputs,
// and CPU nanoseconds per sample frame. --set sets the input control port with that symbol.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace
{
// Gives each URI a small integer id for the URID map and unmap features. Ids start at 1 because
// the uris vector starts with a filler at index 0, and LV2 reserves 0 to mean no URID.
struct UridTable
{
    // Lookup from URI text to its id. A URI keeps the id it got the first time it was mapped.
    std::map<std::string, LV2_URID> ids;
    // Indexed by id for unmap. Entry 0 is the filler, so the first real URI lands at index 1.
    std::vector<std::string> uris { "" };

    LV2_URID map (const char* uri)
    {
        // The candidate id is the current size of uris, and it is used only if the URI is new,
        // because emplace leaves an existing entry alone. Example: the first URI gets 1, a second
        // new URI gets 2, and mapping the first again returns 1.
        const auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (uris.size()));
        if (added)
            uris.emplace_back (uri);
        return it->second;
    }
};

// CPU time used by all threads of this process, not wall time. Time spent while the process is
// descheduled does not count toward the result.
double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
}

int usage()
{
    std::fprintf (stderr, "usage: selvane-lv2-cost [--block N] [--seconds S] [--set ID=VALUE]... PLUGIN_URI\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    int block = 512;
    double seconds = 20.0;
    std::vector<std::pair<std::string, float>> sets;
    const char* pluginUri = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Each option that takes a value first checks i + 1 < argc. An option given as the last
        // argument falls to the final else and prints usage.
        if (arg == "--block" && i + 1 < argc)
            block = std::atoi (argv[++i]);
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (arg == "--set" && i + 1 < argc)
        {
            // --set splits at the first '=' and reads the rest with atof, so a value that is not a
            // number becomes 0. Example: "gain=0.5" becomes ("gain", 0.5).
            const std::string s = argv[++i];
            const auto eq = s.find ('=');
            if (eq == std::string::npos)
                return usage();
            sets.emplace_back (s.substr (0, eq), static_cast<float> (std::atof (s.c_str() + eq + 1)));
        }
        else if (arg[0] != '-' && pluginUri == nullptr)
            pluginUri = argv[i];
        else
            return usage();
    }
    // atoi returns 0 for text that is not a number, which block < 1 rejects. Blocks are capped at
    // 8192 frames.
    if (pluginUri == nullptr || block < 1 || block > 8192 || seconds <= 0.0)
        return usage();

    constexpr double rate = 48000.0;
    UridTable table;
    // The lambda captures nothing, so it converts to the plain function pointer the C struct
    // needs. The handle carries the table instead.
    LV2_URID_Map map { &table,
                       [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridTable*> (h)->map (uri); } };
    LV2_URID_Unmap unmap { &table, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                           {
                               auto* t = static_cast<UridTable*> (h);
                               // An id that was never handed out unmaps to null instead of
                               // indexing past the vector.
                               return id < t->uris.size() ? t->uris[id].c_str() : static_cast<const char*> (nullptr);
                           } };
    // Minimum, nominal and maximum are all the same, since every run call below passes exactly
    // block frames. The options point at these variables, so they must live as long as the
    // instance.
    int32_t maxBlock = block, nominalBlock = block, minBlock = block;
    float sampleRate = static_cast<float> (rate);
    // The keys and value types are mapped through the same table that the plug-in's own map calls
    // use, so the ids agree. The all-zero entry ends the list.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, map.map (&table, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
          map.map (&table, LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map.map (&table, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t),
          map.map (&table, LV2_ATOM__Int), &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, map.map (&table, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t),
          map.map (&table, LV2_ATOM__Int), &nominalBlock },
        { LV2_OPTIONS_INSTANCE, 0, map.map (&table, LV2_PARAMETERS__sampleRate), sizeof (float),
          map.map (&table, LV2_ATOM__Float), &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &unmap };
    // LV2_Feature data is a non-const void pointer, so the const array is cast to fit.
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    // Fixed and bounded block length carry no data. Offering them promises the plug-in that every
    // run gets the same frame count, never above maxBlock.
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature fixedFeature { LV2_BUF_SIZE__fixedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature,     &unmapFeature, &optionsFeature,
                                      &boundedFeature, &fixedFeature, nullptr };

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uri = lilv_new_uri (world, pluginUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "selvane-lv2-cost: no plug-in <%s> on LV2_PATH\n", pluginUri);
        return 1;
    }
    // Fails if the plug-in requires a feature that is not in the null-terminated features array.
    LilvInstance* instance = lilv_plugin_instantiate (plugin, rate, features);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "selvane-lv2-cost: <%s> could not be instantiated (missing host feature?)\n", pluginUri);
        return 1;
    }

    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    // Sized once to numPorts, so &controls[i] handed to the plug-in stays valid for the whole run.
    std::vector<float> controls (numPorts, 0.0f);
    std::vector<std::vector<float>> audio;
    audio.reserve (numPorts);
    std::vector<std::vector<uint64_t>> atoms; // 8-byte aligned event buffers
    atoms.reserve (numPorts);
    std::vector<LV2_Atom_Sequence*> atomInputs, atomOutputs;
    std::vector<float*> audioInputs;
    int numAudioIn = 0, numAudioOut = 0;

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            // Each audio port gets its own zeroed buffer of block frames. Outputs are written by
            // the plug-in but never read here.
            audio.emplace_back (static_cast<size_t> (block), 0.0f);
            lilv_instance_connect_port (instance, i, audio.back().data());
            if (isInput)
                audioInputs.push_back (audio.back().data());
            (isInput ? numAudioIn : numAudioOut)++;
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            // 8192 bytes held as uint64_t, so the sequence header is 8-byte aligned as LV2 atoms
            // require.
            atoms.emplace_back (8192 / sizeof (uint64_t), 0);
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (atoms.back().data());
            lilv_instance_connect_port (instance, i, seq);
            (isInput ? atomInputs : atomOutputs).push_back (seq);
        }
        else
        {
            // A port that is neither audio nor atom is connected to its float slot. Control ports
            // start at their declared default, or 0 if they have none; all other ports get 0.
            if (lilv_port_is_a (plugin, port, controlClass))
            {
                LilvNode* def = nullptr;
                lilv_port_get_range (plugin, port, &def, nullptr, nullptr);
                controls[i] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
                lilv_node_free (def);
            }
            lilv_instance_connect_port (instance, i, &controls[i]);
        }
    }

    const LV2_URID sequenceType = map.map (&table, LV2_ATOM__Sequence);
    // Input sequences are set to hold no events, only the body header. Output sequences get type 0
    // and the full capacity minus the atom header, which is how a host offers output space. This
    // runs after every run, because the plug-in overwrites the output headers with what it wrote.
    auto resetSequences = [&]
    {
        for (auto* in : atomInputs)
        {
            in->atom.type = sequenceType;
            in->atom.size = sizeof (LV2_Atom_Sequence_Body);
            in->body.unit = 0;
            in->body.pad = 0;
        }
        for (auto* out : atomOutputs)
        {
            out->atom.type = 0;
            out->atom.size = 8192 - sizeof (LV2_Atom);
        }
    };

    // Applied after the defaults were filled in, so --set values override them.
    for (const auto& [symbol, value] : sets)
    {
        LilvNode* name = lilv_new_string (world, symbol.c_str());
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, name);
        lilv_node_free (name);
        if (port == nullptr || ! lilv_port_is_a (plugin, port, controlClass))
        {
            std::fprintf (stderr, "selvane-lv2-cost: <%s> has no control port %s\n", pluginUri, symbol.c_str());
            return 1;
        }
        // The port's index picks the same slot that was connected above, so the plug-in reads the
        // new value.
        controls[lilv_port_get_index (plugin, port)] = value;
    }

    // Activation comes before the first reset and run, as LV2 requires.
    lilv_instance_activate (instance);
    resetSequences();

    // Truncated to whole blocks. Example: 20 s at 48000 Hz in blocks of 512 gives 960000 / 512 =
    // 1875 blocks.
    const auto totalBlocks = static_cast<long> (seconds * rate / block);
    long frame = 0;
    // frame advances by block on each call, so the signal continues across blocks. Every audio
    // input gets the same samples. The envelope uses time folded to 0.5 s, so the pluck restarts
    // twice a second.
    auto fillInputs = [&]
    {
        for (int i = 0; i < block; ++i, ++frame)
        {
            const double t = std::fmod (static_cast<double> (frame) / rate, 0.5);
            const auto v =
                static_cast<float> (0.4 * std::exp (-4.0 * t) *
                                    std::sin (2.0 * 3.14159265358979 * 196.0 * static_cast<double> (frame) / rate));
            for (auto* in : audioInputs)
                in[i] = v;
        }
    };

    // Warm up, then measure.
    for (int b = 0; b < 50; ++b)
    {
        // Fifty untimed blocks run first, so first-use costs do not land in the measurement.
        fillInputs();
        lilv_instance_run (instance, static_cast<uint32_t> (block));
        resetSequences();
    }
    double busy = 0.0;
    for (long b = 0; b < totalBlocks; ++b)
    {
        fillInputs();
        // Only the run call is timed. Filling the inputs and resetting the sequences are excluded.
        const double start = cpuSeconds();
        lilv_instance_run (instance, static_cast<uint32_t> (block));
        busy += cpuSeconds() - start;
        resetSequences();
    }
    // Example: 1875 blocks × 512 = 960000 frames. Busy seconds / 960000 × 1e9 gives nanoseconds
    // per frame.
    const double frames = static_cast<double> (totalBlocks) * block;
    // Tab-separated: URI, audio inputs, audio outputs, ns per frame.
    std::printf ("%s\t%d\t%d\t%.1f\n", pluginUri, numAudioIn, numAudioOut, busy / frames * 1e9);

    // The instance is deactivated and freed before the world that loaded it, and the nodes are
    // freed last.
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    for (auto* n : { audioClass, controlClass, atomClass, inputClass, uri })
        lilv_node_free (n);
    lilv_world_free (world);
    return 0;
}
