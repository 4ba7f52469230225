#pragma once

// Settings for the whole chain that more than one test runs.

#include "stages/Settings.h"

namespace test
{
/** Every stage engaged at the default decays, shimmer 0.3: the tails die within about 20 s. */
inline sv::BlockSettings everythingEngaged()
{
    sv::BlockSettings s;
    s.levels.swell = 0.5f;
    s.levels.wah = 1.0f;
    s.levels.chorus = 1.0f;
    s.levels.resonator = 1.0f;
    s.levels.delay = 0.5f;
    s.levels.reverb = 0.6f;
    s.drive.amount = 0.5f;
    s.delay.reverse = 0.5f;
    s.reverb.shimmer = 0.3f;
    s.motion.depth = 1.0f;
    return s;
}
} // namespace test
