// The per-sample chain, once for each set of transcendental functions.

#include "Engine.h"

#include "stages/AutoWah.h"
#include "stages/Chorus.h"
#include "stages/Delay.h"
#include "stages/Drive.h"
#include "stages/MathPolicy.h"
#include "stages/Resonator.h"
#include "stages/Reverb.h"
#include "stages/Swell.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace sv
{
namespace
{
    /** Mix and level changes glide over 30 ms. */
    constexpr double smoothingSeconds = 0.03;

    /** The meters' peak hold falls by this factor per sample. */
    constexpr float meterDecay = 0.999f;

    /** A sample from the device or host that is not finite becomes silence before it reaches any
        filter memory. */
    float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    // The whole chain is compiled once for each Math policy, which supplies sin and a chunk-wide
    // tanh. makeEngine picks which one runs.
    template <class Math> class ChainEngine final : public Engine
    {
    public:
        /** Every line sized at the default rate, so a host that processes before preparing reads
            real memory. */
        ChainEngine() { prepareStages(); }

        // Re-sizes every stage for the new rate and restarts the motion phase. Resetting the
        // smoothers sets their ramp to 30 ms (1440 samples at 48 kHz) and ends any glide in
        // progress.
        void prepare (double newSampleRate) override
        {
            sampleRate = newSampleRate;
            prepareStages();

            phase = 0.0f;
            for (auto* s : { &mixSmooth, &outGainSmooth, &chorusMixSmooth, &resMixSmooth, &delayMixSmooth,
                             &revMixSmooth, &swellAmtSmooth, &wahAmtSmooth })
                s->reset (sampleRate, smoothingSeconds);
        }

        // Settings are applied once per block, so changes take effect at block starts. The
        // smoothers spread level changes over the following samples.
        void process (float* left, float* right, int numSamples, const BlockSettings& s) noexcept override
        {
            update (s);
            for (int done = 0; done < numSamples;)
            {
                // Example: a 600-sample block runs as chunks of 256, 256 and 88.
                const int n = std::min (chunkLength, numSamples - done);
                processChunk (left + done, right != nullptr ? right + done : nullptr, n, s.motionDepth);
                done += n;
            }
            // The motion value published is the last sample of the last chunk.
            published = { inPeak, outPeak, swellGain, motion[lastIndex] };
        }

        Meters meters() const noexcept override { return published; }
        float motionPhase() const noexcept override { return phase; }
        float motionIncrement() const noexcept override { return increment; }
        double lastSamplesPerBeat() const noexcept override { return samplesPerBeat; }

    private:
        /** The chain runs stage by stage over chunks of at most this many samples: each stage's
            loop keeps its state in registers, and the saturators of the drive and the soft clip
            run over a whole chunk at once. Every sample sees the same arithmetic as one at a time. */
        static constexpr int chunkLength = 256;

        void processChunk (float* left, float* right, int n, float motionDepth) noexcept
        {
            for (int i = 0; i < n; ++i)
            {
                // Dry input, held for the global mix.
                dryL[i] = finiteOrZero (left[i]);
                // With no right channel, the left input stands in for it. The input meter follows
                // the left channel only.
                dryR[i] = right != nullptr ? finiteOrZero (right[i]) : dryL[i];
                inPeak = std::max (meterDecay * inPeak, std::abs (dryL[i]));
                wetL[i] = dryL[i];
                wetR[i] = dryR[i];

                // One wrap per sample is enough as long as the increment stays below two pi.
                phase += increment;
                if (phase > twoPi)
                    phase -= twoPi;
                // The same per-sample motion value feeds both the wah and the reverb.
                motion[i] = Math::sin (phase) * motionDepth;
            }
            lastIndex = n - 1;

            // l and r alias the wet buffers, and every stage works on them in place.
            float* l = wetL;
            float* r = wetR;
            drive.template process<Math> (l, r, n);

            // The level buffer is shared by all stages. Each fill must therefore come directly
            // before the stage that reads it, and it advances that smoother by n samples.
            fill (wahAmtSmooth, n);
            wah.template process<Math> (l, r, motion, level, n);

            fill (chorusMixSmooth, n);
            chorus.template process<Math> (l, r, level, n);

            fill (swellAmtSmooth, n);
            for (int i = 0; i < n; ++i)
            {
                const auto swelled = swell.process (l[i], r[i], level[i]);
                store (i, swelled.signal);
                // Only the gain from the chunk's last sample is kept for the meter.
                swellGain = swelled.gain;
            }

            fill (resMixSmooth, n);
            // The resonator writes its strings into separate buffers, which are then added on top
            // of the signal at the mix level rather than crossfaded with it.
            resonator.template process<Math> (l, r, stringsL, stringsR, n);
            for (int i = 0; i < n; ++i)
            {
                l[i] += level[i] * stringsL[i];
                r[i] += level[i] * stringsR[i];
            }

            fill (delayMixSmooth, n);
            delay.template process<Math> (l, r, level, n);

            fill (revMixSmooth, n);
            reverb.template process<Math> (l, r, level, motion, n);

            // Global mix and output gain, then the soft clip over the whole chunk.
            for (int i = 0; i < n; ++i)
            {
                // Example: dry 0.2, wet 0.6 and mix 0.5 give 0.2 + 0.5 × 0.4 = 0.4, which is then
                // multiplied by the gain.
                const float mx = mixSmooth.getNextValue();
                const float gain = outGainSmooth.getNextValue();
                l[i] = gain * (dryL[i] + mx * (l[i] - dryL[i]));
                r[i] = gain * (dryR[i] + mx * (r[i] - dryR[i]));
            }
            // The soft clip runs in place over the whole chunk after mixing, so the output gain
            // drives it.
            Math::tanh (l, n);
            Math::tanh (r, n);
            for (int i = 0; i < n; ++i)
            {
                left[i] = l[i];
                // The output meter follows the left channel only.
                outPeak = std::max (meterDecay * outPeak, std::abs (l[i]));
            }
            if (right != nullptr)
                std::copy (r, r + n, right);
        }

        void fill (juce::SmoothedValue<float>& smoother, int n) noexcept
        {
            for (int i = 0; i < n; ++i)
                level[i] = smoother.getNextValue();
        }

        void store (int i, Stereo v) noexcept
        {
            wetL[i] = v.l;
            wetR[i] = v.r;
        }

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

            // Radians per sample. Example: 1 Hz at 48000 Hz gives 2π / 48000 ≈ 1.309e-4.
            increment = (s.motionRate * twoPi) / static_cast<float> (sampleRate);

            mixSmooth.setTargetValue (s.mix);
            // The target is a linear gain. Example: +12 dB is about 3.98 and −6 dB about 0.501.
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

        // Used until prepare is called. 22050 samples is one beat at 120 bpm at this rate.
        double sampleRate = 44100.0;
        double samplesPerBeat = 22050.0;
        float phase = 0.0f;
        float increment = 0.0f;
        float inPeak = 0.0f;
        float outPeak = 0.0f;
        float swellGain = 1.0f;
        Meters published;

        // Scratch buffers for one chunk, reused on every chunk and never reallocated while
        // processing.
        float dryL[chunkLength] {}, dryR[chunkLength] {}, wetL[chunkLength] {}, wetR[chunkLength] {};
        float motion[chunkLength] {}, level[chunkLength] {}, stringsL[chunkLength] {}, stringsR[chunkLength] {};
        int lastIndex = 0;
    };
} // namespace

// Precision::exact selects ExactMath; any other value selects FastMath.
std::unique_ptr<Engine> makeEngine (Precision precision)
{
    if (precision == Precision::exact)
        return std::make_unique<ChainEngine<ExactMath>>();
    return std::make_unique<ChainEngine<FastMath>>();
}
} // namespace sv
