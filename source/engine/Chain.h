#pragma once

// The effect chain as a list: one slot per stage, in signal order. The engine walks this list to
// prepare, update, run and rest the stages and to bound their residues; a new stage is one more
// line here (and its settings and parameters).

#include "stages/AutoWah.h"
#include "stages/Chorus.h"
#include "stages/Delay.h"
#include "stages/Drive.h"
#include "stages/Resonator.h"
#include "stages/Reverb.h"
#include "stages/Settings.h"
#include "stages/Stage.h"
#include "stages/Swell.h"

#include <tuple>
#include <type_traits>

namespace sv::chain
{
/** A stage's place in the chain: the stage, the block settings it takes, and the smoothed level
    (a member of LevelSettings) its mixing rule folds it in with. A replace stage has no level. */
template <class StageType, auto settingsMember, auto levelMember = nullptr> struct Slot
{
    using Stage = StageType;
    static constexpr auto settings = settingsMember;
    static constexpr auto level = levelMember;
    static constexpr bool hasLevel = ! std::is_null_pointer_v<decltype (levelMember)>;
    static_assert (hasLevel == (Stage::mixing != Mixing::replace),
                   "every stage but one that replaces the signal is mixed in by a level");
};

/** The chain, in signal order. */
using Stages = std::tuple<Slot<Drive, &BlockSettings::drive>, Slot<AutoWah, &BlockSettings::wah, &LevelSettings::wah>,
                          Slot<Chorus, &BlockSettings::chorus, &LevelSettings::chorus>,
                          Slot<Swell, &BlockSettings::swell, &LevelSettings::swell>,
                          Slot<Resonator, &BlockSettings::resonator, &LevelSettings::resonator>,
                          Slot<Delay, &BlockSettings::delay, &LevelSettings::delay>,
                          Slot<Reverb, &BlockSettings::reverb, &LevelSettings::reverb>>;

/** What a stage may say about itself, beyond the common interface (see Stage.h). */
template <class Stage>
concept ShapesItsLevel = requires (float level, float motion)
{
    {
        Stage::mixLevel (level, motion)
        } -> std::same_as<float>;
};
/** A loop that recirculates its residue (it states the loop's gain): bounded by the rest level.
    Any other memory decays by itself and must be negligible before the chain rests. */
template <class Stage>
concept Recirculates = requires (const Stage& stage)
{
    {
        stage.residueGain()
        } -> std::same_as<float>;
};
template <class Stage>
concept HoldsResidue = requires (const Stage& stage)
{
    {
        stage.residue()
        } -> std::same_as<float>;
};
/** A stage whose update reads more than its settings (the delay's looks at its heads) is
    updated every block; any other only when its settings change. */
template <class Stage> constexpr bool updatesEveryBlock() noexcept
{
    if constexpr (requires { Stage::updateEveryBlock; })
        return Stage::updateEveryBlock;
    else
        return false;
}
} // namespace sv::chain
