/*
 * Fills a fixed 940 by 720 window with the framework's generic editor for the processor's
 * parameters, over a dark background.
 */
#include "PluginEditor.h"

SelvaneEditor::SelvaneEditor (SelvaneProcessor& p) : juce::AudioProcessorEditor (p), processorRef (p), generic (p)
{
    addAndMakeVisible (generic);
    setSize (940, 720);
}

SelvaneEditor::~SelvaneEditor() = default;

void SelvaneEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff15181b)); }

void SelvaneEditor::resized() { generic.setBounds (getLocalBounds()); }
