/*
 * Turns a folder of files into one archive rewrite, in two stages. plan_folder reads the archive's
 * directory, has key_folder match files to sound numbers, then runs the caller's prepare on each
 * match, gathering sfx::Errors as text so that one bad file does not hide the next. apply_plan
 * refuses a plan that has problems and otherwise hands its replacements to RewriteArchive. The
 * plan owns the Scratch that prepare may write converted sounds to, so it has to outlive the
 * rewrite.
 */
#include "Batch.h"

#include "Error.h"
#include "Index.h"
#include "Wav.h"

#include <algorithm>
#include <limits>
#include <map>

namespace sfx {

namespace {

// Plain comparison, so a negative char (a byte of a UTF-8 name) is simply no digit; std::isdigit
// would be undefined for it.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// {3} gives "3" and {3, 7, 9} gives "3, 7 and 9".
std::string numbers_text(const std::vector<std::uint32_t>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i == 0                    ? ""
                 : i + 1 == numbers.size() ? " and "
                                           : ", ") +
                std::to_string(numbers[i]);
    return text;
}

// The sound a file names, or the problem with it.
struct Key {
    // Empty exactly when `problem` is set.
    std::optional<std::uint32_t> number;
    std::string problem;
};

// A number wins over a name: "12.wav" means sound 12 even if the index calls another sound "12",
// and a number past the end is not retried as a name.
Key key_of(const std::string& path, const std::string& name, std::size_t count,
           const NameIndex& names) {
    if (const auto number = number_in_name(name)) {
        // Compared in 64 bits before narrowing: 4294967296 cut to 32 bits would pass as sound 0.
        if (*number < count) return {std::uint32_t(*number), {}};
        return {std::nullopt, path + ": there is no sound " + std::to_string(*number) +
                                  " (the archive holds " + std::to_string(count) + ")"};
    }
    const std::string stem = stem_of(name);
    const auto& found = names.find(stem);
    if (found.size() == 1) return {found.front(), {}};
    if (found.empty())
        return {std::nullopt, path + ": matches no sound (the name \"" + stem +
                                  "\" is neither a number nor a name in the index file)"};
    return {std::nullopt,
            path + ": the name \"" + stem + "\" matches sounds " + numbers_text(found)};
}

} // namespace

// Only the last extension goes: "a.b.wav" gives "a.b". A name whose only dot comes first, such as
// ".wav", stays whole.
std::string stem_of(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? file_name
                                                                 : file_name.substr(0, dot));
}

std::optional<std::uint64_t> number_in_name(std::string_view file_name) {
    const std::string stem = stem_of(file_name);
    std::size_t digits = 0;
    std::uint64_t number = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (; digits < stem.size() && is_digit(stem[digits]); ++digits) {
        const auto d = std::uint64_t(stem[digits] - '0');
        // Stops at the maximum instead of wrapping round to a small, valid-looking number. The
        // test is number * 10 + d > kMax, rearranged so that it cannot overflow itself; once at
        // kMax, further digits leave it there.
        number = number > (kMax - d) / 10 ? kMax : number * 10 + d;
    }
    if (digits == 0) return std::nullopt;
    // "0007_door" gives 7, while "7th" is left to be looked up as a name.
    if (digits < stem.size()) {
        const char after = stem[digits];
        if (after != '_' && after != '-' && after != ' ' && after != '.') return std::nullopt;
    }
    return number;
}

FolderKeys key_folder(const std::string& folder, const std::vector<std::string>& names,
                      const PassedBy& passed_by) {
    if (!folder_exists(folder)) throw Error(folder + ": no such folder");
    std::vector<std::string> entries = list_folder(folder);
    // Folder order depends on the file system; sorting makes the problems come out the same on
    // each run.
    std::sort(entries.begin(), entries.end());
    FolderKeys keys;
    const NameIndex index(names);
    std::map<std::uint32_t, std::vector<std::string>> by_number;
    for (const std::string& name : entries) {
        const std::string path = join_path(folder, name);
        // Folders are passed by here, ahead of the regular-file test, which would report them as
        // problems.
        if (name.empty() || name.front() == '.' || folder_exists(path)) continue;
        if (passed_by && passed_by(name)) continue;
        if (!file_exists(path)) {
            keys.problems.push_back(path + ": not a regular file");
            continue;
        }
        const Key key = key_of(path, name, names.size(), index);
        if (!key.number) {
            keys.problems.push_back(key.problem);
            continue;
        }
        // Files that share a number all stay in `files` as well; the problem added below is what
        // stops the batch.
        by_number[*key.number].push_back(path);
        keys.files.push_back({path, name, *key.number});
    }
    // Sounds 3 given twice reads "a/03.wav and a/3.wav: 2 files for sound 3".
    for (const auto& [number, paths] : by_number) {
        if (paths.size() < 2) continue;
        std::string list;
        for (std::size_t i = 0; i < paths.size(); ++i)
            list += (i == 0 ? "" : i + 1 == paths.size() ? " and " : ", ") + paths[i];
        keys.problems.push_back(list + ": " + std::to_string(paths.size()) + " files for sound " +
                                std::to_string(number));
    }
    // By name "10.wav" comes before "9.wav"; by number it comes after. Stable, so files for the
    // same sound keep their name order.
    std::stable_sort(keys.files.begin(), keys.files.end(),
                     [](const KeyedFile& a, const KeyedFile& b) { return a.number < b.number; });
    return keys;
}

