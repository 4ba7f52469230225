// Writing files so that nothing a player saved is lost: the safe writer on its own, the render
// tool's outputs, the application's presets and its settings file, on a real full file system
// (a small tmpfs, when the tests run as root), into FIFOs, and from damaged files.

#include "FileHelpers.h"
#include "LiveControl.h"
#include "PresetLibrary.h"
#include "SettingsFile.h"
#include "TestHelpers.h"
#include "WavWriter.h"
#include "io/SafeFile.h"
#include "plugin/PluginProcessor.h"
#include "presets/Presets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace
{
using Scratch = test::ScratchFolder;
using test::bytesOf;
using test::FifoReader;
using test::isFifo;
using test::SmallFileSystem;

} // namespace

TEST (SafeFile, ReplacesWholeKeepsModeFollowsLinksAndAnAbandonedWriteChangesNothing)
{
    Scratch s;
    const auto target = s.dir.getChildFile ("a.state");
    // Mode 0640 is set so that 881 can show the replaced file keeps it.
    ASSERT_TRUE (target.replaceWithText ("old content"));
    ::chmod (target.getFullPathName().toRawUTF8(), 0640);

    // writeFileSafely returns std::nullopt on success and a message otherwise, which is why
    // success is checked against nullopt.
    EXPECT_EQ (sv::io::writeFileSafely (target, "new", 3), std::nullopt);
    EXPECT_EQ (target.loadFileAsString(), "new");
    struct stat st
    {
    };
    ::stat (target.getFullPathName().toRawUTF8(), &st);
    EXPECT_EQ (st.st_mode & 07777, 0640u);

    {
        // The writer is destroyed without commit: write itself succeeds, yet the target keeps
        // "new" and no other file is left in the folder.
        sv::io::SafeFileWriter abandoned (target);
        EXPECT_TRUE (abandoned.write ("never", 5));
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (s.dir.findChildFiles (juce::File::findFiles, false, "*").size(), 1); // no temporary left

    // Larger than the writer's buffer, in pieces of every size.
    juce::MemoryBlock big (300000);
    for (size_t i = 0; i < big.getSize(); ++i)
        big[i] = static_cast<char> (i * 7);
    {
        sv::io::SafeFileWriter w (target);
        // Piece sizes go 1, 4, 13, 40, 121, 364, 1093, 3280, 9841, 29524, after which the modulus
        // brings them back to 18572 and then 55717. So writes range from one byte to tens of
        // thousands, and std::min trims the last one to what is left.
        for (size_t at = 0, step = 1; at < big.getSize(); at += step, step = step * 3 % 70001 + 1)
            ASSERT_TRUE (w.write (big.begin() + at, std::min (step, big.getSize() - at)));
        EXPECT_EQ (w.commit(), std::nullopt);
    }
    EXPECT_EQ (bytesOf (target), std::string (static_cast<const char*> (big.getData()), big.getSize()));

    // A link stays a link, to the new content.
    const auto link = s.dir.getChildFile ("link.state");
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (sv::io::writeFileSafely (link, "through", 7), std::nullopt);
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "through");

    // A folder or a missing folder: a message, nothing made.
    const auto folderProblem = sv::io::writeFileSafely (s.dir, "x", 1);
    ASSERT_TRUE (folderProblem.has_value());
    EXPECT_TRUE (folderProblem->contains ("folder")) << *folderProblem;
    EXPECT_TRUE (sv::io::writeFileSafely (s.dir.getChildFile ("no/such/x"), "x", 1).has_value());
}

TEST (SafeFile, AFullDiskLeavesTheOldFileByteForByteAndNoStrayFile)
{
    SmallFileSystem fs;
    // Everything after this line runs only when the 16 KiB tmpfs mounted, that is, as root.
    REQUIRE_SMALL_FILE_SYSTEM (fs);
    const auto target = fs.file ("preset.state");
    ASSERT_TRUE (target.replaceWithText ("the player's preset"));
    fs.fill();
    // 9000 zero bytes cannot fit once fill has taken every free byte, so the write is certain to
    // fail partway through.
    juce::MemoryBlock larger (9000, true);
    // The last argument is the name the message uses, and 926 expects to find it quoted there
    // along with the system's text for a full disk.
    const auto problem = sv::io::writeFileSafely (target, larger.getData(), larger.getSize(), "preset.state");
    ASSERT_TRUE (problem.has_value());
    EXPECT_TRUE (problem->contains ("'preset.state'") && problem->contains ("No space left")) << *problem;
    EXPECT_EQ (target.loadFileAsString(), "the player's preset");
    // names() leaves out the filler, so a list holding only preset.state shows that no partial or
    // temporary file survived.
    EXPECT_EQ (fs.names(), juce::StringArray ({ "preset.state" }));
}

