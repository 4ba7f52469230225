// Every one of the 33 parameters through the whole shipped processor: for each, two values at a
// setting where it matters, and what its formula says the output must then show (a level, a time,
// a frequency, a spectrum, silence or not). A parameter that is ignored, swapped with another or
// wired to the wrong stage moves its row's measure out of the predicted range, where a test of a
// stage on its own cannot see it.
//
// The chain is out of the way except for what a row engages: drive amount 0 and tone 1 (tanh,
// then a one-pole low-pass at 15.5 kHz, which the predictions include), delay and reverb off, the
// other mixes at their default 0. The output is compared before the final tanh (its atanh).

#include "TestHelpers.h"

#include <algorithm>
#include <complex>
#include <functional>
#include <limits>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

using Settings = std::vector<std::pair<const char*, float>>;
using Signal = std::vector<double>;

size_t at (double seconds) { return static_cast<size_t> (seconds * fs); }

struct Take
{
    Signal input; ///< both channels carry it
    Signal left;  ///< the chain's output before the final tanh
    Signal right;
};

Take render (const Settings& settings, const Signal& input)
{
    auto p = test::settledQuietChain (settings, fs, blockSize, sv::Precision::fast); // the shipped engine
    juce::AudioBuffer<float> b (2, static_cast<int> (input.size()));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, static_cast<float> (input[static_cast<size_t> (i)]));
    const auto out = test::process (*p, b, blockSize);
    Take take { input, {}, {} };
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        take.left.push_back (std::atanh (static_cast<double> (out.getSample (0, i))));
        take.right.push_back (std::atanh (static_cast<double> (out.getSample (1, i))));
    }
    return take;
}

// --- Inputs -------------------------------------------------------------------------------------

