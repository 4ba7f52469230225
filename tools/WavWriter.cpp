/*
 * Builds a WAV or RF64 header from the promised frame count before any audio, then turns each
 * block of float channels into interleaved little-endian bytes and streams them through the
 * `SafeFileWriter`. Float output is copied as 32-bit floats, while PCM output is rounded to 32-bit
 * ints first and then narrowed. `finish()` checks that every promised frame arrived, adds the pad
 * byte and commits. Scratch buffers grow to the largest block seen and are reused.
 */
#include "WavWriter.h"

#include <algorithm>
#include <limits>

namespace sv::render
{
namespace
{
    int bytesPerSample (WavWriter::Format format)
    {
        return format == WavWriter::Format::f32 ? 4 : format == WavWriter::Format::s24 ? 3 : 2;
    }

    struct LittleEndianBytes
    {
        juce::MemoryOutputStream out;
        void tag (const char* fourCharacters) { out.write (fourCharacters, 4); }
        // Only the low 16 bits are written; `u32` likewise keeps the low 32 bits, so the
        // 0xffffffff marker fits.
        void u16 (juce::uint32 v) { out.writeShort (static_cast<short> (v)); }
        void u32 (juce::uint64 v) { out.writeInt (static_cast<int> (static_cast<juce::uint32> (v))); }
        void u64 (juce::uint64 v) { out.writeInt64 (static_cast<juce::int64> (v)); }
    };

    /** As the framework's writer turns floats into whole numbers before narrowing them, so both
        give the same PCM samples. */
    void floatsToInts (int* dest, const float* source, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const double x = source[i];
            // Values at or beyond full scale clamp to the int limits; for example, 0.25 becomes
            // roundToInt(2147483647 × 0.25) = 536870912.
            dest[i] = x <= -1.0  ? std::numeric_limits<int>::min()
                      : x >= 1.0 ? std::numeric_limits<int>::max()
                                 : juce::roundToInt (std::numeric_limits<int>::max() * x);
        }
    }

    template <class Dest> void interleaveInts (char* dest, int channels, const int* const* sources, int n) noexcept
    {
        using Out = juce::AudioData::Pointer<Dest, juce::AudioData::LittleEndian, juce::AudioData::Interleaved,
                                             juce::AudioData::NonConst>;
        using In = juce::AudioData::Pointer<juce::AudioData::Int32, juce::AudioData::LittleEndian,
                                            juce::AudioData::NonInterleaved, juce::AudioData::Const>;
        for (int c = 0; c < channels; ++c)
            Out (dest + c * Out::getBytesPerSample(), channels).convertSamples (In (sources[c]), n);
    }
} // namespace

juce::MemoryBlock WavWriter::header (double sampleRate, int numChannels, Format format, juce::int64 totalFrames)
{
    const bool isFloat = format == Format::f32;
    const auto blockAlign = static_cast<juce::uint64> (numChannels * bytesPerSample (format));
    // A negative total is treated as zero frames.
    const auto frames = static_cast<juce::uint64> (std::max<juce::int64> (totalFrames, 0));
    const auto dataSize = frames * blockAlign;
    const juce::uint64 fmtSize = isFloat ? 18 : 16;
    const juce::uint64 factSize = isFloat ? 12 : 0;
    // Counts the "WAVE" tag, the fmt chunk, the optional fact chunk, the data chunk header, the
    // data and its pad byte; for 16-bit stereo with 1000 frames that is 4 + 24 + 0 + 8 + 4000 + 0
    // = 4036.
    const juce::uint64 riffSize = 4 + (8 + fmtSize) + factSize + 8 + dataSize + (dataSize & 1);
    const juce::uint64 unknown = 0xffffffffu;
    // Past the 32-bit limit, the 32-bit size fields hold 0xffffffff and the real sizes go in the
    // ds64 chunk.
    const bool rf64 = riffSize > unknown;

    LittleEndianBytes h;
    if (rf64)
    {
        h.tag ("RF64");
        h.u32 (unknown);
        h.tag ("WAVE");
        h.tag ("ds64");
        h.u32 (28);
        // Adds the 36 bytes of the ds64 chunk itself: an 8-byte header and a 28-byte body.
        h.u64 (riffSize + 36);
        h.u64 (dataSize);
        h.u64 (frames);
        h.u32 (0); // no table
    }
    else
    {
        h.tag ("RIFF");
        h.u32 (riffSize);
        h.tag ("WAVE");
    }
    h.tag ("fmt ");
    h.u32 (fmtSize);
    h.u16 (isFloat ? 3 : 1); // IEEE float or PCM
    h.u16 (static_cast<juce::uint32> (numChannels));
    h.u32 (static_cast<juce::uint32> (sampleRate));
    // Byte rate: for 44.1 kHz stereo 24-bit this is 6 × 44100 = 264600.
    h.u32 (static_cast<juce::uint64> (static_cast<double> (blockAlign) * sampleRate));
    h.u16 (static_cast<juce::uint32> (blockAlign));
    h.u16 (static_cast<juce::uint32> (8 * bytesPerSample (format)));
    if (isFloat)
    {
        h.u16 (0); // no extension
        h.tag ("fact");
        h.u32 (4);
        h.u32 (rf64 ? unknown : frames);
    }
    h.tag ("data");
    h.u32 (rf64 ? unknown : dataSize);
    return h.out.getMemoryBlock();
}

