// selvane-lv2-bundle: writes the LV2 plug-in's description (manifest.ttl, dsp.ttl) into its
// bundle folder. Run by the build after linking the plug-in.
//
//   selvane-lv2-bundle BUNDLE-FOLDER

#include "io/SafeFile.h"
#include "lv2/Lv2Description.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: selvane-lv2-bundle BUNDLE-FOLDER\n");
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! folder.createDirectory().wasOk())
    {
        std::fprintf (stderr, "selvane-lv2-bundle: cannot make %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    const std::pair<const char*, juce::String> files[] = { { "manifest.ttl", sv::lv2::manifestTurtle() },
                                                           { "dsp.ttl", sv::lv2::pluginTurtle() } };
    // Descriptions this tool does not write (an older build's) go.
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        if (old.getFileName() != "manifest.ttl" && old.getFileName() != "dsp.ttl")
            old.deleteFile();
    for (const auto& [name, text] : files)
    {
        const auto file = folder.getChildFile (name);
        if (const auto error = sv::io::writeFileSafely (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        {
            std::fprintf (stderr, "selvane-lv2-bundle: %s: %s\n", file.getFullPathName().toRawUTF8(),
                          error->toRawUTF8());
            return 1;
        }
    }
    return 0;
}