Signal sine (double seconds, double frequency, double amplitude)
{
    Signal x (at (seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * std::sin (2.0 * test::pi * frequency * static_cast<double> (i) / fs);
    return x;
}

Signal impulse (double seconds, size_t where, double height)
{
    Signal x (at (seconds), 0.0);
    x[where] = height;
    return x;
}

/** A tone that starts at full level and decays: a pluck, not symmetric in time. */
Signal pluck (double seconds, size_t where, double lengthSeconds, double frequency, double amplitude,
              double decaySeconds)
{
    Signal x (at (seconds), 0.0);
    for (size_t i = 0; i < at (lengthSeconds); ++i)
    {
        const double t = static_cast<double> (i) / fs;
        x[where + i] = amplitude * std::exp (-t / decaySeconds) * std::sin (2.0 * test::pi * frequency * t);
    }
    return x;
}

Signal noise (double seconds, double amplitude)
{
    Signal x (at (seconds));
    juce::Random random (1234);
    for (auto& v : x)
        v = amplitude * (2.0 * random.nextDouble() - 1.0);
    return x;
}

// --- Models of the formulas ---------------------------------------------------------------------

double onePolePole (double cutoff) { return std::exp (-2.0 * test::pi * std::min (cutoff, 0.49 * fs) / fs); }

/** y = (1 - p) x + p y[-1] over a signal. */
Signal onePole (const Signal& x, double cutoff)
{
    const double p = onePolePole (cutoff);
    Signal y (x.size());
    double state = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = state = (1.0 - p) * x[i] + p * state;
    return y;
}

double onePoleGain (double cutoff, double frequency)
{
    const double p = onePolePole (cutoff), w = 2.0 * test::pi * frequency / fs;
    return (1.0 - p) / std::abs (std::complex<double> (1.0 - p * std::cos (w), p * std::sin (w)));
}

/** The drive at amount `amount` and the given tone. */
Signal driven (const Signal& x, double amount = 0.0, double tone = 1.0)
{
    const double gain = 1.0 + 8.0 * amount, makeup = 1.0 / (0.4 + 0.6 * gain);
    Signal v (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        v[i] = std::tanh (gain * x[i]) * makeup;
    return onePole (v, 1500.0 + 14000.0 * tone);
}

/** The wah's band-pass (trapezoidal state-variable filter) at frequency f, centre fc, damping k:
    the analogue prototype at the prewarped frequencies, 1/k at the centre. */
double bandPassGain (double centre, double k, double frequency)
{
    const double omega = std::tan (test::pi * frequency / fs) / std::tan (test::pi * centre / fs);
    return omega / std::sqrt ((1.0 - omega * omega) * (1.0 - omega * omega) + (k * omega) * (k * omega));
}

// --- Measures -----------------------------------------------------------------------------------

double rms (const Signal& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

double gain (const Signal& y, const Signal& x, double from, double to)
{
    return rms (y, at (from), at (to)) / rms (x, at (from), at (to));
}

double area (const Signal& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i];
    return sum;
}

/** Where a short event sits, to a fraction of a sample: the centroid of |x|. */
double centroid (const Signal& x, size_t from, size_t to)
{
    double weighted = 0.0, sum = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        weighted += static_cast<double> (i) * std::abs (x[i]);
        sum += std::abs (x[i]);
    }
    return weighted / sum;
}

double magnitudeAt (const Signal& x, double frequency, double from, double to)
{
    std::vector<float> part (x.begin() + static_cast<long> (at (from)), x.begin() + static_cast<long> (at (to)));
    return test::toneMagnitude (part, frequency, fs);
}

/** How bright a signal is: the RMS of its first difference against its own RMS (2 sin(pi f/fs)
    for a sine of frequency f). */
double brightness (const Signal& x, double from, double to)
{
    Signal difference;
    for (size_t i = at (from) + 1; i < at (to); ++i)
        difference.push_back (x[i] - x[i - 1]);
    return rms (difference, 0, difference.size()) / rms (x, at (from) + 1, at (to));
}

/** An impulse every `spacing` samples (25 ms) from `first` on, spanning 2 s; the chorus's delay
    of each, in samples, found as the centroid of what comes out within the spacing after it. */
constexpr size_t trainSpacing = 1200;
constexpr size_t trainFirst = 4800;
constexpr double trainSpan = 2.0;
Signal impulseTrain()
{
    Signal x (trainFirst + at (trainSpan) + trainSpacing, 0.0);
    for (size_t i = trainFirst; i + trainSpacing < x.size(); i += trainSpacing)
        x[i] = 0.1;
    return x;
}

std::vector<double> chorusDelays (const Take& t)
{
    std::vector<double> delays;
    for (size_t i = trainFirst; i + trainSpacing < t.left.size(); i += trainSpacing)
        delays.push_back (centroid (t.left, i + 100, i + trainSpacing - 100) - static_cast<double> (i));
    return delays;
}

/** The expected range of a measure. */
struct Range
{
    double low, high;
};

Range near (double value, double tolerance) { return { value - tolerance, value + tolerance }; }

Range below (double value) { return { -std::numeric_limits<double>::infinity(), value }; }

Range above (double value) { return { value, std::numeric_limits<double>::infinity() }; }

struct Row
{
    const char* id;
    float a, b;                                  ///< the two values tried
    Settings base;                               ///< what makes the parameter matter
    std::function<Signal()> input;               ///< the same for both values
    std::function<double (const Take&)> measure; ///< what the formula predicts
    Range expectA, expectB;
    const char* what;
};

// The drive's one-pole at tone 1 delays an impulse's centroid by p / (1 - p) samples.
const double driveCentroid = onePolePole (15500.0) / (1.0 - onePolePole (15500.0));
constexpr size_t n0 = 2400; // where a row's impulse or burst starts (50 ms)

std::vector<Row> rows()
{
    const auto quietSine = [] { return sine (0.3, 1000.0, 0.01); };
    const auto click = [] { return impulse (0.6, n0, 0.1); };
    const auto smallClick = [] { return impulse (0.6, n0, 0.01); };
    const auto echoCentroid = [] (const Take& t)
    { return centroid (t.left, n0 + 500, t.left.size()) - static_cast<double> (n0); };

    // Model predictions that need a little arithmetic.
    const auto harmonicRatio = [] (double amount)
    {
        const auto y = driven (sine (0.5, 200.0, 0.5), amount);
        return magnitudeAt (y, 600.0, 0.1, 0.5) / magnitudeAt (y, 200.0, 0.1, 0.5);
    };
    const auto gritRatio = [] (double grit)
    {
        // Echo 1 is the driven burst; echo 2 is it low-passed at 16 kHz, saturated and fed back at 1.
        const auto first = driven (sine (0.02, 1000.0, 0.8));
        const auto filtered = onePole (first, 16000.0);
        const double drive = 1.0 + 4.0 * grit;
        Signal second;
        for (const double v : filtered)
            second.push_back (std::tanh (drive * v) / drive);
        return rms (second, 0, second.size()) / rms (first, 0, first.size());
    };
    const auto tonePeakOverArea = [] (double tone)
    {
        // Echo 2 of an impulse has been through the drive's low-pass and once through the tone.
        const auto y = onePole (onePole (impulse (0.01, 0, 1.0), 15500.0), tone);
        return *std::max_element (y.begin(), y.end()) / area (y, 0, y.size());
    };
    const double envelopeLow = 0.018, envelopeHigh = 0.020; // the follower's ripple on a 0.02 sine

    return {
        { "mix",
          0.0f,
          1.0f,
          { { "driveAmt", 1.0f } },
          [] { return sine (0.3, 200.0, 0.5); },
          [] (const Take& t)
          {
              double worst = 0.0;
              for (size_t i = 0; i < t.left.size(); ++i)
                  worst = std::max (worst, std::abs (t.left[i] - t.input[i]));
              return worst;
          },
          below (1e-5),
          above (0.2),
          "largest difference from the dry input" },

        { "outGain",
          -24.0f,
          0.0f,
          { { "mix", 0.0f } },
          quietSine,
          [] (const Take& t) { return gain (t.left, t.input, 0.05, 0.3); },
          near (std::pow (10.0, -24.0 / 20.0), 2e-4),
          near (1.0, 2e-4),
          "level against the input" },

        { "driveAmt",
          0.0f,
          1.0f,
          {},
          [] { return sine (0.5, 200.0, 0.5); },
          [] (const Take& t) { return magnitudeAt (t.left, 600.0, 0.1, 0.5) / magnitudeAt (t.left, 200.0, 0.1, 0.5); },
          near (harmonicRatio (0.0), 0.01 * harmonicRatio (0.0)),
          near (harmonicRatio (1.0), 0.01 * harmonicRatio (1.0)),
          "third harmonic against the fundamental" },

        { "driveTone",
          0.0f,
          1.0f,
          {},
          [] { return sine (0.3, 5000.0, 0.01); },
          [] (const Take& t) { return gain (t.left, t.input, 0.05, 0.3); },
          near (onePoleGain (1500.0, 5000.0), 0.003),
          near (onePoleGain (15500.0, 5000.0), 0.003),
          "level of a 5 kHz tone" },

        // Below the gate's 0.008 the swell level stays 0: the gain is 1 - amount.
        { "swellAmt",
          0.0f,
          0.5f,
          {},
          [] { return sine (0.3, 1000.0, 0.005); },
          [] (const Take& t) { return gain (t.left, t.input, 0.05, 0.3); },
          near (1.0, 0.002),
          near (0.5, 0.002),
          "level of a tone too quiet to open the gate" },

        // From level 0 the swell rises as 1 - exp(-t / time): 63 % at one time constant. The gain
        // of each 5 ms window (five cycles) is read against the driven tone, between window centres.
        { "swellTime",
          100.0f,
          400.0f,
          { { "swellAmt", 1.0f } },
          [] { return sine (1.0, 1000.0, 0.1); },
          [] (const Take& t)
          {
              const auto dry = driven (t.input);
              const size_t window = at (0.005);
              const double target = 1.0 - std::exp (-1.0);
              double before = 0.0;
              for (size_t i = 0; i + window <= t.left.size(); i += window)
              {
                  const double now = rms (t.left, i, i + window) / rms (dry, i, i + window);
                  if (now >= target)
                  {
                      const double centre = (static_cast<double> (i) + 0.5 * static_cast<double> (window)) / fs;
                      return centre - 0.005 * (now - target) / (now - before);
                  }
                  before = now;
              }
              return 1e9;
          },
          near (0.1, 0.001),
          near (0.4, 0.002),
          "seconds until the swell is 63 % in" },

        // At sensitivity 0 the centre rests at 350 Hz, where the band-pass gives 1/k = 10.
        { "wahAmt",
          0.0f,
          1.0f,
          { { "wahSens", 0.0f }, { "wahRes", 1.0f } },
          [] { return sine (0.5, 350.0, 0.01); },
          [] (const Take& t) { return gain (t.left, t.input, 0.2, 0.5); },
          near (1.0, 0.005),
          near (10.0, 0.05),
          "level at the resting centre" },

        // Sensitivity moves the centre up by 2500 Hz per unit of envelope, away from the tone.
        { "wahSens",
          0.0f,
          1.0f,
          { { "wahAmt", 1.0f }, { "wahRes", 1.0f } },
          [] { return sine (0.5, 350.0, 0.02); },
          [] (const Take& t) { return gain (t.left, t.input, 0.2, 0.5); },
          near (10.0, 0.1),
          { 0.95 * bandPassGain (350.0 + 2500.0 * envelopeHigh, 0.1, 350.0),
            1.05 * bandPassGain (350.0 + 2500.0 * envelopeLow, 0.1, 350.0) },
          "level at 350 Hz" },

        { "wahRes",
          0.0f,
          1.0f,
          { { "wahAmt", 1.0f }, { "wahSens", 0.0f } },
          [] { return sine (0.5, 350.0, 0.01); },
          [] (const Take& t) { return gain (t.left, t.input, 0.2, 0.5); },
          near (0.5, 0.005),
          near (10.0, 0.05),
          "level at the centre (1/k)" },

        // At depth 0 the chorus is a fixed 12 ms delay, all wet at mix 1.
        { "chorusMix",
          0.0f,
          1.0f,
          { { "chorusDepth", 0.0f } },
          click,
          [] (const Take& t) { return centroid (t.left, n0 - 10, t.left.size()) - static_cast<double> (n0); },
          near (driveCentroid, 0.05),
          near (576.0 + driveCentroid, 0.05),
          "samples from the impulse to what comes out" },

        // The delay of each impulse swings around 12 ms: it crosses the centre twice per cycle.
        { "chorusRate",
          0.5f,
          4.0f,
          { { "chorusMix", 1.0f }, { "chorusDepth", 1.0f } },
          [] { return impulseTrain(); },
          [] (const Take& t)
          {
              const auto d = chorusDelays (t);
              double crossings = 0.0;
              for (size_t i = 1; i < d.size(); ++i)
                  if ((d[i] - 576.0 - driveCentroid) * (d[i - 1] - 576.0 - driveCentroid) < 0.0)
                      crossings += 1.0;
              return crossings;
          },
          near (2.0 * 0.5 * trainSpan, 1.0),
          near (2.0 * 4.0 * trainSpan, 1.0),
          "crossings of the 12 ms centre in 2 s" },

        { "chorusDepth",
          0.0f,
          1.0f,
          { { "chorusMix", 1.0f }, { "chorusRate", 0.5f } },
          [] { return impulseTrain(); },
          [] (const Take& t)
          {
              const auto d = chorusDelays (t);
              return (*std::max_element (d.begin(), d.end()) - *std::min_element (d.begin(), d.end())) * 1000.0 / fs;
          },
          near (0.0, 0.01),
          near (16.0, 0.05),
          "swing of the delay, ms" },

        { "resMix",
          0.0f,
          1.0f,
          {},
          click,
          [] (const Take& t) { return rms (t.left, at (0.3), at (0.6)); },
          below (1e-9),
          above (1e-6),
          "level 0.3 s after the impulse" },

        // Root index 0 rings a major chord from note 40 (82.41 Hz), index 1 from note 41 (87.31 Hz):
        // neither chord holds the other's lowest note.
        { "resRoot",
          0.0f,
          1.0f,
          { { "resMix", 1.0f }, { "resSpread", 0.0f }, { "resDecay", 1.0f }, { "resDamp", 16000.0f } },
          [] { return impulse (2.4, n0, 0.1); },
          [] (const Take& t) { return magnitudeAt (t.left, 82.41, 0.3, 2.3) / magnitudeAt (t.left, 87.31, 0.3, 2.3); },
          above (4.0),
          below (0.25),
          "ring at 82.41 Hz against 87.31 Hz" },

        // Feedback 0.9 against 0.999 per pass: the lowest string of the default root (103.83 Hz)
        // passes 83 times in 0.8 s, its low-pass at 16 kHz losing nothing at that frequency.
        { "resDecay",
          0.0f,
          1.0f,
          { { "resMix", 1.0f }, { "resSpread", 0.0f }, { "resDamp", 16000.0f } },
          [] { return impulse (1.3, n0, 0.1); },
          [] (const Take& t)
          { return magnitudeAt (t.left, 103.83, 1.0, 1.2) / magnitudeAt (t.left, 103.83, 0.2, 0.4); },
          below (10.0 * std::pow (0.9, 0.8 * 103.83)),
          near (std::pow (0.999, 0.8 * 103.83), 0.02),
          "lowest string at 1 s against 0.2 s" },

        // The loop low-pass at 400 Hz leaves little above the strings' fundamentals (82 to 330 Hz).
        { "resDamp",
          400.0f,
          16000.0f,
          { { "resMix", 1.0f }, { "resSpread", 0.0f } },
          click,
          [] (const Take& t) { return brightness (t.left, 0.1, 0.3); },
          below (2.0 * std::sin (test::pi * 800.0 / fs)),
          above (0.15),
          "brightness of the ring" },

        // Spread 1 tunes string 0 one percent flat: 82.41 Hz to 81.59 Hz.
        { "resSpread",
          0.0f,
          1.0f,
          { { "resMix", 1.0f }, { "resDecay", 1.0f }, { "resDamp", 16000.0f }, { "resRoot", 0.0f } },
          [] { return impulse (4.4, n0, 0.1); },
          [] (const Take& t)
          {
              double best = 0.0, bestFrequency = 0.0;
              for (double f = 80.0; f <= 84.0; f += 0.02)
                  if (const double m = magnitudeAt (t.left, f, 0.3, 4.3); m > best)
                      best = m, bestFrequency = f;
              return bestFrequency;
          },
          near (82.407, 0.05),
          near (82.407 * 0.99, 0.05),
          "lowest string's frequency, Hz" },

        { "delayMix",
          0.0f,
          0.5f,
          { { "delayTime", 100.0f }, { "delayFb", 0.0f } },
          click,
          [] (const Take& t) { return area (t.left, n0 + 4798, n0 + 4900); },
          near (0.0, 1e-6),
          near (0.5 * std::tanh (0.1), 2e-4),
          "area of the echo 100 ms later" },

        { "delayTime",
          100.0f,
          300.0f,
          { { "delayMix", 0.5f }, { "delayFb", 0.0f } },
          click,
          echoCentroid,
          near (4800.0 + driveCentroid, 0.05),
          near (14400.0 + driveCentroid, 0.05),
          "samples to the echo" },

        // Synced, "1/4" at the 120 bpm used without a host tempo: half a second.
        { "delaySync",
          0.0f,
          1.0f,
          { { "delayMix", 0.5f }, { "delayFb", 0.0f }, { "delayTime", 100.0f }, { "delayDiv", 3.0f } },
          click,
          echoCentroid,
          near (4800.0 + driveCentroid, 0.05),
          near (24000.0 + driveCentroid, 0.05),
          "samples to the echo" },

        { "delayDiv",
          0.0f,
          5.0f,
          { { "delayMix", 0.5f }, { "delayFb", 0.0f }, { "delaySync", 1.0f } },
          [] { return impulse (1.2, n0, 0.1); },
          echoCentroid,
          near (12000.0 + driveCentroid, 0.05),
          near (48000.0 + driveCentroid, 0.05),
          "samples to the echo (1/8 and 1/2 at 120 bpm)" },

        { "delayFb",
          0.0f,
          0.5f,
          { { "delayMix", 1.0f }, { "delayTime", 100.0f }, { "delayGrit", 0.0f }, { "delayTone", 16000.0f } },
          smallClick,
          [] (const Take& t) { return area (t.left, n0 + 9598, n0 + 9700) / area (t.left, n0 + 4798, n0 + 4900); },
          near (0.0, 1e-4),
          near (0.5, 0.002),
          "second echo against the first" },

        // Forward, the echo is the pluck again 100 ms later; reversed, nothing there is like it.
        { "delayReverse",
          0.0f,
          1.0f,
          { { "delayMix", 1.0f }, { "delayTime", 100.0f }, { "delayFb", 0.0f } },
          [] { return pluck (0.4, n0, 0.03, 1000.0, 0.05, 0.008); },
          [] (const Take& t)
          {
              double dot = 0.0, energy = 0.0;
              for (size_t i = n0; i < n0 + at (0.03); ++i)
              {
                  dot += t.left[i + 4800] * t.input[i];
                  energy += t.input[i] * t.input[i];
              }
              return dot / energy;
          },
          near (onePoleGain (15500.0, 1000.0), 0.01),
          near (0.0, 0.3),
          "the forward pluck's share of the echo" },

        { "delayGrit",
          0.0f,
          1.0f,
          { { "delayMix", 1.0f }, { "delayTime", 100.0f }, { "delayFb", 1.0f }, { "delayTone", 16000.0f } },
          []
          {
              auto x = sine (0.02, 1000.0, 0.8);
              x.insert (x.begin(), n0, 0.0);
              x.resize (at (0.3), 0.0);
              return x;
          },
          [] (const Take& t)
          { return rms (t.left, n0 + 9600, n0 + 9600 + at (0.02)) / rms (t.left, n0 + 4800, n0 + 4800 + at (0.02)); },
          near (gritRatio (0.0), 0.02 * gritRatio (0.0)),
          near (gritRatio (1.0), 0.02 * gritRatio (1.0)),
          "second echo against the first" },

        { "delayTone",
          800.0f,
          16000.0f,
          { { "delayMix", 1.0f }, { "delayTime", 100.0f }, { "delayFb", 0.5f }, { "delayGrit", 0.0f } },
          smallClick,
          [] (const Take& t)
          {
              const auto from = t.left.begin() + static_cast<long> (n0 + 9598),
                         to = t.left.begin() + static_cast<long> (n0 + 9900);
              return *std::max_element (from, to) / area (t.left, n0 + 9598, n0 + 9900);
          },
          near (tonePeakOverArea (800.0), 0.02 * tonePeakOverArea (800.0)),
          near (tonePeakOverArea (16000.0), 0.02 * tonePeakOverArea (16000.0)),
          "second echo's peak against its area" },

        // A crossfade: at mix 1 the dry impulse is gone, and the reverb's first arrival is tens of
        // milliseconds away.
        { "revMix",
          0.0f,
          1.0f,
          {},
          click,
          [] (const Take& t) { return area (t.left, n0 - 1, n0 + 100); },
          near (std::tanh (0.1), 1e-4),
          near (0.0, 1e-6),
          "area of the dry impulse" },

        // The left output reads lines 0 and 2 (41 and 53 ms before the size scale of 0.5 to 1.8),
        // modulated by 2.5 samples.
        { "revSize",
          0.0f,
          1.0f,
          { { "revMix", 1.0f } },
          click,
          [] (const Take& t)
          {
              for (size_t i = n0; i < t.left.size(); ++i)
                  if (std::abs (t.left[i]) > 1e-7)
                      return static_cast<double> (i - n0);
              return 1e9;
          },
          near (0.041 * 0.5 * fs, 4.0),
          near (0.041 * 1.8 * fs, 4.0),
          "samples to the reverb's first arrival" },

        // Loop gain 0.5 against 0.98 per pass, a pass being 50 to 95 ms at the default size: over
        // 0.5 s at least 5 passes, at most 10. The default damping takes some of the top off too,
        // so for 0.98 only a floor well above anything decay 0 can reach is predicted.
        { "revDecay",
          0.0f,
          1.0f,
          { { "revMix", 1.0f } },
          [] { return impulse (0.9, n0, 0.1); },
          [] (const Take& t) { return rms (t.left, at (0.6), at (0.8)) / rms (t.left, at (0.1), at (0.3)); },
          below (std::pow (0.5, 5.0)),
          { 0.2, std::pow (0.98, 5.0) },
          "level at 0.6 s against 0.1 s" },

        // The loop low-pass from 11.6 kHz down to 600 Hz.
        { "revDamp",
          0.0f,
          1.0f,
          { { "revMix", 1.0f }, { "revDecay", 0.8f } },
          click,
          [] (const Take& t) { return brightness (t.left, 0.2, 0.5); },
          above (2.0 * std::sin (test::pi * 2400.0 / fs)),
          below (2.0 * std::sin (test::pi * 1200.0 / fs)),
          "brightness of the tail" },

        // The plain reverb's saturators make odd harmonics only; shimmer brings the octave.
        { "revShimmer",
          0.0f,
          1.0f,
          { { "revMix", 1.0f }, { "revDecay", 0.5f } },
          []
          {
              auto x = sine (0.5, 440.0, 0.1);
              x.resize (at (1.1), 0.0);
              return x;
          },
          [] (const Take& t) { return magnitudeAt (t.left, 880.0, 0.6, 1.0) / magnitudeAt (t.left, 440.0, 0.6, 1.0); },
          below (0.05),
          above (0.3),
          "octave against the tone in the tail" },

        // Frozen from the start, the empty reverb takes no input: silence at full mix.
        { "revFreeze",
          0.0f,
          1.0f,
          { { "revMix", 1.0f } },
          [] { return noise (0.5, 0.1); },
          [] (const Take& t) { return rms (t.left, at (0.1), at (0.5)); },
          above (1e-3),
          below (1e-9),
          "level of the reverb" },

        // The motion opens the reverb (Reverb 0) on each positive half of its cycle.
        { "motionRate",
          0.5f,
          2.0f,
          { { "motionDepth", 1.0f }, { "revDecay", 0.3f } },
          [] { return sine (4.0, 1000.0, 0.1); },
          [] (const Take& t)
          {
              const auto dry = driven (t.input);
              const size_t window = at (0.01);
              std::vector<double> level;
              for (size_t i = 0; i + window <= t.left.size(); i += window)
              {
                  double sum = 0.0;
                  for (size_t j = i; j < i + window; ++j)
                      sum += (t.left[j] - dry[j]) * (t.left[j] - dry[j]);
                  level.push_back (sum);
              }
              const double threshold = 0.1 * *std::max_element (level.begin(), level.end());
              double openings = 0.0;
              for (size_t i = 0; i < level.size(); ++i)
                  if (level[i] > threshold && (i == 0 || level[i - 1] <= threshold))
                      openings += 1.0;
              return openings;
          },
          near (0.5 * 4.0, 0.5),
          near (2.0 * 4.0, 0.5),
          "openings of the reverb in 4 s" },

        // At m = -1 (0.75 s into a 1 Hz motion) the wah's resting centre is 0.8 octave down,
        // 201 Hz, away from a 350 Hz tone; the reverb stays shut on that half.
        { "motionDepth",
          0.0f,
          1.0f,
          { { "motionRate", 1.0f }, { "wahAmt", 1.0f }, { "wahSens", 0.0f }, { "wahRes", 1.0f } },
          [] { return sine (0.8, 350.0, 0.01); },
          [] (const Take& t) { return gain (t.left, t.input, 0.74, 0.76); },
          near (10.0, 0.1),
          near (bandPassGain (350.0 * std::pow (2.0, -0.8), 0.1, 350.0),
                0.05 * bandPassGain (350.0 * std::pow (2.0, -0.8), 0.1, 350.0)),
          "level of 350 Hz at the motion's trough" },
    };
}
} // namespace

TEST (ParameterEffects, EveryParameterChangesWhatItsFormulaSays)
{
    const auto table = rows();

    // One row per parameter, every parameter once.
    SelvaneProcessor reference;
    juce::StringArray ids, covered;
    for (auto* parameter : reference.getParameters())
        ids.add (dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID);
    for (const auto& row : table)
    {
        EXPECT_TRUE (ids.contains (row.id)) << row.id;
        EXPECT_FALSE (covered.contains (row.id)) << row.id << " twice";
        covered.add (row.id);
    }
    EXPECT_EQ (covered.size(), ids.size());

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.id);
        const auto input = row.input();
        const std::pair<float, Range> values[] = { { row.a, row.expectA }, { row.b, row.expectB } };
        for (const auto& [value, expected] : values)
        {
            auto settings = row.base;
            settings.emplace_back (row.id, value);
            const double measured = row.measure (render (settings, input));
            EXPECT_TRUE (measured >= expected.low && measured <= expected.high)
                << row.id << " = " << value << ": " << row.what << " is " << measured << ", expected " << expected.low
                << " to " << expected.high;
        }
    }
}
