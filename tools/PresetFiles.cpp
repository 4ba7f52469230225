// selvane-presets: writes the factory presets in the forms hosts and our own tools read, from the
// presets built into the program (source/presets/*.preset). Run by the build; fails on a bad preset file.
//
//   selvane-presets OUTDIR VST3-CLASS-ID
//     OUTDIR/state/<name>.state               the exact bytes the processor saves
//     OUTDIR/lv2/Selvane-presets.lv2/         pset:Preset resources for the LV2 plug-in
//     OUTDIR/vst3/<name>.vstpreset            VST3 preset files

#include "lv2/Lv2Description.h"
#include "lv2/Lv2Ports.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "presets/Presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace sv::presets
{
const std::vector<std::pair<const char*, const char*>>& embeddedTexts();
}

namespace
{
using sv::lv2::turtleString;
constexpr const char* lv2Plugin = sv::lv2::pluginUri;

juce::String presetUri (const sv::presets::Preset& p) { return juce::String (lv2Plugin) + ":preset:" + p.slug; }

/** A VST3 preset file: header, the component state as the one data chunk, and the chunk list. */
juce::MemoryBlock vstPreset (const juce::MemoryBlock& state, const juce::String& classId)
{
    juce::MemoryOutputStream out;
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + static_cast<juce::int64> (state.getSize()));
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 (static_cast<juce::int64> (state.getSize()));
    return out.getMemoryBlock();
}

bool write (const juce::File& file, const void* data, size_t size)
{
    if (file.getParentDirectory().createDirectory().wasOk() && file.replaceWithData (data, size))
        return true;
    std::fprintf (stderr, "selvane-presets: cannot write %s\n", file.getFullPathName().toRawUTF8());
    return false;
}

bool write (const juce::File& file, const juce::String& text)
{
    return write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    if (argc != 3 || std::strlen (argv[2]) != 32)
    {
        std::fprintf (stderr, "usage: selvane-presets OUTDIR VST3-CLASS-ID (32 hex digits)\n");
        return 2;
    }
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    const juce::String classId (argv[2]);

    // Every file must read cleanly; names must be unique whatever their case.
    juce::StringArray names;
    for (const auto& [file, text] : sv::presets::embeddedTexts())
    {
        const auto parsed = sv::presets::parse (text, file);
        if (const auto* error = std::get_if<juce::String> (&parsed))
        {
            std::fprintf (stderr, "selvane-presets: %s\n", error->toRawUTF8());
            return 1;
        }
        const auto& name = std::get<sv::presets::Preset> (parsed).name;
        if (names.contains (name, true))
        {
            std::fprintf (stderr, "selvane-presets: %s: the name %s is taken\n", file, name.toRawUTF8());
            return 1;
        }
        names.add (name);
    }

    out.deleteRecursively();
    const auto bundle = out.getChildFile ("lv2/Selvane-presets.lv2");
    juce::String manifest = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                            "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (const auto& preset : sv::presets::factory())
    {
        SelvaneProcessor processor;
        sv::presets::apply (preset, processor);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        if (! write (out.getChildFile ("state/" + preset.name + ".state"), state.getData(), state.getSize()))
            return 1;

        const auto block = vstPreset (state, classId);
        if (! write (out.getChildFile ("vst3/" + preset.name + ".vstpreset"), block.getData(), block.getSize()))
            return 1;

        // Every parameter's port value, which any LV2 host loads.
        const auto uri = presetUri (preset);
        manifest << "\n<" << uri << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << lv2Plugin << "> ;\n"
                 << "    rdfs:label " << turtleString (preset.name) << " ;\n"
                 << "    rdfs:seeAlso <" << preset.slug << ".ttl> .\n";
        std::vector<float> values;
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                values.push_back (ranged->convertFrom0to1 (ranged->getValue()));
        const auto ttl = sv::lv2::presetTurtle (uri, preset.name, preset.description, values);
        if (! write (bundle.getChildFile (preset.slug + ".ttl"), ttl))
            return 1;
    }
    if (! write (bundle.getChildFile ("manifest.ttl"), manifest))
        return 1;
    return 0;
}
