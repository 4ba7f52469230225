/*
 * Declares the processor's editor, which keeps a reference to its processor and owns a generic
 * parameter editor built from it.
 */
#pragma once

#include "PluginProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

class SelvaneEditor final : public juce::AudioProcessorEditor
{
public:
    explicit SelvaneEditor (SelvaneProcessor& p);
    ~SelvaneEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    SelvaneProcessor& processorRef;
    juce::GenericAudioProcessorEditor generic;
};
