/*
 * Keeps the directory entries and bytes that rewrites take away, so that they can be put back
 * newest step first. slot() finds the place after the large bytes already kept, capture() reads a
 * step from the archive into that place, and push() adds the step and adopts its scratch file. A
 * slot stays free only until the next push, so a captured step is pushed or given up before
 * another slot is taken. wrote() records the identity by which a later change on disk is noticed.
 */
#include "EditHistory.h"

#include <algorithm>
#include <map>

sfx::SoundBytes EditHistory::Sound::bytes() const {
    if (scratch) return sfx::SoundBytes(*scratch, at, length);
    return sfx::SoundBytes(memory);
}

EditHistory::Step EditHistory::capture(const std::string& path, const std::vector<Named>& sounds,
                                       Slot slot) {
    sfx::File archive(path, sfx::File::Mode::Read);
    const sfx::Directory dir = sfx::read_directory(archive, path);
    Step step;
    for (const Named& named : sounds) {
        const std::uint32_t l = named.number;
        if (l >= dir.records.size()) throw sfx::no_such_sound(path, l, dir);
        Sound sound;
        sound.number = l;
        sound.entry = dir.records[l];
        sound.name = named.name;
        const auto from = std::uint64_t(sound.entry.offset);
        // A rewrite that replaces the last sound drops whatever followed it; undo brings that
        // back too.
        const bool last = l + 1 == dir.records.size();
        // With 1000 bytes in the archive and the last sound at 900 with length 60, 100 bytes are
        // kept; of an earlier sound, only its 60.
        const std::uint64_t end = last ? archive.size() : from + std::uint64_t(sound.entry.length);
        sound.length = end - from;
        if (sound.length <= kInMemory) {
            sound.memory.resize(sound.length);
            archive.read_exact_at(from, sound.memory);
        } else {
            // The slot is this call's own copy, so a file made here reaches the history only
            // through the sounds that share it.
            if (!slot.scratch) slot.scratch = std::make_shared<sfx::File>(sfx::File::temporary());
            sound.scratch = slot.scratch;
            sound.at = slot.at;
            sfx::copy_range(archive, from, *sound.scratch, sound.at, sound.length);
            slot.at += sound.length;
        }
        step.sounds.push_back(std::move(sound));
    }
    // Sorting leaves the scratch offsets right, since each sound carries its own.
    std::sort(step.sounds.begin(), step.sounds.end(),
              [](const Sound& a, const Sound& b) { return a.number < b.number; });
    return step;
}

EditHistory::Step EditHistory::capture(const std::string& path, std::uint32_t l,
                                       const QString& name, Slot slot) {
    return capture(path, std::vector<Named>{{l, name}}, std::move(slot));
}

EditHistory::Slot EditHistory::slot() const {
    Slot s{scratch_, 0};
    // Large sounds at 0 (3 MiB) and 3 MiB (2 MiB) give 5 MiB. Once the newest step is dropped, its
    // room is used again.
    for (const auto& step : steps_)
        for (const Sound& sound : step->sounds)
            if (sound.scratch) s.at = std::max(s.at, sound.at + sound.length);
    return s;
}

void EditHistory::push(Step step) {
    // A step of small sounds names no scratch file and must leave the shared one in place.
    for (const Sound& sound : step.sounds)
        if (sound.scratch) scratch_ = sound.scratch;
    steps_.push_back(std::make_shared<const Step>(std::move(step)));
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
    return std::any_of(steps_.begin(), steps_.end(), [l](const auto& step) {
        return std::any_of(step->sounds.begin(), step->sounds.end(),
                           [l](const Sound& s) { return s.number == l; });
    });
}

std::vector<const EditHistory::Sound*> EditHistory::originals() const {
    // The pointers lead into the kept steps, so a caller that outlasts them needs copies.
    std::map<std::uint32_t, const Sound*> first;
    for (const auto& step : steps_)
        for (const Sound& sound : step->sounds)
            first.emplace(sound.number, &sound); // the oldest step's stays
    std::vector<const Sound*> out;
    for (const auto& [number, sound] : first)
        out.push_back(sound);
    return out;
}

void EditHistory::wrote(const std::string& path) {
    archive_ = path;
    stamp_ = sfx::file_identity(path);
}
