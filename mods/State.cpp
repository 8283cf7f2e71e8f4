/*
 * Reads, checks and writes the state of a game's mods, and holds the lock under which it changes.
 * Reading goes in two stages: parse_state takes the JSON text alone, then read_state loads the
 * manifest each pack names and check_whole holds the two against each other. The long lists are
 * taken element by element while parsing, and write_state hands them out piece by piece in the
 * same layout. GameLock makes the state folder when it is absent, and takes it away again when no
 * state or journal came of it.
 */
#include "State.h"

#include "Error.h"
#include "File.h"
#include "JsonStream.h"
#include "Path.h"
#include "Text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace sfx {

namespace {

constexpr const char* kLockName = "lock";
constexpr const char* kStateName = "state.json";

// A file the state names lies in one of its folders, under a plain name.
bool state_path(const std::string& path, const std::string& folder) {
    // The name after the slash must have at least one character: with the folder "store", "store/"
    // has 6 characters and is refused, while "store/a" has 7 and goes on to the next test.
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size() + 1, folder + "/") != 0)
        return false;
    const std::string name = path.substr(folder.size() + 1);
    // A further slash, a backslash or a colon is refused, so "packs/../x" or a drive letter cannot
    // lead out of the folder.
    return name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
           std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The rule for an archive's name in the state: one bare name, without a folder, a drive or control
// characters, so that joined to a folder it stays a file directly in it.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos &&
           std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Reads one pack's entry, but not its manifest: `manifest` stays empty here and read_state fills
// it from `manifest_file`.
AppliedPack parse_pack(const Json& j, std::size_t i) {
    const std::string where = "pack " + std::to_string(i) + ": ";
    AppliedPack p;
    p.id = json_unsigned(j, "id", where);
    p.info = {json_text(j, "name", where), json_text(j, "version", where),
              json_text(j, "author", where), json_text(j, "description", where)};
    if (p.info.name.empty()) throw Error(where + "\"name\" is empty");
    p.file = json_text(j, "file", where);
    p.manifest_sha256 = json_text(j, "manifest_sha256", where);
    // Empty is allowed here, unlike an archive's fingerprint, which must always be a full hash.
    if (!p.manifest_sha256.empty() && !is_sha256(p.manifest_sha256))
        throw Error(where + "\"manifest_sha256\" is not 64 lower-case hex digits");
    const Json& outside = json_member(j, "outside", where);
    if (!outside.is_boolean()) throw Error(where + "\"outside\" is not true or false");
    p.outside = outside.get<bool>();
    p.manifest_file = json_text(j, "manifest", where);
    if (!state_path(p.manifest_file, "packs"))
        throw Error(where + "\"manifest\" is not a file of the folder packs");
    return p;
}

// `part` is the prefix of the archive the original lies in. An error names the original by its
// place until its number is read, then by its sound: "archive 0: original 2: " becomes "archive 0:
// original of sound 57: ".
GameOriginal parse_original(const Json& j, std::size_t i, const std::string& part) {
    std::string where = part + "original " + std::to_string(i) + ": ";
    GameOriginal o;
    o.number = json_number<std::uint32_t>(j, "number", where);
    where = part + "original of sound " + std::to_string(o.number) + ": ";
    o.name = json_text(j, "name", where);
    o.state = json_sound_state(json_member(j, "original", where), where);
    return o;
}

