// What Undo needs to put replaced sounds back: for every replace done in the editor, and for every
// batch (a folder, a mod pack) as one step, newest last, the whole directory entries of the sounds
// before it and the bytes it took away. Small sounds are kept in memory; large ones in one scratch
// file that every step shares (a stack: a step's bytes follow the step before), so a big
// archive's sounds are never all in memory and the history holds one file open however long it
// grows.
//
// A rewrite job captures its step on its worker thread (capture() touches no history); only the
// GUI thread pushes and pops.
#pragma once

#include "ArchiveSession.h"
#include "File.h"
#include "Record.h"
#include "Rewrite.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class EditHistory {
  public:
    // Bytes up to this size are kept in memory; larger ones go to the scratch file.
    static constexpr std::uint64_t kInMemory = 1u << 20;

    // One sound a step puts back.
    struct Sound {
        std::uint32_t number = 0; // the sound that was replaced
        sfx::RECORD entry;        // its entry before, all nine fields
        QString name;             // its name as the sound list showed it
        std::vector<std::uint8_t> memory;
        std::shared_ptr<sfx::File> scratch; // the bytes, when they were large: at `at` in it
        std::uint64_t at = 0;
        std::uint64_t length = 0;
        sfx::SoundBytes bytes() const;
    };
    // What one Undo puts back: the sound of a replace, or every sound of a batch (a folder, a
    // mod pack) written in one rewrite.
    struct Step {
        std::vector<Sound> sounds; // in the order of their numbers
        QString batch; // how Undo's question names a batch; empty for a replace of one sound
    };
    // A sound a step is to keep: its number and its name as the sound list shows it.
    struct Named {
        std::uint32_t number = 0;
        QString name;
    };
    // Where a captured step puts large bytes: the shared scratch file (none yet: the capture
    // makes it) at the end of the steps kept there.
    struct Slot {
        std::shared_ptr<sfx::File> scratch;
        std::uint64_t at = 0;
    };

    // Keeps what replacing `sounds` of the archive `path` takes away: their entries and their
    // bytes (for the last sound also what follows it, which a rewrite that replaces it drops).
    // Any thread. Throws sfx::Error (or bad_alloc) when they cannot be kept.
    static Step capture(const std::string& path, const std::vector<Named>& sounds, Slot slot);
    // The same for the one sound `l` of a replace.
    static Step capture(const std::string& path, std::uint32_t l, const QString& name, Slot slot);
    Slot slot() const;

    void push(Step step);
    // Drops the newest step (once it has been undone).
    void dropNewest();
    // Shared with the job that undoes it: a step is never changed once kept.
    std::shared_ptr<const Step> newest() const { return steps_.back(); }
    bool empty() const { return steps_.empty(); }
    std::size_t size() const { return steps_.size(); }
    void forget();

    // Whether some step in the history replaced sound `l` (its row is marked).
    bool replaced(std::uint32_t l) const;
    // Every sound the history replaced, each as it was before the first step that replaced it,
    // in the order of their numbers.
    std::vector<const Sound*> originals() const;

    // The archive this history belongs to, as the editor last wrote it.
    void wrote(const std::string& path);
    const std::string& archive() const { return archive_; }
    // Whether the archive on disk is still the one the editor last wrote.
    DiskState onDisk() const { return diskState(archive_, stamp_); }
    const std::optional<sfx::FileIdentity>& identity() const { return stamp_; }

  private:
    std::vector<std::shared_ptr<const Step>> steps_;
    std::shared_ptr<sfx::File> scratch_;
    std::string archive_;
    std::optional<sfx::FileIdentity> stamp_;
};