// Does not flush, unlike file(): flush() itself calls this while bytes are still pending, so
// flushing here would recurse without end.
File& Scratch::open() {
    if (given_) return *given_;
    if (!file_.is_open()) file_ = File::temporary(folder_);
    return file_;
}

File& Scratch::file() {
    flush();
    return open();
}

// The bytes may still be held in pending_, whose place in the file is already fixed. After
// append(), `n` must therefore equal the bytes appended since the last call, or the next sound's
// range will not match where its bytes land.
SoundBytes Scratch::added(std::uint64_t n) {
    const SoundBytes bytes(open(), end_, n);
    end_ += n;
    appended_ = 0;
    return bytes;
}

void Scratch::append(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kHeld = 1u << 20;
    open();
    if (pending_.empty()) {
        // Fixed when holding starts, since added() may move end_ before the flush. Appending 100
        // bytes, added(100), then 50 more gives one write of 150 bytes at the old end.
        pending_at_ = end_ + appended_;
        // Fewer than kHeld bytes are held before an append, so one of up to 64 KiB fits without
        // reallocating.
        pending_.reserve(kHeld + (1u << 16));
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    appended_ += bytes.size();
    if (pending_.size() >= kHeld) flush();
}

void Scratch::flush() {
    if (pending_.empty()) return;
    open().write_at(pending_at_, pending_);
    // Only after the write, so bytes whose write throws are still held.
    pending_.clear();
}

PreparedSound prepare_wave(const KeyedFile& file, const RECORD& old) {
    try {
        // Without the extra-size field in its "fmt " chunk the entry's extra word becomes 0.
        const ReplaceWaveInfo wave = locate_replace_wave(file.path, {}, playable_format);
        if (wave.data_size > kMaxArchiveSize)
            throw Error(file.path + ": " + std::to_string(wave.data_size) +
                        " sample bytes are more than an archive can hold");
        PreparedSound sound;
        sound.entry = ReplacedEntry(old, wave.format, wave.data_size);
        sound.bytes = SoundBytes(file.path, wave.data_offset, wave.data_size);
        return sound;
    } catch (const WaveLoadError& e) {
        // Rethrown as Error with the path in front, the form plan_folder's catch turns into a
        // problem line.
        throw Error(e.path() + ": " + e.what());
    }
}

std::vector<Replacement> Plan::replacements() const {
    std::vector<Replacement> out;
    for (const PlannedSound& s : sounds)
        out.push_back({s.number, s.sound.entry, s.sound.bytes});
    return out;
}

Plan plan_folder(const std::string& archive, const std::string& folder, const Prepare& prepare,
                 const PlanProgress& progress, const PassedBy& passed_by) {
    Plan plan;
    plan.archive = archive;
    // The link is resolved first, so a linked archive gets its scratch file on the disk of the
    // real one.
    plan.scratch = std::make_unique<Scratch>(parent_folder(resolve_link(archive)));
    {
        // Closed at the end of this block, before the sounds are prepared.
        File in(archive, File::Mode::Read);
        plan.dir = read_directory(in, archive);
        plan.size_before = in.size();
    }
    // key_folder checks numbers against the size of this list, and the loop below indexes both it
    // and the records with them, so it must not be longer than the records.
    const std::vector<std::string> names =
        names_beside(archive, std::uint32_t(plan.dir.records.size()));
    FolderKeys keys = key_folder(folder, names, passed_by);
    plan.problems = std::move(keys.problems);
    if (keys.files.empty() && plan.problems.empty())
        plan.problems.push_back(folder + ": no files to replace sounds with");
    for (std::size_t i = 0; i < keys.files.size(); ++i) {
        if (progress) progress(i, keys.files.size());
        const KeyedFile& file = keys.files[i];
        const RECORD& old = plan.dir.records[file.number];
        // Caught per file, so the rest are still prepared; exceptions other than Error end the
        // planning.
        try {
            plan.sounds.push_back({file.number, names[file.number], file.path, old,
                                   prepare(file, old, *plan.scratch)});
        } catch (const Error& e) {
            plan.problems.push_back(e.what());
        }
    }
    // Three files report 0, 1 and 2 in the loop, then 3 of 3 here.
    if (progress) progress(keys.files.size(), keys.files.size());
    // size_after stays 0 for such a plan.
    if (!plan.problems.empty()) return plan;
    plan.size_after = RewrittenSize(plan.dir, plan.size_before, plan.replacements());
    if (plan.size_after > kMaxArchiveSize)
        plan.problems.push_back(archive + ": with these sounds the archive would be " +
                                std::to_string(plan.size_after) +
                                " bytes, past 2 GiB, the most its offsets allow");
    return plan;
}

Directory apply_plan(const Plan& plan, const RewriteStatus& status, ArchiveLock* lock) {
    // Only the first problem is thrown; a caller that wants them all reads plan.problems.
    if (!plan.problems.empty()) throw Error(plan.problems.front());
    return RewriteArchive(plan.archive, plan.replacements(), status, &plan.dir, lock);
}

} // namespace sfx
