#pragma once

#include "FootControl.h"
#include "JackControl.h"
#include "LiveProcessor.h"
#include "MidiQueue.h"
#include "PresetLibrary.h"
#include "Tempo.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <optional>
#include <vector>

namespace sv::app
{
/** One line for the player and a system journal, on stderr: "Selvane: <line>". */
void printStatus (const juce::String& line);

/** What the application adds around the processor to play live, on the message thread: presets,
    tempo, foot control (keys, MIDI, learning) and the bypass switches. Its choices live in the
    application's settings: "stagePreset", "stageTempo", "stageMidiMap". */
class LiveControl : private juce::Timer
{
public:
    /** Where the tempo comes from, first found first: a JACK timebase master, MIDI clock, then
        the application's own. */
    enum class TempoSource
    {
        own,          ///< typed or tapped here
        midiClock,    ///< MIDI clock on any input the application reads
        jackTransport ///< published by a JACK timebase master
    };

    /** "own", "MIDI clock", "JACK transport". */
    static juce::String describe (TempoSource source);

    /** Messages for the player; `important` when one must be seen (a preset that could not be
        loaded). Every message also goes to stderr, each kind of unimportant one once. */
    using Reporter = std::function<void (const juce::String& message, bool important)>;

    LiveControl (LiveProcessor& processor, juce::PropertySet& settings,
                 juce::File userPresetFolder = presetFolders::user(), Reporter reporter = {});
    ~LiveControl() override;

    /** Called after anything the window shows has changed. */
    std::function<void()> notify;

    // Presets
    PresetLibrary& library() noexcept { return presets; }
    int currentPreset() const noexcept { return current; }
    bool isModified() const noexcept { return modified; }
    /** Loads a preset; a failure is reported and changes nothing. */
    bool selectPreset (int index);
    void stepPreset (int step) { selectPreset (presets.neighbour (current, step)); }
    std::optional<juce::String> saveAs (const juce::String& name);
    std::optional<juce::String> removePreset (const juce::String& name);
    /** "Selvane", or "Selvane - <preset>" with " *" when a control has changed since (ASCII, so
        every window list shows it). */
    juce::String title() const;

    // Tempo
    double tempo() const noexcept { return processor.getTempo(); }
    TempoSource tempoSource() const noexcept { return source; }
    double ownTempo() const noexcept { return own; }
    void setOwnTempo (double bpm);
    void tap();

    // Bypass
    Bypass bypass() const noexcept { return processor.getBypass(); }
    void setBypass (Bypass mode);

    // Foot control
    void perform (Action action, bool pressed = true);
    MidiQueue& midiQueue() noexcept { return queue; }
    /** Hands the framework's MIDI inputs (ALSA) to the queue, timed as they arrive: register it
        with the device manager, which must go before this object does. */
    juce::MidiInputCallback& midiInputs() noexcept { return inputs; }
    MidiMap& midiMap() noexcept { return map; }
    /** Arms learning: the next control moved binds to `target`. */
    void learn (Target target);
    void cancelLearning();
    /** While learning: what waits for a control and how to cancel; empty otherwise. */
    juce::String learnPrompt() const;
    /** How a target is shown: an action's label, or a parameter's name with its band. */
    juce::String describe (const Target& target) const;
    /** Each binding as "CC 11 on channel 1: Reverb Damp", in the order learned. */
    juce::StringArray describeBindings() const;
    void clearMidiMap();
    /** Opens the JACK control client while the audio runs on JACK, closes it otherwise. */
    void setJackControl (bool wanted);
    JackControl& jackControl() noexcept { return jack; }

    /** The steady clock MIDI is timed by (seconds); tests give their own. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };

    /** Handles one MIDI message now (the queue's are handled by the timer); its time stamp is when
        it arrived, on `clock`. */
    void handleMidi (const juce::MidiMessage& message);
    /** Handles what is waiting in the queue; the timer calls it. */
    void poll();

private:
    void timerCallback() override { poll(); }
    std::vector<float> parameterValues (juce::AudioProcessor& p) const;
    void rememberPresetValues();
    bool differsFromPreset() const;
    void setSwitch (const char* id, bool on);
    bool switchIsOn (const char* id) const;
    void saveMap();
    void changed();
    void say (const juce::String& message, bool important);

    LiveProcessor& processor;
    juce::PropertySet& settings;
    PresetLibrary presets;
    int current = -1;
    std::vector<float> presetValues;
    bool modified = false;

    double own = defaultTempo;
    TempoSource source = TempoSource::own;
    TapTempo tapper;
    MidiClock midiClock;

    MidiQueue queue;
    struct Inputs final : juce::MidiInputCallback
    {
        explicit Inputs (MidiQueue& q) : queue (q) {}
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override;
        MidiQueue& queue;
    } inputs { queue };
    MidiMap map;
    JackControl jack { queue };
    bool frozenBeforeHold = false;
    juce::StringArray toldOnce;
    Reporter report;
};
} // namespace sv::app
