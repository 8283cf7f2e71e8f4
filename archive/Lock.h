// Writers take turns: every read-modify-rename of an archive holds the writers' lock on it, and
// checks just before its rename that the archive it read is still the one on disk. The lock is
// the kernel's advisory lock on the archive file itself (flock on POSIX, LockFileEx on Windows),
// so it goes with its holder, however that ends, and nothing is left beside the archive. Readers
// (list, unpack, play) take no lock: a rename shows them the whole old or the whole new archive.
#pragma once

#include "Error.h"
#include "File.h"

#include <chrono>
#include <functional>
#include <string>

namespace sfx {

// How long a writer waits for another one to finish, and how it says that it waits.
struct LockWait {
    std::chrono::milliseconds timeout{5000};
    // Told once, when the lock is held by another program: "waiting for another program that is
    // writing GAME.SFX...".
    std::function<void(const std::string& line)> waiting;
    // Asked at every pause of the wait, and once more when the archive is checked just before a
    // rename (check_unchanged): whatever it throws ends the wait with nothing locked, or the write
    // with nothing renamed (a window's Cancel).
    std::function<void()> pause;
};

// The lock stayed with another writer for the whole wait; nothing was written.
class ArchiveBusy : public Error {
  public:
    using Error::Error;
};

// The archive on disk is no longer the one that was read (a program that takes no lock wrote it,
// or it changed before the lock was taken); nothing was written.
class ArchiveChanged : public Error {
  public:
    using Error::Error;
};

class ArchiveLock {
  public:
    // Takes the lock on the archive at `path` (a link's target, as a rewrite replaces that),
    // waiting as `wait` says; throws ArchiveBusy when the wait ends first, and sfx::Error when
    // there is no such file. Once held, the path still names the file locked: a writer that
    // waited while the one before replaced the archive locks the new archive, and reads what the
    // other one wrote. Where the file system has no locks, the checks at the rename still hold.
    explicit ArchiveLock(const std::string& path, const LockWait& wait = {});
    ArchiveLock(ArchiveLock&&) = default; // not while an AtomicFile commits under it
    ArchiveLock& operator=(ArchiveLock&&) = default;

    const std::string& path() const { return path_; } // as the caller named it
    const std::string& target() const { return target_; }
    // The locked archive, open for reading: a writer reads through it, so it reads what it locked.
    const File& file() const { return file_; }
    // The archive as it was when locked (or when written under this lock).
    const FileIdentity& identity() const { return identity_; }

    // Throws ArchiveChanged when `path` no longer names the file as it was locked; first asks
    // the wait's `pause`, which may throw too.
    void check_unchanged() const;
    // The same check without asking `pause`.
    void throw_if_changed() const;
    // Throws ArchiveChanged when the archive locked is not the one a caller read before it took
    // the lock (an editor's archive, loaded long before it writes).
    void expect(const FileIdentity& loaded) const;

  private:
    friend class AtomicFile;
    // The new archive has been renamed over the old one: the lock goes with it (`successor` is
    // the new file, already locked on systems that can lock it before the rename).
    void moved_to(File successor);
    // Lets the locked file go ahead of a rename that cannot replace a file held open.
    void release();

    std::string path_, target_;
    File file_;
    FileIdentity identity_;
    bool held_ = false; // false where the file system has no locks
    std::function<void()> pause_;
};

} // namespace sfx
