#pragma once

// Files for the tests of what the programs write: a real full file system, FIFOs.

#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace test
{
/** A tmpfs of a few KiB, mounted for one test; it needs root, so the test is skipped otherwise. */
struct SmallFileSystem
{
    ScratchFolder scratch;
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

/** A file's bytes (as a string, which compares empty contents cleanly). */
inline std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return { static_cast<const char*> (b.getData()), b.getSize() };
}

inline bool isFifo (const juce::File& f)
{
    struct stat s
    {
    };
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
    std::string take()
    {
        thread.join();
        return { static_cast<const char*> (received.getData()), received.getSize() };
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
} // namespace test
