// Writing files so that nothing a player saved is lost: the safe writer on its own, the render
// tool's outputs, the application's presets and its settings file, on a real full file system
// (a small tmpfs, when the tests run as root), into FIFOs, and from damaged files.

#include "PresetLibrary.h"
#include "SettingsFile.h"
#include "StageControl.h"
#include "TestHelpers.h"
#include "WavWriter.h"
#include "io/SafeFile.h"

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

/** A tmpfs of a few KiB, mounted for one test; it needs root, so the test is skipped otherwise. */
struct SmallFileSystem
{
    Scratch scratch;
    juce::File dir = scratch.dir.getChildFile ("small");
    bool mounted = false;

    SmallFileSystem()
    {
        dir.createDirectory();
        mounted = ::geteuid() == 0 && ::mount ("tmpfs", dir.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=16k") == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2 (dir.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
    /** Takes every byte that is left, down to the last page's last byte. */
    void fill()
    {
        const int fd = ::open (dir.getChildFile ("filler").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE (fd, 0);
        const char block[4096] {};
        while (::write (fd, block, sizeof block) > 0)
        {
        }
        while (::write (fd, block, 1) > 0)
        {
        }
        ::close (fd);
    }
    juce::File file (const char* name) const { return dir.getChildFile (name); }
    /** Everything in the folder but the filler, hidden files too. */
    juce::StringArray names() const
    {
        juce::StringArray list;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            if (f.getFileName() != "filler")
                list.add (f.getFileName());
        list.sort (false);
        return list;
    }
};

#define REQUIRE_SMALL_FILE_SYSTEM(fs)                                                                                  \
    if (! (fs).mounted)                                                                                                \
    GTEST_SKIP() << "mounting a small tmpfs needs root; the full-disk cases run in CI, which runs as root"

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

bool isFifo (const juce::File& f)
{
    struct stat s {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &s) == 0 && S_ISFIFO (s.st_mode);
}

/** Reads a FIFO on a thread of its own while something writes into it. */
struct FifoReader
{
    juce::File fifo;
    juce::MemoryBlock received;
    std::thread thread;
    explicit FifoReader (juce::File f) : fifo (std::move (f))
    {
        ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644);
        thread = std::thread ([this] { fifo.loadFileAsData (received); });
    }
    juce::MemoryBlock take()
    {
        thread.join();
        return received;
    }
    ~FifoReader()
    {
        if (thread.joinable())
        {
            // Nothing was written: open the other end so the reader sees its end.
            if (const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);
            thread.join();
        }
    }
};
} // namespace

TEST (SafeFile, ReplacesWholeKeepsModeFollowsLinksAndAnAbandonedWriteChangesNothing)
{
    Scratch s;
    const auto target = s.dir.getChildFile ("a.state");
    ASSERT_TRUE (target.replaceWithText ("old content"));
    ::chmod (target.getFullPathName().toRawUTF8(), 0640);

    EXPECT_EQ (sv::io::writeFileSafely (target, "new", 3), std::nullopt);
    EXPECT_EQ (target.loadFileAsString(), "new");
    struct stat st {};
    ::stat (target.getFullPathName().toRawUTF8(), &st);
    EXPECT_EQ (st.st_mode & 07777, 0640u);

    {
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
        for (size_t at = 0, step = 1; at < big.getSize(); at += step, step = step * 3 % 70001 + 1)
            ASSERT_TRUE (w.write (big.begin() + at, std::min (step, big.getSize() - at)));
        EXPECT_EQ (w.commit(), std::nullopt);
    }
    EXPECT_EQ (bytesOf (target), big);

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
    REQUIRE_SMALL_FILE_SYSTEM (fs);
    const auto target = fs.file ("preset.state");
    ASSERT_TRUE (target.replaceWithText ("the player's preset"));
    fs.fill();
    juce::MemoryBlock larger (9000, true);
    const auto problem = sv::io::writeFileSafely (target, larger.getData(), larger.getSize(), "preset.state");
    ASSERT_TRUE (problem.has_value());
    EXPECT_TRUE (problem->contains ("'preset.state'") && problem->contains ("No space left")) << *problem;
    EXPECT_EQ (target.loadFileAsString(), "the player's preset");
    EXPECT_EQ (fs.names(), juce::StringArray ({ "preset.state" }));
}

TEST (SafeFile, AFifoIsWrittenIntoAndStaysAFifo)
{
    Scratch s;
    FifoReader reader (s.dir.getChildFile ("pipe"));
    EXPECT_EQ (sv::io::writeFileSafely (reader.fifo, "through the pipe", 16), std::nullopt);
    EXPECT_EQ (reader.take().toString(), "through the pipe");
    EXPECT_TRUE (isFifo (reader.fifo));
    EXPECT_EQ (s.dir.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
}

TEST (WavWriter, HeadersAreWhatStrictReadersExpectAndPcmIsTheFrameworksOwn)
{
    // Float: a format chunk of 18 bytes (its extension size 0) and a fact chunk with the frames.
    const auto h = sv::render::WavWriter::header (48000.0, 2, sv::render::WavWriter::Format::f32, 1000);
    const auto* b = static_cast<const unsigned char*> (h.getData());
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
    juce::AudioBuffer<float> audio (2, 257);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, static_cast<float> (1.3 * std::sin (0.05 * i + c) + (i == 7 ? 1e-9 : 0.0)));
    for (const auto& [format, bits] : { std::pair { sv::render::WavWriter::Format::s16, 16 },
                                        std::pair { sv::render::WavWriter::Format::s24, 24 },
                                        std::pair { sv::render::WavWriter::Format::f32, 32 } })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (bits) + " bits, " + juce::String (channels) + " channels");
            const auto ours = s.dir.getChildFile ("ours.wav");
            sv::render::WavWriter writer (ours, {}, 44100.0, channels, format, audio.getNumSamples());
            ASSERT_TRUE (writer.write (audio, 100));
            juce::AudioBuffer<float> rest (2, 157);
            for (int c = 0; c < 2; ++c)
                rest.copyFrom (c, 0, audio, c, 100, 157);
            ASSERT_TRUE (writer.write (rest, 157));
            ASSERT_EQ (writer.finish(), std::nullopt);

            juce::MemoryBlock framework;
            {
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> w (
                    wav.createWriterFor (new juce::MemoryOutputStream (framework, false), 44100.0,
                                         static_cast<unsigned int> (channels), bits, {}, 0));
                ASSERT_NE (w, nullptr);
                w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            }
            const auto mine = bytesOf (ours);
            const size_t dataBytes = static_cast<size_t> (audio.getNumSamples() * channels * bits / 8);
            const size_t padding = dataBytes & 1;
            ASSERT_GE (mine.getSize(), dataBytes + padding);
            ASSERT_GE (framework.getSize(), dataBytes + padding);
            const auto* a = static_cast<const char*> (mine.getData()) + mine.getSize() - dataBytes - padding;
            const auto* f = static_cast<const char*> (framework.getData()) + framework.getSize() - dataBytes - padding;
            EXPECT_EQ (std::memcmp (a, f, dataBytes), 0);
            EXPECT_EQ (mine.getSize() % 2, 0u);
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
        ASSERT_TRUE (soxInfo.start (juce::StringArray { sox.getFullPathName(), "-V3", file.getFullPathName(), "-n", "stat" },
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
