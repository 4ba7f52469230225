#include "RenderCommand.h"

#include "Batch.h"
#include "Render.h"
#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"
#include "plugin/PresetFolders.h"
#include "presets/Presets.h"

#include <cstdio>

namespace sv::render
{
int run (const Options& o)
{
    if (o.help)
    {
        std::printf ("%s", usage().toRawUTF8());
        return 0;
    }
    if (o.listParams)
    {
        SelvaneProcessor processor;
        listParameters (processor);
        return 0;
    }
    if (o.version)
    {
        std::printf ("selvane-render %s\n", JucePlugin_VersionString);
        return 0;
    }
    if (o.listPresets)
    {
        for (const auto& p : presets::factory())
            std::printf ("%s\t%s\n", p.name.toRawUTF8(), p.description.toRawUTF8());
        // Saved presets under a factory name are the installed copies of the factory ones (or
        // shadowed by them): --preset takes the built-in one, so they are not listed again.
        for (const auto& f : presetFolders::allStateFiles())
            if (presets::find (f.getFileNameWithoutExtension()) == nullptr)
                std::printf ("%s\tsaved preset: %s\n", f.getFileNameWithoutExtension().toRawUTF8(),
                             f.getFullPathName().toRawUTF8());
        return 0;
    }
    return o.outDir.isNotEmpty() ? runBatch (o) : runOne (o);
}
} // namespace sv::render
