#include "SavedState.h"

#include "ParameterLayout.h"
#include "Utf8.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace sv::savedState
{
namespace
{
    /** Markup a saved state never holds and the framework's reader mishandles: a document type
        declaration (the reader expands the entities it declares without any limit; entities that name
        each other overflow the stack) and a processing instruction inside the root element (followed by
        text, the reader steps back over it and reads it again forever). The declaration "<?xml ...?>"
        before the root element stays allowed. */
    bool containsMarkupTheReaderMishandles (const char* text, size_t length)
    {
        constexpr std::string_view doctype = "<!doctype";
        bool insideRoot = false;
        for (size_t i = 0; i + 1 < length; ++i)
        {
            if (text[i] != '<')
                continue;
            const char next = text[i + 1];
            if (next == '?' && insideRoot)
                return true;
            if (next != '?' && next != '!')
                insideRoot = true;
            size_t k = 0;
            while (k < doctype.size() && i + k < length &&
                   std::tolower (static_cast<unsigned char> (text[i + k])) == doctype[k])
                ++k;
            if (k == doctype.size())
                return true;
        }
        return false;
    }

    /** The framework's reader takes the block's text to be valid UTF-8; malformed bytes would make it
        read past the end of the block. True when the text up to its end (or up to a zero byte, where
        the reader stops) is valid UTF-8 without markup the reader mishandles, or when the block is not
        one the reader would read at all. */
    bool blockTextIsSafeToRead (const void* data, int sizeInBytes)
    {
        if (sizeInBytes <= 8)
            return true;
        const auto* bytes = static_cast<const char*> (data);
        const auto lengthField = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
        if (lengthField <= 0)
            return true;
        const auto length = static_cast<size_t> (std::min (sizeInBytes - 8, lengthField));
        const auto* text = bytes + 8;
        const auto* zero = static_cast<const char*> (std::memchr (text, 0, length));
        const auto checked = zero != nullptr ? static_cast<size_t> (zero - text) : length;
        return isWellFormedUtf8 (text, checked) && ! containsMarkupTheReaderMishandles (text, checked);
    }
} // namespace

std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || ! blockTextIsSafeToRead (data, sizeInBytes))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

juce::ValueTree treeToRestore (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters)
{
    auto tree = juce::ValueTree::fromXml (xml);
    if (! tree.isValid())
        return {};

    // Any root tag is read; the state keeps ours, so the next save is in our own format.
    if (! tree.hasType (parameters.state.getType()))
    {
        juce::ValueTree ours (parameters.state.getType());
        ours.copyPropertiesAndChildrenFrom (tree, nullptr);
        tree = ours;
    }

    // Every parameter leaves with an explicit value in the tree, so the next save carries all of
    // them: one the block does not name keeps its current value (the framework would otherwise
    // reset it to its default), one named without a value takes its default, and one whose value
    // is not a finite number keeps its current value instead of going NaN or to an end of its range.
    // A value is handed on as the number read here, never as text: the framework's own number
    // reader overflows on an exponent of many digits ("0.E7000000476").
    // The framework reads a parameter from every child that carries its id, whatever the child's
    // tag, the last one winning: each of them is put right.
    for (auto* parameter : parameters.processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        const float current = parameters.getRawParameterValue (ranged->paramID)->load();
        bool named = false;
        for (auto child : tree)
        {
            if (child.getProperty ("id").toString() != ranged->paramID)
                continue;
            named = true;
            if (! child.hasProperty ("value"))
                child.setProperty ("value", ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
            else if (const auto number = parseFiniteNumber (child.getProperty ("value").toString()))
                child.setProperty ("value", *number, nullptr);
            else
                child.setProperty ("value", current, nullptr);
        }
        if (! named)
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", ranged->paramID, nullptr);
            child.setProperty ("value", current, nullptr);
            tree.appendChild (child, nullptr);
        }
    }

    return tree;
}
} // namespace sv::savedState
