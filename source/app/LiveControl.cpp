/*
 * Ties the live processor to presets, tempo and foot control on the message thread. The
 * constructor restores the tempo, the preset and the MIDI map from the settings. A 10 ms timer
 * then runs poll, which hands the MIDI queued by the input threads to handleMidi, picks a tempo
 * source, and checks whether the controls still match the preset. rememberPresetValues keeps
 * current, presetValues and modified in step after each preset change, while poll refreshes
 * modified cheaply. Each visible change ends in changed(), which calls notify, and messages pass
 * through say, which prints them and reports them.
 */
#include "LiveControl.h"

#include "plugin/Parameters.h"

#include <cstdio>

namespace sv::app
{
namespace
{
    // These are keys in the application's settings; freezeId and reverseId are parameter IDs that
    // the foot actions treat as switches.
    constexpr const char* presetKey = "stagePreset";
    constexpr const char* tempoKey = "stageTempo";
    constexpr const char* mapKey = "stageMidiMap";
    constexpr const char* freezeId = "revFreeze";
    constexpr const char* reverseId = "delayReverse";

    constexpr const char* stateKey = "filterState"; // where the framework's holder keeps the effect

    // True only when the stored value decodes from base64 to a non-empty block that readStateXml
    // accepts; a missing or empty value gives false.
    bool storedStateIsReadable (juce::PropertySet& settings)
    {
        juce::MemoryBlock block;
        return block.fromBase64Encoding (settings.getValue (stateKey)) && block.getSize() > 0 &&
               SelvaneProcessor::readStateXml (block.getData(), static_cast<int> (block.getSize())) != nullptr;
    }

