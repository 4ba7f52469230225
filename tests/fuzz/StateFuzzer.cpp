// libFuzzer target: any bytes as a saved-state block. Afterwards every parameter must be finite
// and inside its range, and the state must save again.

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

// The entry point libFuzzer calls with each input.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: the fuzzer ends the process with exit(), after the framework's own statics.
    static auto* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new SelvaneProcessor();
    juce::ignoreUnused (juceRuntime);
    auto& processor = *instance;

    processor.setStateInformation (data, static_cast<int> (std::min<size_t> (size, 1 << 20)));

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const float normalised = p->getValue();
        const float plain = ranged->convertFrom0to1 (normalised);
        const auto& range = ranged->getNormalisableRange();
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f || ! std::isfinite (plain) ||
            plain < range.start || plain > range.end)
        {
            std::fprintf (stderr, "parameter %s left at %g (normalised %g)\n", ranged->getParameterID().toRawUTF8(),
                          static_cast<double> (plain), static_cast<double> (normalised));
            std::abort();
        }
        const float raw = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
        {
            std::fprintf (stderr, "parameter %s reads %g\n", ranged->getParameterID().toRawUTF8(),
                          static_cast<double> (raw));
            std::abort();
        }
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (saved.getSize() < 9)
        std::abort();
    return 0;
}
