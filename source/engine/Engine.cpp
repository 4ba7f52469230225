// The chain, built once for each set of transcendental functions.

#include "ChainEngine.h"

namespace sv
{

std::unique_ptr<Engine> makeEngine (Precision precision, Resting resting)
{
    if (precision == Precision::exact)
        return std::make_unique<chain::ChainEngine<ExactMath>> (resting);
    return std::make_unique<chain::ChainEngine<FastMath>> (resting);
}
} // namespace sv
