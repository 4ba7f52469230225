#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <optional>

namespace sv::app
{
/** The application's settings file: the framework's properties format (PROPERTIES with one VALUE
    each), written safely a few seconds after a change and when it goes. A damaged file is read as
    far as each value can be (the audio settings, the effect, the preset, the tempo and the MIDI
    map each stand on their own), kept under a dated name beside it, reported once, and replaced
    by a fresh file holding what was recovered. A failed write leaves the file as it was and is
    reported; the next change tries again. */
class SettingsFile final : public juce::PropertySet, private juce::Timer
{
public:
    /** Reports for the player: a damaged file found, a write that failed. */
    using Reporter = std::function<void (const juce::String& message)>;

    explicit SettingsFile (juce::File file, int millisecondsBeforeSaving = 3000);
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }

    /** What reading found wrong (once; nothing when the file was sound or absent). */
    std::optional<juce::String> takeReadProblem();

    /** Writes now when anything changed since the last write: the failure's message, or nothing. */
    std::optional<juce::String> save();

    /** Hears failures of the writes made on its own (after a change, on destruction). */
    Reporter onProblem;

private:
    void propertyChanged() override;
    void timerCallback() override;
    void read();
    juce::String text();

    juce::File file;
    int delay;
    bool needsSaving = false;
    std::optional<juce::String> readProblem;
    juce::String lastWriteProblem;
};
} // namespace sv::app
