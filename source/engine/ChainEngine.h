#pragma once

// The chain, a template on the set of transcendental functions. Engine.cpp builds it for the
// baseline instruction set; on x86, EngineAvx2.cpp adds the one member built for AVX2.

#include "Chain.h"
#include "Engine.h"
#include "SameBits.h"
#include "dsp/Lfo.h"
#include "dsp/MathPolicy.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

namespace sv::chain
{
/** Mix and level changes glide over 30 ms. */
constexpr double smoothingSeconds = 0.03;

/** The meters' peak hold falls by this factor per sample. */
constexpr float meterDecay = 0.999f;

/** A sample from the device or host that is not finite becomes silence before it reaches any
    filter memory. */
inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

/** n samples that all reach the chain as exact zeros (see finiteOrZero): each is a zero or
    not finite. On the bits, without a branch per sample, so it runs on vector lanes. */
inline bool silent (const float* x, int n) noexcept
{
    std::uint32_t sounding = 0;
    for (int i = 0; i < n; ++i)
    {
        const auto magnitude = std::bit_cast<std::uint32_t> (x[i]) & 0x7fffffffu;
        // From 1 to the largest finite: not a zero and finite.
        sounding |= static_cast<std::uint32_t> (magnitude - 1u < 0x7f7fffffu);
    }
    return sounding == 0;
}

/** While resting, the output may differ from processing every sample by at most this. */
constexpr float restingError = 2.0e-7f;

/** Memories that decay on their own within a few seconds (the drive's tone filters, the
    wah's band-pass and level) must be below this before the chain rests: the residue of the
    recirculating stages sets the bound. */
constexpr float negligible = 1.0e-20f;

/** A stage without a level (one that replaces the signal). */
struct NoLevel
{
};
/** What holds a slot's level: its smoother, if it has one. */
template <class Slot> using LevelOf = std::conditional_t<Slot::hasLevel, juce::SmoothedValue<float>, NoLevel>;

/** Values held in the order given, in memory as well (a std::tuple holds them backwards). */
template <class... T> struct InOrder
{
};
template <class T, class... Rest> struct InOrder<T, Rest...>
{
    [[no_unique_address]] T first;
    InOrder<Rest...> rest;
};

/** One slot as the engine's walks see it: its stage and its level. */
template <class SlotType> struct SlotView
{
    using Slot = SlotType;
    using Stage = typename Slot::Stage;
    Stage& stage;
    LevelOf<Slot>& level;
};

/** The running state of a chain of slots: the stages side by side in chain order, then their
    levels, so the stages' memories lie together as the loops visit them. */
template <class Slots> struct ChainState;
template <class... Slot> struct ChainState<std::tuple<Slot...>>
{
    InOrder<typename Slot::Stage...> stages;
    InOrder<LevelOf<Slot>...> levels;

    /** f on a view of every slot, in chain order. */
    template <class F> [[gnu::always_inline]] inline void forEach (F& f) noexcept { walk<Slot...> (stages, levels, f); }

private:
    template <class First, class... Rest, class Stages, class Levels, class F>
    [[gnu::always_inline]] static inline void walk (Stages& s, Levels& l, F& f) noexcept
    {
        SlotView<First> view { s.first, l.first };
        f (view);
        if constexpr (sizeof...(Rest) > 0)
            walk<Rest...> (s.rest, l.rest, f);
    }
};

template <class MathPolicy> class ChainEngine final : public Engine
{
public:
    using Math = MathPolicy;

    /** Every line sized at the default rate, so a host that processes before preparing reads
        real memory. */
    explicit ChainEngine (Resting restingRule, bool allowAvx2 = avx2::available)
        : mayRest (restingRule == Resting::whenQuiet), useAvx2 (allowAvx2 && avx2::available)
    {
        prepareStages();
    }

    void prepare (double newSampleRate) override
    {
        sampleRate = newSampleRate;
        prepareStages();
        stagesUpdated = false;

        motionLfo.setPhase (0.0f);
        mixSmooth.reset (sampleRate, smoothingSeconds);
        outGainSmooth.reset (sampleRate, smoothingSeconds);
        forEachSlot (
            [this] (auto& slot) SV_ALWAYS_INLINE
            {
                if constexpr (SlotOf<decltype (slot)>::hasLevel)
                    slot.level.reset (sampleRate, smoothingSeconds);
            });
    }

    void process (float* left, float* right, int numSamples, const BlockSettings& s) noexcept override
    {
        update (s);
        if (useAvx2)
            processChunksAvx2 (left, right, numSamples, s.motion.depth);
        else
            processChunks (left, right, numSamples, s.motion.depth);
        published = { inPeak, outPeak, gainStageGain, motion[lastIndex], rested };
    }

    Meters meters() const noexcept override { return published; }

private:
    /** The chain runs stage by stage over chunks of at most this many samples: each stage's
        loop keeps its state in registers, and the saturators run over whole runs at once.
        Every sample sees the same arithmetic as one at a time. */
    static constexpr int chunkLength = 256;

    /** The slot type and the stage type of a slot's state, in the walks below. */
    template <class State> using SlotOf = typename std::remove_cvref_t<State>::Slot;
    template <class State> using StageOf = typename std::remove_cvref_t<State>::Stage;

    /** f on every slot, in chain order. */
    template <class F> [[gnu::always_inline]] inline void forEachSlot (F&& f) noexcept { slots.forEach (f); }

    /** The block in chunks. Built twice: for the baseline instruction set, and for AVX2 with
        every call it makes inlined into it (see processChunksAvx2). */
    [[gnu::always_inline]] inline void processChunksInline (float* left, float* right, int numSamples,
                                                            float motionDepth) noexcept
    {
        for (int first = 0; first < numSamples; first += chunkLength)
            processChunk (left + first, right != nullptr ? right + first : nullptr,
                          std::min (chunkLength, numSamples - first), motionDepth);
    }

    void processChunks (float* left, float* right, int numSamples, float motionDepth) noexcept
    {
        processChunksInline (left, right, numSamples, motionDepth);
    }

    /** The same code built for AVX2, in EngineAvx2.cpp: VEX encoding (no register copies for
        two-operand instructions) and eight-lane loops. Without FMA, every product and sum
        rounds as in the baseline build: the same bits. Flattened: every function it calls is
        inlined into this one body, so no AVX2 code exists under a name baseline code also
        calls; what cannot be inlined (the C library, the AVX2 kernels) is called as it is. */
#if defined(__x86_64__) || defined(__i386__)
    [[gnu::target ("avx2"), gnu::flatten]] void processChunksAvx2 (float* left, float* right, int numSamples,
                                                                   float motionDepth) noexcept;
#else
    /** Never called: no processor but an x86 one has AVX2 (avx2::available is false). */
    void processChunksAvx2 (float*, float*, int, float) noexcept {}
#endif

    [[gnu::always_inline]] inline void processChunk (float* left, float* right, int n, float motionDepth) noexcept
    {
        rested = canRest (left, right, n);
        if (rested)
        {
            rest (left, right, n, motionDepth);
            return;
        }

        for (int i = 0; i < n; ++i)
        {
            // Dry input, held for the global mix.
            dryL[i] = finiteOrZero (left[i]);
            dryR[i] = right != nullptr ? finiteOrZero (right[i]) : dryL[i];
            wetL[i] = dryL[i];
            wetR[i] = dryR[i];
        }
        if (motionDepth > 0.0f)
        {
            motionLfo.advance (motion, n);
            Math::sin (motion, n);
            for (int i = 0; i < n; ++i)
                motion[i] *= motionDepth;
        }
        else
        {
            // No motion: the phase turns on, and every use of m = 0 gives what a signed zero
            // from sin x 0 would (2^0 = 1, a level plus 0).
            motionLfo.advance (n);
            std::fill (motion, motion + n, 0.0f);
        }
        lastIndex = n - 1;

        const Context<Math> context { n, motion };
        forEachSlot ([this, &context] (auto& slot) SV_ALWAYS_INLINE { this->run (slot, context); });

        // Global mix and output gain, then the soft clip over the whole chunk.
        float* l = wetL;
        float* r = wetR;
        fill (mixSmooth, n);
        fill (outGainSmooth, n, gainLevel);
        for (int i = 0; i < n; ++i)
        {
            const float mx = level[i];
            const float gain = gainLevel[i];
            l[i] = gain * (dryL[i] + mx * (l[i] - dryL[i]));
            r[i] = gain * (dryR[i] + mx * (r[i] - dryR[i]));
        }
        Math::tanh (l, n);
        Math::tanh (r, n);
        // Both meters in one loop, so their two chains of dependent steps overlap; on locals,
        // which the writes to the host's buffer cannot touch, so they stay in registers.
        float in = inPeak;
        float out = outPeak;
        for (int i = 0; i < n; ++i)
        {
            left[i] = l[i];
            in = std::max (meterDecay * in, std::abs (dryL[i]));
            out = std::max (meterDecay * out, std::abs (l[i]));
        }
        inPeak = in;
        outPeak = out;
        if (right != nullptr)
            std::copy (r, r + n, right);
    }

    /** Resting. Once the input is silent and every memory holds at most restLevel, processing
        a chunk would only move residues around that cannot reach the output as 1e-6; a
        resting chunk instead moves on every phase, counter, smoother, write position and
        meter exactly as processing would, leaves the residues where they lie and outputs
        silence. The first chunk with a sample that is not silent is processed as any other.

        The bound: a stage whose memory holds at most r, given at most x, puts out at most
        A max (r, x), A being its residueGain (from its loop gains; infinite for a loop that
        does not shrink), and leaves the signal at most residueFactor times max (r, x).
        Through the chain that is r times G = outGain x the product of the factors (a stage
        without a loop, as the drive's tone filters and the wah's band-pass and level, must
        hold less than `negligible`; a gain stage only lowers). A chunk that rests leaves
        residues of at most restLevel where processing would have left others of at most
        restLevel, so the output differs by at most 2 restLevel G = restingError, then and
        afterwards. A frozen or self-sustaining loop gives restLevel 0: the chain rests only
        where every memory holds exact zeros, which is exact. */
    bool canRest (const float* left, const float* right, int n) noexcept
    {
        if (! mayRest)
            return false;
        bool tailsLow = true;
        forEachSlot (
            [this, &tailsLow] (const auto& slot) SV_ALWAYS_INLINE
            {
                using Stage = StageOf<decltype (slot)>;
                if constexpr (Recirculates<Stage>)
                    tailsLow = tailsLow && ! (slot.stage.residue() > restLevel);
                else if constexpr (HoldsResidue<Stage>)
                    tailsLow = tailsLow && ! (slot.stage.residue() > negligible);
            });
        return tailsLow && silent (left, n) && (right == nullptr || silent (right, n));
    }

    void updateRestLevel() noexcept
    {
        float g = std::max (outGainSmooth.getCurrentValue(), outGainSmooth.getTargetValue());
        forEachSlot (
            [&g] (const auto& slot) SV_ALWAYS_INLINE
            {
                if constexpr (Recirculates<StageOf<decltype (slot)>>)
                    g *= residueFactor (slot.stage);
            });
        restLevel = std::isfinite (g) ? restingError / (2.0f * g) : 0.0f;
    }

    /** How much larger a stage leaves the largest residue: a crossfade passes its input or its
        own output, at most max (1, A) times the larger residue; a send adds them, 1 + A. */
    template <class Stage> static float residueFactor (const Stage& stage) noexcept
    {
        static_assert (Stage::mixing == Mixing::crossfade || Stage::mixing == Mixing::send);
        const float a = stage.residueGain();
        return Stage::mixing == Mixing::crossfade ? std::max (1.0f, a) : 1.0f + a;
    }

    /** A silent chunk while every tail is below restLevel (see canRest). */
    void rest (float* left, float* right, int n, float motionDepth) noexcept
    {
        const auto skip = [n] (juce::SmoothedValue<float>& smoother)
        {
            if (smoother.isSmoothing())
                for (int i = 0; i < n; ++i)
                    smoother.getNextValue();
        };
        forEachSlot (
            [this, n, &skip] (auto& slot) SV_ALWAYS_INLINE
            {
                using Stage = StageOf<decltype (slot)>;
                slot.stage.rest (n);
                if constexpr (SlotOf<decltype (slot)>::hasLevel)
                    skip (slot.level);
                if constexpr (Stage::mixing == Mixing::gain)
                    gainStageGain = 1.0f + slot.level.getCurrentValue() * (slot.stage.curve() - 1.0f);
            });
        skip (mixSmooth);
        skip (outGainSmooth);

        lastIndex = n - 1;
        const float phase = motionLfo.advance (n);
        motion[lastIndex] = motionDepth > 0.0f ? Math::sin (phase) * motionDepth : 0.0f;
        decayMeter (inPeak, n);
        decayMeter (outPeak, n);

        std::fill (left, left + n, 0.0f);
        if (right != nullptr)
            std::fill (right, right + n, 0.0f);
    }

    /** n samples of a meter's fall with silence coming in, stopping once a step changes
        nothing. */
    static void decayMeter (float& peak, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const float next = std::max (meterDecay * peak, 0.0f);
            if (equalExactly (next, peak))
                break;
            peak = next;
        }
    }

