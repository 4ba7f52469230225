#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <experimental/simd>

#include "Avx2.h"
#include "SineKernel.h"
#include "TanhKernel.h"

// The two sets of transcendental functions the stages are built with. Every stage is a template
// on one of them, so the same stage code runs with the C library's functions (the reference the
// formula tests hold the chain to) or with the fast kernels below (what the application and the
// plug-ins run). The choice is made at compile time; the per-sample code has no branch for it.
//
// Lanes use std::experimental::simd from the compiler's standard library, the one SIMD vocabulary
// of the code (eight floats for tanh), or plain loops the compiler vectorises to the width of the
// function they are inlined into (tan, exp2 and sin, whose steps are in double precision): on
// baseline x86-64 both compile to SSE2, so the binaries run on any x86-64 machine, and on aarch64
// to NEON. The one file built for AVX2 (x86-64 only) instantiates the same tanh kernel on 256-bit
// lanes, and the chain's AVX2 loop takes the loops at that width.
namespace sv
{
namespace stdx = std::experimental;

namespace avx2
{
    // Not in Avx2.h: that file's one source is compiled for AVX2, and this check must run
    // (at load time) in code every x86-64 processor can run.
    /** True when the processor and the operating system run AVX2. Read once, at load time; on
        other processors false when compiling, so no call to an AVX2 kernel is left. */
#if defined(__x86_64__) || defined(__i386__)
    inline const bool available = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
#else
    inline constexpr bool available = false;
#endif
} // namespace avx2

/** The C library's functions, one lane at a time. tanh and tan are the library's double ones
    rounded once to float: its float tanh and tan give other bits on other processors (x86-64's and
    aarch64's differ in the last place), its double ones rounded to float gave the same on both over
    every 13th float below 32 in magnitude. Its float sin and exp2 are the same on both. */
struct ExactMath
{
    static float tanh (float x) noexcept { return static_cast<float> (std::tanh (static_cast<double> (x))); }
    static float sin (float x) noexcept { return std::sin (x); }
    static float tan (float x) noexcept { return static_cast<float> (std::tan (static_cast<double> (x))); }
    static float exp2 (float x) noexcept { return std::exp2 (x); }

    /** tanh, sin, tan and exp2 of n values in place. */
    static void tanh (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = tanh (x[i]);
    }
    static void sin (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = std::sin (x[i]);
    }
    static void tan (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = tan (x[i]);
    }
    static void exp2 (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = std::exp2 (x[i]);
    }
};

/** Fast kernels.

    tanh runs in single precision on SIMD lanes (four or eight floats per call): within one ulp of
    the correctly rounded value for every float (checked over all floats in [0, 10] when it was
    written: 98.2 % exact, the rest one ulp; the C library's tanhf is up to two ulp away). tan and
    exp2 are evaluated in double precision and rounded once: their series are within 1e-9 of the
    true value over the ranges they serve, so the float returned is the correctly rounded value or
    its neighbour. The tests check each kernel over dense sets of floats. */
struct FastMath
{
    /** tanh on lanes (see tanhKernel::tanh). */
    template <class Abi> static stdx::simd<float, Abi> tanh (stdx::simd<float, Abi> x) noexcept
    {
        return tanhKernel::tanh (x);
    }

    static float tanh (float x) noexcept { return tanh (stdx::fixed_size_simd<float, 1> (x))[0]; }

    /** tanh of n samples in place, eight at a time (with AVX2 where the processor has it: the
        same steps, so the same bits). */
    static void tanh (float* x, int n) noexcept
    {
        using V = stdx::fixed_size_simd<float, 8>;
        int i = avx2::available ? avx2::tanh (x, n) : 0;
        for (; i + 8 <= n; i += 8)
            tanh (V (x + i, stdx::element_aligned)).copy_to (x + i, stdx::element_aligned);
        for (; i < n; ++i)
            x[i] = tanh (x[i]);
    }

    /** The C library's sine. The LFO sines set the chorus and reverb read positions, where a
        one-ulp difference can move a tap by a whole float step of its position (2.4e-4 samples in
        a 2400-sample line) and show as more than 1e-4 on a bright signal: so the library's bits. */
    static float sin (float x) noexcept { return std::sin (x); }

    /** sin of n values in place, on lanes: the library's bits, by its own steps (see sineKernel),
        where the library is the one the lanes were checked against. */
    [[gnu::always_inline]] static void sin (float* x, int n) noexcept
    {
        if (sineKernel::matchesLibrary)
            sineKernel::sin (x, n);
        else
            ExactMath::sin (x, n);
    }

    /** The series behind tan and exp2, on double lanes or one double. */
    template <class V> [[gnu::always_inline]] static V tanCore (V r) noexcept
    {
        const V r2 = r * r;
        V s = -1.0 / 1307674368000.0;
        s = s * r2 + 1.0 / 6227020800.0;
        s = s * r2 - 1.0 / 39916800.0;
        s = s * r2 + 1.0 / 362880.0;
        s = s * r2 - 1.0 / 5040.0;
        s = s * r2 + 1.0 / 120.0;
        s = s * r2 - 1.0 / 6.0;
        s = s * r2 + 1.0;
        V c = 1.0 / 20922789888000.0;
        c = c * r2 - 1.0 / 87178291200.0;
        c = c * r2 + 1.0 / 479001600.0;
        c = c * r2 - 1.0 / 3628800.0;
        c = c * r2 + 1.0 / 40320.0;
        c = c * r2 - 1.0 / 720.0;
        c = c * r2 + 1.0 / 24.0;
        c = c * r2 - 0.5;
        c = c * r2 + 1.0;
        return r * s / c;
    }

    template <class V> [[gnu::always_inline]] static V exp2Core (V x) noexcept
    {
        const V y = x * 0.69314718055994531;
        V p = 1.0 / 39916800.0;
        p = p * y + 1.0 / 3628800.0;
        p = p * y + 1.0 / 362880.0;
        p = p * y + 1.0 / 40320.0;
        p = p * y + 1.0 / 5040.0;
        p = p * y + 1.0 / 720.0;
        p = p * y + 1.0 / 120.0;
        p = p * y + 1.0 / 24.0;
        p = p * y + 1.0 / 6.0;
        p = p * y + 0.5;
        p = p * y + 1.0;
        return p * y + 1.0;
    }

    /** tan for [0, 0.49 pi] (the wah's warp): sine over cosine, each by its series on [0, pi/2]
        to the 15th and 16th power (relative truncation < 1e-9 for the cosine down to
        cos (0.49 pi) = 0.031). */
    [[gnu::always_inline]] static float tan (float x) noexcept
    {
        return static_cast<float> (tanCore (static_cast<double> (x)));
    }

    /** 2^x for |x| <= 1 (the wah's motion term, 2^(0.8 m)): e^(x ln2) by its series to the 11th
        power (truncation < 1e-11). */
    [[gnu::always_inline]] static float exp2 (float x) noexcept
    {
        return static_cast<float> (exp2Core (static_cast<double> (x)));
    }

    /** tan and exp2 of n values in place: each value computed exactly as the one-value forms do,
        in a plain loop the compiler turns into lanes as wide as the code it is inlined into is
        built for (two doubles on baseline x86-64, four in the chain's AVX2 loop). */
    [[gnu::always_inline]] static void tan (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = tan (x[i]);
    }
    [[gnu::always_inline]] static void exp2 (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = exp2 (x[i]);
    }
};
} // namespace sv
