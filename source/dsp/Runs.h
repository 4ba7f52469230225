#pragma once

#include "Basics.h"

#include <algorithm>

namespace sv
{
/** The longest run any block processes at once: its scratch arrays hold this many samples. */
inline constexpr int maxRun = 64;

/** Walks n samples in runs: runLength (remaining) says how long the next run may be (at least 1),
    then run (first, count) processes it. Always inlined, and so must be the run given (see
    SV_ALWAYS_INLINE): the chain's AVX2 loop must take the stages' runs into its own body. */
template <class RunLength, class Run>
[[gnu::always_inline]] inline void forEachRun (int n, RunLength runLength, Run run) noexcept
{
    for (int done = 0; done < n;)
    {
        const int m = runLength (n - done);
        run (done, m);
        done += m;
    }
}

/** forEachRun with a fixed longest run. */
template <class Run> [[gnu::always_inline]] inline void forEachRun (int n, int longestRun, Run run) noexcept
{
    forEachRun (
        n, [longestRun] (int remaining) { return std::min (longestRun, remaining); }, run);
}
} // namespace sv
