/*
 * Carries a change of a game's archives through as a whole or undoes it, with a journal on disk
 * telling how far it got. `GameChange` gathers bytes in a new store file and stages rewritten
 * archives beside the old ones; `commit` then writes manifests and state, marks the journal
 * committed and renames everything into place. Before that mark, the destructor or the next
 * `recover_held` deletes what was made; after it, `recover_held` finishes the renames. `begin`
 * must come before the first `stage`, as recovery finds staged archives only through the journal.
 * File names carry the change's number, so recovery can work them out again.
 */
#include "Journal.h"

#include "Error.h"
#include "JsonStream.h"
#include "ReadAhead.h"
#include "Sfx.h"
#include "Wav.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>

namespace sfx {

namespace {

constexpr const char* kJournalName = "journal.json";
constexpr const char* kStateName = "state.json";

// One probe for the whole process, called after each named step of a change. If it throws before
// the journal is marked committed, the change is undone by the destructor like any failed step.
ChangeProbe g_probe = nullptr;

std::string number_text(std::uint64_t n) {
    return std::to_string(n);
}

// Change 12 gives state-12.json, in the same folder as state.json, which it later replaces by a
// rename.
std::string staged_state(std::uint64_t change) {
    return "state-" + number_text(change) + ".json";
}

// Relative to the state folder, as in store/12.bin. The state records this same text for stored
// bytes, and `collect_garbage` compares it letter for letter.
std::string store_file(std::uint64_t change) {
    return "store/" + number_text(change) + ".bin";
}

// The staged name of an archive beside its file (a link's target, which the rename replaces).
std::string staged_name(const std::string& archive_file, std::uint64_t change) {
    // SOUNDS.SFX in change 12 becomes .SOUNDS.SFX.mods-12.
    std::string name = "."; // appended piece by piece: GCC 12 misreads "." + std::string&&
    name += file_name(archive_file);
    name += ".mods-";
    name += number_text(change);
    return name;
}

std::string archive_path(const std::string& game, const std::string& archive) {
    return join_path(game, archive);
}

// The journal holds bare names, so the folder is found anew by following the archive's link. The
// staged file lies in the target's own folder because a rename cannot cross file systems.
std::string staged_beside(const std::string& game, const JournalArchive& a) {
    return join_path(parent_folder(resolve_link(archive_path(game, a.archive))), a.staged);
}

// A small file of the state written whole: flushed, then named in one step.
void write_whole(const std::string& path, const std::string& text) {
    AtomicFile out(path);
    out.file().write_at(0,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    out.commit();
}

std::string read_whole(const std::string& path) {
    const File in(path, File::Mode::Read);
    const std::uint64_t size = in.size();
    // The limit is 64 MiB (67,108,864 bytes), checked before memory for the text is taken.
    if (size > (64u << 20)) throw Error(path + ": far too large for a journal");
    std::string text(std::size_t(size), '\0');
    in.read_exact_at(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return text;
}

// Writes a document a piece at a time under `path`, in one step.
void write_streamed(const std::string& path, const PieceWriter& write) {
    // The document goes out in pieces, so it need not be held in memory as one text. Until
    // `commit`, nothing stands under `path` that was not there before.
    AtomicFile out(path);
    write_in_pieces(out.file(), write);
    out.commit();
}

Json identity_json(const FileIdentity& id) {
    return {
        {"device", id.device}, {"inode", id.inode}, {"size", id.size}, {"modified", id.modified}};
}

// Must give back exactly what `identity_json` wrote, since `recover_held` compares it with the
// archive's identity to tell whether the file is still the one the change began with. The modified
// time is signed and may use the full 64-bit range.
FileIdentity parse_identity(const Json& j, const std::string& where) {
    return {json_unsigned(j, "device", where), json_unsigned(j, "inode", where),
            json_unsigned(j, "size", where),
            json_integer(j, "modified", where, INT64_MIN, INT64_MAX)};
}

} // namespace

std::string journal_json(const Journal& journal) {
    Json archives = Json::array();
    for (const JournalArchive& a : journal.archives)
        archives.push_back(
            {{"archive", a.archive}, {"staged", a.staged}, {"before", identity_json(a.before)}});
    return Json{{"format", kJournalFormat},       {"version", kJournalVersion},
                {"change", journal.change},       {"command", journal.command},
                {"committed", journal.committed}, {"archives", archives}}
               .dump(2) +
           "\n";
}

Journal parse_journal(std::string_view text, const std::string& where) {
    // Throws whenever it is called, so the code after a call can rely on the check having passed.
    const auto broken = [&](const std::string& what) { throw Error(where + ": " + what); };
    Json j;
    try {
        j = Json::parse(text);
    } catch (const Json::exception& e) {
        broken(std::string("not valid JSON (") + e.what() + ")");
    }
    if (!j.is_object() || !j.contains("format") || j["format"] != kJournalFormat)
        broken(std::string("not a journal (no \"format\": \"") + kJournalFormat + "\")");
    Journal journal;
    // The checks inside throw bare messages; the catch below puts the journal's path in front of
    // them once.
    try {
        if (json_integer(j, "version", "", INT32_MIN, INT32_MAX) != kJournalVersion)
            throw Error("a version of the journal this sfxtool does not know");
        journal.change = json_unsigned(j, "change", "");
        journal.command = json_text(j, "command", "");
        const Json& committed = json_member(j, "committed", "");
        if (!committed.is_boolean()) throw Error("\"committed\" is not true or false");
        journal.committed = committed.get<bool>();
        const Json& archives = json_member(j, "archives", "");
        if (!archives.is_array()) throw Error("\"archives\" is not a list");
        std::set<std::string> seen;
        for (std::size_t i = 0; i < archives.size(); ++i) {
            const std::string at = "archive " + std::to_string(i) + ": ";
            JournalArchive a{json_text(archives[i], "archive", at),
                             json_text(archives[i], "staged", at),
                             parse_identity(json_member(archives[i], "before", at), at)};
            // Names only ever within the game folder and beside an archive.
            for (const std::string* name : {&a.archive, &a.staged})
                if (name->empty() || *name == "." || *name == ".." ||
                    name->find_first_of("/\\:") != std::string::npos)
                    throw Error(at + "\"" + *name + "\" is not a file name");
            if (a.staged != staged_name(a.archive, journal.change))
                throw Error(at + "\"staged\" is not the staged name of " + a.archive);
            if (!seen.insert(a.archive).second) throw Error(at + a.archive + " is listed twice");
            journal.archives.push_back(std::move(a));
        }
    } catch (const Error& e) {
        broken(e.what());
    }
    return journal;
}

void set_change_probe(ChangeProbe probe) {
    g_probe = probe;
}

// Writes nothing to disk. The number is one above the last completed change, 12 after 11; a change
// rolled back does not raise the count, so its number is used again.
GameChange::GameChange(const GameLock& lock, const ModState& state, std::string command)
    : game_(lock.game()), number_(state.changes + 1) {
    journal_.change = number_;
    journal_.command = std::move(command);
    store_path_ = state_file(game_, store_file(number_));
}

GameChange::~GameChange() {
    // Once committed, the staged files are what recovery needs to finish, so they must stay.
    if (committed_) return;
    // The journal goes last: a change cut short here is rolled back by the next command.
    store_.reset();
    // The scratch works on the file that `store_file_` owns, so it is let go first, and both go
    // before the path is removed.
    store_file_.reset();
    for (const JournalArchive& a : journal_.archives)
        remove_file(staged_beside(game_, a));
    for (const std::string& path : written_)
        remove_file(path);
    for (const std::string& path : manifests_)
        remove_file(path);
    remove_file(store_path_);
    remove_file(state_file(game_, staged_state(number_)));
    // Without `begin` this change has written no journal, so there is none of its own to remove.
    if (begun_) remove_file(state_file(game_, kJournalName));
}

void GameChange::probe(const char* step) const {
    if (g_probe) g_probe(step);
}

// Called twice in a change, first with false and then with true. The file is replaced whole, so a
// reader finds one or the other, not a half-written mark.
void GameChange::write_journal(bool committed) {
    journal_.committed = committed;
    write_whole(state_file(game_, kJournalName), journal_json(journal_));
}

// The archives must be locked already: the identity noted here is that of the file each staged
// archive is meant to replace.
void GameChange::begin(const std::vector<const ArchiveLock*>& archives) {
    for (const ArchiveLock* lock : archives)
        journal_.archives.push_back(
            {file_name(lock->path()), staged_name(lock->target(), number_), lock->identity()});
    // Set before the journal is written, so that the destructor clears it away even if writing it
    // fails.
    begun_ = true;
    write_journal(false);
    probe("begun");
}

// Makes the store file at the first call, so a change that keeps no bytes leaves none behind. It
// gets its name only in `commit`.
Scratch& GameChange::store() {
    if (!store_) {
        make_folders(parent_folder(store_path_));
        store_file_ = std::make_unique<AtomicFile>(store_path_, AtomicFile::NewName{});
        store_ = std::make_unique<Scratch>(store_file_->file());
    }
    return *store_;
}

StoredBytes GameChange::stored(const SoundBytes& bytes) const {
    return {store_file(number_), bytes.offset, bytes.length};
}

StoredBytes GameChange::keep(const File& from, std::uint64_t at, std::uint64_t length) {
    Scratch& s = store();
    // The bytes are copied to the scratch's end first; `added` then turns their length into the
    // place that is recorded.
    copy_range(from, at, s.file(), s.end(), length);
    return stored(s.added(length));
}

// Returns one place for each range, in the order given, including ranges of length zero. Long
// ranges are copied in pieces of at most `ReadAhead::kMost`: one two and a half times as long
// takes three reads, the last of them half a piece.
std::vector<StoredBytes> GameChange::keep(const File& from, std::span<const Range> ranges) {
    Scratch& s = store();
    ReadAhead in(from);
    std::vector<std::uint8_t> piece;
    std::vector<StoredBytes> kept;
    kept.reserve(ranges.size());
    for (const Range& r : ranges) {
        for (std::uint64_t done = 0; done < r.length;) {
            piece.resize(std::size_t(std::min<std::uint64_t>(r.length - done, ReadAhead::kMost)));
            in.read_exact_at(r.at + done, piece);
            s.append(piece);
            done += piece.size();
        }
        kept.push_back(stored(s.added(r.length)));
    }
    return kept;
}

std::string GameChange::keep_wave(const std::string& archive, std::uint32_t number,
                                  const RECORD& entry, const File& from, std::uint64_t at) {
    const std::string folder = state_file(game_, "kept");
    make_folders(folder);
    // For change 12 the name starts with "12-", the prefix by which `recover_held` finds the file
    // when it rolls the change back.
    const std::string path =
        join_path(folder, number_text(number_) + "-" + archive + "-" + wave_name(number));
    AtomicFile out(path);
    out.file().write_at(0, encode_wave_header(make_wave_header(
                               std::uint32_t(entry.length), entry.monost, entry.sps, entry.bitps)));
    copy_range(from, at, out.file(), kWaveHeaderSize, std::uint64_t(entry.length));
    // Noted before the file is named, so the destructor removes it even if `commit` fails halfway.
    written_.push_back(path);
    out.commit();
    return path;
}

Directory GameChange::stage(ArchiveLock& lock, std::span<const Replacement> replacements,
                            const Directory& expected, const RewriteStatus& status) {
    if (store_) store_->flush(); // replacements may be read from it
    const Directory dir = StageRewrite(lock, replacements, staged_path(lock), status, &expected);
    // Only the pointer is kept, and `commit` uses it to put the archive in place, so the caller's
    // lock must live until then. Archives go into place in the order they were staged.
    locks_.push_back(&lock);
    probe("staged");
    return dir;
}

std::string GameChange::staged_path(const ArchiveLock& lock) const {
    return join_path(parent_folder(lock.target()), staged_name(lock.target(), number_));
}

void GameChange::write_manifests(std::vector<AppliedPack>& packs) {
    for (std::size_t i = 0; i < packs.size(); ++i) {
        AppliedPack& p = packs[i];
        // A pack with a file name keeps the manifest it has; only new packs, and those whose name
        // was cleared, are written. In change 12, a pack of id 3 at place 0 gets
        // packs/12-3-0.json.
        if (!p.manifest_file.empty()) continue;
        // A change may add two packs of one id (a pack and the sounds it found changed from
        // outside): the place in the stack tells them apart.
        p.manifest_file = "packs/" + number_text(number_) + "-" + number_text(p.id) + "-" +
                          number_text(i) + ".json";
        const std::string path = state_file(game_, p.manifest_file);
        make_folders(parent_folder(path));
        // Noted before writing, so that a manifest cut short is removed too.
        manifests_.push_back(path);
        write_streamed(path, [&](const auto& out) { write_manifest(source_of(p.manifest), out); });
    }
}

void GameChange::commit(ModState next) {
    // The scratch is flushed and let go before its file is named, so the name never stands for
    // bytes still held back in memory.
    if (store_) {
        store_->flush();
        store_.reset();
        // A store file a change of this number left (cut short before it was named) goes first.
        remove_file(store_path_);
        if (!store_file_->commit_new(store_path_))
            throw Error("Cannot create file " + store_path_ + ": the name is taken");
        probe("store written");
    }
    // Records the number as used; otherwise the next change would take it again and its file names
    // would meet those of this one.
    next.changes = number_;
    // Fills in the packs' `manifest_file`, which the state written next has to contain.
    write_manifests(next.packs);
    write_streamed(state_file(game_, staged_state(number_)),
                   [&](const auto& out) { write_state(next, out); });
    probe("state written");
    // The turning point: everything the change needs is on disk under staged or new names, but no
    // archive has been touched. An interruption before this is rolled back, one after it is
    // completed.
    write_journal(true);
    committed_ = true;
    probe("committed");
    try {
        // The archives go first, then the state, and the journal is removed last, so that an
        // interruption at any step leaves the journal to finish from.
        for (ArchiveLock* lock : locks_) {
            AtomicFile::put_in_place(staged_path(*lock), *lock);
            probe("archive in place");
        }
        rename_over(state_file(game_, staged_state(number_)), state_file(game_, kStateName));
        probe("state in place");
        remove_file(state_file(game_, kJournalName));
        sync_folder(state_folder(game_));
        probe("journal removed");
    } catch (const Error& e) {
        throw Error(std::string(e.what()) + "; the change is recorded in " +
                    state_file(game_, kJournalName) + " and the next command on " + game_ +
                    " completes it");
    }
    collect_garbage(game_, next);
}

// Deletes the store and manifest files that `state` does not name, so it must be given the state
// that is in place: with an older one it would delete files still in use. The folder of kept waves
// is not swept.
void collect_garbage(const std::string& game, const ModState& state) {
    std::set<std::string> named;
    for (const auto& [sha, s] : state.store)
        named.insert(s.file);
    for (const AppliedPack& p : state.packs)
        named.insert(p.manifest_file);
    for (const char* folder : {"store", "packs"})
        for (const std::string& name : list_folder(state_file(game, folder)))
            if (!named.contains(std::string(folder) + "/" + name))
                remove_file(state_file(game, std::string(folder) + "/" + name));
    // Removes staged states such as state-12.json; state.json has a dot where the prefix has its
    // dash, so it does not match.
    for (const std::string& name : list_folder(state_folder(game)))
        if (name.rfind("state-", 0) == 0) remove_file(state_file(game, name));
}

// Returns an empty text when there is no journal, otherwise a sentence on what was done. It may
// itself be cut short and run again: the journal is removed only after the rest, and files already
// moved are passed over.
std::string recover_held(const GameLock& lock) {
    const std::string& game = lock.game();
    const std::string path = state_file(game, kJournalName);
    if (!file_exists(path)) return {};
    const Journal journal = parse_journal(read_whole(path), path);
    const std::string what =
        " the interrupted change of the mods of " + game + " (" + journal.command + ")";
    if (!journal.committed) {
        for (const JournalArchive& a : journal.archives)
            remove_file(staged_beside(game, a));
        remove_file(state_file(game, staged_state(journal.change)));
        remove_file(state_file(game, store_file(journal.change)));
        // The dash keeps numbers apart: "1-" matches 1-3-0.json but not 12-3-0.json.
        const std::string prefix = number_text(journal.change) + "-";
        for (const char* folder : {"packs", "kept"})
            for (const std::string& name : list_folder(state_file(game, folder)))
                if (name.rfind(prefix, 0) == 0)
                    remove_file(state_file(game, std::string(folder) + "/" + name));
        remove_file(path);
        sync_folder(state_folder(game));
        return "rolled back" + what + ": nothing of it was written";
    }
    std::string notes;
    for (const JournalArchive& a : journal.archives) {
        const std::string staged = staged_beside(game, a);
        if (!file_exists(staged)) continue; // in place already
        ArchiveLock archive(archive_path(game, a.archive));
        // The staged archive was made from the file noted in `before`, so it may replace only that
        // one. If another file has taken its place, the staged one is dropped and the returned
        // text says so.
        if (archive.identity() == a.before) {
            AtomicFile::put_in_place(staged, archive);
        } else {
            remove_file(staged);
            notes += "; " + a.archive + " was replaced by another program meanwhile, and stays so";
        }
    }
    const std::string state = state_file(game, staged_state(journal.change));
    // Missing when an earlier run was cut off after this rename but before the journal was
    // removed.
    if (file_exists(state)) rename_over(state, state_file(game, kStateName));
    remove_file(path);
    sync_folder(state_folder(game));
    // The state is read again here, as the one just put in place decides which files are still in
    // use.
    collect_garbage(game, read_state(game));
    return "completed" + what + notes;
}

// Turns a failure into a message instead of throwing, for callers that only want to tell the user.
// "rolled back the interrupted change" comes back with a capital R and a full stop; an empty text
// means there is nothing to say.
std::string recover_folder_notice(const std::string& game) {
    std::string said;
    try {
        said = recover_folder(game);
    } catch (const std::exception& e) {
        return "An interrupted change of the mods of " + game +
               " could be neither completed nor rolled back: " + e.what();
    }
    if (said.empty()) return said;
    // `toupper` is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char.
    said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
    return said + ".";
}

std::string recover_folder(const std::string& game) {
    // Looked at before the lock, so a folder without a journal costs no more than this test.
    // `recover_held` looks again under the lock, since another process may have finished the work
    // in between.
    if (!file_exists(state_file(game, kJournalName))) return {};
    const auto lock = GameLock::try_take(game);
    // Someone else holds the folder's lock; rather than wait, the journal is left as it is.
    if (!lock) return {};
    return recover_held(*lock);
}

} // namespace sfx
