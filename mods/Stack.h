// How a change of a game's mods turns the stack it finds into the one it leaves: every sound a
// pack has is what the topmost pack that has it says, or its original once none has it. Apply,
// remove and rebase each work out the new state; what must be written, what must be kept and what
// stops the change follow from the two states alone.
#pragma once

#include "Journal.h"
#include "ReadAhead.h"
#include "State.h"

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sfx {

struct GameResult;

// A sound of the game: its archive (as the state names it) and its number there.
struct SoundKey {
    std::string archive;
    std::uint32_t number = 0;
    auto operator<=>(const SoundKey&) const = default;
};

// The packs that have each sound, the bottom first.
struct Layer {
    std::size_t pack; // in ModState::packs
    const PackSound* sound;
};
using Layers = std::map<SoundKey, std::vector<Layer>>;
Layers layers_of(const ModState& state);

// An archive of the game a change reads: locked from before it is read to the end of the change.
struct GameArchive {
    std::string name; // its file name in the game folder
    std::string path;
    ArchiveLock* lock = nullptr; // own_lock's, or the caller's
    std::unique_ptr<ArchiveLock> own_lock;
    Directory dir;
    std::uint64_t size = 0;
    std::vector<std::string> names; // from its index file
    mutable std::unique_ptr<ReadAhead> ahead; // its sounds are hashed one after the other

    SoundBytes samples(std::uint32_t number) const;
    SoundState state(std::uint32_t number) const;    // reads and hashes the sound
    std::string name_of(std::uint32_t number) const; // UTF-8
};

// The game folder a change works on, with the archives it reads, locked in the order of their
// paths (so two changes never wait for each other).
struct OpenGame {
    std::string game;
    std::vector<std::string> files; // every archive of the folder
    std::vector<GameArchive> archives;

    GameArchive* find(const std::string& name);
    // The archive of the folder a pack or the state names so, case aside; a problem when there is
    // none or more than one.
    std::optional<std::string> match(const std::string& name, std::vector<std::string>& problems,
                                     const std::string& who) const;
};
// Locks and reads `names` (file names in the folder).
OpenGame open_game(const std::string& game, const std::vector<std::string>& names,
                   const LockWait& wait);

// What no apply or remove changes in an archive: its header and the entries (less offsets) of the
// sounds that have no original in `archive`.
std::string fingerprint_of(const Directory& dir, const ArchiveState& archive);
// A problem for each archive of the state (among `open`) that was replaced as a whole.
void check_fingerprints(const ModState& state, const OpenGame& open,
                        std::vector<std::string>& problems);

// A sound a change writes: from what it is to what it becomes.
struct SoundWrite {
    SoundKey key;
    SoundState current, becomes;
    bool outside = false; // it is not what the stack says: changed from outside since
    std::string now;      // the pack it is from now ("" the original), as the stack says
    std::string after;    // the pack it is from after
};

// Works out the writes of a change from `before` to `after` for the sounds `affected`, reading
// each one's current state; `trusted`: archives whose sounds are taken as they are (a rebase).
// `known`, when not empty, holds each affected sound's state as the caller read it under the
// locks it still holds (one for each, in the same order): those are not read and hashed again.
std::vector<SoundWrite> writes_between(const ModState& before, const ModState& after,
                                       const std::vector<SoundKey>& affected, OpenGame& open,
                                       const std::set<std::string>& trusted = {},
                                       const std::vector<const SoundState*>& known = {});
// The line that stops a write over a sound changed from outside (without --force).
std::string outside_problem(const SoundWrite& w, const OpenGame& open);

// The store of `after` made whole: what no pack and no original of it names goes, and every
// state it names is there (from `before`'s store, or kept by the change: `brought`).
void settle_store(ModState& after, const ModState& before,
                  const std::map<Digest, StoredBytes>& brought);
// Checks the kept bytes a change will read, by SHA-256: a damaged state is refused naming the file.
void check_stored(const std::string& game, const ModState& state,
                  const std::vector<SoundWrite>& writes);
// Every file of the store that is missing, or whose bytes are not what their SHA-256 says.
std::vector<std::string> store_problems(const std::string& game, const ModState& state);
// Refuses a change of a folder whose store is damaged, naming the first file: whatever the change
// would write, an original that is lost could not be given back after it.
void check_store(const std::string& game, const ModState& state);

// Makes the change: every archive of `writes` rewritten (staged), then committed with `after`,
// its archives' sound counts and fingerprints brought up to date. `kept_waves`: sounds changed from
// outside are kept as wave files (a remove) rather than as a layer (an apply, which put them in
// `after` already). Returns the kept waves' paths.
std::vector<std::string> make_change(GameChange& change, OpenGame& open, ModState after,
                                     const std::vector<SoundWrite>& writes,
                                     const std::map<Digest, StoredBytes>& brought,
                                     const ModState& before, bool kept_waves,
                                     const RewriteStatus& status);

// What a change that was written tells its caller: the sounds and archives of `writes`, and
// `kept`.
void record_result(GameResult& result, const std::vector<SoundWrite>& writes,
                   std::vector<std::string> kept);

// A name for a pack the stack does not have yet: `wanted`, or with " (2)", " (3)" ... after it.
std::string unique_pack_name(const ModState& state, const std::string& wanted);
// An empty ArchiveState for an archive that no pack has changed yet.
ArchiveState& archive_state(ModState& state, const GameArchive& archive);
// Drops the originals of sounds no pack has any more, and archives with none left.
void drop_unused_originals(ModState& state);

} // namespace sfx
