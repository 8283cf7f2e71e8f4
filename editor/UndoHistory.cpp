/*
 * Copies what a replace is about to overwrite out of the archive and stacks it as steps, so
 * remember has to run before the archive is rewritten. The newest step sits at the back, where
 * dropNewest takes it off. Separately, wrote notes the file's size and modification time, and
 * unchangedOnDisk compares the disk with that note.
 */
#include "UndoHistory.h"

#include <QFileInfo>
#include <algorithm>

sfx::SoundBytes UndoHistory::Step::bytes() const {
    if (scratch) return sfx::SoundBytes(*scratch, 0, length);
    return sfx::SoundBytes(memory);
}

void UndoHistory::remember(const std::string& path, std::uint32_t l, const QString& name) {
    sfx::File archive(path, sfx::File::Mode::Read);
    const sfx::Directory dir = sfx::read_directory(archive, path);
    if (l >= dir.records.size()) throw sfx::no_such_sound(path, l, dir);
    Step step;
    step.number = l;
    step.entry = dir.records[l];
    step.name = name;
    const auto from = std::uint64_t(step.entry.offset);
    // A replace of the last sound drops whatever followed it; undo brings that back too.
    const bool last = l + 1 == dir.records.size();
    // With offset 1000 and length 200 in an archive of 5000 bytes, a sound in the middle keeps 200
    // bytes, the last one 4000.
    const std::uint64_t end = last ? archive.size() : from + std::uint64_t(step.entry.length);
    step.length = end - from;
    if (step.length <= kInMemory) {
        step.memory.resize(step.length);
        archive.read_exact_at(from, step.memory);
    } else {
        step.scratch = sfx::File::temporary();
        sfx::copy_range(archive, from, *step.scratch, 0, step.length);
    }
    // Pushed after all reading and copying, so an exception on the way leaves the history as it
    // was.
    steps_.push_back(std::move(step));
}

void UndoHistory::dropNewest() {
    if (!steps_.empty()) steps_.pop_back();
}

void UndoHistory::forget() {
    steps_.clear();
    archive_.clear();
    size_ = -1;
    modified_ = {};
}

bool UndoHistory::replaced(std::uint32_t l) const {
    return std::any_of(steps_.begin(), steps_.end(), [l](const Step& s) { return s.number == l; });
}

void UndoHistory::wrote(const QString& path) {
    const QFileInfo info(path);
    archive_ = path;
    size_ = info.size();
    modified_ = info.lastModified();
}

bool UndoHistory::unchangedOnDisk() const {
    const QFileInfo info(archive_);
    return info.exists() && info.size() == size_ && info.lastModified() == modified_;
}
