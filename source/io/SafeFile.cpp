/*
 * Writes a file so that a failed write leaves the target as it was. The constructor resolves
 * links, then either opens a target that is not a regular file directly, or creates a hidden,
 * uniquely named temporary beside the target and copies the old file's mode (and, for root, its
 * owner). write() gathers bytes in a 64 KiB buffer and hands larger pieces straight to the
 * descriptor. commit() flushes, syncs, closes and renames the temporary over the target, then
 * syncs the folder. The first failure is kept, and abandon() closes the descriptor and unlinks the
 * temporary, both after a failed commit and in a destructor that runs without a commit.
 */
#include "SafeFile.h"

#include "Paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sv::io
{
namespace
{
    // 65536 bytes. write() flushes before the buffer would grow past this size, so the reserve()
    // made at construction is the only allocation the buffer needs.
    constexpr size_t bufferSize = 1 << 16;

    juce::String errorText (int error) { return juce::String::fromUTF8 (std::strerror (error)); }

    /** write(2) until everything is out or it fails: the error number, or 0. */
    int writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            // A short write is normal: the loop moves past what was written and tries again with
            // the rest. EINTR retries the same call.
            const auto done = ::write (fd, data, size);
            if (done < 0)
            {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            // Zero bytes written for a nonzero request would loop forever, so it is reported as
            // EIO.
            if (done == 0)
                return EIO;
            data += done;
            size -= static_cast<size_t> (done);
        }
        return 0;
    }

    /** The folder's entry for a rename made durable; a folder that cannot be synced (some file
        systems refuse) does not make the write a failure, since the data itself is on disk. */
    void syncFolder (const juce::String& folder)
    {
        // O_DIRECTORY makes open fail unless the path is a folder. A failure to open or to fsync
        // is ignored.
        const int dir = ::open (folder.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0)
        {
            ::fsync (dir);
            ::close (dir);
        }
    }
} // namespace

// When shownAs is empty, messages use the full path instead.
SafeFileWriter::SafeFileWriter (const juce::File& target, juce::String shownAs)
    : path (target.getFullPathName()), shown (shownAs.isNotEmpty() ? shownAs : target.getFullPathName())
{
    // A link is followed so that it stays a link to the new content.
    path = realPath (target).getFullPathName();

    struct stat existing
    {
    };
    // stat follows links, so this describes the resolved target. A file that does not exist leaves
    // exists false and takes the temporary-file path.
    const bool exists = ::stat (path.toRawUTF8(), &existing) == 0;
    if (exists && S_ISDIR (existing.st_mode))
    {
        fail ("cannot write '" + shown + "': it is a folder", 0);
        return;
    }
    // FIFOs, devices and terminals cannot be replaced by rename, so they are opened for writing as
    // they are, with no O_CREAT or O_TRUNC. O_NOCTTY keeps a terminal from becoming the
    // controlling terminal.
    if (exists && ! S_ISREG (existing.st_mode))
    {
        inPlace = true;
        fd = ::open (path.toRawUTF8(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            fail ("cannot write '" + shown + "'", errno);
        buffer.reserve (bufferSize);
        return;
    }

    const auto folder = juce::File (path).getParentDirectory().getFullPathName();
    const auto name = juce::File (path).getFileName();
    juce::Random random;
    // Each attempt uses up to eight hex digits from a random 64-bit value. O_EXCL makes open fail
    // with EEXIST when the name is taken, and that is the only error that leads to another try, up
    // to 100 tries.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary =
            folder + "/." + name + "." + juce::String::toHexString (random.nextInt64()).substring (0, 8) + ".partial";
        fd = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        // errno is saved before the string work can overwrite it.
        const int error = errno;
        temporary.clear();
        fail ("cannot write '" + shown + "'", error);
        return;
    }
    // The 07777 mask carries the permission bits together with setuid, setgid and sticky. chown is
    // tried only with an effective uid of 0, and its result is ignored.
    if (exists)
    {
        // The new file keeps what the old one had: its permissions and, where allowed, its owner.
        ::fchmod (fd, existing.st_mode & 07777);
        if (::geteuid() == 0)
        {
            [[maybe_unused]] const int ignored = ::fchown (fd, existing.st_uid, existing.st_gid);
        }
    }
    buffer.reserve (bufferSize);
}

SafeFileWriter::~SafeFileWriter()
{
    if (! committed)
        abandon();
}

bool SafeFileWriter::fail (const juce::String& what, int error)
{
    if (! failure)
        failure = error != 0 ? what + ": " + errorText (error) : what;
    return false;
}

void SafeFileWriter::abandon()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    // After a successful rename, temporary is cleared, so this never unlinks the target. In place,
    // temporary is always empty.
    if (temporary.isNotEmpty())
        ::unlink (temporary.toRawUTF8());
    temporary.clear();
}

bool SafeFileWriter::flushBuffer()
{
    if (buffer.empty())
        return true;
    // The buffer is emptied even when the write fails, so nothing is written twice.
    const int error = writeAll (fd, buffer.data(), buffer.size());
    buffer.clear();
    return error == 0 || fail ("cannot write '" + shown + "'", error);
}

bool SafeFileWriter::write (const void* data, size_t size)
{
    // fd < 0 covers a constructor that failed before any descriptor was open.
    if (failure || committed || fd < 0)
        return false;
    const auto* bytes = static_cast<const char*> (data);
    // Example: with 60000 bytes buffered, a 10000-byte write flushes the 60000 and then buffers
    // the 10000. A 70000-byte write flushes and then goes straight to the descriptor.
    if (buffer.size() + size > bufferSize)
    {
        if (! flushBuffer())
            return false;
        if (size >= bufferSize)
        {
            const int error = writeAll (fd, bytes, size);
            return error == 0 || fail ("cannot write '" + shown + "'", error);
        }
    }
    buffer.insert (buffer.end(), bytes, bytes + size);
    return true;
}

std::optional<juce::String> SafeFileWriter::commit()
{
    if (committed)
        return std::nullopt;
    // A failing flushBuffer() has already recorded the failure, so control falls through to the
    // failure branch below.
    if (! failure && fd >= 0 && flushBuffer())
    {
        // fsync fails on pipes and terminals, so targets written in place skip it.
        if (! inPlace && ::fsync (fd) != 0)
            fail ("cannot write '" + shown + "'", errno);
        const int closed = ::close (fd);
        // errno is read at once after close. An interrupted close is not counted as a failure, and
        // fd becomes -1 either way, so the descriptor is never closed twice.
        const int closeError = errno;
        fd = -1;
        if (closed != 0 && closeError != EINTR)
            fail ("cannot write '" + shown + "'", closeError);
        if (! failure && ! inPlace)
        {
            // rename replaces the target in one step only within the same file system, which is
            // why the temporary is created in the target's own folder.
            if (::rename (temporary.toRawUTF8(), path.toRawUTF8()) != 0)
                fail ("cannot write '" + shown + "'", errno);
            else
            {
                temporary.clear();
                syncFolder (juce::File (path).getParentDirectory().getFullPathName());
            }
        }
    }
    if (failure)
    {
        abandon();
        return failure;
    }
    // A second commit() finds committed set and returns nothing.
    committed = true;
    return std::nullopt;
}

std::optional<juce::String> writeFileSafely (const juce::File& target, const void* data, size_t size,
                                             const juce::String& shownAs)
{
    // The result of write() is not checked, because commit() reports the first failure.
    SafeFileWriter writer (target, shownAs);
    writer.write (data, size);
    return writer.commit();
}
} // namespace sv::io