// `originals` holds what was gathered for this archive while its list was parsed. They are checked
// here because only now is the archive's sound count known; the vector is handed back empty for
// the next archive.
ArchiveState parse_archive(const Json& j, std::size_t i, std::vector<GameOriginal>& originals) {
    const std::string where = "archive " + std::to_string(i) + ": ";
    ArchiveState a;
    a.archive = json_text(j, "archive", where);
    if (!plain_name(a.archive)) throw Error(where + "\"" + a.archive + "\" is not a file name");
    a.sounds = json_number<std::uint32_t>(j, "sounds", where);
    a.fingerprint = json_text(j, "fingerprint", where);
    if (!is_sha256(a.fingerprint))
        throw Error(where + "\"fingerprint\" is not 64 lower-case hex digits");
    if (!json_member(j, "originals", where).is_array())
        throw Error(where + "\"originals\" is not a list");
    for (std::size_t k = 0; k < originals.size(); ++k) {
        // Numbers count from 0: an archive of 10 sounds can have originals of 0 to 9.
        if (originals[k].number >= a.sounds)
            throw Error(where + "an original of sound " + std::to_string(originals[k].number) +
                        ", which the archive does not hold");
        // Strictly rising, so a number listed twice is refused too. ArchiveState::original
        // searches by halves and relies on this order.
        if (k > 0 && originals[k].number <= originals[k - 1].number)
            throw Error(where + "the originals are not in the order of their numbers");
    }
    a.originals = std::move(originals);
    // A vector that was moved from has no promised content; without this, the next archive could
    // start with originals that are not its own.
    originals.clear();
    return a;
}

std::pair<Digest, StoredBytes> parse_stored(const Json& j, std::size_t i) {
    const std::string where = "store " + std::to_string(i) + ": ";
    const std::optional<Digest> sha = Digest::from_hex(json_text(j, "sha256", where));
    if (!sha) throw Error(where + "\"sha256\" is not 64 lower-case hex digits");
    StoredBytes s{json_text(j, "file", where), json_unsigned(j, "at", where),
                  json_unsigned(j, "length", where)};
    if (!state_path(s.file, "store")) throw Error(where + "\"file\" is not a file of the store");
    if (s.at > kMaxArchiveSize || s.length > kMaxArchiveSize)
        throw Error(where + "\"at\" or \"length\" is out of range");
    return {*sha, std::move(s)};
}

// Shared by both parse_state overloads, for a stream or a text in memory. Every fault it finds
// leaves as an Error that begins with `where`.
template <class Input> ModState parse_from(Input&& input, const std::string& where) {
    // The values are the places in `lists` below, by which `take` is told which list an element
    // came from: keep both in the same order.
    enum List { Originals, Archives, Store };
    const std::vector<JsonPath> lists{{"archives", "*", "originals"}, {"archives"}, {"store"}};
    ModState state;
    std::vector<GameOriginal> pending; // of the archive being read
    std::set<std::string> names;
    const auto take = [&](std::size_t list, std::size_t index, Json& j) {
        if (list == Originals) {
            // An archive's originals arrive before the archive itself, which is added only when it
            // is complete. So the count of archives so far is the index of the one being read: 2
            // while the third is read.
            pending.push_back(parse_original(
                j, index, "archive " + std::to_string(state.archives.size()) + ": "));
        } else if (list == Archives) {
            state.archives.push_back(parse_archive(j, index, pending));
            // Compared by name_key, as ModState::archive does, so that a lookup by name can mean
            // one archive only.
            if (!names.insert(name_key(state.archives.back().archive)).second)
                throw Error("the archive " + state.archives.back().archive + " is listed twice");
        } else {
            auto [sha, stored] = parse_stored(j, index);
            if (!state.store.emplace(sha, std::move(stored)).second)
                throw Error("the bytes of SHA-256 " + sha.hex() + " are stored twice");
        }
    };
    // Always throws: the code after a call to it runs only when the check passed.
    const auto broken = [&](const std::string& what) { throw Error(where + ": " + what); };
    TakenDocument taken;
    try {
        taken = parse_taking(std::forward<Input>(input), lists, take);
    } catch (const Json::exception& e) {
        broken(std::string("not valid JSON (") + e.what() + ")");
    }
    const Json& j = taken.document;
    // The order of the tests matters: the const document may be indexed by "format" only once it
    // is known to be an object that has it.
    if (!j.is_object() || !j.contains("format") || j["format"] != kStateFormat)
        broken(std::string("not a mod state (no \"format\": \"") + kStateFormat + "\")");
    try {
        const auto version = json_integer(j, "version", "", INT32_MIN, INT32_MAX);
        if (version != kStateVersion)
            throw Error("version " + std::to_string(version) +
                        " is not known; this sfxtool reads version 1");
        state.changes = json_unsigned(j, "changes", "");
        const Json& packs = json_member(j, "packs", "");
        if (!packs.is_array()) throw Error("\"packs\" is not a list");
        std::set<std::string> pack_names, manifests;
        for (std::size_t i = 0; i < packs.size(); ++i) {
            state.packs.push_back(parse_pack(packs[i], i));
            // ModState::pack finds a pack by its exact name, so the names must be unique.
            if (!pack_names.insert(state.packs.back().info.name).second)
                throw Error("two packs are named " + state.packs.back().info.name);
            if (!manifests.insert(state.packs.back().manifest_file).second)
                throw Error("two packs name the manifest " + state.packs.back().manifest_file);
        }
        // Their elements were taken during parsing, but the members themselves must be present and
        // be lists: an absent list is an error, not an empty one.
        for (const char* list : {"archives", "store"})
            if (!json_member(j, list, "").is_array())
                throw Error(std::string("\"") + list + "\" is not a list");
        // Raised last, so that a document of another format or version is refused as that, rather
        // than for an element of a list that it may well write differently.
        if (!taken.fault.empty()) throw Error(taken.fault);
    } catch (const Error& e) {
        broken(e.what());
    }
    return state;
}

