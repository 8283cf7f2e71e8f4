/*
 * Takes a game's archives from one stack of mod packs to another. open_game locks and reads the
 * archives, writes_between works out which sounds must change by comparing two states with what
 * the archives hold, and make_change stages those writes, completes the new state and commits it.
 * The order of the packs in a state is the stack: the last pack that has a sound decides it, and
 * its original does when none has it. Sample bytes are found by their SHA-256, either in files the
 * old state keeps or in what the change itself brought.
 */
#include "Stack.h"

#include "Error.h"
#include "Game.h"
#include "GameMods.h"
#include "Index.h"
#include "Le.h"
#include "Sha256.h"
#include "SideBySide.h"
#include "Text.h"

#include <algorithm>

namespace sfx {

// Packs are visited from the bottom up, so each list ends with the pack on top: if packs 0 and 2
// both replace a sound, its list is 0, 2 and back() is pack 2. The layers point into `state`,
// whose packs must stay in place while they are used.
Layers layers_of(const ModState& state) {
    Layers layers;
    for (std::size_t p = 0; p < state.packs.size(); ++p)
        for (const Manifest& part : state.packs[p].manifest.archives)
            for (const PackSound& s : part.sounds)
                layers[{part.archive, s.number}].push_back({p, &s});
    return layers;
}

SoundBytes GameArchive::samples(std::uint32_t number) const {
    const RECORD& r = dir.records.at(number);
    return SoundBytes(lock->file(), std::uint64_t(r.offset), std::uint64_t(r.length));
}

SoundState GameArchive::state(std::uint32_t number) const {
    const RECORD& r = dir.records.at(number);
    // The reader is kept between calls, so that sounds asked for in file order share its buffer.
    // It is made anew when the lock's file is another one, since its buffer holds bytes of the
    // file it was made for.
    if (!ahead || &ahead->file() != &lock->file())
        ahead = std::make_unique<ReadAhead>(lock->file());
    return state_of(r, sha256_of(*ahead, std::uint64_t(r.offset), std::uint64_t(r.length)));
}

std::string GameArchive::name_of(std::uint32_t number) const {
    // The index may name fewer sounds than the archive has; an empty result means that the sound
    // has no name.
    return number < names.size() ? utf8_text(names[number]) : std::string();
}

// The pointer leads into `archives` and holds only until that vector changes.
GameArchive* OpenGame::find(const std::string& name) {
    for (GameArchive& a : archives)
        if (name_key(a.name) == name_key(name)) return &a;
    return nullptr;
}

// Gives the name as the folder spells it, not as the pack does. A failure is added to `problems`
// rather than thrown, so that a caller can collect several.
std::optional<std::string> OpenGame::match(const std::string& name,
                                           std::vector<std::string>& problems,
                                           const std::string& who) const {
    const std::vector<std::string> alike = named_alike(files, name);
    if (alike.size() == 1) return alike.front();
    if (alike.empty())
        problems.push_back(game + ": " + who + " names the archive " + name +
                           ", which the folder does not hold");
    else
        problems.push_back(game + ": " + who + " names the archive " + name + ", and the folder " +
                           "holds " + names_differing_by_case(alike).front() +
                           ", whose names differ only by case: which one is meant cannot be said");
    return std::nullopt;
}

OpenGame open_game(const std::string& game, const std::vector<std::string>& names,
                   const LockWait& wait) {
    OpenGame open{game, archives_in(game), {}};
    std::vector<std::pair<std::string, std::string>> order; // resolved path, name
    for (const std::string& name : names)
        order.emplace_back(resolve_link(join_path(game, name)), name);
    // Locks are taken in the order of the resolved paths, whatever order `names` has. Two commands
    // that want the same archives then meet at the same first lock, and cannot each hold one the
    // other waits for. The opened archives are in this order too.
    std::sort(order.begin(), order.end());
    for (const auto& [target, name] : order) {
        GameArchive a;
        a.name = name;
        a.path = join_path(game, name);
        a.own_lock = std::make_unique<ArchiveLock>(a.path, wait);
        // The lock lives on the heap, so this pointer stays right when `a` is moved into the
        // vector below.
        a.lock = a.own_lock.get();
        a.dir = read_directory(a.lock->file(), a.path);
        a.size = a.lock->file().size();
        a.names = names_beside(a.path, std::uint32_t(a.dir.records.size()));
        open.archives.push_back(std::move(a));
    }
    return open;
}

// Hashes the header and the entries of the sounds for which the state keeps no original, so that
// replacing sounds does not count as a change of the archive as a whole. It depends on the set of
// originals as well as on the directory, and must be worked out again when either changes. Samples
// are not part of it.
std::string fingerprint_of(const Directory& dir, const ArchiveState& archive) {
    Sha256 sha;
    sha.add(encode_header(dir.header));
    for (std::uint32_t k = 0; k < dir.records.size(); ++k) {
        if (archive.original(k)) continue;
        RECORD r = dir.records[k];
        // A replacement of another length can move the sounds after it, so where a sound lies must
        // not count.
        r.offset = 0;
        std::uint8_t number[4];
        put_u32(number, k);
        // The number goes in before the entry, so that the same entries under other numbers give
        // another fingerprint.
        sha.add(number);
        sha.add(encode_record(r));
    }
    return sha.hex();
}

void check_fingerprints(const ModState& state, const OpenGame& open,
                        std::vector<std::string>& problems) {
    for (const GameArchive& a : open.archives) {
        const ArchiveState* s = state.archive(a.name);
        if (!s) continue;
        // The counts are compared first; the fingerprint is worked out only when they agree.
        if (a.dir.records.size() == s->sounds && fingerprint_of(a.dir, *s) == s->fingerprint)
            continue;
        problems.push_back(a.path +
                           " has changed as a whole since the mods were applied to it "
                           "(a game update?): a rebase (sfxtool mod rebase " +
                           open.game + " " + a.name +
                           ") makes it the new base and applies again the packs that fit it");
    }
}

namespace {

// What the stack `state` says a sound is, and which pack says so ("" for its original).
struct Said {
    std::optional<SoundState> state;
    std::string pack;
};

// Asks the top pack first, then the kept original. An empty state comes back when `state` knows
// nothing of the sound, and callers put what the archive holds in its place.
Said said(const ModState& state, const Layers& layers, const SoundKey& key) {
    if (const auto it = layers.find(key); it != layers.end() && !it->second.empty()) {
        const Layer& top = it->second.back();
        return {top.sound->replacement, state.packs[top.pack].info.name};
    }
    if (const ArchiveState* a = state.archive(key.archive))
        if (const GameOriginal* o = a->original(key.number)) return {o->state, ""};
    return {};
}

std::string who(const std::string& pack) {
    return pack.empty() ? "its original" : pack + "'s";
}

} // namespace

// For each sound, compares what it is with what `after` wants. Say packs A and B both replace
// sound 5, B on top, and B is taken off: `now` is B's and `then` is A's. If the archive holds B's,
// A's is written as an ordinary write; if it holds neither, the write is marked as outside, unless
// the archive is in `trusted`. If it already holds A's, there is no write at all.
std::vector<SoundWrite> writes_between(const ModState& before, const ModState& after,
                                       const std::vector<SoundKey>& affected, OpenGame& open,
                                       const std::set<std::string>& trusted,
                                       const std::vector<const SoundState*>& known) {
    // known[i] belongs to affected[i], so the two must be equally long. An empty `known` means
    // that each state is read and hashed from the archive.
    if (!known.empty() && known.size() != affected.size())
        throw Error("the states of the sounds a change affects do not match the sounds");
    const Layers was = layers_of(before), will = layers_of(after);
    std::vector<SoundWrite> writes;
    writes.reserve(affected.size()); // thousands, each of some size: never more than needed
    std::set<SoundKey> seen;
    for (std::size_t i = 0; i < affected.size(); ++i) {
        const SoundKey& key = affected[i];
        // A sound listed twice is handled once, at its first place.
        if (!seen.insert(key).second) continue;
        GameArchive* a = open.find(key.archive);
        if (!a) throw Error(open.game + ": the archive " + key.archive + " is not open");
        if (key.number >= a->dir.records.size()) continue; // a rebase found it gone
        const SoundState current = known.empty() ? a->state(key.number) : *known[i];
        const Said now = said(before, was, key);
        Said then = said(after, will, key);
        // `after` may have dropped the original along with the last pack that had the sound
        // (drop_unused_originals), so it is looked up in `before`. The inner `known` is the
        // archive's old state and hides the parameter.
        if (!then.state) // no pack has it any more: its original, or as it is
            if (const ArchiveState* known = before.archive(key.archive))
                if (const GameOriginal* o = known->original(key.number)) then = {o->state, ""};
        // A sound the old state says nothing of is expected to be as it is, and so never counts as
        // changed from outside.
        const SoundState expected = now.state.value_or(current);
        const SoundState becomes = then.state.value_or(current);
        if (becomes == current) continue;
        writes.push_back({{a->name, key.number},
                          current,
                          becomes,
                          current != expected && !trusted.contains(a->name),
                          now.pack,
                          then.pack});
    }
    std::sort(writes.begin(), writes.end(),
              [](const SoundWrite& x, const SoundWrite& y) { return x.key < y.key; });
    return writes;
}

std::string outside_problem(const SoundWrite& w, const OpenGame& open) {
    std::string name;
    for (const GameArchive& a : open.archives)
        if (a.name == w.key.archive) name = a.name_of(w.key.number);
    return join_path(open.game, w.key.archive) + ": sound " + std::to_string(w.key.number) +
           (name.empty() ? "" : " (" + name + ")") + " is not " + who(w.now) +
           " any more: it has changed since the mods were applied; --force keeps it and writes "
           "over it";
}

// Builds the store afresh from the digests that the packs and originals of `after` name, so bytes
// nothing names any more drop out of it. Bytes already kept before win over the same bytes brought
// again. The packs and originals of `after` must be final by now.
void settle_store(ModState& after, const ModState& before,
                  const std::map<Digest, StoredBytes>& brought) {
    std::map<Digest, StoredBytes> store;
    const auto need = [&](const Digest& sha) {
        if (store.contains(sha)) return;
        if (const auto it = before.store.find(sha); it != before.store.end())
            store.emplace(sha, it->second);
        else if (const auto b = brought.find(sha); b != brought.end())
            store.emplace(sha, b->second);
        else
            throw Error("the bytes of SHA-256 " + sha.hex() + " are neither kept nor brought");
    };
    for (const AppliedPack& p : after.packs)
        for (const Manifest& part : p.manifest.archives)
            for (const PackSound& s : part.sounds)
                need(s.replacement.sha256);
    for (const ArchiveState& a : after.archives)
        for (const GameOriginal& o : a.originals)
            need(o.state.sha256);
    after.store = std::move(store);
}

void check_stored(const std::string& game, const ModState& state,
                  const std::vector<SoundWrite>& writes) {
    std::set<Digest> checked;
    for (const SoundWrite& w : writes) {
        const auto it = state.store.find(w.becomes.sha256);
        // Bytes that `state` does not keep are passed over here. Those it keeps are read and
        // hashed once, however many sounds share them.
        if (it == state.store.end() || !checked.insert(w.becomes.sha256).second) continue;
        const StoredBytes& s = it->second;
        const std::string path = state_file(game, s.file);
        const std::string sound = w.key.archive + " sound " + std::to_string(w.key.number);
        const auto refuse = [&](const std::string& what) {
            throw Error(path + ": " + what + " (the bytes kept for " + sound +
                        "); the mod state is damaged and nothing was changed");
        };
        if (!file_exists(path)) refuse("missing");
        const File in(path, File::Mode::Read);
        if (in.size() < s.at + s.length) refuse("shorter than the state says");
        if (std::uint64_t(w.becomes.entry.length) != s.length)
            refuse("not of the length the state says");
        if (sha256_of(SoundBytes(in, s.at, s.length)) != w.becomes.sha256)
            refuse("its bytes do not match their SHA-256");
    }
}

// Reads every range the store names and collects the faults, where check_stored looks only at what
// the given writes need and throws at the first.
std::vector<std::string> store_problems(const std::string& game, const ModState& state) {
    std::vector<std::string> problems;
    for (const auto& [sha, s] : state.store) {
        const std::string path = state_file(game, s.file);
        std::string fault;
        if (!file_exists(path)) {
            fault = "missing";
        } else {
            const File in(path, File::Mode::Read);
            if (in.size() < s.at + s.length)
                fault = "shorter than the state says";
            else if (sha256_of(SoundBytes(in, s.at, s.length)) != sha)
                fault = "bytes at " + std::to_string(s.at) + " do not match their SHA-256";
        }
        if (!fault.empty()) problems.push_back(path + ": " + fault + "; the mod state is damaged");
    }
    return problems;
}

void check_store(const std::string& game, const ModState& state) {
    const std::vector<std::string> problems = store_problems(game, state);
    if (!problems.empty()) throw Error(problems.front() + " and nothing was changed");
}

std::string unique_pack_name(const ModState& state, const std::string& wanted) {
    const std::string base = wanted.empty() ? std::string("pack") : wanted;
    std::string name = base;
    // With "Rain" taken this tries "Rain (2)", then "Rain (3)", until a name is free.
    for (int k = 2; state.pack(name); ++k)
        name = base + " (" + std::to_string(k) + ")";
    return name;
}

// A new archive starts without fingerprint or originals; make_change fills in the fingerprint. The
// reference holds only until another archive is added to the state.
ArchiveState& archive_state(ModState& state, const GameArchive& archive) {
    if (ArchiveState* a = state.archive(archive.name)) return *a;
    state.archives.push_back({archive.name, std::uint32_t(archive.dir.records.size()), {}, {}});
    return state.archives.back();
}

void drop_unused_originals(ModState& state) {
    const Layers layers = layers_of(state);
    for (ArchiveState& a : state.archives)
        std::erase_if(a.originals, [&](const GameOriginal& o) {
            return !layers.contains({a.archive, o.number});
        });
    // Must come after the originals are thinned out: an archive goes once none of its originals is
    // left.
    std::erase_if(state.archives, [](const ArchiveState& a) { return a.originals.empty(); });
}

} // namespace sfx

