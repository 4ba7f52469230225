#pragma once

#include "Lv2Ports.h"
#include "plugin/BypassProcessor.h"
#include "plugin/ParameterLayout.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace sv::lv2
{
/** The host's tempo as the chain's play head: the last time:Position a host sent with a tempo in
    it. Audio thread only. */
struct HostTime final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override;
    std::optional<double> bpm;
};

/** One instance of the LV2 plug-in: the processor with its host bypass, reading its parameter
    values from the control ports. The UI, given this instance by the host, runs the editor on the
    same processor; its parameter objects then mirror the ports (see Lv2Ui.cpp). */
class Instance
{
public:
    Instance (double sampleRate, const LV2_URID_Map* map);
    ~Instance();

    void connect (std::uint32_t port, void* data) noexcept;
    void activate();
    void run (std::uint32_t numSamples) noexcept;

    BypassProcessor& getProcessor() noexcept { return processor; }

    /** The largest block the processor is prepared for; run() goes through longer ones in
        pieces. */
    static constexpr int preparedBlock = 4096;

private:
    void readControls() noexcept;
    void readHostTime() noexcept;
    void process (std::uint32_t offset, std::uint32_t length) noexcept;

    /** The framework's runtime and, while no UI drives it, a thread of its own for its messages:
        made before the processor, gone after it. */
    struct MessageLoop;
    std::unique_ptr<MessageLoop> messageLoop;

    BypassProcessor processor;
    HostTime hostTime;
    double sampleRate;
    SelvaneProcessor::ValueSource values;
    std::array<HeldValue, numParameters> held {};
    std::array<juce::RangedAudioParameter*, numParameters> parameters {};

    // Ports, as the host connected them (any may be null until it does).
    std::array<const float*, 2> audioIn {};
    std::array<float*, 2> audioOut {};
    std::array<const float*, numParameters> controls {};
    const float* enabled = nullptr;
    float* latency = nullptr;
    std::array<float*, port::numMeters> meterPorts {};
    const LV2_Atom_Sequence* events = nullptr;

    /** The bits of each control port's value the last run saw; a port is read again only when
        they change, so the first run after activate() takes every port's value. */
    std::array<std::uint32_t, numParameters> seen {};
    std::array<bool, numParameters> seenAny {};
    bool settleBypass = true;

    struct Urids
    {
        LV2_URID object = 0, blank = 0, position = 0, beatsPerMinute = 0, floatType = 0, doubleType = 0, intType = 0,
                 longType = 0;
    } urids;
};
} // namespace sv::lv2