    /** One stage over the chunk: its output into the stage buffers, then folded into the
        signal by its mixing rule with its smoothed level per sample (shaped by the motion
        value where the stage says how). */
    template <class State> [[gnu::always_inline]] inline void run (State& slot, const Context<Math>& context) noexcept
    {
        using Stage = typename State::Stage;
        const int n = context.size;
        if constexpr (Stage::mixing == Mixing::replace)
        {
            slot.stage.process (context, Input { wetL, wetR }, Output { wetL, wetR }); // in place: the same samples
        }
        else
        {
            fill (slot.level, n);
            if constexpr (ShapesItsLevel<Stage>)
                for (int i = 0; i < n; ++i)
                    level[i] = Stage::mixLevel (level[i], motion[i]);
            slot.stage.process (context, Input { wetL, wetR }, Output { stageL, stageR });
            mixInto<Stage::mixing> (wetL, stageL, level, n);
            mixInto<Stage::mixing> (wetR, stageR, level, n);
            if constexpr (Stage::mixing == Mixing::gain)
                gainStageGain = 1.0f + level[lastIndex] * (stageL[lastIndex] - 1.0f);
        }
    }

    /** The smoother's next n values into out (the stage level by default); a smoother at rest
        gives its target every time. */
    void fill (juce::SmoothedValue<float>& smoother, int n, float* out = nullptr) noexcept
    {
        if (out == nullptr)
            out = level;
        if (! smoother.isSmoothing())
        {
            std::fill (out, out + n, smoother.getTargetValue());
            return;
        }
        for (int i = 0; i < n; ++i)
            out[i] = smoother.getNextValue();
    }

