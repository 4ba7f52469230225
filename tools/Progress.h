#pragma once

#include <juce_core/juce_core.h>

namespace sv::render
{
/** A progress bar on stderr, when stderr is a terminal: the bar, then a few words. */
class Progress
{
public:
    explicit Progress (bool enabled);

    /** A single file: shown once the render has run for a couple of seconds. */
    void update (juce::int64 done, juce::int64 total);
    /** The bar at a fraction, with words after it. */
    void draw (double fraction, const juce::String& words);
    /** Clears the line. */
    void finish();

private:
    bool active;
    int width = 0;
    juce::uint32 started = juce::Time::getMillisecondCounter();
    juce::uint32 lastDrawn = 0;
};
} // namespace sv::render
