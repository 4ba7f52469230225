#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <experimental/simd>

// The two sets of transcendental functions the stages are built with. Every stage is a template
// on one of them, so the same stage code runs with the C library's functions (the reference the
// formula tests hold the chain to) or with the fast kernels below (what the application and the
// plug-ins run). The choice is made at compile time; the per-sample code has no branch for it.
//
// Lanes use std::experimental::simd from the compiler's standard library: no extra dependency,
// fixed_size lanes of any width (2 channels, 4 reverb lines, 6 strings), and on baseline x86-64 it
// compiles to SSE2, so the binaries run on any x86-64 machine.
namespace sv
{
namespace stdx = std::experimental;

/** The C library's functions, one lane at a time. */
struct ExactMath
{
    static float tanh (float x) noexcept { return std::tanh (x); }
    static float sin (float x) noexcept { return std::sin (x); }
    static float tan (float x) noexcept { return std::tan (x); }
    static float exp2 (float x) noexcept { return std::exp2 (x); }

    template <std::size_t N> static std::array<float, N> tanh (const std::array<float, N>& x) noexcept
    {
        std::array<float, N> y;
        for (std::size_t i = 0; i < N; ++i)
            y[i] = std::tanh (x[i]);
        return y;
    }

    /** tanh of n samples in place. */
    static void tanh (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = std::tanh (x[i]);
    }
};

/** Fast kernels, evaluated in double precision and rounded once to float.

    Each kernel's double-precision result is within 1e-9 (relative) of the true value over the
    range it serves, far inside half a float ulp (6e-8), so the float it returns is the correctly
    rounded value or its neighbour: an error of at most one ulp, the same class as the C library's
    float functions. The bound is checked against the C library's double functions over dense sets
    of floats in the tests. */
struct FastMath
{
    /** tanh for any float. |x| below 2^-12 returns x (the correctly rounded value there); above 9.02
        tanh rounds to +-1, so the argument is clamped at 9.1. In between: (e^2a - 1) / (e^2a + 1)
        with e^2a = 2^k e^r, |r| <= ln2/2, e^r by its Taylor series to r^10 (truncation < 2e-13).
        A NaN gives NaN. */
    template <class V> static V tanhCore (V x) noexcept
    {
        using std::abs;
        using std::copysign;
        using std::min;
        using stdx::abs;
        using stdx::copysign;
        using stdx::min;
        const V a = min (abs (x), V (9.1));
        const V y = a + a;
        const V kd = roundToInteger (y * 1.4426950408889634);
        const V r = (y - kd * 0.693145751953125) - kd * 1.4286068203094173e-06;
        V p = 1.0 / 3628800.0;
        p = p * r + 1.0 / 362880.0;
        p = p * r + 1.0 / 40320.0;
        p = p * r + 1.0 / 5040.0;
        p = p * r + 1.0 / 720.0;
        p = p * r + 1.0 / 120.0;
        p = p * r + 1.0 / 24.0;
        p = p * r + 1.0 / 6.0;
        p = p * r + 0.5;
        p = p * r + 1.0;
        // e^r - 1 first, so small arguments keep their precision.
        const V em1 = p * r;
        const V t = (em1 + 1.0) * powerOfTwo (kd);
        const V num = t - 1.0;
        return copysign (num / (t + 1.0), x);
    }

    static float tanh (float x) noexcept
    {
        if (!(std::abs (x) >= 2.44140625e-4f)) // also passes a NaN through
            return x;
        return static_cast<float> (tanhCore (static_cast<double> (x)));
    }

    template <std::size_t N> static std::array<float, N> tanh (const std::array<float, N>& x) noexcept
    {
        using D = stdx::fixed_size_simd<double, static_cast<int> (N)>;
        const D xd ([&] (auto i) { return static_cast<double> (x[i]); });
        const D yd = tanhCore (xd);
        std::array<float, N> y;
        for (std::size_t i = 0; i < N; ++i)
            y[i] = std::abs (x[i]) >= 2.44140625e-4f ? static_cast<float> (yd[i]) : x[i];
        return y;
    }

    /** tanh of n samples in place, four at a time. */
    static void tanh (float* x, int n) noexcept
    {
        using F = stdx::fixed_size_simd<float, 4>;
        using D = stdx::fixed_size_simd<double, 4>;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const F f (x + i, stdx::element_aligned);
            F y = stdx::static_simd_cast<F> (tanhCore (stdx::static_simd_cast<D> (f)));
            stdx::where (stdx::abs (f) < 2.44140625e-4f, y) = f;
            y.copy_to (x + i, stdx::element_aligned);
        }
        for (; i < n; ++i)
            x[i] = tanh (x[i]);
    }

    /** The C library's sine. The LFO sines set the chorus and reverb read positions, where a
        one-ulp difference can move a tap by a whole float step of its position (2.4e-4 samples in
        a 2400-sample line) and show as more than 1e-4 on a bright signal; the library's float sine
        costs about 2 % of the chain, so a kernel would not pay. */
    static float sin (float x) noexcept { return std::sin (x); }

    /** tan for [0, 0.49 pi] (the wah's warp): sine over cosine, each by its series on [0, pi/2]
        (relative truncation < 1e-9 for the cosine down to cos (0.49 pi) = 0.031). */
    static float tan (float x) noexcept
    {
        const double r = x;
        const double r2 = r * r;
        const double s =
            r * (1.0 + r2 * (-1.0 / 6.0 +
                             r2 * (1.0 / 120.0 +
                                   r2 * (-1.0 / 5040.0 +
                                         r2 * (1.0 / 362880.0 +
                                               r2 * (-1.0 / 39916800.0 +
                                                     r2 * (1.0 / 6227020800.0 + r2 * (-1.0 / 1307674368000.0))))))));
        const double c =
            1.0 + r2 * (-0.5 + r2 * (1.0 / 24.0 +
                                     r2 * (-1.0 / 720.0 +
                                           r2 * (1.0 / 40320.0 + r2 * (-1.0 / 3628800.0 +
                                                                       r2 * (1.0 / 479001600.0 +
                                                                             r2 * (-1.0 / 87178291200.0 +
                                                                                   r2 * (1.0 / 20922789888000.0))))))));
        return static_cast<float> (s / c);
    }

    /** 2^x for |x| <= 1 (the wah's motion term, 2^(0.8 m)): e^(x ln2) by its series to the 11th
        power (truncation < 1e-11). */
    static float exp2 (float x) noexcept
    {
        const double y = static_cast<double> (x) * 0.69314718055994531;
        double p = 1.0 / 39916800.0;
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
        return static_cast<float> (p * y + 1.0);
    }

private:
    /** The nearest whole number (ties to even) for |x| < 2^51, without a library call. */
    template <class V> static V roundToInteger (V x) noexcept
    {
        constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52
        const V s = x + shifter;
        return s - shifter;
    }

    /** 2^k for a whole number k in [0, 1023] held as a double. */
    static double powerOfTwo (double k) noexcept
    {
        const auto bits = static_cast<std::uint64_t> (static_cast<std::int64_t> (k) + 1023) << 52;
        double v;
        __builtin_memcpy (&v, &bits, sizeof v);
        return v;
    }

    template <class Abi> static stdx::simd<double, Abi> powerOfTwo (const stdx::simd<double, Abi>& k) noexcept
    {
        using I = stdx::rebind_simd_t<std::int64_t, stdx::simd<double, Abi>>;
        const I bits = (stdx::static_simd_cast<I> (k) + 1023) << 52;
        return stdx::__proposed::simd_bit_cast<stdx::simd<double, Abi>> (bits);
    }
};
} // namespace sv
