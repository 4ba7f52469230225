#pragma once

#include "plugin/PresetFolders.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class SelvaneProcessor;

namespace sv::app
{
/** The presets the application offers: the factory ones (built in, in their order), then the
    user's own, saved as state files "<name>.state" in the user's presets folder, by name.
    A file there with a factory preset's name is an installed copy of it and is not listed twice. */
class PresetLibrary
{
public:
    struct Entry
    {
        juce::String name;
        bool factory = false;
        juce::File file; ///< the user's preset's file; empty for a factory preset
    };

    explicit PresetLibrary (juce::File userFolder = presetFolders::user());

    /** Reads the user's folder again. */
    void rescan();

    const std::vector<Entry>& entries() const noexcept { return list; }
    const juce::File& userFolder() const noexcept { return folder; }

    /** The entry with this name (any case), or -1. */
    int indexOf (const juce::String& name) const;

    /** The entry `step` places from `index`, wrapping round; from -1 (none), the first or last. */
    int neighbour (int index, int step) const noexcept;

    /** Sets the processor to a preset. A user's file that is missing or not a state block gives a
        message and leaves the processor as it was. */
    std::optional<juce::String> load (int index, SelvaneProcessor& processor) const;

    /** Saves the processor's state as the user's preset `name` (replacing one of that name), then
        rescans. A message when the name cannot be used or the file cannot be written. */
    std::optional<juce::String> save (const juce::String& name, SelvaneProcessor& processor);

    /** Deletes the user's preset `name`, then rescans. */
    std::optional<juce::String> remove (const juce::String& name);

    /** Why a name cannot be a user's preset (empty, a path, hidden, too long, a factory
        preset's), or nothing. */
    static std::optional<juce::String> checkName (const juce::String& name);

private:
    juce::File folder;
    std::vector<Entry> list;
};
} // namespace sv::app
