/*
 * Checks the chunk structure of a WAV, RF64, AIFF or AIFF-C stream itself, then gives the
 * framework's reader a rebuilt stream made of a minimal header of its own followed by only the
 * sound bytes the file actually holds. inspect reads the 12-byte file header and passes the rest
 * to inspectWav or inspectAiff, which walk the chunks up to the sound chunk and return a Layout.
 * cleanHeader writes a header from that Layout, and SplicedStream joins it to the sound region of
 * the original stream. openInput adds the channel and sample-rate limits and checks that the
 * reader agrees with the inspection, while inspectAudioHeader stops after the walk. Problems come
 * back as short phrases about the file.
 */
#include "AudioInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace sv::render
{
namespace
{
    // These read fixed-width integers from raw bytes in the byte order each format uses; each
    // caller has already read enough bytes for the read.
    juce::uint32 readLE32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint32 readBE32 (const juce::uint8* p) { return juce::ByteOrder::bigEndianInt (p); }
    juce::uint16 readLE16 (const juce::uint8* p) { return juce::ByteOrder::littleEndianShort (p); }
    juce::uint16 readBE16 (const juce::uint8* p) { return juce::ByteOrder::bigEndianShort (p); }

    // Any short read counts as failure, whatever its size.
    bool readExactly (juce::InputStream& in, void* dest, int bytes) { return in.read (dest, bytes) == bytes; }

    /** The 80-bit extended float AIFF keeps its sample rate in. */
    double extendedToDouble (const juce::uint8* p)
    {
        // The first two bytes hold a sign bit and a 15-bit biased exponent, and the eight bytes
        // after them hold a 64-bit mantissa whose integer bit is explicit.
        const int exponent = ((p[0] & 0x7f) << 8) | p[1];
        juce::uint64 mantissa = 0;
        for (int i = 0; i < 8; ++i)
            mantissa = (mantissa << 8) | p[2 + i];
        if (exponent == 0 && mantissa == 0)
            return 0.0;
        // For 48000 Hz the exponent is 16398 and the mantissa is 48000·2^48, so the scale is
        // 2^(16398−16383−63) = 2^−48 and the result is 48000; an exponent too large gives
        // infinity, which openInput's rate check then refuses.
        const double value = std::ldexp (static_cast<double> (mantissa), exponent - 16383 - 63);
        return (p[0] & 0x80) != 0 ? -value : value;
    }

    /** What the checks found beyond the header fields: where the sound data starts and how it is
        encoded, so a clean header can be written for it. */
    struct Layout
    {
        AudioHeader header;
        // The offset in the original stream of the first sound byte, which is where
        // SplicedStream's region begins.
        juce::int64 dataStart = 0;
        bool isFloat = false;        // WAV: IEEE float samples
        // Kept byte for byte so that cleanHeader can write the same rate without converting the
        // double back.
        juce::uint8 aiffRate[10] {}; // AIFF: the sample rate as stored
        char aiffCompression[4] {};  // AIFF-C: the compression type, or zeros for plain AIFF
    };

    // Starts right after the 12-byte file header and walks the chunks in order, returning at the
    // first "data" chunk. Unknown chunks are skipped, "fmt " must come before the data, and a
    // "ds64" chunk only counts when it comes earlier and the file is RF64.
    std::variant<Layout, juce::String> inspectWav (juce::InputStream& in, bool rf64)
    {
        Layout layout;
        auto& h = layout.header;
        bool haveFormat = false;
        juce::uint64 rf64DataSize = 0;
        const auto fileSize = in.getTotalLength();
        int bytesPerFrame = 0;

        // Capping the walk at 1000 chunks bounds the work on a file made of many tiny chunks.
        for (int chunks = 0; chunks < 1000; ++chunks)
        {
            juce::uint8 header[8];
            if (! readExactly (in, header, 8))
                return juce::String ("it has no sound data");
            const auto start = in.getPosition();
            // Held in 64 bits, so adding the padding byte to 0xffffffff cannot overflow.
            juce::uint64 size = readLE32 (header + 4);

            if (std::memcmp (header, "ds64", 4) == 0 && rf64)
            {
                juce::uint8 ds64[16];
                if (size < 16 || ! readExactly (in, ds64, 16))
                    return juce::String ("its RF64 size chunk is cut short");
                // Bytes 8 to 15 of the ds64 payload hold the data size, low word first.
                rf64DataSize = (static_cast<juce::uint64> (readLE32 (ds64 + 12)) << 32) | readLE32 (ds64 + 8);
            }
            else if (std::memcmp (header, "fmt ", 4) == 0)
            {
                juce::uint8 fmt[40] {};
                // At most 40 bytes are read into a zeroed buffer; the rest of a longer chunk is
                // skipped by the seek at the end of the loop, which measures from start.
                const int wanted = static_cast<int> (std::min<juce::uint64> (size, 40));
                if (size < 16 || ! readExactly (in, fmt, wanted))
                    return juce::String ("its format chunk is cut short");
                int tag = readLE16 (fmt);
                if (tag == 0xfffe) // extensible: the real format is the first word of the sub-format
                {
                    if (wanted < 40)
                        return juce::String ("its format chunk is cut short");
                    // The sub-format field begins at offset 24, and its first two bytes hold the
                    // real format tag.
                    tag = readLE16 (fmt + 24);
                }
                // Tag 1 is integer PCM and tag 3 is IEEE float.
                if (tag != 1 && tag != 3)
                    return "its sample encoding (format " + juce::String (tag) + ") is not PCM or float";
                layout.isFloat = tag == 3;
                h.channels = readLE16 (fmt + 2);
                h.sampleRate = readLE32 (fmt + 4);
                bytesPerFrame = readLE16 (fmt + 12);
                h.bitsPerSample = readLE16 (fmt + 14);
                haveFormat = true;
            }
            else if (std::memcmp (header, "data", 4) == 0)
            {
                if (! haveFormat)
                    return juce::String ("its sound data comes before its format");
                // RF64 writes 0xffffffff here and keeps the true size in ds64; without a ds64
                // chunk rf64DataSize is still 0, which gives zero frames.
                if (rf64 && size == 0xffffffff)
                    size = rf64DataSize;
                const bool known = layout.isFloat ? (h.bitsPerSample == 32 || h.bitsPerSample == 64)
                                                  : (h.bitsPerSample == 8 || h.bitsPerSample == 16 ||
                                                     h.bitsPerSample == 24 || h.bitsPerSample == 32);
                // The frame size must equal channels × bytes per sample (stereo 24-bit: 2 × 3 =
                // 6), which rejects packed or padded layouts.
                if (h.channels < 1 || ! known || bytesPerFrame != h.channels * h.bitsPerSample / 8)
                    return "its format (" + juce::String (h.channels) + " channels of " +
                           juce::String (h.bitsPerSample) + "-bit " + (layout.isFloat ? "float" : "integer") +
                           " samples in " + juce::String (bytesPerFrame) + "-byte frames) is not one this tool reads";
                // The number of bytes from the payload to the end of the stream, clamped so it is
                // never negative.
                const auto present = static_cast<juce::uint64> (std::max<juce::int64> (0, fileSize - start));
                h.framesDeclared = static_cast<juce::int64> (size / static_cast<juce::uint64> (bytesPerFrame));
                // For a truncated file the two counts differ: stereo 16-bit (4-byte frames)
                // declaring 4000 bytes with only 600 present gives 1000 frames declared and 150
                // present.
                h.framesPresent =
                    static_cast<juce::int64> (std::min (size, present) / static_cast<juce::uint64> (bytesPerFrame));
                layout.dataStart = start;
                return layout;
            }
            // Chunks are padded to an even length.
            if (! in.setPosition (start + static_cast<juce::int64> (size + (size & 1))))
                return juce::String ("it has no sound data");
        }
        return juce::String ("it has too many chunks");
    }

    // Like inspectWav, but all fields are big-endian, COMM must come before SSND, and the walk
    // returns at the first SSND chunk.
    std::variant<Layout, juce::String> inspectAiff (juce::InputStream& in, bool compressedForm)
    {
        Layout layout;
        auto& h = layout.header;
        h.aiff = true;
        bool haveCommon = false;
        const auto fileSize = in.getTotalLength();

        for (int chunks = 0; chunks < 1000; ++chunks)
        {
            juce::uint8 header[8];
            if (! readExactly (in, header, 8))
                return juce::String ("it has no sound data");
            const auto start = in.getPosition();
            const juce::uint64 size = readBE32 (header + 4);

            if (std::memcmp (header, "COMM", 4) == 0)
            {
                juce::uint8 comm[22];
                // COMM holds channels (2 bytes), frames (4), bits (2) and rate (10); AIFF-C adds a
                // 4-byte compression type after them.
                const int needed = compressedForm ? 22 : 18;
                if (size < static_cast<juce::uint64> (needed) || ! readExactly (in, comm, needed))
                    return juce::String ("its common chunk is cut short");
                h.channels = readBE16 (comm);
                h.framesDeclared = readBE32 (comm + 2);
                h.bitsPerSample = readBE16 (comm + 6);
                std::memcpy (layout.aiffRate, comm + 8, 10);
                h.sampleRate = extendedToDouble (comm + 8);
                // The framework's reader takes the count as a signed 32-bit number.
                if (h.framesDeclared > std::numeric_limits<int>::max())
                    return juce::String ("its frame count is out of range");
                if (compressedForm)
                {
                    std::memcpy (layout.aiffCompression, comm + 18, 4);
                    // Only these five types pass, and the type is copied into the rebuilt header
                    // so the framework's reader sees it unchanged.
                    const bool known =
                        std::memcmp (comm + 18, "NONE", 4) == 0 || std::memcmp (comm + 18, "twos", 4) == 0 ||
                        std::memcmp (comm + 18, "sowt", 4) == 0 || std::memcmp (comm + 18, "fl32", 4) == 0 ||
                        std::memcmp (comm + 18, "FL32", 4) == 0;
                    if (! known)
                        return juce::String ("its compression is not one this tool reads");
                }
                haveCommon = true;
            }
            else if (std::memcmp (header, "SSND", 4) == 0)
            {
                if (! haveCommon)
                    return juce::String ("its sound data comes before its format");
                juce::uint8 ssnd[8];
                if (size < 8 || ! readExactly (in, ssnd, 8))
                    return juce::String ("its sound chunk is cut short");
                if (h.channels < 1 ||
                    (h.bitsPerSample != 8 && h.bitsPerSample != 16 && h.bitsPerSample != 24 && h.bitsPerSample != 32))
                    return "its format (" + juce::String (h.channels) + " channels of " +
                           juce::String (h.bitsPerSample) + " bits) is not one this tool reads";
                // The offset counts bytes to skip before the first frame; the block-size word
                // after it is not used.
                const juce::uint64 offset = readBE32 (ssnd);
                const auto bytesPerFrame =
                    static_cast<juce::uint64> (h.channels) * static_cast<juce::uint64> (h.bitsPerSample / 8);
                const auto dataStart = static_cast<juce::uint64> (start) + 8 + offset;
                // Both amounts are clamped at zero: an offset past the chunk's end leaves nothing
                // in the chunk, and a start past the file's end leaves nothing in the file. For a
                // size of 1008 and an offset of 0, 1000 bytes are in the chunk.
                const auto inChunk = size >= 8 + offset ? size - 8 - offset : 0;
                const auto inFile = static_cast<juce::uint64> (fileSize) > dataStart
                                        ? static_cast<juce::uint64> (fileSize) - dataStart
                                        : 0;
                // Also capped by the frame count in COMM, so bytes beyond the declared frames are
                // never handed on.
                h.framesPresent =
                    std::min (static_cast<juce::int64> (std::min (inChunk, inFile) / bytesPerFrame), h.framesDeclared);
                layout.dataStart = static_cast<juce::int64> (dataStart);
                return layout;
            }
            // Chunks are padded to an even length here as well.
            if (! in.setPosition (start + static_cast<juce::int64> (size + (size & 1))))
                return juce::String ("it has no sound data");
        }
        return juce::String ("it has too many chunks");
    }

    // After this read the stream sits just past the 12-byte file header, where the chunk walks
    // expect it.
    std::variant<Layout, juce::String> inspect (juce::InputStream& in)
    {
        juce::uint8 magic[12];
        if (! readExactly (in, magic, 12))
            return juce::String ("not a WAV or AIFF file");
        if (std::memcmp (magic + 8, "WAVE", 4) == 0 &&
            (std::memcmp (magic, "RIFF", 4) == 0 || std::memcmp (magic, "RF64", 4) == 0))
            return inspectWav (in, std::memcmp (magic, "RF64", 4) == 0);
        if (std::memcmp (magic, "FORM", 4) == 0 &&
            (std::memcmp (magic + 8, "AIFF", 4) == 0 || std::memcmp (magic + 8, "AIFC", 4) == 0))
            return inspectAiff (in, std::memcmp (magic + 8, "AIFC", 4) == 0);
        return juce::String ("not a WAV or AIFF file");
    }

    /** A plain header of our own for the checked sound data: the format and nothing else. */
    juce::MemoryBlock cleanHeader (const Layout& layout, juce::int64 dataBytes)
    {
        // The WAV branch writes RIFF, or RF64 when the size needs it; the AIFF branch writes AIFF,
        // or AIFF-C when a compression type was recorded.
        const auto& h = layout.header;
        juce::MemoryOutputStream out;
        const auto bytes = static_cast<juce::uint64> (dataBytes);
        if (! h.aiff)
        {
            // The 64-byte margin keeps the 32-bit RIFF size field, which is data plus header, from
            // wrapping.
            const bool large = bytes > 0xffffffffull - 64;
            out.write (large ? "RF64" : "RIFF", 4);
            // Writing -1 puts 0xffffffff in the field, which is the RF64 marker that points
            // readers to ds64.
            out.writeInt (large ? -1 : static_cast<int> (bytes + 36));
            out.write ("WAVE", 4);
            if (large)
            {
                out.write ("ds64", 4);
                out.writeInt (28);
                // The RIFF size is 4 (WAVE) + 36 (ds64 chunk) + 24 (fmt chunk) + 8 (data header) =
                // 72, written as 36 + 36; the plain RIFF form above has no ds64 chunk, which gives
                // 36.
                out.writeInt64 (static_cast<juce::int64> (bytes + 36 + 36));
                out.writeInt64 (dataBytes);
                out.writeInt64 (h.framesPresent);
                // An empty table of further chunk sizes, which brings the payload to 28 bytes.
                out.writeInt (0);
            }
            const int bytesPerFrame = h.channels * h.bitsPerSample / 8;
            out.write ("fmt ", 4);
            out.writeInt (16);
            out.writeShort (layout.isFloat ? 3 : 1);
            out.writeShort (static_cast<short> (h.channels));
            // The WAV rate field is an integer, so any fraction in the rate is dropped.
            out.writeInt (static_cast<int> (h.sampleRate));
            // The byte rate is the rate times the frame size: 48000 × 4 = 192000 for stereo
            // 16-bit.
            out.writeInt (static_cast<int> (h.sampleRate) * bytesPerFrame);
            out.writeShort (static_cast<short> (bytesPerFrame));
            out.writeShort (static_cast<short> (h.bitsPerSample));
            out.write ("data", 4);
            out.writeInt (large ? -1 : static_cast<int> (bytes));
            return out.getMemoryBlock();
        }

        const bool compressed = layout.aiffCompression[0] != 0;
        // 24 is 18 bytes, plus 4 for the compression type, plus 2 for the empty padded name.
        const juce::uint32 commSize = compressed ? 24 : 18;
        out.write ("FORM", 4);
        // For plain AIFF with 1000 data bytes: 4 + 8 + 18 + 8 + 8 + 1000 = 1046.
        out.writeIntBigEndian (static_cast<int> (4 + 8 + commSize + 8 + 8 + bytes));
        out.write (compressed ? "AIFC" : "AIFF", 4);
        out.write ("COMM", 4);
        out.writeIntBigEndian (static_cast<int> (commSize));
        out.writeShortBigEndian (static_cast<short> (h.channels));
        // The frame count written is the number of frames present, so the reader's length matches
        // the bytes actually spliced in.
        out.writeIntBigEndian (static_cast<int> (h.framesPresent));
        out.writeShortBigEndian (static_cast<short> (h.bitsPerSample));
        out.write (layout.aiffRate, 10);
        if (compressed)
        {
            out.write (layout.aiffCompression, 4);
            out.writeShort (0); // an empty name, padded to an even length
        }
        out.write ("SSND", 4);
        out.writeIntBigEndian (static_cast<int> (8 + bytes));
        // With a zero offset the first frame follows these two words directly, which is where
        // SplicedStream's region begins.
        out.writeInt (0); // offset
        out.writeInt (0); // block size
        return out.getMemoryBlock();
    }

    /** A clean header followed by a region of another stream. */
    class SplicedStream final : public juce::InputStream
    {
    public:
        // Takes ownership of source; start and length are byte positions in the source.
        SplicedStream (juce::MemoryBlock headerToUse, std::unique_ptr<juce::InputStream> sourceToUse, juce::int64 start,
                       juce::int64 length)
            : header (std::move (headerToUse)), source (std::move (sourceToUse)), regionStart (start),
              regionLength (length)
        {
        }

        // The length is computed from the region rather than from the source, so bytes past the
        // region are never visible.
        juce::int64 getTotalLength() override { return static_cast<juce::int64> (header.getSize()) + regionLength; }
        bool isExhausted() override { return position >= getTotalLength(); }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            // A seek outside the stream is clamped to its ends and still reports success.
            position = std::clamp<juce::int64> (newPosition, 0, getTotalLength());
            return true;
        }

        // Serves bytes from the header while the position lies inside it, then from the source,
        // seeking the source on every pass so its own position never matters. With a 44-byte
        // header, position 40 and a 10-byte request, 4 bytes come from the header and 6 from
        // regionStart. The loop stops early when the source cannot seek or returns nothing.
        int read (void* dest, int bytes) override
        {
            auto* out = static_cast<char*> (dest);
            int done = 0;
            const auto headerSize = static_cast<juce::int64> (header.getSize());
            while (done < bytes && position < getTotalLength())
            {
                int got = 0;
                if (position < headerSize)
                {
                    got = static_cast<int> (std::min<juce::int64> (bytes - done, headerSize - position));
                    std::memcpy (out + done, static_cast<const char*> (header.getData()) + position,
                                 static_cast<size_t> (got));
                }
                else
                {
                    const auto want =
                        static_cast<int> (std::min<juce::int64> (bytes - done, getTotalLength() - position));
                    if (! source->setPosition (regionStart + position - headerSize))
                        break;
                    got = source->read (out + done, want);
                    if (got <= 0)
                        break;
                }
                done += got;
                position += got;
            }
            return done;
        }

    private:
        juce::MemoryBlock header;
        std::unique_ptr<juce::InputStream> source;
        // position is counted in the spliced stream, from the first header byte.
        juce::int64 regionStart, regionLength, position = 0;
    };
} // namespace

