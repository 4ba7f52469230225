#pragma once

#include "dsp/Basics.h"
#include "stages/Settings.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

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
    /** Feeds a value in the parameter's unit to the member of the block's settings it sets (see
        setting::assign). */
    void (*setIn) (BlockSettings&, float);
    /** That member's value, in the parameter's unit. */
    float (*readFrom) (const BlockSettings&);
    ParameterUnit unit;
};

/** A parameter's value as the member of the settings it feeds: a real parameter's float as it is,
    a switch on above one half, a choice's index truncated and held within its choices. */
namespace setting
{
    inline void assign (float& member, float value, std::size_t) noexcept { member = value; }
    inline void assign (bool& member, float value, std::size_t) noexcept { member = value > 0.5f; }
    template <class Choice>
    requires std::is_enum_v<Choice>
    void assign (Choice& member, float value, std::size_t numChoices) noexcept
    {
        const auto last = static_cast<float> (numChoices - 1);
        member = static_cast<Choice> (static_cast<int> (clampValue (value, 0.0f, last)));
    }

    inline float read (float member) noexcept { return member; }
    inline float read (bool member) noexcept { return member ? 1.0f : 0.0f; }
    template <class Choice>
    requires std::is_enum_v<Choice>
    float read (Choice member) noexcept { return static_cast<float> (static_cast<int> (member)); }

    /** Whether a member's type carries a parameter of this kind. */
    template <class Member> constexpr bool fits (ParameterKind kind) noexcept
    {
        switch (kind)
        {
            case ParameterKind::real: return std::is_same_v<Member, float>;
            case ParameterKind::toggle: return std::is_same_v<Member, bool>;
            case ParameterKind::choice: return std::is_enum_v<Member>;
        }
        return false;
    }
} // namespace setting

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
      [] (BlockSettings& s, float value)                                                                               \
      {                                                                                                                \
          static_assert (setting::fits<decltype (s.member)> (ParameterKind::kind),                                     \
                         #identifier ": member of wrong type");                                                        \
          setting::assign (s.member, value, std::size (choices::choiceList));                                          \
      },                                                                                                               \
      [] (const BlockSettings& s) { return setting::read (s.member); },                                                \
      ParameterUnit::unitName },
#include "Parameters.def"
#undef SV_PARAMETER
};

static_assert (static_cast<std::size_t> (RootNote::b) + 1 == choices::rootNotes.size());
static_assert (static_cast<std::size_t> (DelayDivision::half) + 1 == choices::delayDivisions.size());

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
