// selvane-editor-snapshot OUT.png: paints the editor of a fresh processor (default state) into a
// PNG without any display. Used for the picture in README.md.

#include "ui/PluginEditor.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: selvane-editor-snapshot OUT.png\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    juce::Image image;
    {
        SelvaneProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::fprintf (stderr, "selvane-editor-snapshot: cannot write %s\n", out.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
