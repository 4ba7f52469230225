#pragma once

#include "plugin/ParameterLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>
#include <variant>
#include <vector>

namespace sv::app
{
/** What a foot can do on stage. */
enum class Action
{
    nextPreset,
    previousPreset,
    freezeToggle,
    freezeMomentary, ///< frozen while held
    reverse,
    trailsBypass,
    dryBypass,
    tapTempo
};

constexpr std::array<Action, 8> allActions { Action::nextPreset,      Action::previousPreset, Action::freezeToggle,
                                             Action::freezeMomentary, Action::reverse,        Action::trailsBypass,
                                             Action::dryBypass,       Action::tapTempo };

/** "next-preset", …: how an action is written in the settings. */
juce::String actionId (Action action);
/** "Next preset", …: how it is shown. */
juce::String actionLabel (Action action);
std::optional<Action> actionFromId (const juce::String& id);

/** The keys USB footswitches type, and a keyboard's: the action of a key, if it has one. */
std::optional<Action> actionForKey (const juce::KeyPress& key);

/** A learned control: an action or a parameter (by its identifier). */
using Target = std::variant<Action, juce::String>;

using sv::parameterLabel;

/** What a MIDI message asks for. */
struct Command
{
    enum class Kind
    {
        action,        ///< fire `action` (a switch pressed)
        actionRelease, ///< a held switch let go (only momentary actions care)
        parameter,     ///< set `parameterId` to `normalised`, 0 to 1
        selectPreset   ///< select the preset at `program` in the list
    };
    Kind kind = Kind::action;
    Action action = Action::nextPreset;
    juce::String parameterId;
    float normalised = 0.0f;
    int program = 0;
};

/** The MIDI map: Control Change and Program Change bound to actions and parameters by learning.
    A CC bound to a parameter moves it over its range (0 to 127); a CC bound to an action is a
    switch, pressed when it rises to 64 or above and released when it falls below. A Program
    Change bound to nothing selects the preset of that number. Channel 0 in a binding means any
    channel. Runs on one thread (the message thread). */
class MidiMap
{
public:
    struct Binding
    {
        bool programChange = false;
        int channel = 0; ///< 1 to 16, 0 for any
        int number = 0;  ///< controller or program number, 0 to 127
        Target target;

        /** "CC 11 on channel 1", "Program Change 5 on any channel". */
        juce::String describeControl() const;
    };

    /** The next Control Change or Program Change binds to `target` (replacing what that control
        did before). */
    void learn (Target target) { learning = std::move (target); }
    void cancelLearning() { learning.reset(); }
    bool isLearning() const noexcept { return learning.has_value(); }
    /** What waits for a control while learning. */
    const std::optional<Target>& learningTarget() const noexcept { return learning; }

    /** What the message asks for; a message that binds while learning asks nothing more.
        `learned` is set when it bound. Other messages (notes, clock, sysex) ask nothing. */
    std::optional<Command> handle (const juce::MidiMessage& message, bool* learned = nullptr);

    const std::vector<Binding>& bindings() const noexcept { return list; }
    void clear() { list.clear(); }

    /** The map as the application's settings keep it. */
    std::unique_ptr<juce::XmlElement> toXml() const;
    /** Reads a map from the settings; entries that are not valid are skipped and counted. */
    static MidiMap fromXml (const juce::XmlElement* xml, const juce::StringArray& parameterIds, int& skipped);

private:
    std::vector<Binding> list;
    std::optional<Target> learning;
    std::array<std::array<unsigned char, 128>, 16> lastValue {}; ///< per channel and controller
};
} // namespace sv::app
