// libFuzzer target: the render tool's command-line parsing, from raw bytes as the operating
// system hands arguments over. The input is split at zero bytes into arguments. Parsing must never
// crash, and every accepted command must be within bounds.

#include "RenderCommand.h"

#include <cstdlib>

// The entry point libFuzzer calls with each input.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == 0)
        {
            args.emplace_back (reinterpret_cast<const char*> (data) + start, i - start);
            start = i + 1;
        }

    const auto parsed = sv::render::parseRawArguments (args);
    if (const auto* o = std::get_if<sv::render::Options> (&parsed))
    {
        if (o->blockSize < 1 || o->blockSize > 65536)
            std::abort();
        if (o->tempo && ! (*o->tempo > 0.0 && *o->tempo <= 1000.0))
            std::abort();
        if (o->tailSeconds && ! (*o->tailSeconds >= 0.0 && *o->tailSeconds <= 3600.0))
            std::abort();
    }
    else if (std::get<sv::render::Failure> (parsed).status != 2)
        std::abort();
    return 0;
}