// Every sound a pack has in the state is one of an archive it knows, with an original and its
// bytes kept: otherwise the stack could not be taken back.
void check_whole(const ModState& state, const std::string& game) {
    // Needs the manifests loaded: with empty ones this loop would find nothing to check.
    for (const AppliedPack& p : state.packs) {
        const std::string where = state_file(game, p.manifest_file) + ": ";
        for (const Manifest& part : p.manifest.archives) {
            const ArchiveState* a = state.archive(part.archive);
            if (!a) throw Error(where + "the archive " + part.archive + " is not in the state");
            for (const PackSound& s : part.sounds) {
                const std::string sound = part.archive + " sound " + std::to_string(s.number);
                if (!a->original(s.number))
                    throw Error(where + sound + " has no original in the state");
                if (!state.store.contains(s.replacement.sha256))
                    throw Error(where + "the bytes of " + sound + " are not in the store");
            }
        }
    }
    // The originals are checked on their own, whether or not a pack still has the sound, and the
    // error names the state file instead of a manifest.
    for (const ArchiveState& a : state.archives)
        for (const GameOriginal& o : a.originals)
            if (!state.store.contains(o.state.sha256))
                throw Error(state_file(game, kStateName) + ": the original of " + a.archive +
                            " sound " + std::to_string(o.number) + " is not in the store");
}

} // namespace

// Null when the archive keeps no original of this sound. The pointer goes into `originals` and is
// good only until that vector changes.
const GameOriginal* ArchiveState::original(std::uint32_t number) const {
    const auto it =
        std::lower_bound(originals.begin(), originals.end(), number,
                         [](const GameOriginal& o, std::uint32_t n) { return o.number < n; });
    return it != originals.end() && it->number == number ? &*it : nullptr;
}

// Counts over all archives the pack changes. It is 0 for a state straight from parse_state, whose
// manifests are not loaded.
std::size_t AppliedPack::sound_count() const {
    std::size_t n = 0;
    for (const Manifest& part : manifest.archives)
        n += part.sounds.size();
    return n;
}

ArchiveState* ModState::archive(const std::string& name) {
    for (ArchiveState& a : archives)
        if (name_key(a.archive) == name_key(name)) return &a;
    return nullptr;
}

const ArchiveState* ModState::archive(const std::string& name) const {
    // The cast is sound because the other overload changes nothing; it only lets both share one
    // search.
    return const_cast<ModState*>(this)->archive(name);
}

const AppliedPack* ModState::pack(const std::string& name) const {
    for (const AppliedPack& p : packs)
        if (p.info.name == name) return &p;
    return nullptr;
}

std::string state_folder(const std::string& game) {
    return join_path(game, kStateFolder);
}