WavWriter::WavWriter (const juce::File& target, const juce::String& shownAs, double sampleRate, int numChannels,
                      Format f, juce::int64 totalFrames)
    : file (target, shownAs), channels (numChannels), format (f), framesLeft (totalFrames)
{
    // A data chunk of odd length is padded to an even one.
    padded = ((totalFrames * numChannels * bytesPerSample (format)) & 1) != 0;
    const auto h = header (sampleRate, numChannels, format, totalFrames);
    file.write (h.getData(), h.getSize());
}

bool WavWriter::write (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    if (numFrames <= 0)
        return ! problem();
    // Nothing is written and `framesLeft` is unchanged, so more frames than promised or a buffer
    // with too few channels is rejected outright.
    if (numFrames > framesLeft || buffer.getNumChannels() < channels)
        return false;
    // Buffers only grow; `bytes` is sized at 4 bytes per sample, which covers the widest format.
    if (numFrames > capacity)
    {
        capacity = numFrames;
        bytes.realloc (static_cast<size_t> (capacity * channels * 4));
        ints.realloc (static_cast<size_t> (capacity * channels));
    }
    const int size = numFrames * channels * bytesPerSample (format);
    if (format == Format::f32)
    {
        using Out = juce::AudioData::Pointer<juce::AudioData::Float32, juce::AudioData::LittleEndian,
                                             juce::AudioData::Interleaved, juce::AudioData::NonConst>;
        using In = juce::AudioData::Pointer<juce::AudioData::Float32, juce::AudioData::NativeEndian,
                                            juce::AudioData::NonInterleaved, juce::AudioData::Const>;
        for (int c = 0; c < channels; ++c)
            Out (bytes.get() + c * 4, channels).convertSamples (In (buffer.getReadPointer (c)), numFrames);
    }
    else
    {
        std::vector<const int*> sources;
        for (int c = 0; c < channels; ++c)
        {
            // Each channel's ints occupy their own run of `capacity` entries.
            floatsToInts (ints.get() + c * capacity, buffer.getReadPointer (c), numFrames);
            sources.push_back (ints.get() + c * capacity);
        }
        if (format == Format::s24)
            interleaveInts<juce::AudioData::Int24> (bytes.get(), channels, sources.data(), numFrames);
        else
            interleaveInts<juce::AudioData::Int16> (bytes.get(), channels, sources.data(), numFrames);
    }
    framesLeft -= numFrames;
    return file.write (bytes.get(), static_cast<size_t> (size));
}

std::optional<juce::String> WavWriter::finish()
{
    // When the file already has a problem, the missing frames are not reported here and the result
    // of `commit()` is returned instead.
    if (framesLeft != 0 && ! problem())
        return juce::String (framesLeft) + " frames of the promised length were never written";
    if (padded)
    {
        const char zero = 0;
        // The pad byte goes after the last sample, matching the `dataSize & 1` counted in the
        // header.
        file.write (&zero, 1);
    }
    return file.commit();
}
} // namespace sv::render
