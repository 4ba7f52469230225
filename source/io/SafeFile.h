#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace sv::io
{
/** Writes a file so that a failure never costs what was there: the whole content goes to a
    temporary file beside the target, every write, the flush to disk and the close are checked,
    and only then is it renamed over the target (and the folder flushed). On any failure, or when
    destroyed without `commit()`, the temporary file is removed and the target is exactly as it
    was. A target that exists and is not a regular file (a FIFO, a device, a terminal) is written
    into directly and never replaced; a symbolic link is followed, so the link stays.
    Messages name the target as `shownAs` (the path as the user typed it), else its full path. */
class SafeFileWriter
{
public:
    explicit SafeFileWriter (const juce::File& target, juce::String shownAs = {});
    ~SafeFileWriter();

    SafeFileWriter (const SafeFileWriter&) = delete;
    SafeFileWriter& operator= (const SafeFileWriter&) = delete;

    /** Appends bytes; false once anything has failed (the reason stays in `problem()`). */
    bool write (const void* data, size_t size);

    /** Puts the file in place; the first failure's message, or nothing when the file is whole. */
    std::optional<juce::String> commit();

    /** Why writing failed so far, or nothing. */
    const std::optional<juce::String>& problem() const noexcept { return failure; }

    /** The target is not a regular file and is written in place. */
    bool writesInPlace() const noexcept { return inPlace; }

private:
    bool fail (const juce::String& what, int error);
    bool flushBuffer();
    void abandon();

    juce::String path;      ///< where the content ends up (a link resolved)
    juce::String temporary; ///< the file being written, when it is not the target itself
    juce::String shown;
    int fd = -1;
    bool inPlace = false;
    bool committed = false;
    std::vector<char> buffer;
    std::optional<juce::String> failure;
};

/** The whole of `data` into `target` through a `SafeFileWriter`: the failure's message, or nothing. */
std::optional<juce::String> writeFileSafely (const juce::File& target, const void* data, size_t size,
                                             const juce::String& shownAs = {});
} // namespace sv::io
