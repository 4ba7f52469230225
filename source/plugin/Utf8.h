#pragma once

#include <cstddef>
#include <cstdint>

namespace sv
{
/** True when the bytes are well-formed UTF-8: no stray or missing continuation bytes, no overlong
    forms, no surrogates, nothing above U+10FFFF. The framework's string class walks text by its
    lead bytes and trusts them, so text from outside is checked with this before it becomes a
    string. */
inline bool isWellFormedUtf8 (const char* text, std::size_t length) noexcept
{
    const auto* s = reinterpret_cast<const std::uint8_t*> (text);
    std::size_t i = 0;
    while (i < length)
    {
        const std::uint8_t b = s[i];
        if (b < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        std::uint8_t lo = 0x80, hi = 0xbf; // allowed range of the second byte
        if (b >= 0xc2 && b <= 0xdf)
            extra = 1;
        else if (b >= 0xe0 && b <= 0xef)
        {
            extra = 2;
            if (b == 0xe0)
                lo = 0xa0; // overlong
            else if (b == 0xed)
                hi = 0x9f; // surrogates
        }
        else if (b >= 0xf0 && b <= 0xf4)
        {
            extra = 3;
            if (b == 0xf0)
                lo = 0x90; // overlong
            else if (b == 0xf4)
                hi = 0x8f; // above U+10FFFF
        }
        else
            return false;

        if (length - i <= extra)
            return false;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}
} // namespace sv