std::string state_file(const std::string& game, const std::string& name) {
    // The state writes its paths with "/" on every platform; make_preferred turns them into the
    // platform's own separators.
    return from_path((to_path(state_folder(game)) / to_path(name)).make_preferred());
}

ModState parse_state(std::istream& in, const std::string& where) {
    return parse_from(in, where);
}

ModState parse_state(std::string_view text, const std::string& where) {
    return parse_from(text, where);
}

// A game without a state file has no mods: that gives an empty state, not an error. A folder in
// the file's place is an error, since taking it for "no mods" would hide it.
ModState read_state(const std::string& game) {
    const std::string path = state_file(game, kStateName);
    if (!file_exists(path)) {
        if (folder_exists(path)) throw Error(path + ": not a file");
        return {};
    }
    std::ifstream in(to_path(path), std::ios::binary);
    if (!in) throw Error("Cannot open file " + path);
    ModState state = parse_state(in, path);
    for (AppliedPack& p : state.packs) {
        const std::string file = state_file(game, p.manifest_file);
        std::ifstream text(to_path(file), std::ios::binary);
        // Both tests are needed: on some platforms a stream opens on a folder without complaint,
        // and a file that exists may still not open.
        if (!file_exists(file) || !text)
            throw Error(path + ": the manifest of " + p.info.name + ", " + file + ", is missing");
        try {
            p.manifest = parse_pack_manifest(text);
        } catch (const Error& e) {
            throw Error(file + ": " + e.what());
        }
        if (p.manifest.version != kGamePackVersion)
            throw Error(file + ": not the manifest of an applied pack (version 2)");
    }
    // Only after the loop, when every manifest is there to be compared with the archives and the
    // store.
    check_whole(state, game);
    return state;
}

