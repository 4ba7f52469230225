// The processor's hosting answers and its saved state: the block's form, round trips, malformed
// and foreign blocks, and the committed state files that must keep loading.

#include "TestHelpers.h"
#include "plugin/Parameters.h"
#include "plugin/Utf8.h"

namespace
{
// Plain values of every parameter in host order, so choices come back as indices and switches as 0
// or 1.
std::vector<float> allValues (SelvaneProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
    return v;
}

/** Every parameter moved away from its default to a value of its own. */
void setAllToNonDefaults (SelvaneProcessor& p)
{
    int i = 0;
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        // A parameter whose default is in the lower half goes near the top, each 0.01 lower than
        // the one before (0.9, 0.89, 0.88 and so on); the others go to 0.1.
        const float normalised = ranged->getDefaultValue() < 0.5f ? 0.9f - 0.01f * static_cast<float> (i) : 0.1f;
        ranged->setValueNotifyingHost (normalised);
        ++i;
    }
}

juce::MemoryBlock stateOf (SelvaneProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock blockWithXml (const juce::String& xml)
{
    juce::MemoryBlock block;
    // The text must parse, since the parsed element is dereferenced; copyXmlToBinary wraps it in
    // the header the processor reads.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

/** A block with the right header around arbitrary text. */
juce::MemoryBlock rawBlock (const char* text)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    // The header int the framework's binary format expects, then the text's length without the
    // terminator, then the text and a zero byte, the layout the block test below checks.
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (std::strlen (text)));
    out.write (text, std::strlen (text));
    out.writeByte (0);
    return b;
}

juce::MemoryBlock loadFixture (const char* name)
{
    juce::MemoryBlock block;
    // A missing fixture gives an empty block; callers check the size before loading it.
    juce::File (SELVANE_TEST_DATA_DIR).getChildFile (name).loadFileAsData (block);
    return block;
}
} // namespace

TEST (ProcessorShell, HostingAnswers)
{
    SelvaneProcessor p;
    EXPECT_EQ (p.getName(), "Selvane");
    // An eight-second tail, and one program whose name is empty for whatever index is asked.
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getProgramName (7), "");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    // Before any audio the swell meter reads 1 and the input meter 0.
    EXPECT_FLOAT_EQ (p.meterSwell.load(), 1.0f);
    EXPECT_FLOAT_EQ (p.meterIn.load(), 0.0f);
}

TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    // Each case pairs one input with one output bus: only equal mono or equal stereo is accepted,
    // and a disabled bus on either side is refused.
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
    };

    SelvaneProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    juce::AudioProcessor::BusesLayout noBuses;
    // A layout with no buses at all is refused as well.
    EXPECT_FALSE (p.isBusesLayoutSupported (noBuses));
}

TEST (SavedState, BlockHasTheMagicNumberLengthAndOneLineOfXml)
{
    SelvaneProcessor p;
    const auto block = stateOf (p);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    // The magic int, written low byte first.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length field counts the text without the zero byte: 4 bytes of magic, 4 of length and
    // the zero make the 9.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // The text runs from offset 8 and stops before the trailing zero.
    const juce::String text =
        juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), static_cast<int> (block.getSize() - 9));
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.startsWith ("<?xml"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    // One PARAM child per parameter, each with an id and a value attribute.
    EXPECT_EQ (xml->getNumChildElements(), static_cast<int> (sv::numParameters));
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("id"));
        EXPECT_TRUE (child->hasAttribute ("value"));
    }
    // Plain values: a choice as its index, a switch as 0 or 1.
    EXPECT_EQ (xml->getChildByAttribute ("id", "resRoot")->getDoubleAttribute ("value"), 4.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "delaySync")->getDoubleAttribute ("value"), 0.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "resDamp")->getDoubleAttribute ("value"), 4000.0);
}

TEST (SavedState, RoundTripRestoresEveryParameter)
{
    SelvaneProcessor source;
    setAllToNonDefaults (source);
    const auto block = stateOf (source);

    SelvaneProcessor restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (allValues (restored), allValues (source));
    // The source must also differ from a fresh processor, so the round trip cannot pass by
    // restoring defaults.
    EXPECT_NE (allValues (restored), allValues (*std::make_unique<SelvaneProcessor>()));
}

