#include "EditHistory.h"

#include <algorithm>

sfx::SoundBytes EditHistory::Step::bytes() const {
    if (scratch) return sfx::SoundBytes(*scratch, at, length);
    return sfx::SoundBytes(memory);
}

EditHistory::Step EditHistory::capture(const std::string& path, std::uint32_t l,
                                       const QString& name, Slot slot) {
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
    const std::uint64_t end = last ? archive.size() : from + std::uint64_t(step.entry.length);
    step.length = end - from;
    if (step.length <= kInMemory) {
        step.memory.resize(step.length);
        archive.read_exact_at(from, step.memory);
        return step;
    }
    step.scratch =
        slot.scratch ? slot.scratch : std::make_shared<sfx::File>(sfx::File::temporary());
    step.at = slot.at;
    sfx::copy_range(archive, from, *step.scratch, step.at, step.length);
    return step;
}

EditHistory::Slot EditHistory::slot() const {
    Slot s{scratch_, 0};
    for (const Step& step : steps_)
        if (step.scratch) s.at = step.at + step.length;
    return s;
}

void EditHistory::push(Step step) {
    if (step.scratch) scratch_ = step.scratch;
    steps_.push_back(std::move(step));
}

void EditHistory::dropNewest() {
    if (!steps_.empty()) steps_.pop_back();
}

void EditHistory::forget() {
    steps_.clear();
    scratch_.reset();
    archive_.clear();
    stamp_.reset();
}

bool EditHistory::replaced(std::uint32_t l) const {
    return std::any_of(steps_.begin(), steps_.end(), [l](const Step& s) { return s.number == l; });
}

void EditHistory::wrote(const std::string& path) {
    archive_ = path;
    stamp_ = sfx::file_stamp(path);
}
