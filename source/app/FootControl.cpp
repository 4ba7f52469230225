/*
 * Maps stage input to actions: key presses through a fixed key list, and MIDI messages through
 * learned bindings kept in a MidiMap. While learning, handle binds the message; otherwise it
 * matches the message against the bindings in list order. It tracks each controller's last value
 * to turn CC values into switch presses and releases. toXml and fromXml write and read the
 * bindings as BIND children of a MIDIMAP element.
 */
#include "FootControl.h"

namespace sv::app
{
namespace
{
    struct ActionText
    {
        Action action;
        const char* id;
        const char* label;
    };

    // The one table behind actionId, actionLabel and actionFromId, each a linear search. The ids
    // are what toXml writes and fromXml reads, so renaming one makes saved bindings to that action
    // skip on load.
    constexpr ActionText actionTexts[] = {
        { Action::nextPreset, "next-preset", "Next preset" },
        { Action::previousPreset, "previous-preset", "Previous preset" },
        { Action::freezeToggle, "freeze", "Freeze on/off" },
        { Action::freezeMomentary, "freeze-hold", "Freeze while held" },
        { Action::reverse, "reverse", "Reverse delay on/off" },
        { Action::trailsBypass, "bypass", "Bypass with trails" },
        { Action::dryBypass, "dry-bypass", "Bypass dry only" },
        { Action::tapTempo, "tap-tempo", "Tap tempo" },
    };

    constexpr const char* mapTag = "MIDIMAP";
    constexpr const char* bindingTag = "BIND";
} // namespace

// Gives an empty string for an action absent from the table.
juce::String actionId (Action action)
{
    for (const auto& t : actionTexts)
        if (t.action == action)
            return t.id;
    return {};
}

juce::String actionLabel (Action action)
{
    for (const auto& t : actionTexts)
        if (t.action == action)
            return t.label;
    return {};
}

std::optional<Action> actionFromId (const juce::String& id)
{
    for (const auto& t : actionTexts)
        if (id == t.id)
            return t.action;
    return std::nullopt;
}

juce::String MidiMap::Binding::describeControl() const
{
    // For a CC binding with number 11 and channel 0 this gives "CC 11 on any channel".
    return (programChange ? "Program Change " : "CC ") + juce::String (number) +
           (channel == 0 ? juce::String (" on any channel") : " on channel " + juce::String (channel));
}

std::optional<Action> actionForKey (const juce::KeyPress& key)
{
    // Shift alone passes, so a shifted letter, lowercased below, maps like the plain one.
    if (key.getModifiers().isAnyModifierKeyDown() && ! key.getModifiers().isShiftDown())
        return std::nullopt; // Ctrl, Alt and the like stay the window's and the desktop's
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::pageDownKey || code == juce::KeyPress::downKey)
        return Action::nextPreset;
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::pageUpKey || code == juce::KeyPress::upKey)
        return Action::previousPreset;
    // Lowercasing makes 'F' and 'f' the same action.
    switch (juce::CharacterFunctions::toLowerCase (key.getTextCharacter()))
    {
        case 'f': return Action::freezeToggle;
        case 'h': return Action::freezeMomentary;
        case 'r': return Action::reverse;
        case 'b': return Action::trailsBypass;
        case 'd': return Action::dryBypass;
        case 't': return Action::tapTempo;
        default: return std::nullopt;
    }
}

