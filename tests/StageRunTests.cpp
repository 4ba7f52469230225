// The auto-wah, the chorus, the resonator, the delay and the reverb process runs of samples a step
// at a time;
// the result must be bit for bit what one sample at a time gives, however the runs fall.

#include "TestHelpers.h"

#include "stages/AutoWah.h"
#include "stages/Chorus.h"
#include "stages/Delay.h"
#include "stages/Resonator.h"
#include "stages/Reverb.h"

namespace
{
/** A plucked phrase with noise bursts: bright, loud and with silences. */
std::vector<float> phrase (int length, double rate, unsigned seed)
{
    juce::Random random (static_cast<juce::int64> (seed));
    std::vector<float> x (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
    {
        const double t = std::fmod (i / rate, 0.37);
        x[static_cast<size_t> (i)] =
            static_cast<float> (0.7 * std::exp (-6.0 * t) * std::sin (2.0 * test::pi * 233.0 * i / rate) +
                                (t < 0.01 ? 0.4 * (random.nextDouble() - 0.5) : 0.0));
    }
    return x;
}

/** Blocks of awkward sizes, so runs start and end everywhere. */
constexpr int blockSizes[] = { 1, 3, 64, 65, 127, 500, 7, 256 };

/** Two stages set up alike: one runs the input in blocks of awkward sizes (block (stage, first
    sample, count, left out, right out)), the other one sample at a time (one (stage, sample)
    gives a Stereo); every output sample must be the same. */
template <class Stage, class Setup, class Block, class One>
void expectBlocksMatchOneAtATime (const std::string& what, int length, Setup setup, Block block, One one)
{
    Stage a, b;
    setup (a);
    setup (b);
    std::vector<float> outL (static_cast<size_t> (length)), outR (static_cast<size_t> (length));
    size_t k = 0;
    for (int done = 0, n = 0; done < length; done += n, ++k)
    {
        n = std::min (blockSizes[k % std::size (blockSizes)], length - done);
        block (b, done, n, outL.data() + done, outR.data() + done);
    }
    for (int i = 0; i < length; ++i)
    {
        const sv::Stereo expected = one (a, static_cast<size_t> (i));
        ASSERT_EQ (expected.l, outL[static_cast<size_t> (i)]) << what << ", sample " << i;
        ASSERT_EQ (expected.r, outR[static_cast<size_t> (i)]) << what << ", sample " << i;
    }
}
} // namespace

TEST (StageRuns, BlocksGiveExactlyWhatOneSampleAtATimeGives)
{
    // At 4 kHz the reverb's shortest line (62 samples) is shorter than the longest run.
    for (const double rate : { 4000.0, 22050.0, 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const int length = static_cast<int> (rate * 1.5);
        const auto inL = phrase (length, rate, 1);
        const auto inR = phrase (length, rate, 2);
        std::vector<float> motion (inL.size());
        for (size_t i = 0; i < inL.size(); ++i)
            motion[i] = static_cast<float> (std::sin (static_cast<double> (i) * 0.003));
        const std::vector<float> amount (inL.size(), 0.8f);
        // In-place stages start each block from a copy of the input.
        const auto copyIn = [&] (int first, int n, float* l, float* r)
        {
            std::copy (inL.begin() + first, inL.begin() + first + n, l);
            std::copy (inR.begin() + first, inR.begin() + first + n, r);
        };

        // Auto-wah: full resonance and sensitivity, the motion sweeping its whole range.
        expectBlocksMatchOneAtATime<sv::AutoWah> (
            "auto-wah", length,
            [&] (sv::AutoWah& w)
            {
                w.prepare (rate);
                w.update (1.0f, 1.0f);
            },
            [&] (sv::AutoWah& w, int first, int n, float* l, float* r)
            {
                copyIn (first, n, l, r);
                w.process<sv::FastMath> (l, r, motion.data() + first, amount.data() + first, n);
            },
            [&] (sv::AutoWah& w, size_t i) { return w.process<sv::FastMath> (inL[i], inR[i], motion[i], amount[i]); });

        // Chorus: the fastest, deepest sweep (its taps 4 to 20 ms back).
        expectBlocksMatchOneAtATime<sv::StereoChorus> (
            "chorus", length,
            [&] (sv::StereoChorus& c)
            {
                c.prepare (rate);
                c.update (8.0f, 1.0f);
            },
            [&] (sv::StereoChorus& c, int first, int n, float* l, float* r)
            {
                copyIn (first, n, l, r);
                c.process<sv::FastMath> (l, r, amount.data() + first, n);
            },
            [&] (sv::StereoChorus& c, size_t i) { return c.process<sv::FastMath> (inL[i], inR[i], amount[i]); });

        // Resonator: the lowest and the highest root, full spread (the shortest loops), longest decay.
        for (const float root : { 0.0f, 11.0f })
            expectBlocksMatchOneAtATime<sv::SympatheticResonator> (
                "resonator, root " + std::to_string (root), length,
                [&] (sv::SympatheticResonator& s)
                {
                    s.prepare (rate);
                    s.update (root, 1.0f, 16000.0f, 1.0f);
                },
                [&] (sv::SympatheticResonator& s, int first, int n, float* l, float* r)
                { s.process<sv::FastMath> (inL.data() + first, inR.data() + first, l, r, n); },
                [&] (sv::SympatheticResonator& s, size_t i) { return s.process<sv::FastMath> (inL[i], inR[i]); });

        // Delay: the shortest time (the heads start new segments every 256 samples), full
        // reverse, grit and feedback above 1; then a long time.
        for (const float ms : { 1.0f, 230.0f })
            expectBlocksMatchOneAtATime<sv::DelayStage> (
                "delay " + std::to_string (ms) + " ms", length,
                [&] (sv::DelayStage& d)
                {
                    d.prepare (rate);
                    d.update (22050.0, 0.0f, 0.0f, ms, 1.05f, 1.0f, 0.8f, 9000.0f);
                },
                [&] (sv::DelayStage& d, int first, int n, float* l, float* r)
                {
                    copyIn (first, n, l, r);
                    d.process<sv::FastMath> (l, r, amount.data() + first, n);
                },
                [&] (sv::DelayStage& d, size_t i) { return d.process<sv::FastMath> (inL[i], inR[i], amount[i]); });

        // Reverb: the smallest size (the shortest lines) with shimmer, and frozen at full size.
        struct ReverbCase
        {
            float freeze, size, shimmer;
        };
        for (const auto c : { ReverbCase { 0.0f, 0.0f, 1.0f }, ReverbCase { 1.0f, 1.0f, 0.5f } })
            expectBlocksMatchOneAtATime<sv::ReverbStage> (
                "reverb, size " + std::to_string (c.size), length,
                [&] (sv::ReverbStage& v)
                {
                    v.prepare (rate);
                    v.update (c.freeze, c.size, 1.0f, 0.3f, c.shimmer);
                },
                [&] (sv::ReverbStage& v, int first, int n, float* l, float* r)
                {
                    copyIn (first, n, l, r);
                    v.process<sv::FastMath> (l, r, amount.data() + first, motion.data() + first, n);
                },
                [&] (sv::ReverbStage& v, size_t i)
                { return v.process<sv::FastMath> (inL[i], inR[i], amount[i], motion[i]); });
    }
}
