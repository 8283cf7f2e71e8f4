#include "Lock.h"

#include <algorithm>
#include <thread>

namespace sfx {

namespace {

using Clock = std::chrono::steady_clock;

std::string busy_message(const std::string& path, std::chrono::milliseconds waited) {
    std::string text = path + " is being written by another program; ";
    if (waited.count() > 0) {
        const auto tenths = (waited.count() + 50) / 100;
        text += "gave up after " + std::to_string(tenths / 10) +
                (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s, ";
    }
    return text + "nothing was written";
}

} // namespace

ArchiveLock::ArchiveLock(const std::string& path, const LockWait& wait)
    : path_(path), pause_(wait.pause) {
    const auto deadline = Clock::now() + wait.timeout;
    auto pause = std::chrono::milliseconds(1);
    bool told = false;
    for (;;) {
        target_ = resolve_link(path);
        file_ = File(target_, File::Mode::Read);
        File::LockResult got = file_.try_lock();
        // Where a writer must let the lock go before it renames its new archive over this one
        // (see AtomicFile::commit), the archive is not free until that rename is done: a writer
        // that read it in that moment would lose the other one's work.
        if (got == File::LockResult::Locked && AtomicFile::commit_pending(target_)) {
            file_.close();
            got = File::LockResult::Busy;
        }
        if (got == File::LockResult::Busy) {
            // Nothing stays open while it waits: on Windows an open handle would keep the writer
            // at work from renaming its new archive over this one.
            file_.close();
            const auto now = Clock::now();
            if (now >= deadline) throw ArchiveBusy(busy_message(path, wait.timeout));
            if (!told && wait.waiting)
                wait.waiting("waiting for another program that is writing " + path + "...");
            told = true;
            if (wait.pause) wait.pause();
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
            continue;
        }
        held_ = got == File::LockResult::Locked;
        identity_ = file_.identity();
        // The writer before may have renamed its new archive over the one locked here while this
        // one waited: then the lock is on a file that is no longer the archive.
        const auto now = file_identity(target_);
        if (now && now->device == identity_.device && now->inode == identity_.inode) return;
    }
}

void ArchiveLock::throw_if_changed() const {
    if (file_identity(target_) != identity_)
        throw ArchiveChanged(path_ + " was changed by another program while it was being " +
                             "written here; nothing was written");
}

void ArchiveLock::check_unchanged() const {
    if (pause_) pause_();
    throw_if_changed();
}

void ArchiveLock::expect(const FileIdentity& loaded) const {
    if (identity_ != loaded)
        throw ArchiveChanged(path_ + " has changed on disk since it was read; nothing was written");
}

void ArchiveLock::release() {
    file_.close();
}

void ArchiveLock::moved_to(File successor) {
    if (successor.is_open()) {
        file_ = std::move(successor); // the old file's lock goes with its handle
    } else {
        // Where the new file could not be locked before its rename, it is locked after it.
        file_ = File(target_, File::Mode::Read);
        held_ = file_.try_lock() == File::LockResult::Locked;
    }
    // As the path gives it (a handle that went through a rename may not say its volume again).
    identity_ = file_identity(target_).value_or(file_.identity());
}

} // namespace sfx
