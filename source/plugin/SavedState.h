#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Reading a saved-state block: what a host, a state file or the application's settings hand back.
namespace sv::savedState
{
/** The XML a saved-state block holds, or nullptr when the block is not one the processor reads:
    not a state block, text that is not UTF-8, or markup the framework's XML reader mishandles (a
    document type declaration, a processing instruction inside the root). */
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

/** The tree to hand to replaceState for a state's XML; invalid when the XML is not a tree. Every
    parameter leaves it with an explicit, finite value (see the comments inside). */
juce::ValueTree treeToRestore (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters);
} // namespace sv::savedState
