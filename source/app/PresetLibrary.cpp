/*
 * Lists the presets the application offers and moves the processor's state between them and the
 * user's folder. rescan rebuilds the list from the factory table and the folder's .state files,
 * and save and remove rescan after changing the folder, so indices always match what is on disk.
 * Each failure comes back as a message for the player, and std::nullopt means success.
 */
#include "PresetLibrary.h"

#include "io/SafeFile.h"
#include "plugin/PluginProcessor.h"
#include "presets/Presets.h"

#include <algorithm>

namespace sv::app
{
PresetLibrary::PresetLibrary (juce::File userFolder) : folder (std::move (userFolder)) { rescan(); }

void PresetLibrary::rescan()
{
    // Factory entries come first, in the order presets::factory() gives them, so their indices do
    // not move when user files come and go.
    list.clear();
    for (const auto& p : presets::factory())
        list.push_back ({ p.name, true, {} });

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.state");
    // Natural order compares digits as numbers, so "Song 2" comes before "Song 10".
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension()) < 0; });
    // A file named like a factory preset is not added a second time, and no name that checkName
    // would refuse is listed.
    for (const auto& f : files)
        if (presets::find (f.getFileNameWithoutExtension()) == nullptr && ! checkName (f.getFileNameWithoutExtension()))
            list.push_back ({ f.getFileNameWithoutExtension(), false, f });
}

int PresetLibrary::indexOf (const juce::String& name) const
{
    // The argument is trimmed but the entries' names are not: " pad " finds "Pad" or "PAD", and
    // the first match wins.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name.equalsIgnoreCase (name.trim()))
            return static_cast<int> (i);
    return -1;
}

int PresetLibrary::neighbour (int index, int step) const noexcept
{
    const int n = static_cast<int> (list.size());
    if (n == 0)
        return -1;
    if (index < 0 || index >= n)
        return step >= 0 ? 0 : n - 1;
    // Adding n after the remainder keeps a negative step in range. With 5 entries, index 0 and
    // step -1 give ((-1 % 5) + 5) % 5 = 4, and index 1 with step 7 gives 8 % 5 = 3.
    return ((index + step) % n + n) % n;
}

std::optional<juce::String> PresetLibrary::load (int index, SelvaneProcessor& processor) const
{
    if (index < 0 || index >= static_cast<int> (list.size()))
        return juce::String ("no such preset");
    const auto& entry = list[static_cast<size_t> (index)];
    if (entry.factory)
    {
        const auto* preset = presets::find (entry.name);
        if (preset == nullptr || ! presets::apply (*preset, processor))
            return "the factory preset \"" + entry.name + "\" could not be applied";
        return std::nullopt;
    }
    juce::MemoryBlock block;
    if (! entry.file.existsAsFile() || ! entry.file.loadFileAsData (block))
        return "the preset \"" + entry.name + "\" could not be read from " + entry.file.getFullPathName() +
               "; nothing changed";
    // The block is parsed before setStateInformation, so a file that is not a state file is
    // refused with the processor untouched.
    if (SelvaneProcessor::readStateXml (block.getData(), static_cast<int> (block.getSize())) == nullptr)
        return entry.file.getFullPathName() + " is not a Selvane state file; nothing changed";
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    return std::nullopt;
}

std::optional<juce::String> PresetLibrary::checkName (const juce::String& name)
{
    const auto n = name.trim();
    if (n.isEmpty())
        return juce::String ("a preset needs a name");
    if (n.length() > 64)
        return juce::String ("a preset's name has at most 64 characters");
    if (n.containsAnyOf ("/\\") || n.startsWithChar ('.') || n.containsAnyOf (juce::String::charToString (0)))
        return "\"" + n + "\" cannot be a file name";
    for (auto c : n)
        if (c < 32)
            return "\"" + n + "\" holds a control character";
    if (presets::find (n) != nullptr)
        return "\"" + n + "\" is a factory preset's name";
    return std::nullopt;
}

std::optional<juce::String> PresetLibrary::save (const juce::String& name, SelvaneProcessor& processor)
{
    if (auto problem = checkName (name))
        return problem;
    if (! folder.createDirectory())
        return "cannot create " + folder.getFullPathName();
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto target = folder.getChildFile (name.trim() + ".state");
    const auto problem = io::writeFileSafely (target, block.getData(), block.getSize());
    // Rescanning even after a failed write keeps the list matched to whatever is now in the
    // folder.
    rescan();
    if (problem)
        return "the preset \"" + name.trim() + "\" was not saved: " + *problem;
    return std::nullopt;
}

std::optional<juce::String> PresetLibrary::remove (const juce::String& name)
{
    const auto index = indexOf (name);
    if (index < 0 || list[static_cast<size_t> (index)].factory)
        return "\"" + name + "\" is not one of your presets";
    if (! list[static_cast<size_t> (index)].file.deleteFile())
        return "cannot delete " + list[static_cast<size_t> (index)].file.getFullPathName();
    rescan();
    return std::nullopt;
}
} // namespace sv::app
