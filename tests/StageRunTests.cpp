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

        // Auto-wah: full resonance and sensitivity, the motion sweeping its whole range.
        {
            sv::AutoWah a, b;
            for (auto* w : { &a, &b })
            {
                w->prepare (rate);
                w->update (1.0f, 1.0f);
            }
            auto blockL = inL, blockR = inR;
            std::vector<float> amount (inL.size(), 0.9f), motion (inL.size());
            for (size_t i = 0; i < inL.size(); ++i)
                motion[i] = static_cast<float> (std::sin (static_cast<double> (i) * 0.003));
            size_t k = 0;
            for (int done = 0, n = 0; done < length; done += n, ++k)
            {
                n = std::min (blockSizes[k % std::size (blockSizes)], length - done);
                b.process<sv::FastMath> (blockL.data() + done, blockR.data() + done, motion.data() + done,
                                         amount.data() + done, n);
            }
            for (int i = 0; i < length; ++i)
            {
                const auto j = static_cast<size_t> (i);
                const auto one = a.process<sv::FastMath> (inL[j], inR[j], motion[j], amount[j]);
                ASSERT_EQ (one.l, blockL[j]) << "auto-wah, sample " << i;
                ASSERT_EQ (one.r, blockR[j]) << "auto-wah, sample " << i;
            }
        }

        // Resonator: the highest root, full spread (the shortest loops), longest decay.
        for (const float root : { 0.0f, 11.0f })
        {
            sv::SympatheticResonator a, b;
            for (auto* r : { &a, &b })
            {
                r->prepare (rate);
                r->update (root, 1.0f, 16000.0f, 1.0f);
            }
            std::vector<float> blockL (inL.size()), blockR (inL.size());
            size_t k = 0;
            for (int done = 0, n = 0; done < length; done += n, ++k)
            {
                n = std::min (blockSizes[k % std::size (blockSizes)], length - done);
                b.process<sv::FastMath> (inL.data() + done, inR.data() + done, blockL.data() + done,
                                         blockR.data() + done, n);
            }
            for (int i = 0; i < length; ++i)
            {
                const auto one = a.process<sv::FastMath> (inL[static_cast<size_t> (i)], inR[static_cast<size_t> (i)]);
                ASSERT_EQ (one.l, blockL[static_cast<size_t> (i)]) << "resonator, root " << root << ", sample " << i;
                ASSERT_EQ (one.r, blockR[static_cast<size_t> (i)]) << "resonator, root " << root << ", sample " << i;
            }
        }

        // Chorus: the fastest, deepest sweep (its taps 4 to 20 ms back).
        {
            sv::StereoChorus a, b;
            for (auto* c : { &a, &b })
            {
                c->prepare (rate);
                c->update (8.0f, 1.0f);
            }
            auto blockL = inL, blockR = inR;
            const std::vector<float> amount (inL.size(), 0.7f);
            size_t k = 0;
            for (int done = 0, n = 0; done < length; done += n, ++k)
            {
                n = std::min (blockSizes[k % std::size (blockSizes)], length - done);
                b.process<sv::FastMath> (blockL.data() + done, blockR.data() + done, amount.data() + done, n);
            }
            for (int i = 0; i < length; ++i)
            {
                const auto j = static_cast<size_t> (i);
                const auto one = a.process<sv::FastMath> (inL[j], inR[j], 0.7f);
                ASSERT_EQ (one.l, blockL[j]) << "chorus, sample " << i;
                ASSERT_EQ (one.r, blockR[j]) << "chorus, sample " << i;
            }
        }

        // Delay: the shortest time (the heads start new segments every 256 samples), full
        // reverse, grit and feedback above 1; then a long time.
        for (const float ms : { 1.0f, 230.0f })
        {
            sv::DelayStage a, b;
            for (auto* d : { &a, &b })
            {
                d->prepare (rate);
                d->update (22050.0, 0.0f, 0.0f, ms, 1.05f, 1.0f, 0.8f, 9000.0f);
            }
            auto blockL = inL, blockR = inR;
            const std::vector<float> amount (inL.size(), 0.8f);
            size_t k = 0;
            for (int done = 0, n = 0; done < length; done += n, ++k)
            {
                n = std::min (blockSizes[k % std::size (blockSizes)], length - done);
                b.process<sv::FastMath> (blockL.data() + done, blockR.data() + done, amount.data() + done, n);
            }
            for (int i = 0; i < length; ++i)
            {
                const auto one =
                    a.process<sv::FastMath> (inL[static_cast<size_t> (i)], inR[static_cast<size_t> (i)], 0.8f);
                ASSERT_EQ (one.l, blockL[static_cast<size_t> (i)]) << "delay " << ms << " ms, sample " << i;
                ASSERT_EQ (one.r, blockR[static_cast<size_t> (i)]) << "delay " << ms << " ms, sample " << i;
            }
        }

        // Reverb: the smallest size (the shortest lines) with shimmer, and frozen at full size.
        for (const auto& [freeze, size, shimmer] : { std::tuple { 0.0f, 0.0f, 1.0f }, std::tuple { 1.0f, 1.0f, 0.5f } })
        {
            sv::ReverbStage a, b;
            for (auto* r : { &a, &b })
            {
                r->prepare (rate);
                r->update (freeze, size, 1.0f, 0.3f, shimmer);
            }
            auto blockL = inL, blockR = inR;
            std::vector<float> amount (inL.size()), motion (inL.size());
            for (size_t i = 0; i < inL.size(); ++i)
            {
                amount[i] = 0.9f;
                motion[i] = static_cast<float> (std::sin (static_cast<double> (i) * 0.001));
            }
            size_t k = 0;
            for (int done = 0, n = 0; done < length; done += n, ++k)
            {
                n = std::min (blockSizes[k % std::size (blockSizes)], length - done);
                b.process<sv::FastMath> (blockL.data() + done, blockR.data() + done, amount.data() + done,
                                         motion.data() + done, n);
            }
            for (int i = 0; i < length; ++i)
            {
                const auto j = static_cast<size_t> (i);
                const auto one = a.process<sv::FastMath> (inL[j], inR[j], amount[j], motion[j]);
                ASSERT_EQ (one.l, blockL[j]) << "reverb, size " << size << ", sample " << i;
                ASSERT_EQ (one.r, blockR[j]) << "reverb, size " << size << ", sample " << i;
            }
        }
    }
}