    void prepareStages()
    {
        forEachSlot ([this] (auto& slot) SV_ALWAYS_INLINE { slot.stage.prepare (sampleRate); });
    }

    void update (const BlockSettings& s) noexcept
    {
        // A stage whose update depends on its settings and its preparation alone is worked out
        // again only when its settings change (to the bit).
        forEachSlot (
            [this, &s] (auto& slot) SV_ALWAYS_INLINE
            {
                using Slot = SlotOf<decltype (slot)>;
                const auto& settings = s.*Slot::settings;
                if (updatesEveryBlock<typename Slot::Stage>() || ! stagesUpdated ||
                    ! sameMemberBits (settings, applied.*Slot::settings))
                    slot.stage.update (settings);
                if constexpr (Slot::hasLevel)
                    slot.level.setTargetValue (s.levels.*Slot::level);
            });
        applied = s;
        stagesUpdated = true;

        motionLfo.setIncrement ((s.motion.rate * twoPi) / static_cast<float> (sampleRate));

        mixSmooth.setTargetValue (s.levels.mix);
        outGainSmooth.setTargetValue (juce::Decibels::decibelsToGain (s.levels.outGainDb));
        updateRestLevel();
    }

    /** The settings the stages last took (see update); none since preparing while false. */
    BlockSettings applied;
    bool stagesUpdated = false;

