#pragma once

#include "Settings.h"
#include "Stage.h"
#include "dsp/DelayLine.h"
#include "dsp/Filters.h"
#include "dsp/Strides.h"

#include <array>
#include <cmath>

namespace sv
{
/** Stereo delay with four seconds of memory: a forward read blended with two overlapping,
    triangle-windowed reverse heads; tone low-pass and grit soft clip in the feedback path only.
    Its output is the echoes alone, added as a send. */
struct Delay
{
    using Settings = DelaySettings;
    static constexpr Mixing mixing = Mixing::send;
    /** A shorter time moves the reverse heads (see update), so the engine updates the delay every
        block, not only when its settings change. */
    static constexpr bool updateEveryBlock = true;

    /** Beats per `delayDiv` choice: 1/8, 1/8., 1/8T, 1/4, 1/4., 1/2. */
    static constexpr std::array<double, 6> divisionBeats { 0.5, 0.75, 1.0 / 3.0, 1.0, 1.5, 2.0 };
    static_assert (divisionBeats.size() == static_cast<std::size_t> (DelayDivision::half) + 1);
    /** The shortest delay, samples (the heads need a segment of some length). */
    static constexpr float minDelaySamples = 256.0f;

    void prepare (double newSampleRate);
    void update (const Settings& settings);

    /** Delay time in milliseconds: from the tempo when synced, else the free time as given. */
    double timeMilliseconds (const Settings& settings) const noexcept;

    /** Within a run every sample is read and filtered first, then the grit saturators run as
        lanes, then the writes. The forward read is at least 256 samples back; a reverse head reads
        twice its counter back, so a run ends before a head starts a new segment (from then on it
        reads what was just written). */
    template <class Math>
    [[gnu::always_inline]] inline void process (const Context<Math>& context, Input in, Output out) noexcept
    {
        startHeads();
        forEachRun (
            context.size, [this] (int remaining) SV_ALWAYS_INLINE { return runBeforeNewSegment (remaining); },
            [&] (int first, int m) SV_ALWAYS_INLINE { processRun (context, in, out, first, m); });
    }

    /** The largest sample either line holds, the tone filters' memories included. */
    float residue() const noexcept
    {
        return std::max ({ lineL.peak(), lineR.peak(), toneL.residue(), toneR.residue() });
    }

    /** How large the echoes can grow from lines holding at most r and an input of at most x, per
        unit of the larger: infinite when the loop does not shrink (see update). */
    float residueGain() const noexcept { return residueGainValue; }

    /** n silent samples: the heads and the lines move on. A head's counter only counts up
        between segments, so it moves in strides (see strideBelow) and one step at a time where a
        segment begins. */
    void rest (int n) noexcept
    {
        startHeads();
        const float lastBeforeSegment = std::nextafter (delaySamples, 0.0f);
        for (auto* head : { &headA, &headB })
            for (int j = 0; j < n;)
            {
                const auto stride = strideBelow (head->counter, 1.0f, lastBeforeSegment, n - j);
                if (stride.steps > 0)
                {
                    head->counter = stride.value;
                    j += stride.steps;
                    continue;
                }
                advanceHead (*head, lineL.writePosition (j));
                ++j;
            }
        lineL.skip (n);
        lineR.skip (n);
    }

private:
    /** A reverse head: position within its segment and the write index its segment began at. */
    struct ReverseHead
    {
        float counter = 0.0f;
        float anchor = 0.0f;
    };

    /** Head B starts half a segment in, at the first block. */
    void startHeads() noexcept
    {
        if (! headsStarted)
        {
            headB.counter = 0.5f * delaySamples;
            headsStarted = true;
        }
    }

    /** A head one sample on; w is the write position of the sample. */
    void advanceHead (ReverseHead& head, float w) const noexcept
    {
        head.counter += 1.0f;
        if (head.counter >= delaySamples)
        {
            head.counter -= delaySamples;
            head.anchor = w;
        }
    }

    /** One run of m samples from `first` (see process). */
    template <class Math>
    [[gnu::always_inline]] inline void processRun (const Context<Math>&, Input in, Output out, int first,
                                                   int m) noexcept
    {
        const float d = delaySamples;
        lineL.forEachWritePosition (m,
                                    [&] (int j, float w)
                                    {
                                        forward[j] = w - d;
                                        advanceHead (headA, w);
                                        advanceHead (headB, w);
                                        for (int h = 0; h < 2; ++h)
                                        {
                                            const auto& head = h == 0 ? headA : headB;
                                            reverse[h][j] = head.anchor - head.counter;
                                            window[h][j] = head.counter;
                                        }
                                    });
        // The windows on lanes (a division each).
        for (int h = 0; h < 2; ++h)
            for (int j = 0; j < m; ++j)
                window[h][j] = triangularWindow (window[h][j], d);

        // The taps of both channels: forward, head A, head B.
        for (int c = 0; c < 2; ++c)
        {
            const auto& line = c == 0 ? lineL : lineR;
            line.readRun (forward, tap[c][0], m);
            line.readRun (reverse[0], tap[c][1], m);
            line.readRun (reverse[1], tap[c][2], m);
        }

        float* wetL = out.left + first;
        float* wetR = out.right + first;
        auto l = toneL;
        auto r = toneR;
        for (int j = 0; j < m; ++j)
        {
            const float fwdL = tap[0][0][j];
            const float fwdR = tap[1][0][j];
            const float revL = tap[0][1][j] * window[0][j] + tap[0][2][j] * window[1][j];
            const float revR = tap[1][1][j] * window[0][j] + tap[1][2][j] * window[1][j];
            wetL[j] = fwdL + (revL - fwdL) * reverseAmount;
            wetR[j] = fwdR + (revR - fwdR) * reverseAmount;
            gritL[j] = gritDrive * l.process (wetL[j]);
            gritR[j] = gritDrive * r.process (wetR[j]);
        }
        toneL = l;
        toneR = r;

        Math::tanh (gritL, m);
        Math::tanh (gritR, m);

        const float* inL = in.left + first;
        const float* inR = in.right + first;
        for (int j = 0; j < m; ++j)
        {
            gritL[j] = inL[j] + feedback * (gritL[j] / gritDrive);
            gritR[j] = inR[j] + feedback * (gritR[j] / gritDrive);
        }
        lineL.writeSanitizedRun (gritL, m);
        lineR.writeSanitizedRun (gritR, m);
    }

    /** The longest run from here that ends before either head starts a new segment (at least 1). */
    int runBeforeNewSegment (int remaining) const noexcept
    {
        int m = std::min (maxRun, remaining);
        for (const auto* head : { &headA, &headB })
        {
            float c = head->counter;
            for (int j = 0; j < m; ++j)
            {
                c += 1.0f;
                if (c >= delaySamples)
                {
                    if (j > 0)
                        m = j;
                    break;
                }
            }
        }
        return m;
    }

    double sampleRate = 44100.0;
    DelayLine lineL;
    DelayLine lineR;
    float delaySamples = 12000.0f;
    float feedback = 0.4f;
    float reverseAmount = 0.0f;
    float gritDrive = 1.0f;
    OnePole toneL;
    OnePole toneR;
    ReverseHead headA;
    ReverseHead headB;
    bool headsStarted = false;
    float residueGainValue = 1.0f;

    float gritL[maxRun] {}, gritR[maxRun] {};
    float forward[maxRun] {}, reverse[2][maxRun] {}, window[2][maxRun] {};
    float tap[2][3][maxRun] {};
};
} // namespace sv