// Runs only the chunk walk and leaves the stream wherever the walk stopped.
std::variant<AudioHeader, juce::String> inspectAudioHeader (juce::InputStream& in)
{
    const auto inspected = inspect (in);
    if (const auto* problem = std::get_if<juce::String> (&inspected))
        return *problem;
    return std::get<Layout> (inspected).header;
}

// Takes ownership of the stream; on success it ends up owned by the returned reader.
std::variant<OpenedInput, juce::String> openInput (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return juce::String ("unreadable");
    const auto inspected = inspect (*stream);
    if (const auto* problem = std::get_if<juce::String> (&inspected))
        return *problem;
    const auto layout = std::get<Layout> (inspected);
    const auto& header = layout.header;
    // Zero channels were already refused during inspection, so this leaves only mono and stereo.
    if (header.channels > 2)
        return "it has " + juce::String (header.channels) + " channels; only mono and stereo are supported";
    // Written as a negated range test so that a NaN rate is refused too.
    if (! (header.sampleRate >= 1000.0 && header.sampleRate <= 1.0e6))
        return "its sample rate of " + juce::String (header.sampleRate) + " is not supported";

    // The framework's reader sees a header of our own and the sound data the file really holds,
    // never the file's other chunks or sizes.
    const auto dataBytes = header.framesPresent * header.channels * (header.bitsPerSample / 8);
    // The region size comes from the frames actually present: 150 frames of stereo 16-bit gives
    // 600 bytes.
    auto spliced = std::make_unique<SplicedStream> (cleanHeader (layout, dataBytes), std::move (stream),
                                                    layout.dataStart, dataBytes);
    std::unique_ptr<juce::AudioFormat> format;
    if (header.aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    OpenedInput opened;
    opened.header = header;
    // Passing true means the format deletes the stream if no reader can be made; otherwise the
    // reader holds it.
    opened.reader.reset (format->createReaderFor (spliced.release(), true));
    if (opened.reader == nullptr)
        return juce::String ("not a WAV or AIFF file this tool reads");
    // The reader parsed the header that cleanHeader wrote, so this compares its reading with what
    // the inspection found.
    if (static_cast<int> (opened.reader->numChannels) != header.channels ||
        opened.reader->lengthInSamples != header.framesPresent)
        return juce::String ("its header does not agree with itself");
    return opened;
}
} // namespace sv::render