    // Lists the IDs of the processor's ranged parameters in its own order, so MidiMap::fromXml can
    // check saved entries against them; parameters of other types are left out.
    juce::StringArray parameterIds (juce::AudioProcessor& p)
    {
        juce::StringArray ids;
        for (auto* param : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
                ids.add (ranged->paramID);
        return ids;
    }
} // namespace

void printStatus (const juce::String& line) { std::fprintf (stderr, "Selvane: %s\n", line.toRawUTF8()); }

LiveControl::LiveControl (LiveProcessor& p, juce::PropertySet& s, juce::File userPresetFolder, Reporter reporter)
    : processor (p), settings (s), presets (std::move (userPresetFolder)), report (std::move (reporter))
{
    // A missing or unparsable tempo keeps the default; the processor gets own either way, because
    // the source starts as own.
    if (const auto typed = parseTempo (settings.getValue (tempoKey)))
        own = *typed;
    processor.setTempo (own);

    // The preset chosen last; the processor's state itself comes back with the settings, so it
    // is compared with the preset rather than loaded again. Without a state that came back, the
    // preset is named only when it is exactly what plays.
    current = presets.indexOf (settings.getValue (presetKey));
    const bool stateCameBack = storedStateIsReadable (settings);
    if (! stateCameBack && settings.getValue (stateKey).isNotEmpty())
        say ("the saved effect settings cannot be read; Selvane starts from its default settings", true);
    rememberPresetValues();
    // Example: the settings name "Hall" but the state cannot be read, so defaults play and differ
    // from Hall. The preset is then dropped and presetValues cleared, so the title names no
    // preset.
    if (! stateCameBack && modified)
    {
        current = -1;
        rememberPresetValues();
    }

    int skipped = 0;
    // parseXML gives null for an empty or malformed string; fromXml takes that null as well, and
    // counts the entries it rejects in skipped.
    const auto xml = juce::parseXML (settings.getValue (mapKey));
    map = MidiMap::fromXml (xml.get(), parameterIds (processor), skipped);
    // An empty setting only means there is no map yet, so only a non-empty one that fails to parse
    // is reported.
    if (xml == nullptr && settings.getValue (mapKey).isNotEmpty())
        say ("the saved MIDI map cannot be read and is ignored", false);
    else if (skipped > 0)
        say (juce::String (skipped) +
                 " of the saved MIDI map's entries are not valid and are ignored; the rest is kept",
             false);
    // From now on poll runs every 10 ms on the message thread.
    startTimer (10);
}

// The timer stops first, so no poll runs while the members are being destroyed.
LiveControl::~LiveControl() { stopTimer(); }

// Normalised values in the processor's parameter order, so two processors of the same type compare
// element by element.
std::vector<float> LiveControl::parameterValues (juce::AudioProcessor& p) const
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

// A size mismatch, as when no preset values were taken, counts as different; otherwise each
// normalised value must match exactly.
bool LiveControl::differsFromPreset() const
{
    // Without a copy: this runs with every poll.
    const auto& params = processor.getParameters();
    if (static_cast<size_t> (params.size()) != presetValues.size())
        return true;
    for (int i = 0; i < params.size(); ++i)
        if (! juce::exactlyEqual (params[i]->getValue(), presetValues[static_cast<size_t> (i)]))
            return true;
    return false;
}

// Reads the current preset into a scratch processor, so what plays is untouched; a preset that no
// longer loads clears current. presetValues is cleared first, so with no preset it stays empty and
// modified ends false.
void LiveControl::rememberPresetValues()
{
    presetValues.clear();
    if (current >= 0)
    {
        SelvaneProcessor scratch;
        if (presets.load (current, scratch))
            current = -1; // the file has gone bad since: no preset is shown
        else
            presetValues = parameterValues (scratch);
    }
    modified = current >= 0 && parameterValues (processor) != presetValues;
}

// An index out of range is refused without a message. A load failure is reported as important and
// leaves current, the stored name and presetValues as they were. On success the name, not the
// index, goes to the settings, and the constructor looks it up by name.
bool LiveControl::selectPreset (int index)
{
    if (index < 0 || index >= static_cast<int> (presets.entries().size()))
        return false;
    if (auto problem = presets.load (index, processor))
    {
        say ("could not load the preset: " + *problem, true);
        return false;
    }
    current = index;
    settings.setValue (presetKey, presets.entries()[static_cast<size_t> (index)].name);
    printStatus ("preset " + presets.entries()[static_cast<size_t> (index)].name.quoted());
    rememberPresetValues();
    changed();
    return true;
}

// A failed save returns the library's problem unchanged. On success the index is looked up by
// name, because saving can add an entry; the trimmed name is stored.
std::optional<juce::String> LiveControl::saveAs (const juce::String& name)
{
    if (auto problem = presets.save (name, processor))
        return problem;
    current = presets.indexOf (name);
    settings.setValue (presetKey, name.trim());
    rememberPresetValues();
    changed();
    return std::nullopt;
}

// The current name is taken before removal, because removal can move entries. Afterwards the
// current preset is found again by that name, or cleared together with its stored name when it was
// the one removed; the match ignores case.
std::optional<juce::String> LiveControl::removePreset (const juce::String& name)
{
    const bool wasCurrent =
        current >= 0 && presets.entries()[static_cast<size_t> (current)].name.equalsIgnoreCase (name);
    const auto currentName = current >= 0 ? presets.entries()[static_cast<size_t> (current)].name : juce::String();
    if (auto problem = presets.remove (name))
        return problem;
    current = wasCurrent ? -1 : presets.indexOf (currentName);
    if (wasCurrent)
        settings.removeValue (presetKey);
    rememberPresetValues();
    changed();
    return std::nullopt;
}

// Example: preset "Hall" with a control moved gives "<name> - Hall *".
juce::String LiveControl::title() const
{
    juce::String t = JucePlugin_Name;
    if (current >= 0)
        t << juce::String (" - ") << presets.entries()[static_cast<size_t> (current)].name << (modified ? " *" : "");
    return t;
}

// The value is clamped before it is stored. The processor follows at once only while own is the
// source; otherwise poll keeps setting the external tempo.
void LiveControl::setOwnTempo (double bpm)
{
    own = std::clamp (bpm, minimumTempo, maximumTempo);
    settings.setValue (tempoKey, own);
    if (source == TempoSource::own)
        processor.setTempo (own);
    changed();
}

// The tapper gets times in seconds and returns a tempo only when the taps give one; each result
// becomes the own tempo.
void LiveControl::tap()
{
    if (const auto bpm = tapper.tap (juce::Time::getMillisecondCounterHiRes() / 1000.0))
        setOwnTempo (*bpm);
}

// The status line prints only on a real change, but the processor is set and notify runs on every
// call.
void LiveControl::setBypass (Bypass mode)
{
    if (mode != processor.getBypass())
        printStatus (juce::String ("bypass ") + (mode == Bypass::trails    ? "with trails"
                                                 : mode == Bypass::dryOnly ? "dry only"
                                                                           : "off"));
    processor.setBypass (mode);
    changed();
}

// A switch reads as on at a normalised 0.5 or more; an unknown ID reads as off.
bool LiveControl::switchIsOn (const char* id) const
{
    auto* param = processor.parameters.getParameter (id);
    return param != nullptr && param->getValue() >= 0.5f;
}

// The printed label is "freeze" for freezeId and "reverse" for any other id.
void LiveControl::setSwitch (const char* id, bool on)
{
    if (on != switchIsOn (id))
        printStatus (juce::String (juce::String (id) == freezeId ? "freeze " : "reverse ") + (on ? "on" : "off"));
    if (auto* param = processor.parameters.getParameter (id))
        param->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

// A release matters only for the momentary freeze, which restores the state saved at its press:
// holding it while freeze is already on leaves freeze on after the release. The bypass actions
// toggle between their own mode and off, so dry bypass pressed during trails bypass switches
// straight to dry only.
void LiveControl::perform (Action action, bool pressed)
{
    if (! pressed)
    {
        if (action == Action::freezeMomentary)
            setSwitch (freezeId, frozenBeforeHold);
        return;
    }
    switch (action)
    {
        case Action::nextPreset: stepPreset (1); break;
        case Action::previousPreset: stepPreset (-1); break;
        case Action::freezeToggle: setSwitch (freezeId, ! switchIsOn (freezeId)); break;
        case Action::freezeMomentary:
            frozenBeforeHold = switchIsOn (freezeId);
            setSwitch (freezeId, true);
            break;
        case Action::reverse: setSwitch (reverseId, ! switchIsOn (reverseId)); break;
        case Action::trailsBypass: setBypass (bypass() == Bypass::trails ? Bypass::off : Bypass::trails); break;
        case Action::dryBypass: setBypass (bypass() == Bypass::dryOnly ? Bypass::off : Bypass::dryOnly); break;
        case Action::tapTempo: tap(); break;
    }
}

void LiveControl::learn (Target target)
{
    map.learn (std::move (target));
    printStatus (learnPrompt());
    changed();
}

// Does nothing when not learning, so a second cancel prints nothing.
void LiveControl::cancelLearning()
{
    if (! map.isLearning())
        return;
    map.cancelLearning();
    printStatus ("MIDI learn cancelled; nothing was bound");
    changed();
}

juce::String LiveControl::learnPrompt() const
{
    if (const auto& target = map.learningTarget())
        return "MIDI learn: move a pedal or a controller for \"" + describe (*target) +
               "\" now (Esc or Options > MIDI learn > Cancel stops it)";
    return {};
}

// A parameter ID that no longer names a ranged parameter is shown as the bare ID.
juce::String LiveControl::describe (const Target& target) const
{
    if (const auto* action = std::get_if<Action> (&target))
        return actionLabel (*action);
    const auto& id = std::get<juce::String> (target);
    if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter (id)))
        return parameterLabel (id, param->getName (64));
    return id;
}

juce::StringArray LiveControl::describeBindings() const
{
    juce::StringArray lines;
    for (const auto& b : map.bindings())
        lines.add (b.describeControl() + ": " + describe (b.target));
    return lines;
}

void LiveControl::clearMidiMap()
{
    map.clear();
    saveMap();
    changed();
}

// Stored as a single line without an XML header, in one settings value.
void LiveControl::saveMap()
{
    settings.setValue (mapKey, map.toXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
}

juce::String LiveControl::describe (TempoSource s)
{
    switch (s)
    {
        case TempoSource::jackTransport: return "JACK transport";
        case TempoSource::midiClock: return "MIDI clock";
        case TempoSource::own: break;
    }
    return "own";
}

// Single-byte clock messages go straight to the MIDI clock with their arrival stamp and never
// reach the map. Otherwise the map either finishes learning, and the new binding is read as the
// last one, or it returns a command, or nothing. Example: Program Change 12 with 10 presets is
// reported and ignored.
void LiveControl::handleMidi (const juce::MidiMessage& message)
{
    if (message.getRawDataSize() == 1 && MidiClock::isClockMessage (message.getRawData()[0]))
    {
        midiClock.handle (message.getRawData()[0], message.getTimeStamp());
        return;
    }
    bool learned = false;
    const auto command = map.handle (message, &learned);
    if (learned)
    {
        saveMap();
        const auto& b = map.bindings().back();
        say ("MIDI learn: " + b.describeControl() +
                 (std::holds_alternative<Action> (b.target) ? " now does \"" : " now moves \"") + describe (b.target) +
                 "\"",
             true);
        changed();
        return;
    }
    if (! command)
    {
        if (! message.isController() && ! message.isProgramChange())
            say ("MIDI other than Control Change and Program Change is ignored", false);
        return;
    }
    switch (command->kind)
    {
        case Command::Kind::action: perform (command->action, true); break;
        case Command::Kind::actionRelease: perform (command->action, false); break;
        case Command::Kind::parameter:
            if (auto* param = processor.parameters.getParameter (command->parameterId))
                param->setValueNotifyingHost (command->normalised);
            break;
        case Command::Kind::selectPreset:
            if (command->program < static_cast<int> (presets.entries().size()))
                selectPreset (command->program);
            else
                say ("Program Change " + juce::String (command->program) + " has no preset; ignored", false);
            break;
    }
}

// Messages longer than three bytes, such as SysEx, are not queued. The stamp is in seconds on the
// same counter as the default clock, which midiClock.tempo compares against.
void LiveControl::Inputs::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // The MIDI input's own thread: the message waits in the queue for the message thread.
    if (message.getRawDataSize() <= 3)
        queue.push (message.getRawData(), message.getRawDataSize(), juce::Time::getMillisecondCounterHiRes() * 0.001);
}

void LiveControl::poll()
{
    queue.drain ([this] (const juce::MidiMessage& m) { handleMidi (m); });
    // Every drop reports the same text, so say shows it only once.
    if (const int dropped = queue.takeDropped(); dropped > 0)
        say ("MIDI came faster than it can be handled; some messages were dropped", false);

    // JACK transport wins, MIDI clock is asked only when there is none, and own is the fallback.
    const auto transport = jack.transportTempo();
    const auto clocked = transport ? std::nullopt : midiClock.tempo (clock());
    const auto newSource = transport ? TempoSource::jackTransport : clocked ? TempoSource::midiClock : TempoSource::own;
    const double bpm = transport ? *transport : clocked ? *clocked : own;
    // tempoChanged compares exactly, so any drift redraws the window. The status line needs a new
    // source or a move of 0.05 bpm or more: clock wandering from 120.00 to 120.03 redraws but
    // prints nothing.
    const bool tempoChanged = newSource != source || ! juce::exactlyEqual (bpm, processor.getTempo());
    if (newSource != source || std::abs (bpm - processor.getTempo()) >= 0.05)
        printStatus ("tempo " + juce::String (bpm, 1) + " bpm (" + describe (newSource) + ")");
    source = newSource;
    processor.setTempo (bpm);

    // Compared in place on each poll; notify fires only when modified or the tempo changes, not
    // every 10 ms.
    const bool nowModified = current >= 0 && differsFromPreset();
    if (nowModified != modified || tempoChanged)
    {
        modified = nowModified;
        changed();
    }
}

// Opening while open or closing while closed does nothing; a failed open says nothing.
void LiveControl::setJackControl (bool wanted)
{
    if (wanted && ! jack.isOpen())
    {
        if (jack.open())
            say ("foot controllers on JACK: connect them to " + jack.fullPortName(), false);
    }
    else if (! wanted && jack.isOpen())
    {
        jack.close();
    }
}

void LiveControl::changed()
{
    if (notify)
        notify();
}

// The match is on exact text, so messages that carry numbers, such as skipped counts, count as
// different. Important messages always print and are always reported.
void LiveControl::say (const juce::String& message, bool important)
{
    // Each kind of message once, so a storm of bad input is one line.
    if (! important)
    {
        if (toldOnce.contains (message))
            return;
        toldOnce.add (message);
    }
    printStatus (message);
    if (report)
        report (message, important);
}
} // namespace sv::app
