// A change of a game folder's archives and mod state as one transaction, after SQLite's journal
// and git's ref transactions:
//   1. journal.json is written, not yet committed, naming the archives and what each one is now;
//   2. each new archive is written beside its archive under a staged name (".NAME.mods-N"), the
//      bytes to keep into store/N.bin, the new state into state-N.json: all flushed to the disk;
//   3. journal.json is written again, committed: from here on the change happens, whatever comes;
//   4. each staged archive is renamed over its archive, state-N.json over state.json;
//   5. journal.json is removed, then every file the state no longer names.
// The next command on the folder (any program that writes there calls recover_folder first) that
// finds a committed journal does 4 and 5; one that finds a journal not committed removes what 2
// wrote: every archive is then all before or all after, and the state says which.
#pragma once

#include "Batch.h"
#include "File.h"
#include "Lock.h"
#include "Rewrite.h"
#include "State.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfx {

inline constexpr const char* kJournalFormat = "korvo-mods-journal";
inline constexpr int kJournalVersion = 1;

struct JournalArchive {
    std::string archive; // its file name in the game folder
    std::string staged;  // the new archive's name beside the archive's file until it is renamed
    FileIdentity before; // the archive as the change read it
    bool operator==(const JournalArchive&) const = default;
};

struct Journal {
    std::uint64_t change = 0;
    std::string command; // what the change is, as the user asked for it ("mod apply doors.sfxmod")
    bool committed = false;
    std::vector<JournalArchive> archives;
    bool operator==(const Journal&) const = default;
};
std::string journal_json(const Journal& journal);
// Throws sfx::Error naming `where` for anything that is not a journal.
Journal parse_journal(std::string_view text, const std::string& where);

// Called at each step of a change with its name: the crash tests kill the program there.
using ChangeProbe = void (*)(const char* step);
void set_change_probe(ChangeProbe probe);

// One change of a game folder, made under its lock (and the locks of the archives it writes).
// Destroyed before commit(), it removes everything it wrote: nothing has changed.
class GameChange {
  public:
    GameChange(const GameLock& lock, const ModState& state, std::string command);
    ~GameChange();
    GameChange(const GameChange&) = delete;
    GameChange& operator=(const GameChange&) = delete;

    std::uint64_t number() const { return number_; }
    // Step 1: the journal names the archives the change writes, held by these locks.
    void begin(const std::vector<const ArchiveLock*>& archives);
    // The bytes this change keeps (store/N.bin): sounds written into it through store() (a pack's
    // replacements) or keep() (an archive's sounds) lie where the StoredBytes say.
    Scratch& store();
    StoredBytes stored(const SoundBytes& bytes) const;
    StoredBytes keep(const File& from, std::uint64_t at, std::uint64_t length);
    // The same for many ranges [at, at + length) of one file, in their order: those that lie
    // close together (an archive's sounds one after the other) are read in large pieces.
    struct Range {
        std::uint64_t at = 0, length = 0;
    };
    std::vector<StoredBytes> keep(const File& from, std::span<const Range> ranges);
    // A wave file in kept/ beside the state, for a sound changed from outside that the change
    // writes over; returns its path.
    std::string keep_wave(const std::string& archive, std::uint32_t number, const RECORD& entry,
                          const File& from, std::uint64_t at);
    // Step 2 for one archive: its rewrite, staged.
    Directory stage(ArchiveLock& lock, std::span<const Replacement> replacements,
                    const Directory& expected, const RewriteStatus& status = {});
    // Step 2 for the packs of `packs` without a manifest file: each gets one. It touches nothing
    // else of the change, so the archives may be staged meanwhile on another thread.
    void write_manifests(std::vector<AppliedPack>& packs);
    // Steps 2 (the state), 3, 4 and 5. The packs of `next` without a manifest file get one.
    void commit(ModState next);

  private:
    std::string staged_path(const ArchiveLock& lock) const;
    void probe(const char* step) const;
    void write_journal(bool committed);

    std::string game_;
    std::uint64_t number_;
    Journal journal_;
    std::vector<ArchiveLock*> locks_;
    std::string store_path_;
    std::unique_ptr<AtomicFile> store_file_; // unnamed until the change commits
    std::unique_ptr<Scratch> store_;
    std::vector<std::string> written_; // files to remove when the change does not happen
    // The same for write_manifests, kept apart: it runs while the archives are staged.
    std::vector<std::string> manifests_;
    bool begun_ = false, committed_ = false;
};

// Completes or rolls back an interrupted change of the mods of `game`, and says which ("" when
// there was none, or another program is at work on it). Every program calls it before it writes
// an archive in a folder; it takes the folder's lock only when a journal is there.
std::string recover_folder(const std::string& game);
// The same for a window: the sentence to show (a capital, a full stop), or what went wrong as one,
// "" when there was nothing to do. Never throws.
std::string recover_folder_notice(const std::string& game);
// The same under the folder's lock, which the caller holds.
std::string recover_held(const GameLock& lock);
// Removes the files of the state folder that `state` does not name.
void collect_garbage(const std::string& game, const ModState& state);

} // namespace sfx
