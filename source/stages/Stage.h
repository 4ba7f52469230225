#pragma once

// What every stage of the chain has in common. A stage is a plain struct with
//   void prepare (double sampleRate);                  sizes and clears its memory (may allocate)
//   void update (const Settings& settings);            once per block; clamps its own inputs
//   template <class Math> void process (const Context<Math>&, Input, Output) noexcept;
// and a constant `mixing` that says how the engine folds its output into the signal. process reads
// the chunk's input and writes only the stage's own output; the engine applies the mixing rule
// with the stage's smoothed level (see mixInto), so that rule is written once. A replace stage is
// run in place (its output is its input's buffers), so it must read each sample before writing it.
namespace sv
{
/** How a stage's output meets the signal it was given, with level a per sample:
    replace:   x = w                   (always in the path: the drive)
    crossfade: x = x + a (w - x)       (a = 0 passes x exactly)
    send:      x = x + a w             (added on top)
    gain:      x = x (1 + a (w - 1))   (w is a gain curve; a = 0 gives a gain of exactly 1) */
enum class Mixing
{
    replace,
    crossfade,
    send,
    gain
};

/** The chunk's input of a stage: both channels, read only. */
struct Input
{
    const float* left;
    const float* right;
};

/** A stage's output for the chunk: both channels, written only. */
struct Output
{
    float* left;
    float* right;
};

/** What a stage sees besides its input: the chunk's length, the master motion value m per sample,
    and (as the type) the math policy its transcendental functions come from. There is no default
    policy: a stage called without a context does not compile. */
template <class MathPolicy> struct Context
{
    using Math = MathPolicy;
    int size = 0;
    const float* motion = nullptr;
};

/** Folds a stage's output w into the signal x by the stage's rule, with level a per sample. */
template <Mixing rule> void mixInto (float* x, const float* w, const float* a, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        if constexpr (rule == Mixing::replace)
            x[i] = w[i];
        else if constexpr (rule == Mixing::crossfade)
            x[i] = x[i] + a[i] * (w[i] - x[i]);
        else if constexpr (rule == Mixing::send)
            x[i] = x[i] + a[i] * w[i];
        else
            x[i] = x[i] * (1.0f + a[i] * (w[i] - 1.0f));
    }
}
} // namespace sv