std::optional<Command> MidiMap::handle (const juce::MidiMessage& message, bool* learned)
{
    // Cleared first, so every return, including one for a note or clock message, leaves it false
    // unless a binding was made.
    if (learned != nullptr)
        *learned = false;
    const bool isCc = message.isController();
    const bool isPc = message.isProgramChange();
    if (! isCc && ! isPc)
        return std::nullopt;
    // For these messages getChannel is 1 to 16, so channel - 1 indexes lastValue's 16 rows and the
    // number indexes its 128 columns.
    const int channel = message.getChannel();
    const int number = isCc ? message.getControllerNumber() : message.getProgramChangeNumber();
    // A Program Change carries no value; 127 makes a parameter bound to one jump to 1.0.
    const int value = isCc ? message.getControllerValue() : 127;

    if (learning)
    {
        // Drops every binding this message would already match: same kind and number, on any
        // channel or on this one. The new binding keeps this message's channel, never 0.
        std::erase_if (
            list, [&] (const Binding& b)
            { return b.programChange == isPc && b.number == number && (b.channel == 0 || b.channel == channel); });
        list.push_back ({ isPc, channel, number, *learning });
        learning.reset();
        if (learned != nullptr)
            *learned = true;
        // Recording the value here makes the learning message the baseline: learning with 127 and
        // then sending 0 gives a release, not a press.
        if (isCc)
            lastValue[static_cast<size_t> (channel - 1)][static_cast<size_t> (number)] =
                static_cast<unsigned char> (value);
        return std::nullopt;
    }

    // lastValue starts at zero, so the first CC of 64 or more on a control counts as a press.
    auto& last = lastValue[static_cast<size_t> (channel - 1)][static_cast<size_t> (number)];
    const int previous = isCc ? last : 0;
    if (isCc)
        last = static_cast<unsigned char> (value);

    // The first matching binding in list order decides, and later ones are not consulted.
    for (const auto& b : list)
    {
        if (b.programChange != isPc || b.number != number || (b.channel != 0 && b.channel != channel))
            continue;
        Command c;
        if (const auto* id = std::get_if<juce::String> (&b.target))
        {
            c.kind = Command::Kind::parameter;
            c.parameterId = *id;
            c.normalised = static_cast<float> (value) / 127.0f;
            return c;
        }
        c.action = std::get<Action> (b.target);
        // Edges are at 64: going from 30 to 100 fires the action, from 100 back to 20 releases it,
        // and from 100 to 120 asks nothing. A Program Change always fires.
        if (isPc || (value >= 64 && previous < 64))
            c.kind = Command::Kind::action;
        else if (value < 64 && previous >= 64)
            c.kind = Command::Kind::actionRelease;
        else
            return std::nullopt; // a switch that did not cross 64
        return c;
    }
    // Only an unbound Program Change selects a preset, by its raw number 0 to 127; an unbound CC
    // asks nothing.
    if (isPc)
    {
        Command c;
        c.kind = Command::Kind::selectPreset;
        c.program = number;
        return c;
    }
    return std::nullopt;
}

std::unique_ptr<juce::XmlElement> MidiMap::toXml() const
{
    auto xml = std::make_unique<juce::XmlElement> (mapTag);
    for (const auto& b : list)
    {
        auto* e = xml->createNewChildElement (bindingTag);
        // The channel is written as a number, 0 for any. The target goes in either the parameter
        // attribute or the action attribute, never both.
        e->setAttribute ("kind", b.programChange ? "program" : "cc");
        e->setAttribute ("channel", b.channel);
        e->setAttribute ("number", b.number);
        if (const auto* id = std::get_if<juce::String> (&b.target))
            e->setAttribute ("parameter", *id);
        else
            e->setAttribute ("action", actionId (std::get<Action> (b.target)));
    }
    return xml;
}

MidiMap MidiMap::fromXml (const juce::XmlElement* xml, const juce::StringArray& parameterIds, int& skipped)
{
    MidiMap map;
    // Reset before the early return, so a missing or foreign element reads as an empty map with
    // nothing skipped.
    skipped = 0;
    if (xml == nullptr || ! xml->hasTagName (mapTag))
        return map;
    // Accepts at most three plain digits after trimming, so "-1", "+5", "1e2" and "0127" fail
    // before getIntValue; the range check follows.
    auto wholeNumber = [] (const juce::XmlElement& e, const char* name, int low, int high) -> std::optional<int>
    {
        const auto text = e.getStringAttribute (name).trim();
        if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789"))
            return std::nullopt;
        const int v = text.getIntValue();
        return v >= low && v <= high ? std::optional<int> (v) : std::nullopt;
    };
    for (const auto* e : xml->getChildIterator())
    {
        const auto kind = e->getStringAttribute ("kind");
        const auto channel = wholeNumber (*e, "channel", 0, 16);
        const auto number = wholeNumber (*e, "number", 0, 127);
        std::optional<Target> target;
        // A parameter attribute naming an unknown identifier falls back to the action attribute
        // rather than failing at once.
        if (e->hasAttribute ("parameter") && parameterIds.contains (e->getStringAttribute ("parameter")))
            target = Target (e->getStringAttribute ("parameter"));
        else if (const auto action = actionFromId (e->getStringAttribute ("action")))
            target = Target (*action);
        // A child is counted as skipped if it is not tagged BIND, has another kind, has a bad
        // channel, number or target, or comes after 512 accepted bindings.
        if (! e->hasTagName (bindingTag) || (kind != "cc" && kind != "program") || ! channel || ! number || ! target ||
            map.list.size() >= 512)
        {
            ++skipped;
            continue;
        }
        // Bindings keep file order, which is the order handle matches them in.
        map.list.push_back ({ kind == "program", *channel, *number, *target });
    }
    return map;
}
} // namespace sv::app
