// The auto-wah, the chorus, the resonator, the delay and the reverb process runs of samples a step
// at a time;
// the result must be bit for bit what one sample at a time gives, however the runs fall.

#include "StageHarness.h"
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

/** Two stages set up alike (setup (stage)): one runs the input in blocks of awkward sizes, the
    other one sample at a time (a block of one); every output sample must be the same. */
template <class Stage, class Setup>
void expectBlocksMatchOneAtATime (const std::string& what, const std::vector<float>& inL, const std::vector<float>& inR,
                                  const std::vector<float>& level, const std::vector<float>& motion, Setup setup)
{
    Stage a, b;
    setup (a);
    setup (b);
    const int length = static_cast<int> (inL.size());
    auto blockL = inL, blockR = inR, oneL = inL, oneR = inR;
    size_t k = 0;
    for (int done = 0, n = 0; done < length; done += n, ++k)
    {
        n = std::min (blockSizes[k % std::size (blockSizes)], length - done);
        test::runStage<sv::FastMath> (b, blockL.data() + done, blockR.data() + done, n, level.data() + done,
                                      motion.data() + done);
    }
    for (int i = 0; i < length; ++i)
        test::runStage<sv::FastMath> (a, oneL.data() + i, oneR.data() + i, 1, level.data() + i, motion.data() + i);
    for (size_t i = 0; i < inL.size(); ++i)
    {
        ASSERT_EQ (oneL[i], blockL[i]) << what << ", sample " << i;
        ASSERT_EQ (oneR[i], blockR[i]) << what << ", sample " << i;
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
        const std::vector<float> level (inL.size(), 0.8f);
        const auto check = [&] (auto stageType, const std::string& what, auto settings)
        {
            using Stage = typename decltype (stageType)::type;
            expectBlocksMatchOneAtATime<Stage> (what, inL, inR, level, motion,
                                                [&] (Stage& stage)
                                                {
                                                    stage.prepare (rate);
                                                    stage.update (settings);
                                                });
        };

        // Auto-wah: full resonance and sensitivity, the motion sweeping its whole range.
        check (std::type_identity<sv::AutoWah> {}, "auto-wah", sv::WahSettings { 1.0f, 1.0f });
        // Chorus: the fastest, deepest sweep (its taps 4 to 20 ms back).
        check (std::type_identity<sv::Chorus> {}, "chorus", sv::ChorusSettings { 8.0f, 1.0f });
        // Resonator: the lowest and the highest root, full spread (the shortest loops), longest decay.
        for (const auto root : { sv::RootNote::c, sv::RootNote::b })
            check (std::type_identity<sv::Resonator> {}, "resonator, root " + std::to_string (static_cast<int> (root)),
                   sv::ResonatorSettings { root, 1.0f, 16000.0f, 1.0f });
        // Delay: the shortest time (the heads start new segments every 256 samples), full
        // reverse, grit and feedback above 1; then a long time.
        for (const float ms : { 1.0f, 230.0f })
            check (std::type_identity<sv::Delay> {}, "delay " + std::to_string (ms) + " ms",
                   sv::DelaySettings { 22050.0, false, sv::DelayDivision::eighth, ms, 1.05f, 1.0f, 0.8f, 9000.0f });
        // Reverb: the smallest size (the shortest lines) with shimmer, and frozen at full size.
        check (std::type_identity<sv::Reverb> {}, "reverb, size 0",
               sv::ReverbSettings { false, 0.0f, 1.0f, 0.3f, 1.0f });
        check (std::type_identity<sv::Reverb> {}, "reverb, frozen",
               sv::ReverbSettings { true, 1.0f, 1.0f, 0.3f, 0.5f });
    }
}
