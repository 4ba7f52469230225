// selvane-installed-vst3-check: what a VST3 host does with an installed Selvane. It searches the
// standard VST3 folders as the framework's host does, expects the plug-in in the given folder,
// loads it, loads a .vstpreset into it through the VST3 preset interface and compares every
// parameter with the values a state file gives our own processor.
//
//   selvane-installed-vst3-check VST3-FOLDER PRESET.vstpreset EXPECTED.state
//
// Exit status 0 when all of it holds; otherwise 1 with one line on what did not.

#include "Vst3Preset.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>

namespace
{
int fail (const juce::String& message)
{
    std::fprintf (stderr, "selvane-installed-vst3-check: %s\n", message.toRawUTF8());
    return 1;
}

int check (const juce::File& folder, const juce::File& presetFile, const juce::File& stateFile)
{
    juce::VST3PluginFormat format;
    juce::String found;
    for (const auto& path : format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false))
        if (juce::File (path).getFileName() == "Selvane.vst3")
        {
            found = path;
            break;
        }
    if (found.isEmpty())
        return fail ("no Selvane.vst3 in " + format.getDefaultLocationsToSearch().toString());
    if (juce::File (found).getParentDirectory() != folder)
        return fail ("found " + found + ", expected it in " + folder.getFullPathName());

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, found);
    if (types.isEmpty())
        return fail ("no plug-in type in " + found);
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (plugin == nullptr)
        return fail ("cannot load " + found + ": " + error);

    juce::MemoryBlock preset, state;
    if (! presetFile.loadFileAsData (preset))
        return fail ("cannot read " + presetFile.getFullPathName());
    if (! stateFile.loadFileAsData (state))
        return fail ("cannot read " + stateFile.getFullPathName());

    if (! test::loadVst3Preset (*plugin, preset))
        return fail ("the plug-in did not take " + presetFile.getFullPathName());

    SelvaneProcessor reference;
    reference.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    const auto& hosted = plugin->getParameters();
    const auto& expected = reference.getParameters();
    // The plug-in format adds one parameter of its own, the host's bypass, after ours.
    if (hosted.size() != expected.size() + 1)
        return fail ("the plug-in has " + juce::String (hosted.size()) + " parameters, expected " +
                     juce::String (expected.size()) + " and the host's bypass");
    for (int i = 0; i < expected.size(); ++i)
        if (std::abs (hosted[i]->getValue() - expected[i]->getValue()) > 1e-6f)
            return fail (expected[i]->getName (64) + " is " + juce::String (hosted[i]->getValue()) + ", expected " +
                         juce::String (expected[i]->getValue()));
    std::printf ("%s: %d parameters as %s\n", found.toRawUTF8(), expected.size(), stateFile.getFileName().toRawUTF8());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
        return fail ("usage: selvane-installed-vst3-check VST3-FOLDER PRESET.vstpreset EXPECTED.state");
    const juce::ScopedJuceInitialiser_GUI framework;
    return check (juce::File (juce::String::fromUTF8 (argv[1])), juce::File (juce::String::fromUTF8 (argv[2])),
                  juce::File (juce::String::fromUTF8 (argv[3])));
}
