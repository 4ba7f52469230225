#pragma once

#include <juce_core/juce_core.h>

#include <climits>
#include <cstdlib>

namespace sv::io
{
/** The file with every link and ".." resolved when it exists; as given otherwise. */
inline juce::File realPath (const juce::File& f)
{
    char resolved[PATH_MAX];
    return ::realpath (f.getFullPathName().toRawUTF8(), resolved) != nullptr
               ? juce::File (juce::String::fromUTF8 (resolved))
               : f;
}
} // namespace sv::io
