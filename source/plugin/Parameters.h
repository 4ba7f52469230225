#pragma once

#include "stages/Settings.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// The parameter table, generated from Parameters.def: one entry per parameter, in host order.
namespace sv
{
enum class ParameterKind
{
    real,
    choice,
    toggle
};

namespace choices
{
    inline constexpr std::array<const char*, 0> noChoices {};
    /** `resRoot`, in index order. */
    inline constexpr std::array rootNotes { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    /** `delayDiv`, in index order (the delay maps them to 0.5, 0.75, 1/3, 1, 1.5 and 2 beats). */
    inline constexpr std::array delayDivisions { "1/8", "1/8.", "1/8T", "1/4", "1/4.", "1/2" };
} // namespace choices

/** The unit a real parameter's values are in; none for a plain amount. */
enum class ParameterUnit
{
    none,
    Hz,
    ms,
    dB
};

struct ParameterSpec
{
    const char* id;
    const char* name;
    ParameterKind kind;
    /** Range of a real parameter in its unit: start, end, interval and skew factor. */
    float start, end, interval, skew;
    /** In the parameter's unit; a choice's index; a toggle's 0 or 1. */
    float defaultValue;
    std::span<const char* const> choices;
    /** The member of the block's settings this parameter's value feeds. */
    float& (*settingIn) (BlockSettings&);
    ParameterUnit unit;
};

/** The identifiers as constants, for code that names one parameter. */
namespace id
{
#define SV_PARAMETER(identifier, ...) inline constexpr const char* identifier = #identifier;
#include "Parameters.def"
#undef SV_PARAMETER
} // namespace id

inline constexpr ParameterSpec parameterTable[] = {
#define SV_PARAMETER(identifier, name, kind, start, end, interval, skew, defaultValue, choiceList, member, unitName)   \
    { #identifier,                                                                                                     \
      name,                                                                                                            \
      ParameterKind::kind,                                                                                             \
      start,                                                                                                           \
      end,                                                                                                             \
      interval,                                                                                                        \
      skew,                                                                                                            \
      defaultValue,                                                                                                    \
      choices::choiceList,                                                                                             \
      [] (BlockSettings& s) -> float& { return s.member; },                                                            \
      ParameterUnit::unitName },
#include "Parameters.def"
#undef SV_PARAMETER
};

inline constexpr std::size_t numParameters = std::size (parameterTable);

/** The table's entry for an identifier; nullptr if there is none. */
constexpr const ParameterSpec* findParameter (std::string_view identifier) noexcept
{
    for (const auto& p : parameterTable)
        if (identifier == p.id)
            return &p;
    return nullptr;
}
} // namespace sv