    /** The stages, in chain order, with their levels. */
    ChainState<Stages> slots;

    juce::SmoothedValue<float> mixSmooth;
    juce::SmoothedValue<float> outGainSmooth;

    const bool mayRest;
    /** Whether blocks run the AVX2 build of the chunk loop (the processor has AVX2, unless a
        test asks for the baseline build to compare the two). */
    const bool useAvx2;
    /** The largest residue the chain may hold and rest (see canRest); set every block. */
    float restLevel = 0.0f;
    bool rested = false;

    double sampleRate = 44100.0;
    Lfo motionLfo;
    float inPeak = 0.0f;
    float outPeak = 0.0f;
    /** The gain the gain stage (the swell) applied at the chunk's last sample: its meter. */
    float gainStageGain = 1.0f;
    Meters published;

    float dryL[chunkLength] {}, dryR[chunkLength] {}, wetL[chunkLength] {}, wetR[chunkLength] {};
    /** The motion value m, a stage's level and a stage's output, per sample of the chunk. */
    float motion[chunkLength] {}, level[chunkLength] {}, stageL[chunkLength] {}, stageR[chunkLength] {};
    /** The output gain per sample of the chunk. */
    float gainLevel[chunkLength] {};
    int lastIndex = 0;
};
} // namespace sv::chain