namespace sfx {

namespace {

// The bytes a write puts in place: kept by this change, or kept before.
SoundBytes bytes_for(const SoundWrite& w, GameChange& change, const ModState& before,
                     const std::map<Digest, StoredBytes>& brought, const std::string& game) {
    const Digest& sha = w.becomes.sha256;
    // What the change brought lies in its own store, already open; anything else must be in the
    // old state's store, where at() throws if it is missing.
    if (const auto b = brought.find(sha); b != brought.end())
        return SoundBytes(change.store().file(), b->second.at, b->second.length);
    const StoredBytes& s = before.store.at(sha);
    return SoundBytes(state_file(game, s.file), s.at, s.length);
}

// A new last sound takes along whatever followed the old one in the file, so that taking it
// back gives the archive back byte for byte: the sound and those bytes, one after the other in
// the change's store.
SoundBytes with_tail(SoundBytes sound, const GameArchive& a, GameChange& change) {
    // For example, a last sound at 9000 of length 1000 ends at 10000; in a file of 10016 bytes, 16
    // follow it. A replacement of 400 bytes then comes back as 416 bytes, while its entry still
    // says 400. The caller has found the last sound, so the directory is not empty.
    const RECORD& last = a.dir.records.back();
    const std::uint64_t end = std::uint64_t(last.offset) + std::uint64_t(last.length);
    if (a.size <= end) return sound;
    std::optional<File> own;
    // A sound given by path has no open file yet; it is opened just for the copy.
    if (!sound.file) own.emplace(sound.path, File::Mode::Read);
    const StoredBytes copy =
        change.keep(sound.file ? *sound.file : *own, sound.offset, sound.length);
    // Must directly follow the keep above: the range returned below starts at the first copy and
    // runs on through this one.
    change.keep(a.lock->file(), end, a.size - end);
    return SoundBytes(change.store().file(), copy.at, copy.length + (a.size - end));
}

// Step 2 for each archive the writes change: its rewrite, staged.
void stage_archives(GameChange& change, OpenGame& open, const std::vector<SoundWrite>& writes,
                    const std::map<Digest, StoredBytes>& brought, const ModState& before,
                    bool kept_waves, const RewriteStatus& status, std::vector<std::string>& kept) {
    for (GameArchive& a : open.archives) {
        std::vector<Replacement> replacements;
        for (const SoundWrite& w : writes) {
            if (w.key.archive != a.name) continue;
            const RECORD& old = a.dir.records[w.key.number];
            // The samples changed from outside are kept as a wave before the archive is staged,
            // while the lock's file and the old entry still describe them.
            if (w.outside && kept_waves)
                kept.push_back(change.keep_wave(a.name, w.key.number, old, a.lock->file(),
                                                std::uint64_t(old.offset)));
            SoundBytes bytes = bytes_for(w, change, before, brought, open.game);
            if (std::size_t(w.key.number) + 1 == a.dir.records.size())
                bytes = with_tail(bytes, a, change);
            replacements.push_back({w.key.number, w.becomes.entry, bytes});
        }
        if (!replacements.empty()) {
            // All replacements of an archive go into one rewrite. The directory it gives back
            // takes the old one's place, and make_change takes the new fingerprint from it.
            a.dir = change.stage(*a.lock, replacements, a.dir, status);
            a.ahead.reset(); // what it read is the archive before the change
        }
    }
}

} // namespace

// The order matters: begin comes before anything is staged, the fingerprints need the directories
// that staging gives back, and the store must be settled before commit takes the state over.
// Archives without a write are not passed to begin.
std::vector<std::string> make_change(GameChange& change, OpenGame& open, ModState after,
                                     const std::vector<SoundWrite>& writes,
                                     const std::map<Digest, StoredBytes>& brought,
                                     const ModState& before, bool kept_waves,
                                     const RewriteStatus& status) {
    std::vector<const ArchiveLock*> written;
    for (const GameArchive& a : open.archives)
        if (std::any_of(writes.begin(), writes.end(),
                        [&](const SoundWrite& w) { return w.key.archive == a.name; }))
            written.push_back(a.lock);
    change.begin(written);
    // The manifests of the packs the change adds do not depend on the archives: they are written
    // while those are staged.
    std::vector<std::string> kept;
    // The other thread reads `after` while this one works on `open` and `kept`, so `after` must
    // not be altered until both are done.
    side_by_side(
        [&] { change.write_manifests(after.packs); },
        [&] { stage_archives(change, open, writes, brought, before, kept_waves, status, kept); });
    for (ArchiveState& s : after.archives)
        if (const GameArchive* a = open.find(s.archive)) {
            s.sounds = std::uint32_t(a->dir.records.size());
            // Uses the originals in `after`, so the caller must have completed them. Archives that
            // are not open keep the count and fingerprint they had.
            s.fingerprint = fingerprint_of(a->dir, s);
        }
    settle_store(after, before, brought);
    change.commit(std::move(after));
    return kept;
}

void record_result(GameResult& result, const std::vector<SoundWrite>& writes,
                   std::vector<std::string> kept) {
    result.written = true;
    result.sounds = writes.size();
    // Lists each archive once, in the order in which the writes first name it.
    for (const SoundWrite& w : writes)
        if (std::find(result.archives.begin(), result.archives.end(), w.key.archive) ==
            result.archives.end())
            result.archives.push_back(w.key.archive);
    result.kept = std::move(kept);
}

} // namespace sfx