TEST (SavedState, MalformedBlocksChangeNothing)
{
    SelvaneProcessor reference;
    setAllToNonDefaults (reference);
    const auto good = stateOf (reference);

    // Copies the good block and lets the edit change its bytes, so each case differs from valid
    // state in one way.
    auto withBytes = [&] (auto edit)
    {
        juce::MemoryBlock b (good);
        edit (static_cast<juce::uint8*> (b.getData()), b);
        return b;
    };
    // Cases: no bytes, the header only, a changed magic byte, a length field of 0, a length made
    // negative by setting the top bit of its high byte, and text that is not XML or not
    // well-formed UTF-8.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", withBytes ([] (juce::uint8* d, juce::MemoryBlock&) { d[0] = 0x57; }) },
        { "zero length", withBytes ([] (juce::uint8* d, juce::MemoryBlock&) { d[4] = d[5] = d[6] = d[7] = 0; }) },
        { "negative length", withBytes ([] (juce::uint8* d, juce::MemoryBlock&) { d[7] = 0x80; }) },
        { "not xml", rawBlock ("this is <not xml") },
        // Bytes that are not UTF-8 would make the framework's reader run past the block.
        { "not utf-8", rawBlock ("<PARAMS><PARAM id=\"mix\" value=\"0.3\"\xfb\xff\xff/></PARAMS>") },
        { "lead bytes without continuations",
          rawBlock ("<PARAMS><PARAM id=\"mix\"\xd7\xd7\xea\xea\xea value=\"0.3\"/></PARAMS>") },
        { "utf-8 cut short", rawBlock ("<PARAMS><PARAM id=\"mix\" value=\"0.3\"/></PARAMS>\xe2\x82") },
        // The framework's reader expands entities from a document type declaration without limit:
        // two entities naming each other overflow the stack, nested ones grow without bound.
        { "entities naming each other", rawBlock ("<!DOCTYPE p [<!ENTITY a \"&xb;\"> <!ENTITY b "
                                                  "\"&xxxxa;\">]><PARAMS><PARAM id=\"mix\" value=\"&a;\"/></PARAMS>") },
        { "declaration in lower case",
          rawBlock ("<?xml version=\"1.0\"?> <!doctype p []><PARAMS><PARAM id=\"mix\" value=\"0.3\"/></PARAMS>") },
        // A processing instruction inside an element, then text: the framework's reader steps back
        // over the instruction and reads it again for ever.
        { "processing instruction inside the root",
          rawBlock ("<PARAMS><PARAM id=\"mix\" value=\"0.3\"/<?x?>/></PARAMS>") },
    };

    // Each case starts from non-default values, so a reset to defaults shows up as a change, not
    // merely as a failed load.
    for (const auto& [name, block] : cases)
    {
        SelvaneProcessor p;
        setAllToNonDefaults (p);
        const auto before = allValues (p);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (allValues (p), before) << name;
    }

    SelvaneProcessor p;
    const auto before = allValues (p);
    // A null pointer with a non-zero size must be ignored rather than read.
    p.setStateInformation (nullptr, 100); // a host passing no data with a size
    EXPECT_EQ (allValues (p), before);
}

TEST (SavedState, WellFormedUtf8TellsGoodTextFromBad)
{
    // Each case is checked with its length from strlen, so none holds a zero byte; the first two
    // are good text and all others must be refused.
    const std::pair<const char*, bool> cases[] = {
        { "plain ascii", true },   { "caf\xc3\xa9 \xc2\xb7 \xe2\x82\xac \xf0\x9f\x8e\xb8", true },
        { "\xc3", false },         { "\xe2\x82", false },
        { "\xd7\xd7", false },     { "\xea\xea\xea", false },
        { "\xc0\xaf", false },     { "\xe0\x80\xaf", false },
        { "\xed\xa0\x80", false }, { "\xf4\x90\x80\x80", false },
        { "\xff", false },         { "\x80", false },
    };
    for (const auto& [text, good] : cases)
        EXPECT_EQ (sv::isWellFormedUtf8 (text, std::strlen (text)), good) << text;
}

