// Runs the fast engine with every stage engaged (the settings of BM_EverythingOn) over a given
// number of stereo frames of plucked input at 48 kHz, in blocks of 512, and prints a checksum of
// the output. Nothing else: count-instructions.sh runs it under an emulator twice, with two
// lengths, and takes the difference of the instructions executed, which leaves the engine's own
// instructions per frame.
//
//   selvane-engine-run FRAMES

#include "dsp/MathPolicy.h"
#include "engine/Engine.h"
#include "plugin/Parameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main (int argc, char** argv)
{
    const long frames = argc > 1 ? std::strtol (argv[1], nullptr, 10) : 0;
    if (frames <= 0)
    {
        std::fprintf (stderr, "usage: selvane-engine-run FRAMES\n");
        return 2;
    }
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    sv::BlockSettings settings;
    const std::pair<const char*, float> everythingOn[] {
        { sv::id::driveAmt, 0.5f },   { sv::id::wahAmt, 1.0f },       { sv::id::swellAmt, 1.0f },
        { sv::id::chorusMix, 1.0f },  { sv::id::resMix, 1.0f },       { sv::id::delayMix, 0.5f },
        { sv::id::delayFb, 0.9f },    { sv::id::delayReverse, 0.5f }, { sv::id::revMix, 0.6f },
        { sv::id::revShimmer, 1.0f }, { sv::id::motionDepth, 1.0f },
    };
    for (const auto& [id, value] : everythingOn)
        sv::findParameter (id)->setIn (settings, value);

    auto engine = sv::makeEngine (sv::Precision::fast);
    engine->prepare (rate);
    std::vector<float> left (blockSize), right (blockSize);
    double sum = 0.0;
    for (long done = 0; done < frames; done += blockSize)
    {
        const int n = static_cast<int> (std::min<long> (blockSize, frames - done));
        for (int i = 0; i < n; ++i)
        {
            const double t = std::fmod (static_cast<double> (done + i) / rate, 0.5);
            const auto v =
                static_cast<float> (0.4 * std::exp (-4.0 * t) * std::sin (2.0 * 3.14159265358979 * 196.0 * t));
            left[static_cast<size_t> (i)] = v;
            right[static_cast<size_t> (i)] = 0.9f * v;
        }
        engine->process (left.data(), right.data(), n, settings);
        for (int i = 0; i < n; ++i)
            sum += std::abs (left[static_cast<size_t> (i)]) + std::abs (right[static_cast<size_t> (i)]);
    }
    std::printf ("%ld frames, output sum %.9g, AVX2 %s\n", frames, sum, sv::avx2::available ? "used" : "not used");
    return 0;
}