TEST (SafeFile, AFifoIsWrittenIntoAndStaysAFifo)
{
    Scratch s;
    // Creating the reader makes the FIFO and starts a thread blocked reading it; take() below
    // joins that thread once the writer has closed its end.
    FifoReader reader (s.dir.getChildFile ("pipe"));
    EXPECT_EQ (sv::io::writeFileSafely (reader.fifo, "through the pipe", 16), std::nullopt);
    EXPECT_EQ (reader.take(), "through the pipe");
    EXPECT_TRUE (isFifo (reader.fifo));
    // The ".*" pattern matches only dot-named entries, so this checks that no hidden file is left
    // beside the pipe.
    EXPECT_EQ (s.dir.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
}

TEST (WavWriter, HeadersAreWhatStrictReadersExpectAndPcmIsTheFrameworksOwn)
{
    // Float: a format chunk of 18 bytes (its extension size 0) and a fact chunk with the frames.
    const auto h = sv::render::WavWriter::header (48000.0, 2, sv::render::WavWriter::Format::f32, 1000);
    const auto* b = static_cast<const unsigned char*> (h.getData());
    // Read 32- and 16-bit little-endian fields at a byte offset into the header.
    auto u32 = [b] (int at) { return juce::ByteOrder::littleEndianInt (b + at); };
    auto u16 = [b] (int at) { return juce::ByteOrder::littleEndianShort (b + at); };
    ASSERT_EQ (h.getSize(), 58u);
    EXPECT_EQ (std::memcmp (b, "RIFF", 4), 0);
    EXPECT_EQ (u32 (4), 50u + 8000u);
    EXPECT_EQ (std::memcmp (b + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ (u32 (16), 18u);
    EXPECT_EQ (u16 (20), 3); // IEEE float
    EXPECT_EQ (u16 (22), 2);
    EXPECT_EQ (u32 (24), 48000u);
    // Byte rate 48000 x 8 and block align 8, because each frame is two 4-byte samples.
    EXPECT_EQ (u32 (28), 384000u);
    EXPECT_EQ (u16 (32), 8);
    EXPECT_EQ (u16 (34), 32);
    EXPECT_EQ (u16 (36), 0);
    EXPECT_EQ (std::memcmp (b + 38, "fact", 4), 0);
    EXPECT_EQ (u32 (42), 4u);
    EXPECT_EQ (u32 (46), 1000u);
    EXPECT_EQ (std::memcmp (b + 50, "data", 4), 0);
    EXPECT_EQ (u32 (54), 8000u);

    // Past 4 GiB: RF64 with the sizes in its ds64 chunk.
    const auto big = sv::render::WavWriter::header (48000.0, 2, sv::render::WavWriter::Format::f32, 600000000);
    const auto* r = static_cast<const unsigned char*> (big.getData());
    EXPECT_EQ (std::memcmp (r, "RF64", 4), 0);
    EXPECT_EQ (std::memcmp (r + 12, "ds64", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (r + 28), 4800000000LL);

    // PCM: the same samples the framework's writer gives, clipping and rounding included.
    Scratch s;
    // An amplitude of 1.3 pushes samples past full scale, so clipping is compared too.
    juce::AudioBuffer<float> audio (2, 257);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, static_cast<float> (1.3 * std::sin (0.05 * i + c) + (i == 7 ? 1e-9 : 0.0)));
    for (const auto& [format, bits] :
         { std::pair { sv::render::WavWriter::Format::s16, 16 }, std::pair { sv::render::WavWriter::Format::s24, 24 },
           std::pair { sv::render::WavWriter::Format::f32, 32 } })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (bits) + " bits, " + juce::String (channels) + " channels");
            const auto ours = s.dir.getChildFile ("ours.wav");
            sv::render::WavWriter writer (ours, {}, 44100.0, channels, format, audio.getNumSamples());
            // Writes in two calls, 100 frames and then 157 frames copied out, so splitting the
            // work across calls must give the same bytes as one write.
            ASSERT_TRUE (writer.write (audio, 100));
            juce::AudioBuffer<float> rest (2, 157);
            for (int c = 0; c < 2; ++c)
                rest.copyFrom (c, 0, audio, c, 100, 157);
            ASSERT_TRUE (writer.write (rest, 157));
            ASSERT_EQ (writer.finish(), std::nullopt);

            juce::MemoryBlock framework;
            {
                // The framework's writer goes into memory and is destroyed at the end of this
                // scope, which finishes its output before it is compared.
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> w (
                    wav.createWriterFor (new juce::MemoryOutputStream (framework, false), 44100.0,
                                         static_cast<unsigned int> (channels), bits, {}, 0));
                ASSERT_NE (w, nullptr);
                w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            }
            const auto mine = bytesOf (ours);
            // Only the data chunk at the end of each file is compared, since the headers may
            // differ. For 257 frames, 24-bit mono gives 771 bytes, which is odd, so a pad byte
            // follows; 16-bit mono gives 514, which needs none.
            const size_t dataBytes = static_cast<size_t> (audio.getNumSamples() * channels * bits / 8);
            const size_t padding = dataBytes & 1;
            ASSERT_GE (mine.size(), dataBytes + padding);
            ASSERT_GE (framework.getSize(), dataBytes + padding);
            const auto* a = mine.data() + mine.size() - dataBytes - padding;
            const auto* f = static_cast<const char*> (framework.getData()) + framework.getSize() - dataBytes - padding;
            EXPECT_EQ (std::memcmp (a, f, dataBytes), 0);
            // The padding must leave every output file at an even length.
            EXPECT_EQ (mine.size() % 2, 0u);
        }
}

TEST (WavWriter, SoxAndLibsndfileReadTheFloatFilesWithoutAWarning)
{
    const auto sox = juce::File ("/usr/bin/sox");
    const auto sndfileInfo = juce::File ("/usr/bin/sndfile-info");
    if (! sox.existsAsFile() || ! sndfileInfo.existsAsFile())
        GTEST_SKIP() << "sox or sndfile-info is not installed (scripts/setup.sh installs both)";
    Scratch s;
    for (int channels : { 1, 2 })
    {
        const auto file = s.dir.getChildFile ("float" + juce::String (channels) + ".wav");
        juce::AudioBuffer<float> audio (channels, 4801);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, 0.5f * std::sin (0.01f * static_cast<float> (i)));
        sv::render::WavWriter writer (file, {}, 48000.0, channels, sv::render::WavWriter::Format::f32, 4801);
        ASSERT_TRUE (writer.write (audio, 4801));
        ASSERT_EQ (writer.finish(), std::nullopt);

        juce::ChildProcess soxInfo;
        ASSERT_TRUE (
            soxInfo.start (juce::StringArray { sox.getFullPathName(), "-V3", file.getFullPathName(), "-n", "stat" },
                           juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
        const auto soxSaid = soxInfo.readAllProcessOutput();
        EXPECT_EQ (soxInfo.getExitCode(), 0u) << soxSaid;
        EXPECT_FALSE (soxSaid.containsIgnoreCase ("warn")) << soxSaid;
        EXPECT_TRUE (soxSaid.contains ("4801 samples")) << soxSaid;

        juce::ChildProcess info;
        ASSERT_TRUE (info.start (juce::StringArray { sndfileInfo.getFullPathName(), file.getFullPathName() }));
        const auto infoSaid = info.readAllProcessOutput();
        EXPECT_FALSE (infoSaid.containsIgnoreCase ("warn") || infoSaid.containsIgnoreCase ("error")) << infoSaid;
        EXPECT_TRUE (infoSaid.contains ("Frames      : 4801")) << infoSaid;
    }
}

namespace
{
/** The application's stage on settings of a scratch folder, restarted as the application is. */
struct LiveOnDisk
{
    juce::File folder;
    std::vector<juce::String> reports; // outlives the settings, which report as they go
    std::unique_ptr<sv::app::SettingsFile> settings;
    // Declared after settings and before control, so control is destroyed first, then the
    // processor, then settings, and reports last of all.
    sv::app::LiveProcessor processor;
    std::unique_ptr<sv::app::LiveControl> control;

    explicit LiveOnDisk (juce::File where) : folder (std::move (where)) { start(); }
    // Starting again drops the control first, because it refers to the settings, and only then the
    // settings. A second run in the same folder therefore rereads the file the way a relaunch
    // would.
    void start()
    {
        control = nullptr;
        settings = nullptr;
        settings = std::make_unique<sv::app::SettingsFile> (folder.getChildFile ("Selvane.settings"), 0);
        // Hooked up after construction, so problems met while reading come through takeReadProblem
        // on the next line instead.
        settings->onProblem = [this] (const juce::String& m) { reports.push_back (m); };
        if (auto problem = settings->takeReadProblem())
            reports.push_back (*problem);
        // As the framework's holder brings the effect back from the settings.
        juce::MemoryBlock state;
        // The stored effect state is applied only when the base64 decodes and is not empty;
        // otherwise the processor keeps what it had.
        if (state.fromBase64Encoding (settings->getValue ("filterState")) && state.getSize() > 0)
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        // Only messages marked important reach reports, so the tests count just what the player
        // would be told.
        control = std::make_unique<sv::app::LiveControl> (processor, *settings, folder.getChildFile ("presets"),
                                                          [this] (const juce::String& m, bool important)
                                                          {
                                                              if (important)
                                                                  reports.push_back (m);
                                                          });
    }
};
} // namespace

TEST (FileSafety, SavingPresetsAndSettingsOntoAFullDiskKeepsEveryOldFileAndSaysSo)
{
    SmallFileSystem fs;
    REQUIRE_SMALL_FILE_SYSTEM (fs);
    LiveOnDisk stage (fs.dir);
    // Saving works before the disk is full, so there is a preset and a settings file to compare
    // against afterwards.
    ASSERT_EQ (stage.control->saveAs ("Gig Pad"), std::nullopt);
    stage.settings->setValue ("stageTempo", 96.5);
    const auto preset = fs.dir.getChildFile ("presets/Gig Pad.state");
    const auto settings = fs.file ("Selvane.settings");
    const auto presetBefore = bytesOf (preset);
    const auto settingsBefore = bytesOf (settings);
    ASSERT_GT (presetBefore.size(), 0u);
    // setValue has already written the file, so the new tempo is on disk.
    ASSERT_TRUE (settings.loadFileAsString().contains ("96.5"));
    fs.fill();

    // Overwrite: the old preset stays whole, the title keeps its name, the player is told.
    test::setParam (stage.processor, "mix", 0.3f);
    // poll lets the control notice the changed mix, which is what adds the "*" to the title.
    stage.control->poll();
    const auto problem = stage.control->saveAs ("Gig Pad");
    ASSERT_TRUE (problem.has_value());
    EXPECT_TRUE (problem->contains ("Gig Pad") && problem->contains ("No space left on device")) << *problem;
    EXPECT_EQ (bytesOf (preset), presetBefore);
    EXPECT_EQ (stage.control->title(), "Selvane - Gig Pad *");

    // Save as a new preset: nothing listed, nothing left behind.
    EXPECT_TRUE (stage.control->saveAs ("Second Pad").has_value());
    EXPECT_EQ (stage.control->library().indexOf ("Second Pad"), -1);
    EXPECT_EQ (stage.control->title(), "Selvane - Gig Pad *");
    EXPECT_EQ (fs.dir.getChildFile ("presets").findChildFiles (juce::File::findFiles, false, "*").size(), 1);

    // The settings: each change tries again, the failure is told once, the file stays as it was.
    stage.reports.clear();
    // Both changes try to save and both fail, yet only one report is expected.
    stage.settings->setValue ("stageTempo", 150.0);
    stage.settings->setValue ("stageTempo", 151.0);
    ASSERT_EQ (stage.reports.size(), 1u);
    EXPECT_TRUE (stage.reports[0].contains ("settings were not saved") && stage.reports[0].contains ("No space left"))
        << stage.reports[0];
    EXPECT_EQ (bytesOf (settings), settingsBefore);
    // Only the settings file and the presets folder remain: no temporary and no copy.
    EXPECT_EQ (fs.names(), juce::StringArray ({ "Selvane.settings", "presets" }));
}

TEST (FileSafety, ADamagedSettingsFileIsKeptReadValueByValueAndReplaced)
{
    Scratch s;
    const auto file = s.dir.getChildFile ("Selvane.settings");

    // A sound file with everything the application keeps.
    SelvaneProcessor tuned;
    sv::presets::apply (*sv::presets::find ("Dotted Eighth"), tuned);
    juce::MemoryBlock state;
    tuned.getStateInformation (state);
    const std::pair<const char*, juce::String> values[] = {
        { "audioSetup", R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" sampleRate="48000.0"/>)" },
        { "filterState", state.toBase64Encoding() },
        { "stagePreset", "Dotted Eighth" },
        { "stageTempo", "96.5" },
        { "stageMidiMap", R"(<MIDIMAP><BIND kind="cc" channel="1" number="11" parameter="mix"/></MIDIMAP>)" },
    };
    {
        // Writes the reference file. Its exact text in 1148 is what the cuts below are taken from.
        sv::app::SettingsFile sound (file, -1);
        for (const auto& [key, value] : values)
            sound.setValue (key, value);
        ASSERT_EQ (sound.save(), std::nullopt);
    }
    const auto text = file.loadFileAsString();

    // Sound: read whole, nothing told, nothing written.
    {
        sv::app::SettingsFile again (file, 0);
        EXPECT_EQ (again.takeReadProblem(), std::nullopt);
        for (const auto& [key, value] : values)
            EXPECT_EQ (again.getValue (key), value) << key;
        // Reading a sound file must leave it byte for byte as it was.
        EXPECT_EQ (file.loadFileAsString(), text);
    }

    /** Where each value's element ends in the text: cut before that, it is lost. */
    auto endOf = [&text] (const char* key)
    {
        // start finds the value's name attribute. From there, closeTag, shortEnd and nextValue
        // find the next "</VALUE>", the next "/>" and the next value's opening. A value with a
        // nested element ends past its 8-character closing tag; otherwise it ends past the "/>".
        const int start = text.indexOf ("name=\"" + juce::String (key) + "\"");
        const int closeTag = text.indexOf (start, "</VALUE>");
        const int shortEnd = text.indexOf (start, "/>");
        const int nextValue = text.indexOf (start, "<VALUE");
        // The closing tag belongs to this value only if it comes before the next value and no "/>"
        // comes first.
        const bool element = closeTag >= 0 && (nextValue < 0 || closeTag < nextValue) && shortEnd > closeTag - 2;
        return element && text.substring (start, closeTag).contains ("><") ? closeTag + 8 : shortEnd + 2;
    };

    struct Case
    {
        juce::String name;
        std::function<void()> damage;
        int cut = -1; ///< for a cut file: its length
    };
    std::vector<Case> cases;
    // Cut at points through the file, the last inside its closing tag (every value whole).
    const int closing = text.indexOf ("</PROPERTIES>");
    ASSERT_GT (closing, 0);
    for (const double fraction : { 0.0, 0.1, 0.35, 0.6, 0.8, 0.95, 1.0 })
    {
        // The last cut goes 5 bytes into "</PROPERTIES>": with closing at 995, cuts run up to
        // 1000. So every value is whole but the file is still unfinished.
        const int cut = static_cast<int> (fraction * (closing + 5));
        cases.push_back ({ "cut after " + juce::String (cut) + " bytes",
                           [file, cut, &text]
                           { sv::io::writeFileSafely (file, text.toRawUTF8(), static_cast<size_t> (cut)); },
                           cut });
    }
    cases.push_back ({ "garbage", [file] { file.replaceWithText ("\x01\x02 not <VALUE at all ><<<"); } });
    cases.push_back ({ "a folder in its place", [file]
                       {
                           file.deleteFile();
                           file.getChildFile ("inside").createDirectory();
                       } });
    if (::geteuid() != 0) // root reads it all the same
        cases.push_back ({ "unreadable", [file, &text]
                           {
                               file.replaceWithText (text);
                               ::chmod (file.getFullPathName().toRawUTF8(), 0);
                           } });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from nothing: the settings file or folder and any copy kept by an
        // earlier case are removed.
        file.deleteRecursively();
        for (const auto& kept : s.dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*.damaged-*"))
            kept.deleteRecursively();
        c.damage();
        const auto damagedBytes = bytesOf (file);
        const bool wasFolder = file.isDirectory();

        // Starting the stage must report the damage, keep exactly one copy named in the message,
        // and leave that copy with the damaged bytes, or the folder's content.
        LiveOnDisk stage (s.dir);
        ASSERT_FALSE (stage.reports.empty());
        const auto& message = stage.reports.front();
        const auto keptFiles = s.dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*.damaged-*");
        ASSERT_EQ (keptFiles.size(), 1);
        EXPECT_TRUE (message.contains ("damaged") && message.contains (keptFiles[0].getFullPathName())) << message;
        if (wasFolder)
            EXPECT_TRUE (keptFiles[0].getChildFile ("inside").isDirectory());
        else
            EXPECT_EQ (bytesOf (keptFiles[0]), damagedBytes);

        // What survives: exactly the values whose elements were whole.
        for (const auto& [key, value] : values)
        {
            // Only cut files can keep values, and only those whose element ended at or before the
            // cut. Garbage, a folder or an unreadable file (cut -1) lose every value.
            const bool whole = c.cut >= 0 && endOf (key) <= c.cut;
            EXPECT_EQ (stage.settings->getValue (key), whole ? value : juce::String()) << key;
        }
        // The fresh file holds what was recovered, and reads back sound.
        ASSERT_TRUE (file.existsAsFile());
        {
            // Reread on its own, the replaced file gives no problem and the same properties that
            // the stage recovered.
            sv::app::SettingsFile fresh (file, -1);
            EXPECT_EQ (fresh.takeReadProblem(), std::nullopt);
            EXPECT_EQ (fresh.getAllProperties(), stage.settings->getAllProperties());
        }
        // The title names the preset only when its effect state came back with it.
        const bool stateBack = c.cut >= 0 && endOf ("filterState") <= c.cut;
        const bool presetBack = c.cut >= 0 && endOf ("stagePreset") <= c.cut;
        EXPECT_EQ (stage.control->title(),
                   stateBack && presetBack ? juce::String ("Selvane - Dotted Eighth") : juce::String ("Selvane"));
    }
}

TEST (FileSafety, TheTitleNamesAPresetOnlyWhenItIsWhatPlays)
{
    Scratch s;
    SelvaneProcessor dotted;
    sv::presets::apply (*sv::presets::find ("Dotted Eighth"), dotted);
    juce::MemoryBlock good;
    dotted.getStateInformation (good);

    struct Case
    {
        const char* name;
        juce::String storedState; ///< base64, as the framework keeps it
        bool processorPlaysThePreset;
        const char* title;
        bool told;
    };
    const Case cases[] = {
        { "the preset's own state came back", good.toBase64Encoding(), true, "Selvane - Dotted Eighth", false },
        { "a changed state came back", good.toBase64Encoding(), false, "Selvane - Dotted Eighth *", false },
        { "the state is garbage: the defaults play", "AAAAgarbage", false, "Selvane", true },
        { "no state at all: the defaults play", {}, false, "Selvane", false },
        { "no state, but what plays is the preset", {}, true, "Selvane - Dotted Eighth", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The settings are held only in memory here, with the preset name always set and the
        // effect state set only when the case has one.
        juce::PropertySet settings;
        settings.setValue ("stagePreset", "Dotted Eighth");
        if (c.storedState.isNotEmpty())
            settings.setValue ("filterState", c.storedState);
        sv::app::LiveProcessor processor;
        // The processor is set up apart from the stored state: either it plays the preset, or,
        // when a state is stored, mix is changed so that it differs from the preset.
        if (c.processorPlaysThePreset)
            sv::presets::apply (*sv::presets::find ("Dotted Eighth"), processor);
        else if (c.storedState.isNotEmpty())
            test::setParam (processor, "mix", 0.2f);
        std::vector<juce::String> important;
        sv::app::LiveControl control (processor, settings, s.dir.getChildFile ("presets"),
                                      [&important] (const juce::String& m, bool i)
                                      {
                                          if (i)
                                              important.push_back (m);
                                      });
        EXPECT_EQ (control.title(), c.title);
        // Of these cases, only the garbage state is reported to the player.
        EXPECT_EQ (! important.empty(), c.told);
    }
}
