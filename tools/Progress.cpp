/*
 * Draws a 30-cell bar on stderr, rewritten in place with a carriage return, and only when it is
 * enabled and stderr is a terminal. update throttles single-file progress into draw, and finish
 * blanks the widest line drawn.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace sv::render
{
Progress::Progress (bool enabled) : active (enabled && isatty (fileno (stderr)) != 0) {}

void Progress::update (juce::int64 done, juce::int64 total)
{
    const auto now = juce::Time::getMillisecondCounter();
    // Nothing shows in the first 2 s of a render, and redraws come at most every 100 ms.
    if (! active || total <= 0 || now - started < 2000 || now - lastDrawn < 100)
        return;
    lastDrawn = now;
    const auto percent = static_cast<int> ((100 * done) / total);
    draw (percent / 100.0, juce::String (percent).paddedLeft (' ', 3) + "%");
}

void Progress::draw (double fraction, const juce::String& words)
{
    if (! active)
        return;
    const int filled = juce::jlimit (0, 30, static_cast<int> (fraction * 30.0));
    const auto line = "[" + juce::String::repeatedString ("#", filled) +
                      juce::String::repeatedString (" ", 30 - filled) + "] " + words;
    std::fprintf (stderr, "\r%s", line.toRawUTF8());
    std::fflush (stderr);
    width = std::max (width, line.length());
}

void Progress::finish()
{
    // width stays 0 if draw never printed, so nothing is cleared.
    if (width > 0)
        std::fprintf (stderr, "\r%s\r", juce::String::repeatedString (" ", width).toRawUTF8());
}
} // namespace sv::render
