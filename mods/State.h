// A game folder's mod state: the stack of applied packs, the originals of every sound a pack has
// replaced and the store of kept sound bytes, in the hidden folder .korvo-mods of the game folder.
//
//   .korvo-mods/lock            held (flock, LockFileEx) by whoever changes the folder's mods
//   .korvo-mods/state.json      the stack, the originals and the store's index
//   .korvo-mods/packs/*.json    each applied pack's manifest as applied (its numbers the game's)
//   .korvo-mods/store/*.bin     kept sound bytes, one file per change, each checked by SHA-256
//   .korvo-mods/journal.json    a change of the folder in progress (see Journal.h)
//   .korvo-mods/kept/*.wav      sounds changed from outside that a forced remove wrote over
#pragma once

#include "Lock.h"
#include "Manifest.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sfx {

inline constexpr const char* kStateFolder = ".korvo-mods";
inline constexpr const char* kStateFormat = "korvo-mods-state";
inline constexpr int kStateVersion = 1;

// Where kept bytes lie: [at, at + length) of a file of the store ("store/3.bin", relative to the
// state folder).
struct StoredBytes {
    std::string file;
    std::uint64_t at = 0, length = 0;
    bool operator==(const StoredBytes&) const = default;
};

// A sound as it was before the first pack replaced it.
struct GameOriginal {
    std::uint32_t number = 0;
    std::string name; // from the index file, as UTF-8
    SoundState state;
    bool operator==(const GameOriginal&) const = default;
};

// An archive of the game that packs have changed.
struct ArchiveState {
    std::string archive;      // its file name in the game folder
    std::uint32_t sounds = 0; // how many sounds it holds
    // SHA-256 of the header and of every entry (less its offset) of the sounds no pack replaces:
    // what no apply or remove changes. When it differs, the archive was replaced as a whole (a
    // game update).
    std::string fingerprint;
    std::vector<GameOriginal> originals; // by number
    bool operator==(const ArchiveState&) const = default;

    const GameOriginal* original(std::uint32_t number) const;
};

// A pack in the stack.
struct AppliedPack {
    std::uint64_t id = 0;        // the change that applied it
    PackInfo info;               // its name is unique in the stack
    std::string file;            // the pack's file name when it was applied
    std::string manifest_sha256; // of the pack's manifest.json: which pack this is
    // Sounds changed from outside that a forced apply wrote over, kept as a layer of their own
    // where they were (their "original" is what the stack had for them).
    bool outside = false;
    std::string manifest_file; // packs/*.json, relative to the state folder
    GameManifest manifest;     // as applied: the game's archive names and sound numbers
    bool operator==(const AppliedPack&) const = default;

    std::size_t sound_count() const;
};

struct ModState {
    std::uint64_t changes = 0;      // the number of the last change made
    std::vector<AppliedPack> packs; // the bottom first
    std::vector<ArchiveState> archives;
    std::map<Digest, StoredBytes> store; // by SHA-256
    bool operator==(const ModState&) const = default;

    ArchiveState* archive(const std::string& name);
    const ArchiveState* archive(const std::string& name) const;
    const AppliedPack* pack(const std::string& name) const;
};

// The state folder of `game`, and files in it.
std::string state_folder(const std::string& game);
std::string state_file(const std::string& game, const std::string& name);

// Reads the state of `game`: empty when it has none. A damaged state (a file that is not what it
// should be, a pack's manifest missing) is refused with sfx::Error naming the file.
ModState read_state(const std::string& game);
// Parses the text of state.json (without the packs' manifests, which it names); `where` names it.
ModState parse_state(std::istream& in, const std::string& where);
ModState parse_state(std::string_view text, const std::string& where);
// Writes the text of state.json a piece at a time.
void write_state(const ModState& state, const std::function<void(std::string_view)>& out);

// The lock on a game folder's mod state: whoever changes the mods of the folder, or completes
// an interrupted change, holds it from before reading the state to the end. Made with its folder
// where there is none yet; a folder it made that holds nothing else when it ends goes with it, so
// a command that writes nothing leaves nothing behind.
class GameLock {
  public:
    GameLock(const std::string& game, const LockWait& wait);
    ~GameLock();
    GameLock(GameLock&& other) noexcept;
    GameLock& operator=(GameLock&&) = delete;
    // Nothing when another program holds it: that one is at work.
    static std::optional<GameLock> try_take(const std::string& game);
    const std::string& game() const { return game_; }

  private:
    std::string game_;
    std::optional<ArchiveLock> lock_;
    bool made_folder_ = false;
};

} // namespace sfx
