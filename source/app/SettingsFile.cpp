/*
 * Keeps the application's settings as a juce::PropertySet stored in the framework's
 * PROPERTIES/VALUE XML. The constructor reads the file once. Each change marks the set dirty and
 * starts a one-shot timer that writes through io::writeFileSafely, and the destructor writes
 * whatever is still pending. A file that does not read as whole is salvaged value by value and
 * renamed aside, with a message left for takeReadProblem.
 */
#include "SettingsFile.h"

#include "io/SafeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace sv::app
{
namespace
{
    // The framework's properties format, so files written before keep loading.
    constexpr const char* rootTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";

    /** One VALUE element into the set, as the framework reads it: a child element is the value as
        single-line XML, otherwise the value attribute. */
    void take (const juce::XmlElement& e, juce::StringPairArray& into)
    {
        // A nameless element or one with another tag adds nothing, and a later VALUE with the same
        // name replaces an earlier one.
        const auto name = e.getStringAttribute (nameAttribute);
        if (! e.hasTagName (valueTag) || name.isEmpty())
            return;
        if (const auto* child = e.getFirstChildElement())
            into.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            into.set (name, e.getStringAttribute (valueAttribute));
    }

    /** The VALUE elements of a damaged file that still parse, each on its own. */
    void salvage (const juce::String& text, juce::StringPairArray& into)
    {
        // Each piece runs from one "<VALUE" to the next, cut before "</PROPERTIES", and is parsed
        // alone, so a value broken mid-file loses only itself.
        for (int start = text.indexOf ("<" + juce::String (valueTag)); start >= 0;)
        {
            const int next = text.indexOf (start + 1, "<" + juce::String (valueTag));
            const auto piece = text.substring (start, next < 0 ? text.length() : next)
                                   .upToFirstOccurrenceOf ("</" + juce::String (rootTag), false, false);
            if (const auto xml = juce::parseXML (piece))
                take (*xml, into);
            start = next;
        }
    }

    /** How the player knows each value the application keeps. */
    juce::String describe (const juce::String& key)
    {
        if (key == "audioSetup")
            return "the audio settings";
        if (key == "filterState")
            return "the effect's settings";
        if (key == "stagePreset")
            return "the preset choice";
        if (key == "stageTempo")
            return "the tempo";
        if (key == "stageMidiMap")
            return "the MIDI map";
        // Keys not named here are still kept; they are only left out of the list of what was
        // recovered.
        return {};
    }
} // namespace

SettingsFile::SettingsFile (juce::File f, int millisecondsBeforeSaving)
    : juce::PropertySet (false), file (std::move (f)), delay (millisecondsBeforeSaving)
{
    read();
}

SettingsFile::~SettingsFile()
{
    // The timer stops first so it cannot fire during teardown, and the final save's failure
    // reaches only onProblem.
    stopTimer();
    if (const auto problem = save(); problem && onProblem)
        onProblem (*problem);
}

std::optional<juce::String> SettingsFile::takeReadProblem() { return std::exchange (readProblem, std::nullopt); }

void SettingsFile::read()
{
    struct stat info
    {
    };
    // lstat does not follow a symbolic link. A missing file is a first start, with no problem
    // reported and nothing to save.
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return; // a first start
    auto& values = getAllProperties();

    juce::String text;
    bool readable = false;
    // Anything but a regular file or a link, such as a directory, stays unreadable and is treated
    // as damaged below.
    if (S_ISREG (info.st_mode) || S_ISLNK (info.st_mode))
    {
        juce::FileInputStream in (file);
        if (in.openedOk())
        {
            text = in.readEntireStreamAsString();
            readable = in.getStatus().wasOk();
        }
    }
    if (readable)
    {
        // The parser forgives a missing end; a file cut after a whole value would lose the rest unseen.
        const auto xml = juce::parseXML (text);
        const auto end = text.trimEnd();
        // For example, a file cut right after a complete </VALUE> parses to a PROPERTIES root with
        // children but does not end in </PROPERTIES>, so it goes to salvage. An empty root written
        // as <PROPERTIES/> still counts as whole.
        const bool whole = end.endsWith ("</" + juce::String (rootTag) + ">") ||
                           (xml != nullptr && xml->getNumChildElements() == 0 && end.endsWith ("/>"));
        if (whole && xml != nullptr && xml->hasTagName (rootTag))
        {
            for (const auto* e : xml->getChildIterator())
                take (*e, values);
            return;
        }
        salvage (text, values);
    }

    // Kept beside it under a dated name, never overwritten.
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto kept = file.getSiblingFile (file.getFileName() + ".damaged-" + stamp);
    // exists() follows links, so a dangling link is checked too. The suffixes go on as -2, -3 and
    // so on until a name is free.
    for (int n = 2; kept.exists() || kept.isSymbolicLink(); ++n)
        kept = file.getSiblingFile (file.getFileName() + ".damaged-" + stamp + "-" + juce::String (n));
    const bool keptOk = std::rename (file.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8()) == 0;
    // errno is taken at once, before later calls can change it.
    const int keepError = errno;

    juce::StringArray recovered;
    for (const auto& key : values.getAllKeys())
        if (const auto d = describe (key); d.isNotEmpty())
            recovered.add (d);
    auto message = "the settings file " + file.getFullPathName() + " was damaged" +
                   (keptOk ? "; it is kept as " + kept.getFullPathName()
                           : "; it could not be kept (" + juce::String::fromUTF8 (std::strerror (keepError)) + ")");
    message << (recovered.isEmpty() ? juce::String ("; nothing in it could be read, so everything starts afresh")
                                    : "; recovered " + recovered.joinIntoString (", ") + ", the rest starts afresh");
    readProblem = message;

    // Marking the set dirty makes the fresh file hold what was recovered. That file is written
    // right away only when the damaged file was moved aside.
    needsSaving = true;
    if (keptOk)
        if (const auto problem = save())
            *readProblem << "; " << *problem;
}

juce::String SettingsFile::text()
{
    juce::XmlElement doc (rootTag);
    const auto& values = getAllProperties();
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, values.getAllKeys()[i]);
        // A value that is XML is kept as an element, as the framework does.
        if (auto child = juce::parseXML (values.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute (valueAttribute, values.getAllValues()[i]);
    }
    return doc.toString();
}

std::optional<juce::String> SettingsFile::save()
{
    if (! needsSaving)
        return std::nullopt;
    // On a failure needsSaving stays true, so the next change or the destructor tries again.
    file.getParentDirectory().createDirectory();
    const auto content = text().toStdString();
    if (auto problem = io::writeFileSafely (file, content.data(), content.size()))
        return "the settings were not saved: " + *problem;
    needsSaving = false;
    // Clearing this after a success lets the same failure be reported again if it comes back.
    lastWriteProblem.clear();
    return std::nullopt;
}

void SettingsFile::propertyChanged()
{
    needsSaving = true;
    // Each change restarts the countdown, so a burst of changes is written once, delay
    // milliseconds after the last one. Zero writes at once, and a negative delay waits for save or
    // destruction.
    if (delay > 0)
        startTimer (delay);
    else if (delay == 0)
        timerCallback();
}

void SettingsFile::timerCallback()
{
    stopTimer();
    if (const auto problem = save())
    {
        // Once for each kind of failure: a full disk does not flood the player.
        if (*problem != lastWriteProblem && onProblem)
            onProblem (*problem);
        lastWriteProblem = *problem;
    }
}
} // namespace sv::app