TEST (SavedState, ForeignRootAndPartialBlocksApplyWhatTheyNameAndTheNextSaveHoldsEverything)
{
    // The same block under the processor's own root and under a foreign one must be read alike.
    for (const char* root : { "PARAMS", "OTHER" })
    {
        SCOPED_TRACE (root);
        SelvaneProcessor p;
        test::setParams (p, { { "driveAmt", 0.8f }, { "revFreeze", 1.0f } });
        // The block names mix, resRoot and an id no parameter has; the unknown one is ignored.
        const auto block =
            blockWithXml (juce::String ("<") + root + R"(><PARAM id="mix" value="0.25"/>)" +
                          R"(<PARAM id="resRoot" value="7"/><PARAM id="unknown" value="3"/></)" + root + ">");
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_FLOAT_EQ (test::getParam (p, "mix"), 0.25f);
        EXPECT_FLOAT_EQ (test::getParam (p, "resRoot"), 7.0f);
        EXPECT_FLOAT_EQ (test::getParam (p, "driveAmt"), 0.8f); // not named: keeps its value
        EXPECT_FLOAT_EQ (test::getParam (p, "revFreeze"), 1.0f);

        // The next save is in our own format and carries every value, the kept ones included.
        const auto saved = stateOf (p);
        // Read back through the framework's own reader rather than the processor's.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PARAMS");
        for (auto* param : p.getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->paramID;
            const auto* child = xml->getChildByAttribute ("id", id);
            ASSERT_NE (child, nullptr) << id;
            EXPECT_TRUE (child->hasAttribute ("value")) << id;
        }

        // Loaded into a fresh instance, that block gives the running instance's values.
        SelvaneProcessor fresh;
        // A fresh instance loading the saved block must match the running one, so the parameters
        // the partial block left out were written too.
        fresh.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (allValues (fresh), allValues (p));
    }
}

TEST (SavedState, LengthFieldBeyondTheDataReadsWhatIsThere)
{
    auto block = blockWithXml (R"(<PARAMS><PARAM id="driveAmt" value="0.5"/></PARAMS>)");
    // Byte 5 is the second byte of the little-endian length, so 0x40 there adds 16384 to it, far
    // past the block's end; the text that is present still loads.
    static_cast<juce::uint8*> (block.getData())[5] = 0x40; // length far beyond the block
    SelvaneProcessor p;
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_FLOAT_EQ (test::getParam (p, "driveAmt"), 0.5f);
}

TEST (SavedState, ValueThatIsNotAFiniteNumberKeepsTheCurrentValue)
{
    // Words, an empty value, and 1e999, which overflows to infinity, are each refused.
    for (const char* bad : { "nan", "inf", "-inf", "abc", "", "1e999" })
    {
        SelvaneProcessor p;
        test::setParam (p, "delayFb", 0.8f);
        const auto block = blockWithXml (juce::String (R"(<PARAMS><PARAM id="delayFb" value=")") + bad +
                                         R"("/><PARAM id="revMix" value="0.9"/></PARAMS>)");
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_FLOAT_EQ (test::getParam (p, "delayFb"), 0.8f) << bad;
        EXPECT_FLOAT_EQ (test::getParam (p, "revMix"), 0.9f) << bad; // the rest still applies
    }
}

TEST (SavedState, AParameterNamedWithoutAValueTakesItsDefault)
{
    // Every kind of parameter, each away from its default first.
    for (const char* id : { "mix", "outGain", "swellTime", "resRoot", "delayDiv", "delaySync", "revFreeze" })
    {
        SCOPED_TRACE (id);
        SelvaneProcessor p;
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (id));
        ASSERT_NE (param, nullptr);
        // Normalised 1 or 0, whichever is farther from the default, so a reset is visible.
        const float away = param->getDefaultValue() < 0.5f ? 1.0f : 0.0f;
        param->setValueNotifyingHost (away);
        test::setParam (p, "revMix", 0.9f);
        // A PARAM with an id but no value attribute.
        const auto block = blockWithXml (juce::String (R"(<PARAMS><PARAM id=")") + id + R"("/></PARAMS>)");
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        // The normalised value must equal the default exactly, not only come close.
        EXPECT_EQ (param->getValue(), param->getDefaultValue());
        EXPECT_FLOAT_EQ (test::getParam (p, id), param->convertFrom0to1 (param->getDefaultValue()));
        EXPECT_FLOAT_EQ (test::getParam (p, "revMix"), 0.9f); // not named: kept
    }
}

