#pragma once

#include "plugin/Parameters.h"

#include <cstdint>

// The LV2 plug-in's identity and its ports in index order. Hosts keep sessions and presets by
// port symbol: a parameter's port symbol is its identifier.
namespace sv::lv2
{
inline constexpr const char* pluginUri = "urn:selvane:selvane";
inline constexpr const char* uiUri = "urn:selvane:selvane:UI";
inline constexpr const char* binaryName = "libSelvane.so";

namespace port
{
    inline constexpr std::uint32_t audioIn = 0;  ///< left, then right
    inline constexpr std::uint32_t audioOut = 2; ///< left, then right
    /** One input control port per parameter, in the table's order, in the parameter's unit. */
    inline constexpr std::uint32_t firstParameter = 4;
    /** The host's bypass (lv2:enabled): 0 bypasses with the tails ringing on. */
    inline constexpr std::uint32_t enabled = firstParameter + static_cast<std::uint32_t> (numParameters);
    inline constexpr std::uint32_t latency = enabled + 1;
    /** Output control ports, one per entry of `meters`. */
    inline constexpr std::uint32_t firstMeter = latency + 1;
    inline constexpr std::uint32_t numMeters = 4;
    /** Optional atom sequence: the host's time position (its tempo feeds the synced delay). */
    inline constexpr std::uint32_t control = firstMeter + numMeters;
    inline constexpr std::uint32_t count = control + 1;

    constexpr bool isParameter (std::uint32_t index) noexcept { return index >= firstParameter && index < enabled; }
} // namespace port

struct MeterPort
{
    const char* symbol;
    const char* name;
    float minimum, maximum;
};

/** What the meter ports show after each run, as the editor's meters do: the input and output
    peaks of the left channel, the volume swell's gain and the motion value at the run's end. */
inline constexpr MeterPort meters[port::numMeters] = { { "meterIn", "Input Peak", 0.0f, 1.0f },
                                                       { "meterOut", "Output Peak", 0.0f, 1.0f },
                                                       { "meterSwell", "Swell Gain", 0.0f, 1.0f },
                                                       { "meterMotion", "Motion", -1.0f, 1.0f } };
} // namespace sv::lv2
