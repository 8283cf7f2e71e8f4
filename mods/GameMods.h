// Mods for a whole game: a pack applied to every archive it names in one change, packs stacked
// with conflicts told per sound, any one taken back, the stack checked against the archives, and
// an archive that a game update replaced made the new base. Each command takes the folder's lock
// and completes or rolls back an interrupted change first.
#pragma once

#include "Lock.h"
#include "Mod.h"
#include "ModPack.h"
#include "State.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sfx {

struct GameOptions {
    bool force = false;   // write over sounds changed from outside (keeping them first), and
                          // apply a pack whose sounds do not all fit, leaving those out
    bool under = false;   // apply beneath every pack applied: only sounds no pack has
    bool dry_run = false; // plan only; nothing is written
    LockWait wait;
    RewriteStatus status;
};

enum class GameStepKind {
    Replace, // apply: it becomes the pack's sound
    Applied, // apply: it already is the pack's sound
    Beneath, // apply --under: a pack has it; the new pack's sound waits beneath
    Changed, // apply: neither the game's sound the pack was made for nor the pack's
    Restore, // remove: it becomes what the next pack beneath has, or its original
    Stays,   // remove: a pack above has it, or it already is what it becomes
};

// One sound of a change, as it is told.
struct GameStep {
    std::string archive; // its file name in the game folder
    std::uint32_t number = 0;
    std::string name; // UTF-8
    GameStepKind kind = GameStepKind::Replace;
    std::uint32_t pack_number = 0; // apply: its number in the pack
    bool by_name = false;          // apply: met by its name rather than its number
    std::string now;      // the pack it comes from now; empty: its original (or no pack yet)
    std::string after;    // the pack it comes from after; empty: its original
    bool outside = false; // it has changed since the mods were applied
    SoundState current, becomes;
};

struct GamePlan {
    std::string game;
    std::string pack;                  // the name the stack has for the pack
    std::vector<GameStep> steps;       // in the pack's order (apply), by archive and number
    std::vector<std::string> problems; // nothing is written while there is one
    bool nothing_to_do = false;        // the pack is applied already

    std::size_t count(GameStepKind kind) const;
    // The sounds a pack applied now takes from one that has them: apply's conflicts.
    std::vector<const GameStep*> conflicts() const;
};

struct GameResult {
    std::string recovered; // what was done first to an interrupted change
    bool written = false;
    std::size_t sounds = 0;            // sounds written
    std::vector<std::string> archives; // archives written
    std::vector<std::string> kept;     // wave files of sounds changed from outside, kept
    std::string way_back;              // apply to one archive: the pack that takes it back
};

// A pack for a whole game, written: what it holds, and what a modder should know.
struct MadeGamePack {
    GameManifest manifest;
    std::vector<std::string> notes;
};
// Writes `pack` (a version 2 pack) of the parts that replace something; refused when none does.
MadeGamePack write_game_pack(std::vector<PackPart> parts, const PackInfo& info,
                             const std::string& pack);
// mod create ORIGINAL_GAME MODDED_GAME: diff_part for each archive of `original` and the one of
// `modded` of the same name (case aside).
MadeGamePack create_game_pack(const std::string& original, const std::string& modded,
                              const PackInfo& info, const std::string& pack);
// mod create GAME --from FOLDER: each subfolder of `folder` and the archive of `game` it is for,
// named after the archive's stem (SOUNDS for SOUNDS.SFX, case aside); a subfolder no archive is
// for, or one two are for, is a problem. Files beside the subfolders are passed by.
struct ArchiveFolder {
    std::string archive; // path of the archive
    std::string folder;  // its subfolder
};
std::vector<ArchiveFolder> folders_for_archives(const std::string& game, const std::string& folder,
                                                std::vector<std::string>& problems);

// mod apply PACK GAME. A pack already in the stack (its manifest the same) is nothing to do.
GamePlan apply_to_game(const ModPack& pack, const std::string& game, const GameOptions& options,
                       GameResult& result);
// mod remove PACK GAME: `which` is the name mod list shows or the pack's file; empty: every pack.
GamePlan remove_from_game(const std::string& which, const std::string& game,
                          const GameOptions& options, GameResult& result);
// mod rebase GAME ARCHIVE: the archive as it is becomes the base; the packs that still fit it are
// applied to it again, the others taken off it.
struct RebasePlan {
    GamePlan plan;
    std::vector<std::string> kept, dropped; // packs applied again, packs taken off the archive
};
RebasePlan rebase_archive(const std::string& game, const std::string& archive,
                          const GameOptions& options, GameResult& result);

// mod apply PACK ARCHIVE, recorded in the mod state of the archive's folder like any other apply,
// with its way-back pack beside the archive as always. `plan` is plan_apply's, made under the
// locks the caller holds (the folder's, then the archive's: `archive_lock`).
ApplyResult apply_recorded(const ModPack& pack, const ApplyPlan& plan, bool force,
                           const RewriteStatus& status, ArchiveLock& archive_lock,
                           const GameLock& game_lock);

// mod list: the stack, and where each sound comes from now.
struct SoundSource {
    std::string archive;
    std::uint32_t number = 0;
    std::string name;
    std::vector<std::string> packs; // those that have it, the one it comes from last
};
struct GameView {
    std::string recovered;
    ModState state;
    std::vector<SoundSource> sounds; // by archive and number
};
GameView view_game(const std::string& game, const LockWait& wait);

// mod verify: every sound that is not what the stack says, archives replaced as a whole, and
// kept bytes that are missing or damaged.
struct Difference {
    std::string archive;
    std::uint32_t number = 0;
    std::string name;
    std::string pack; // whose sound it should be; empty: its original
    SoundState expected, found;
};
struct Verification {
    std::string recovered;
    std::vector<Difference> differences;
    std::vector<std::string> problems; // archives missing or replaced, damaged state
    bool ok() const { return differences.empty() && problems.empty(); }
};
Verification verify_game(const std::string& game, const LockWait& wait);

} // namespace sfx