TEST (SavedState, ValueWithAnExponentOfManyDigitsReadsAsTheNumberItIs)
{
    // The framework's number reader keeps the exponent in an int: these overflow it. It also reads
    // a parameter from every child with its id, whatever the tag, the last one winning.
    const std::pair<const char*, float> cases[] = {
        { R"(<PARAM id="delayFb" value="1e-2147483658"/>)", 0.0f },
        { R"(<PARAM id="delayFb" value="0.E7000000476837158"/>)", 0.0f },
        { R"(<PARAM id="delayFb" value="0.00000000000000000000000000000000000000001e40"/>)", 0.1f },
        { R"(<PARAM id="delayFb" value="0.5"/><ARAM id="delayFb" value="1e-2147483658"/>)", 0.0f },
        { R"(<PARAM id="delayFb" value="0.5"/><PARAM id="delayFb" value="nan"/>)", 0.8f },
    };
    for (const auto& [children, expected] : cases)
    {
        SelvaneProcessor p;
        test::setParam (p, "delayFb", 0.8f);
        const auto block = blockWithXml (juce::String ("<PARAMS>") + children + "</PARAMS>");
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_FLOAT_EQ (test::getParam (p, "delayFb"), expected) << children;
    }
}

TEST (SavedState, CommittedStateFilesKeepLoading)
{
    {
        SelvaneProcessor p;
        test::setParam (p, "mix", 0.5f);
        // Loading the default fixture must undo the mix set above and return every parameter to a
        // fresh processor's values.
        const auto block = loadFixture ("default-1.0.0.state");
        ASSERT_GT (block.getSize(), 0u);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (allValues (p), allValues (*std::make_unique<SelvaneProcessor>()));
    }
    {
        SelvaneProcessor p;
        const auto block = loadFixture ("ambient-pad-1.0.0.state");
        ASSERT_GT (block.getSize(), 0u);
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        // Plain values, so resRoot 9 and delayDiv 4 are indices and delaySync 1 is on.
        const std::pair<const char*, float> expected[] = {
            { "mix", 0.8f },        { "outGain", -3.0f },  { "swellAmt", 1.0f },     { "swellTime", 900.0f },
            { "chorusMix", 0.4f },  { "resMix", 0.5f },    { "resRoot", 9.0f },      { "delaySync", 1.0f },
            { "delayDiv", 4.0f },   { "delayFb", 0.6f },   { "delayReverse", 0.5f }, { "revMix", 0.6f },
            { "revShimmer", 0.5f }, { "revFreeze", 0.0f }, { "motionDepth", 0.6f },
        };
        for (const auto& [id, v] : expected)
            EXPECT_FLOAT_EQ (test::getParam (p, id), v) << id;
    }
}

TEST (SavedState, EveryParameterComesBackExactlyWhateverAHostSetInBetween)
{
    // As a validating host does: in-between normalised values, a save, other values, a restore.
    // A switch set to 0.6 is on, and says 1, never 0.6.
    juce::Random random (1234);
    SelvaneProcessor p;
    for (int round = 0; round < 20; ++round)
    {
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (random.nextFloat());
        const auto saved = stateOf (p);
        std::vector<float> expected;
        // Normalised values as each parameter reports them after being set.
        for (auto* param : p.getParameters())
            expected.push_back (param->getValue());

        for (auto* param : p.getParameters())
        {
            // Each parameter in turn is moved, then the whole state is restored; that parameter
            // must come back to its saved normalised value exactly.
            param->setValueNotifyingHost (random.nextFloat());
            p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            EXPECT_EQ (param->getValue(), expected[static_cast<size_t> (param->getParameterIndex())])
                << param->getName (64);
        }
    }
    for (const char* id : { "delaySync", "revFreeze" })
    {
        auto* param = p.parameters.getParameter (id);
        // A switch reads on from 0.5 upward: 0.6 and 0.5 report 1, 0.49 and 0 report 0, both
        // normalised and plain.
        const std::pair<float, float> cases[] = { { 0.6f, 1.0f }, { 0.49f, 0.0f }, { 0.5f, 1.0f }, { 0.0f, 0.0f } };
        for (const auto& [set, reported] : cases)
        {
            param->setValueNotifyingHost (set);
            EXPECT_EQ (param->getValue(), reported) << id << " set to " << set;
            EXPECT_EQ (test::getParam (p, id), reported) << id << " set to " << set;
        }
    }
}
