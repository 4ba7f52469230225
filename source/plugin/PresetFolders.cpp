/*
 * Finds the folders presets live in and the preset files inside them. The user's folder comes from
 * XDG_DATA_HOME or ~/.local/share. The installed folders come from the program's own prefix and
 * XDG_DATA_DIRS; they are resolved to real paths, repeats are dropped, and so is any that is the
 * user's folder. allStateFiles walks that order, and the first file of each name wins, so a user
 * preset hides an installed one with the same name. findStateFile and browseStart are built on
 * these lists.
 */
#include "PresetFolders.h"

#include "io/Paths.h"

#include <algorithm>
#include <cstdlib>

namespace sv::presetFolders
{
namespace
{
    constexpr const char* subfolder = "selvane/presets";
    constexpr const char* suffix = ".state";

    juce::String environment (const char* name)
    {
        const char* value = std::getenv (name);
        // An unset variable gives an empty string, which usable rejects.
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    /** Only absolute entries count, as the XDG base directory rules say. */
    bool usable (const juce::String& path) { return path.startsWithChar ('/'); }

    juce::Array<juce::File> searchOrder()
    {
        juce::Array<juce::File> folders;
        // The user's folder comes first whether or not it exists.
        folders.add (user());
        for (const auto& f : installed())
            folders.addIfNotAlreadyThere (f);
        return folders;
    }
} // namespace

juce::File user()
{
    const auto dataHome = environment ("XDG_DATA_HOME");
    const auto base =
        usable (dataHome)
            ? juce::File (dataHome)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile (subfolder);
}

juce::Array<juce::File> installed()
{
    juce::Array<juce::File> candidates;
    // A program installed into PREFIX/bin finds PREFIX/share, whatever the prefix was.
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // For /usr/bin/selvane this adds /usr/share/selvane/presets.
    if (program.getParentDirectory().getFileName() == "bin")
        candidates.add (program.getParentDirectory().getSiblingFile ("share").getChildFile (subfolder));

    auto dataDirs = environment ("XDG_DATA_DIRS");
    // An unset or blank variable falls back to the usual two folders.
    if (dataDirs.trim().isEmpty())
        dataDirs = "/usr/local/share:/usr/share";
    // Empty and relative entries fail usable and are skipped.
    for (const auto& dir : juce::StringArray::fromTokens (dataDirs, ":", {}))
        if (usable (dir))
            candidates.add (juce::File (dir).getChildFile (subfolder));

    // Compared by their real paths: /usr/bin/../share and a link to /usr/share are one folder.
    juce::Array<juce::File> folders;
    // Compared by real path so that an installed entry leading to the user's folder is left out.
    const auto own = io::realPath (user());
    for (const auto& f : candidates)
        if (f.isDirectory() && io::realPath (f) != own)
            folders.addIfNotAlreadyThere (io::realPath (f));
    return folders;
}

juce::Array<juce::File> allStateFiles()
{
    juce::Array<juce::File> found;
    juce::StringArray names;
    for (const auto& folder : searchOrder())
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + suffix);
        // Natural order within each folder, so "pad2" sorts before "pad10".
        std::sort (files.begin(), files.end(),
                   [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compareNatural (b.getFileName()) < 0; });
        for (const auto& f : files)
        {
            const auto name = f.getFileNameWithoutExtension();
            // Names match regardless of case: a user's "Pad" hides an installed "pad".
            if (! names.contains (name, true))
            {
                names.add (name);
                found.add (f);
            }
        }
    }
    return found;
}

juce::File findStateFile (const juce::String& name)
{
    for (const auto& f : allStateFiles())
        if (f.getFileNameWithoutExtension().equalsIgnoreCase (name.trim()))
            return f;
    return {};
}

juce::File browseStart()
{
    if (user().isDirectory())
        return user();
    const auto folders = installed();
    // Falls back to the home folder when neither the user's folder nor any installed one exists.
    return folders.isEmpty() ? juce::File::getSpecialLocation (juce::File::userHomeDirectory) : folders.getFirst();
}
} // namespace sv::presetFolders
