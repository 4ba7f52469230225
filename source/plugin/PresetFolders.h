#pragma once

#include <juce_core/juce_core.h>

// Where saved presets (state-block files named "<preset name>.state") live on a Linux machine:
// the user's own folder first, then the folders an installation puts the factory ones in.
namespace sv::presetFolders
{
/** $XDG_DATA_HOME/selvane/presets (by default ~/.local/share/selvane/presets); may not exist. */
juce::File user();

/** The installed folders that exist, in search order and without repeats: share/selvane/presets
    beside the running program's own prefix (bin/../share), then under each of $XDG_DATA_DIRS
    (by default /usr/local/share and /usr/share). */
juce::Array<juce::File> installed();

/** The state file of the preset with this name (compared without regard to case) in the user's
    folder or an installed one, the first found; a non-existent File if there is none. */
juce::File findStateFile (const juce::String& name);

/** Every saved preset found, the first of each name (without regard to case), user's first. */
juce::Array<juce::File> allStateFiles();

/** The folder a file dialog for presets should open in: the user's folder when it exists, else
    the first installed one, else the user's home. */
juce::File browseStart();
} // namespace sv::presetFolders