// `out` gets the text in order, in many pieces. It must use or copy each piece before it returns,
// since the buffer behind it is filled anew for the next. The manifests are not written here, only
// their file names.
void write_state(const ModState& state, const std::function<void(std::string_view)>& out) {
    Json packs = Json::array();
    for (const AppliedPack& p : state.packs)
        packs.push_back({{"id", p.id},
                         {"name", p.info.name},
                         {"version", p.info.version},
                         {"author", p.info.author},
                         {"description", p.info.description},
                         {"file", p.file},
                         {"manifest_sha256", p.manifest_sha256},
                         {"outside", p.outside},
                         {"manifest", p.manifest_file}});
    std::string text = Json{
        {"format", kStateFormat},
        {"version", kStateVersion},
        {"changes", state.changes},
        {"packs", packs}}.dump(2);
    // dump(2) ends in a line break and the closing brace. Both are cut, so the object stays open
    // for the two lists: `1\n}` becomes `1`, then `,\n  "archives": [` follows. The last brace is
    // always the object's own, even when a description contains one.
    text.erase(text.rfind('}') - 1);
    text += ",\n  \"archives\": [";
    out(text);
    for (std::size_t k = 0; k < state.archives.size(); ++k) {
        const ArchiveState& a = state.archives[k];
        text = (k == 0 ? "\n" : ",\n") + json_indent(2) + "{\n";
        text += json_indent(3) + "\"archive\": " + Json(a.archive).dump() + ",\n";
        text += json_indent(3) + "\"sounds\": " + std::to_string(a.sounds) + ",\n";
        text += json_indent(3) + "\"fingerprint\": " + Json(a.fingerprint).dump() + ",\n";
        text += json_indent(3) + "\"originals\": [";
        out(text);
        for (std::size_t i = 0; i < a.originals.size(); ++i) {
            const GameOriginal& o = a.originals[i];
            text = (i == 0 ? "\n" : ",\n") + json_indent(4) + "{\n";
            text += json_indent(5) + "\"number\": " + std::to_string(o.number) + ",\n";
            text += json_indent(5) + "\"name\": " + Json(o.name).dump() + ",\n";
            append_sound_state(text, "original", o.state, 5);
            text += '\n';
            text += json_indent(4) + "}";
            out(text);
        }
        // Piece by piece: GCC 12 misreads "text" + std::string&& at -O3.
        if (!a.originals.empty()) {
            // Only a list with elements gets its bracket on a line of its own; an empty one is
            // written as [] on one line.
            out("\n");
            out(json_indent(3));
        }
        out("]\n");
        out(json_indent(2) + "}");
    }
    // Closes the list of archives and opens the store in one piece; the line break before the
    // bracket is again left out when the list is empty.
    out(state.archives.empty() ? "],\n  \"store\": [" : "\n  ],\n  \"store\": [");
    std::size_t i = 0;
    for (const auto& [sha, s] : state.store)
        out((i++ == 0 ? "\n" : ",\n") + json_indent(2) +
            Json{{"sha256", sha.hex()}, {"file", s.file}, {"at", s.at}, {"length", s.length}}
                .dump());
    out(state.store.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

GameLock::GameLock(const std::string& game, const LockWait& wait) : game_(game) {
    const std::string folder = state_folder(game);
    const std::string path = join_path(folder, kLockName);
    // A copy with the caller's limits but its own message: the caller's callback is told which
    // game is busy instead of the text the lock would pass.
    LockWait told = wait;
    told.waiting = [&](const std::string&) {
        if (wait.waiting)
            wait.waiting("waiting for another program that is changing the mods of " + game +
                         "...");
    };
    // A command that wrote nothing takes away the folder it made: whoever waited for its lock
    // then makes them again.
    for (int attempt = 0;; ++attempt) {
        // Asked anew on each attempt, because the folder may have gone in between. The answer
        // decides whether the destructor may take the folder away.
        made_folder_ = !folder_exists(folder);
        try {
            make_folders(folder);
            if (!file_exists(path)) File(path, File::Mode::Create);
            lock_.emplace(path, told);
            return;
        } catch (const ArchiveBusy&) {
            throw ArchiveBusy(game + ": another program is changing the mods of this folder; "
                                     "nothing was written");
        } catch (const Error&) {
            // Tried again only while the lock file is missing, which is what the end of another
            // command leaves. If the file is there, the failure has another cause and goes to the
            // caller; after 100 repeats it does so in any case.
            if (attempt >= 100 || file_exists(path)) throw;
        }
    }
}

GameLock::~GameLock() {
    // Nothing to do for a lock that was moved from, or when the folder was there before: only the
    // one that made it removes it.
    if (!lock_ || !made_folder_) return;
    // Without a state or a journal, what is there is what a change that failed left: no more.
    if (file_exists(state_file(game_, kStateName)) ||
        file_exists(state_file(game_, "journal.json")))
        return;
    const std::string folder = state_folder(game_);
    try {
        // Tried while the lock is still held, so that no other program can start a change in a
        // folder that is being removed.
        remove_folder(folder);
        return;
    } catch (const Error&) {
    }
    // Windows keeps a file that is taken away while open until its last handle closes, and the
    // folder with it: the lock goes as it is let go, then the folder, if nothing is left in it.
    // Otherwise it is left for the next command, which finds no state in it.
    lock_.reset();
    std::error_code ignored;
    std::filesystem::remove(to_path(folder), ignored); // an empty folder only
}

GameLock::GameLock(GameLock&& other) noexcept
    : game_(std::move(other.game_)), lock_(std::move(other.lock_)),
      made_folder_(other.made_folder_) {
    // An optional that was moved from still counts as filled. Without these two lines the
    // destructor of `other` would pass its first test and could remove the folder under the new
    // holder.
    other.lock_.reset();
    other.made_folder_ = false;
}

// Gives nothing when another program holds the lock. Other failures, such as a folder that cannot
// be made, still throw.
std::optional<GameLock> GameLock::try_take(const std::string& game) {
    try {
        LockWait at_once; // no wait, nothing to tell
        at_once.timeout = std::chrono::milliseconds(0);
        return GameLock(game, at_once);
    } catch (const ArchiveBusy&) {
        return std::nullopt;
    }
}

} // namespace sfx
