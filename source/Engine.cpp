// The per-sample chain, once for each set of transcendental functions.

#include "Engine.h"

#include "stages/Chorus.h"
#include "stages/Delay.h"
#include "stages/Drive.h"
#include "stages/Dynamics.h"
#include "stages/MathPolicy.h"
#include "stages/Resonator.h"
#include "stages/Reverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace sv
{
namespace
{
    /** Mix and level changes glide over 30 ms. */
    constexpr double smoothingSeconds = 0.03;

    /** A sample from the device or host that is not finite becomes silence before it reaches any
        filter memory. */
    float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    template <class Math>
    class ChainEngine final : public Engine
    {
    public:
        /** Every line sized at the default rate, so a host that processes before preparing reads
            real memory. */
        ChainEngine() { prepareStages(); }

        void prepare (double newSampleRate) override
        {
            sampleRate = newSampleRate;
            prepareStages();

            phase = 0.0f;
            for (auto* s : { &mixSmooth, &outGainSmooth, &chorusMixSmooth, &resMixSmooth, &delayMixSmooth,
                             &revMixSmooth, &swellAmtSmooth, &wahAmtSmooth })
                s->reset (sampleRate, smoothingSeconds);
        }

        void process (float* left, float* right, int numSamples, const BlockSettings& s) noexcept override
        {
            update (s);

            float swellGain = 1.0f;
            float motion = 0.0f;

            for (int i = 0; i < numSamples; ++i)
            {
                // Dry input, held for the global mix.
                const float xL = finiteOrZero (left[i]);
                const float xR = right != nullptr ? finiteOrZero (right[i]) : xL;

                inPeak = std::max (0.999f * inPeak, std::abs (xL));

                phase += increment;
                if (phase > twoPi)
                    phase -= twoPi;
                motion = Math::sin (phase) * s.motionDepth;

                const auto driven = drive.template process<Math> (xL, xR);
                const auto wahed = wah.template process<Math> (driven.l, driven.r, motion, wahAmtSmooth.getNextValue());
                const auto chorused = chorus.template process<Math> (wahed.l, wahed.r, chorusMixSmooth.getNextValue());
                const auto swelled = swell.process (chorused.l, chorused.r, swellAmtSmooth.getNextValue());
                swellGain = swelled.gain;

                const auto strings = resonator.template process<Math> (swelled.signal.l, swelled.signal.r);
                const float resMix = resMixSmooth.getNextValue();
                const float pL = swelled.signal.l + resMix * strings.l;
                const float pR = swelled.signal.r + resMix * strings.r;

                const auto delayed = delay.template process<Math> (pL, pR, delayMixSmooth.getNextValue());
                const auto wet = reverb.template process<Math> (delayed.l, delayed.r, revMixSmooth.getNextValue(), motion);

                const float mx = mixSmooth.getNextValue();
                const float gain = outGainSmooth.getNextValue();

                const auto out = Math::tanh (std::array<float, 2> { gain * (xL + mx * (wet.l - xL)), gain * (xR + mx * (wet.r - xR)) });
                left[i] = out[0];
                if (right != nullptr)
                    right[i] = out[1];

                outPeak = std::max (0.999f * outPeak, std::abs (out[0]));
            }

            published = { inPeak, outPeak, swellGain, motion };
        }

        Meters meters() const noexcept override { return published; }
        float motionPhase() const noexcept override { return phase; }
        float motionIncrement() const noexcept override { return increment; }
        double lastSamplesPerBeat() const noexcept override { return samplesPerBeat; }

    private:
        void prepareStages()
        {
            drive.prepare (sampleRate);
            wah.prepare (sampleRate);
            chorus.prepare (sampleRate);
            swell.prepare (sampleRate);
            resonator.prepare (sampleRate);
            delay.prepare (sampleRate);
            reverb.prepare (sampleRate);
        }

        void update (const BlockSettings& s) noexcept
        {
            samplesPerBeat = s.samplesPerBeat;
            drive.update (s.driveAmt, s.driveTone);
            wah.update (s.wahSens, s.wahRes);
            chorus.update (s.chorusRate, s.chorusDepth);
            swell.update (s.swellTime);
            resonator.update (s.resRoot, s.resDecay, s.resDamp, s.resSpread);
            delay.update (s.samplesPerBeat, s.delaySync, s.delayDiv, s.delayTime, s.delayFb, s.delayReverse,
                          s.delayGrit, s.delayTone);
            reverb.update (s.revFreeze, s.revSize, s.revDecay, s.revDamp, s.revShimmer);

            increment = (s.motionRate * twoPi) / static_cast<float> (sampleRate);

            mixSmooth.setTargetValue (s.mix);
            outGainSmooth.setTargetValue (juce::Decibels::decibelsToGain (s.outGainDb));
            chorusMixSmooth.setTargetValue (s.chorusMix);
            resMixSmooth.setTargetValue (s.resMix);
            delayMixSmooth.setTargetValue (s.delayMix);
            revMixSmooth.setTargetValue (s.revMix);
            swellAmtSmooth.setTargetValue (s.swellAmt);
            wahAmtSmooth.setTargetValue (s.wahAmt);
        }

        // Stages, in chain order.
        DriveStage drive;
        AutoWah wah;
        StereoChorus chorus;
        VolumeSwell swell;
        SympatheticResonator resonator;
        DelayStage delay;
        ReverbStage reverb;

        juce::SmoothedValue<float> mixSmooth;
        juce::SmoothedValue<float> outGainSmooth;
        juce::SmoothedValue<float> chorusMixSmooth;
        juce::SmoothedValue<float> resMixSmooth;
        juce::SmoothedValue<float> delayMixSmooth;
        juce::SmoothedValue<float> revMixSmooth;
        juce::SmoothedValue<float> swellAmtSmooth;
        juce::SmoothedValue<float> wahAmtSmooth;

        double sampleRate = 44100.0;
        double samplesPerBeat = 22050.0;
        float phase = 0.0f;
        float increment = 0.0f;
        float inPeak = 0.0f;
        float outPeak = 0.0f;
        Meters published;
    };
} // namespace

std::unique_ptr<Engine> makeEngine (Precision precision)
{
    if (precision == Precision::exact)
        return std::make_unique<ChainEngine<ExactMath>>();
    return std::make_unique<ChainEngine<FastMath>>();
}
} // namespace sv
