// Properties of the whole chain whatever its settings: hostile input never escapes, equal
// channels stay equal through the symmetric stages, the same run twice gives the same bits.

#include "TestHelpers.h"

namespace
{
struct StageCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    bool symmetric;       // equal channels in give equal channels out
    bool silentWithin10s; // ten seconds of silence bring it to exact zeros
    float bound;          // largest magnitude the chain can give before the final tanh (0: none simple)
};

// Bounds before the final tanh, from the formulas: the drive gives at most its make-up level
// 1 / (0.4 + 0.6 (1 + 8 amount)), 0.6345 at the default amount 0.12; the chorus, the swell and
// the one-pole filters only take convex mixes of what they are given; a string gives out at most
// 1.4286, and the strings' send at most 0.5 * 1.4286 * 3 * (0.97237 + 0.233445) = 2.5837; the
// delay's line holds at most its input plus feedback / grit drive; the reverb's lines hold at most
// 1.6667. The auto-wah's resonant band-pass has no such simple bound.
constexpr float defaultMakeup = 1.0f / (0.4f + 0.6f * (1.0f + 8.0f * 0.12f));

// Each stage at its most resonant or extreme settings, with everything downstream letting it
// through; the last case engages every stage at once.
const std::vector<StageCase> stageCases {
    { "drive",
      { { "driveAmt", 1.0f }, { "driveTone", 1.0f }, { "delayMix", 0.0f }, { "revMix", 0.0f } },
      true,
      true,
      1.0f / 5.8f },
    { "auto-wah",
      { { "wahAmt", 1.0f }, { "wahRes", 1.0f }, { "wahSens", 1.0f }, { "delayMix", 0.0f }, { "revMix", 0.0f } },
      true,
      true,
      0.0f },
    { "chorus",
      { { "chorusMix", 1.0f },
        { "chorusDepth", 1.0f },
        { "chorusRate", 6.0f },
        { "delayMix", 0.0f },
        { "revMix", 0.0f } },
      false,
      true,
      defaultMakeup },
    { "swell",
      { { "swellAmt", 1.0f }, { "swellTime", 20.0f }, { "delayMix", 0.0f }, { "revMix", 0.0f } },
      true,
      true,
      defaultMakeup },
    { "resonator",
      { { "resMix", 1.0f },
        { "resDecay", 1.0f },
        { "resDamp", 16000.0f },
        { "resSpread", 1.0f },
        { "delayMix", 0.0f },
        { "revMix", 0.0f } },
      false,
      false,
      defaultMakeup + 2.5837f },
    { "delay",
      { { "delayMix", 1.0f },
        { "delayFb", 1.05f },
        { "delayGrit", 0.0f },
        { "delayReverse", 0.5f },
        { "delayTime", 40.0f },
        { "delayTone", 16000.0f },
        { "revMix", 0.0f } },
      true,
      false,
      defaultMakeup + (defaultMakeup + 1.05f) },
    { "reverb",
      { { "revMix", 1.0f },
        { "revDecay", 1.0f },
        { "revSize", 1.0f },
        { "revDamp", 0.0f },
        { "revShimmer", 1.0f },
        { "delayMix", 0.0f } },
      false,
      false,
      1.6667f },
    { "reverb frozen",
      { { "revMix", 1.0f }, { "revFreeze", 1.0f }, { "revShimmer", 0.0f }, { "delayMix", 0.0f } },
      false,
      false,
      1.6667f },
    { "everything",
      { { "driveAmt", 1.0f },
        { "wahAmt", 1.0f },
        { "wahRes", 1.0f },
        { "chorusMix", 1.0f },
        { "swellAmt", 1.0f },
        { "resMix", 1.0f },
        { "resDecay", 1.0f },
        { "delayMix", 1.0f },
        { "delayFb", 1.05f },
        { "delayReverse", 1.0f },
        { "revMix", 1.0f },
        { "revShimmer", 1.0f },
        { "revDecay", 1.0f },
        { "motionDepth", 1.0f },
        { "outGain", 12.0f } },
      false,
      false,
      0.0f },
};

/** Full-scale square waves with NaN, infinities and denormals mixed in. */
juce::AudioBuffer<float> hostileInput (int length)
{
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::denorm_min(),
                               1.0e-39f,
                               -std::numeric_limits<float>::max() };
    juce::AudioBuffer<float> b (2, length);
    for (int i = 0; i < length; ++i)
    {
        const float square = (i / 37) % 2 == 0 ? 1.0f : -1.0f;
        b.setSample (0, i, i % 97 == 0 ? specials[(i / 97) % 6] : square);
        b.setSample (1, i, i % 89 == 0 ? specials[(i / 89) % 6] : -square);
    }
    return b;
}

void setAll (SelvaneProcessor& p, const StageCase& c)
{
    for (const auto& [id, v] : c.settings)
        test::setParam (p, id, v);
}
} // namespace

TEST (ChainProperties, HostileInputNeverEscapesAndSilenceRecovers)
{
    for (const auto& c : stageCases)
    {
        SCOPED_TRACE (c.name);
        SelvaneProcessor p;
        setAll (p, c);
        // At -24 dB the final tanh is nearly linear, so the chain's own bound shows through it.
        if (c.bound > 0.0f)
            test::setParam (p, "outGain", -24.0f);
        const float limit = std::tanh (juce::Decibels::decibelsToGain (-24.0f) * c.bound) * 1.000001f;
        // Settled levels (a second prepare jumps them to their targets): during the first fade-in
        // the global mix lets the raw input through.
        p.prepareToPlay (44100.0, 256);
        test::process (p, test::constant (2, 256, 0.0f), 256);
        p.prepareToPlay (44100.0, 256);

        const auto loud = test::process (p, hostileInput (44100), 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < loud.getNumSamples(); ++i)
            {
                const float v = loud.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (v)) << "sample " << i;
                if (c.bound > 0.0f)
                {
                    ASSERT_LE (std::abs (v), limit) << "sample " << i;
                }
            }

        // Then silence: finite always, and exact zeros where the stage does not ring on.
        const auto quiet = test::process (p, test::constant (2, 44100 * 10, 0.0f), 4096);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < quiet.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (quiet.getSample (ch, i)));
        if (c.silentWithin10s)
        {
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (quiet.getSample (ch, quiet.getNumSamples() - 1), 0.0f);
        }
    }
}

TEST (ChainProperties, EqualChannelsStayEqualThroughTheSymmetricStages)
{
    // The chorus, the resonator and the reverb widen the image on purpose.
    for (const auto& c : stageCases)
    {
        if (! c.symmetric)
            continue;
        SCOPED_TRACE (c.name);
        SelvaneProcessor p;
        setAll (p, c);
        p.prepareToPlay (48000.0, 512);
        const auto out = test::process (p, test::sine (2, 48000, 196.0, 48000.0, 0.7f), 512);
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;
    }
}

TEST (ChainProperties, TheSameRunTwiceIsBitIdentical)
{
    const auto& everything = stageCases.back();
    juce::AudioBuffer<float> outputs[2];
    for (auto& out : outputs)
    {
        SelvaneProcessor p;
        setAll (p, everything);
        p.prepareToPlay (44100.0, 333);
        out = test::process (p, test::sine (2, 44100, 110.0, 44100.0, 0.5f), 333);
    }
    for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ (
            0, std::memcmp (outputs[0].getReadPointer (ch), outputs[1].getReadPointer (ch), sizeof (float) * 44100));
}
