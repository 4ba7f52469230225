#pragma once

// Whether two settings structs hold the same bits, member by member. Comparing the structs' bytes
// would also compare the padding around a bool; == on floats would call -0 and +0 the same and a
// NaN different from itself. Works on aggregates of up to ten scalar members.

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

namespace sv
{
namespace detail
{
    /** Converts to any member type, to count an aggregate's members by initialising it. */
    struct AnyMember
    {
        template <class T>
        requires std::is_scalar_v<T>
        operator T() const noexcept;
    };

    template <class T, class... Given> consteval std::size_t countMembers() noexcept
    {
        if constexpr (requires { T { Given {}..., AnyMember {} }; })
            return countMembers<T, Given..., AnyMember>();
        else
            return sizeof...(Given);
    }

    template <class T> auto tieMembers (const T& x) noexcept
    {
        constexpr auto n = countMembers<T>();
        // clang-format off
        if constexpr (n == 1) { const auto& [a] = x; return std::tie (a); }
        else if constexpr (n == 2) { const auto& [a, b] = x; return std::tie (a, b); }
        else if constexpr (n == 3) { const auto& [a, b, c] = x; return std::tie (a, b, c); }
        else if constexpr (n == 4) { const auto& [a, b, c, d] = x; return std::tie (a, b, c, d); }
        else if constexpr (n == 5) { const auto& [a, b, c, d, e] = x; return std::tie (a, b, c, d, e); }
        else if constexpr (n == 6) { const auto& [a, b, c, d, e, f] = x; return std::tie (a, b, c, d, e, f); }
        else if constexpr (n == 7) { const auto& [a, b, c, d, e, f, g] = x; return std::tie (a, b, c, d, e, f, g); }
        else if constexpr (n == 8) { const auto& [a, b, c, d, e, f, g, h] = x; return std::tie (a, b, c, d, e, f, g, h); }
        else if constexpr (n == 9) { const auto& [a, b, c, d, e, f, g, h, i] = x; return std::tie (a, b, c, d, e, f, g, h, i); }
        else { static_assert (n == 10, "more members than tieMembers takes"); const auto& [a, b, c, d, e, f, g, h, i, j] = x; return std::tie (a, b, c, d, e, f, g, h, i, j); }
        // clang-format on
    }

    template <class T> bool sameBits (T a, T b) noexcept
    {
        if constexpr (std::is_same_v<T, float>)
            return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
        else if constexpr (std::is_same_v<T, double>)
            return std::bit_cast<std::uint64_t> (a) == std::bit_cast<std::uint64_t> (b);
        else
            return a == b;
    }
} // namespace detail

/** a and b, aggregates of scalars, hold the same bits in every member. */
template <class T>
requires std::is_aggregate_v<T>
bool sameMemberBits (const T& a, const T& b) noexcept
{
    return std::apply (
        [&b] (const auto&... x)
        {
            return std::apply ([&x...] (const auto&... y) { return (detail::sameBits (x, y) && ...); },
                               detail::tieMembers (b));
        },
        detail::tieMembers (a));
}
} // namespace sv
