// mod remove: any applied pack taken back, whatever its place, or all of them; mod rebase: an
// archive replaced as a whole (a game update) made the new base.
#include "Error.h"
#include "Game.h"
#include "GameMods.h"
#include "Index.h"
#include "Journal.h"
#include "Stack.h"
#include "Text.h"

#include <algorithm>

namespace sfx {

namespace {

// The stack's pack `which` names: its name as mod list shows it, or (for a file) the pack itself.
std::size_t find_pack(const ModState& state, const std::string& which, const std::string& game) {
    if (state.packs.empty()) throw Error(game + ": no pack is applied to this folder");
    // An existing file wins over a name: the argument is read as a pack and compared by its
    // manifest's hash, so a pack file that was renamed since it was applied is still found. If no
    // applied pack has that hash, the search ends here and the names are not tried.
    if (file_exists(which)) {
        const std::string sha = ModPack(which).manifest_sha256();
        for (std::size_t i = 0; i < state.packs.size(); ++i)
            if (state.packs[i].manifest_sha256 == sha) return i;
        throw Error(game + ": the pack " + which + " is not applied to this folder");
    }
    // An exact name returns at once, even after looser matches were collected. A match by
    // `name_key` counts only when exactly one pack has it: with two such packs and no exact name,
    // the error lists the applied names instead of picking one.
    std::vector<std::size_t> alike;
    for (std::size_t i = 0; i < state.packs.size(); ++i) {
        if (state.packs[i].info.name == which) return i;
        if (name_key(state.packs[i].info.name) == name_key(which)) alike.push_back(i);
    }
    if (alike.size() == 1) return alike.front();
    std::string names;
    for (std::size_t i = 0; i < state.packs.size(); ++i)
        names += (i == 0 ? "" : ", ") + state.packs[i].info.name;
    throw Error(game + ": no applied pack is named " + which + " (applied: " + names + ")");
}

// The archives of the game the state names, matched in the folder (a problem where one is gone).
std::vector<std::string> state_archives(const ModState& state, const std::string& game,
                                        const std::vector<std::string>& wanted,
                                        std::vector<std::string>& problems) {
    const OpenGame folder{game, archives_in(game), {}};
    std::vector<std::string> names;
    for (const ArchiveState& a : state.archives) {
        // An empty `wanted` lets every archive of the state through.
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), a.archive) == wanted.end())
            continue;
        // An unmatched archive is left out of the result, which is then shorter than asked for, so
        // callers must look at `problems` before they open the names.
        if (auto name = folder.match(a.archive, problems, "the mod state")) names.push_back(*name);
    }
    return names;
}

// The sound's name is looked up in the opened archives; a key whose archive is not among them
// gives a step with an empty name.
GameStep step_of(const SoundKey& key, const OpenGame& open, GameStepKind kind) {
    GameStep step;
    step.archive = key.archive;
    step.number = key.number;
    step.kind = kind;
    for (const GameArchive& a : open.archives)
        if (a.name == key.archive) step.name = a.name_of(key.number);
    return step;
}

// Tells one step for each affected sound, in the order of `affected`. A sound with an entry in
// `writes` is Restore and takes its details from there; one without is Stays, and only its `after`
// is worked out, from the layers of the stack as it will be. If pack A lies under pack B, both
// have sound 5 and A is removed, sound 5 needs no write and is told as staying with B.
void describe(GamePlan& plan, const std::vector<SoundKey>& affected,
              const std::vector<SoundWrite>& writes, const OpenGame& open, const ModState& after) {
    const Layers will = layers_of(after);
    for (const SoundKey& key : affected) {
        const auto w = std::find_if(writes.begin(), writes.end(),
                                    [&](const SoundWrite& x) { return x.key == key; });
        GameStep step =
            step_of(key, open, w == writes.end() ? GameStepKind::Stays : GameStepKind::Restore);
        if (w != writes.end()) {
            step.now = w->now;
            step.after = w->after;
            step.outside = w->outside;
            step.current = w->current;
            step.becomes = w->becomes;
        } else if (const auto it = will.find(key); it != will.end() && !it->second.empty()) {
            // The last layer is the topmost pack, the one the sound comes from. A sound without
            // layers keeps `after` empty, which stands for its original.
            step.after = after.packs[it->second.back().pack].info.name;
        }
        plan.steps.push_back(step);
    }
}

// Each pack's sounds in the rebased archive `a` met again, as an apply meets them: a pack whose
// sounds there are not all the game's sound it was made for (or its own) no longer fits, and is
// taken off the archive. The packs' manifests are written again.
void meet_again(RebasePlan& out, ModState& after, const std::string& name, const GameArchive& a) {
    const NameIndex index(a.names);
    const auto count = std::uint32_t(a.dir.records.size());
    for (AppliedPack& p : after.packs) {
        const auto part = std::find_if(p.manifest.archives.begin(), p.manifest.archives.end(),
                                       [&](const Manifest& m) { return m.archive == name; });
        if (part == p.manifest.archives.end()) continue;
        Manifest again{name, {}};
        // A pack marked `outside` is taken off the archive without a look at its sounds.
        bool fits = !p.outside;
        for (const PackSound& s : part->sounds) {
            if (!fits) break;
            const auto& named = index.find(s.name);
            // The name decides when exactly one sound of the new archive has it, since an update
            // may have moved the sound to another number. With no such name, or several, the old
            // number is used if it is in range: number 120 in an archive of 100 sounds has no
            // target, and the pack does not fit.
            const std::optional<std::uint32_t> target = named.size() == 1
                                                            ? std::optional(named.front())
                                                        : s.number < count ? std::optional(s.number)
                                                                           : std::nullopt;
            const SoundState now = target ? a.state(*target) : SoundState{};
            // The target must hold one of the two states the pack knows, and no earlier sound of
            // the same pack may have claimed it; otherwise two sounds of one pack would land on
            // one number. The first failure ends the loop, so a pack is taken over whole for this
            // archive or not at all.
            fits = target && (now == s.original || now == s.replacement) &&
                   std::none_of(again.sounds.begin(), again.sounds.end(),
                                [&](const PackSound& o) { return o.number == *target; });
            if (fits) again.sounds.push_back({*target, s.name, s.original, s.replacement});
        }
        (fits ? out.kept : out.dropped).push_back(p.info.name);
        if (fits) {
            // Targets found by name can change the order: sounds 3 and 5 now met at 9 and 4 must
            // be listed as 4, 9.
            std::sort(again.sounds.begin(), again.sounds.end(),
                      [](const PackSound& x, const PackSound& y) { return x.number < y.number; });
            *part = std::move(again);
        } else {
            p.manifest.archives.erase(part);
        }
        // An empty file name is what makes `write_manifests` write a new manifest; with the old
        // name left in place, the state would go on pointing at a file with the old numbers.
        // `manifest_sha256` is left alone here, and it is what `find_pack` compares with a pack's
        // file.
        p.manifest_file.clear();
    }
    // Erased only after the loop, which holds references into this vector. The places of the packs
    // above an erased one shift down.
    std::erase_if(after.packs, [](const AppliedPack& p) { return p.manifest.archives.empty(); });
}

// The sounds of `a` (`name` in the state) that packs have, as they are now: its new originals.
// Returns them.
std::vector<SoundKey> take_as_originals(ModState& after, const std::string& name,
                                        const GameArchive& a) {
    // The archive must be in the state, as the result is used unchecked; `rebase_archive` takes
    // the name from there. The packs' numbers must already be those of the new archive, so
    // `meet_again` runs first.
    ArchiveState& base = *after.archive(name);
    base.originals.clear();
    std::vector<SoundKey> affected;
    for (const AppliedPack& p : after.packs)
        for (const Manifest& part : p.manifest.archives)
            if (part.archive == name)
                for (const PackSound& s : part.sounds)
                    if (!base.original(s.number)) {
                        // Keeps the originals sorted by number, whichever pack brings them: with 2
                        // and 7 present, 5 goes between them. A sound several packs have is taken
                        // once, at the first of them.
                        const auto at = std::lower_bound(
                            base.originals.begin(), base.originals.end(), s.number,
                            [](const GameOriginal& o, std::uint32_t n) { return o.number < n; });
                        base.originals.insert(at,
                                              {s.number, a.name_of(s.number), a.state(s.number)});
                        affected.push_back({name, s.number});
                    }
    return affected;
}

// The new originals' bytes the store does not have yet, kept by `change`.
std::map<Digest, StoredBytes> keep_originals(GameChange& change, const ModState& before,
                                                  const ModState& after, const GameArchive& a) {
    // Keyed by digest, so two sounds with the same bytes are copied to the store once.
    std::map<Digest, StoredBytes> brought;
    if (const ArchiveState* s = after.archive(a.name))
        for (const GameOriginal& o : s->originals)
            if (!before.store.contains(o.state.sha256) && !brought.contains(o.state.sha256)) {
                const RECORD& r = a.dir.records[o.number];
                brought.emplace(o.state.sha256, change.keep(a.lock->file(), std::uint64_t(r.offset),
                                                            std::uint64_t(r.length)));
            }
    return brought;
}

} // namespace

// Builds the stack as it will be in `after`, collects the sounds this can affect, and lets
// `writes_between` work out which of them must be written. Everything up to `GameChange` is
// planning, and a problem or a dry run returns the plan from there.
GamePlan remove_from_game(const std::string& which, const std::string& game,
                          const GameOptions& options, GameResult& result) {
    GamePlan plan;
    plan.game = game;
    if (!folder_exists(state_folder(game)))
        throw Error(game + ": no pack is applied to this folder");
    GameLock lock(game, options.wait);
    // Recovery may put another state.json in place, so the state is read only afterwards.
    result.recovered = recover_held(lock);
    const ModState before = read_state(game);
    check_store(game, before);
    // With no name given, `after` stays an empty stack that carries on nothing but the count of
    // changes, and every sound with a recorded original is affected.
    ModState after;
    after.changes = before.changes;
    std::vector<SoundKey> affected;
    if (which.empty()) {
        if (before.packs.empty()) throw Error(game + ": no pack is applied to this folder");
        plan.pack = "every pack";
        for (const ArchiveState& a : before.archives)
            for (const GameOriginal& o : a.originals)
                affected.push_back({a.archive, o.number});
    } else {
        // `p` is a place in `before.packs`, which stays whole: the pack is erased from the copy,
        // and its manifest is read from `before` below. `before` is also still needed for the
        // stored bytes, as `after` loses the originals no pack uses any more.
        const std::size_t p = find_pack(before, which, game);
        plan.pack = before.packs[p].info.name;
        after = before;
        after.packs.erase(after.packs.begin() + std::ptrdiff_t(p));
        drop_unused_originals(after);
        for (const Manifest& part : before.packs[p].manifest.archives)
            for (const PackSound& s : part.sounds)
                affected.push_back({part.archive, s.number});
    }
    // Only archives with an affected sound are opened, each listed once.
    std::vector<std::string> wanted;
    for (const SoundKey& k : affected)
        if (std::find(wanted.begin(), wanted.end(), k.archive) == wanted.end())
            wanted.push_back(k.archive);
    const std::vector<std::string> names = state_archives(before, game, wanted, plan.problems);
    if (!plan.problems.empty()) return plan;
    OpenGame open = open_game(game, names, options.wait);
    check_fingerprints(before, open, plan.problems);
    if (!plan.problems.empty()) return plan;
    const std::vector<SoundWrite> writes = writes_between(before, after, affected, open);
    describe(plan, affected, writes, open, after);
    // Added after `describe`, so a refused plan still shows its steps. With `force`, sounds
    // changed from outside are no problem and the removal goes on.
    for (const SoundWrite& w : writes)
        if (w.outside && !options.force) plan.problems.push_back(outside_problem(w, open));
    if (!plan.problems.empty() || options.dry_run) return plan;
    // The stored bytes are checked before a change is begun, while there is nothing to roll back.
    check_stored(game, before, writes);
    GameChange change(lock, before, which.empty() ? "mod remove --all" : "mod remove " + plan.pack);
    record_result(result, writes,
                  make_change(change, open, std::move(after), writes, {}, before, true,
                              options.status));
    return plan;
}

// Unlike `remove_from_game`, this does not check the archive's fingerprint, as an archive replaced
// as a whole is what it is meant for. The packs are met again first, then the originals are taken
// from the archive as it is, and the writes follow from both.
RebasePlan rebase_archive(const std::string& game, const std::string& archive,
                          const GameOptions& options, GameResult& result) {
    RebasePlan out;
    GamePlan& plan = out.plan;
    plan.game = game;
    if (!folder_exists(state_folder(game)))
        throw Error(game + ": no pack is applied to this folder");
    GameLock lock(game, options.wait);
    result.recovered = recover_held(lock);
    const ModState before = read_state(game);
    check_store(game, before);
    // Only the file name is looked up, so a path to the archive will do. From here on the state's
    // own spelling of the name is used.
    const ArchiveState* known = before.archive(file_name(archive));
    if (!known) throw Error(game + ": no pack has changed an archive named " + archive);
    const std::string name = known->archive;
    plan.pack = name;
    const std::vector<std::string> names = state_archives(before, game, {name}, plan.problems);
    if (!plan.problems.empty()) return out;
    OpenGame open = open_game(game, names, options.wait);
    // One name was wanted and no problem was found, so this is the archive being rebased.
    GameArchive& a = open.archives.front();
    ModState after = before;
    meet_again(out, after, name, a);
    const std::vector<SoundKey> affected = take_as_originals(after, name, a);
    drop_unused_originals(after);
    const std::vector<SoundWrite> writes = writes_between(before, after, affected, open, {name});
    describe(plan, affected, writes, open, after);
    if (options.dry_run) return out;
    check_stored(game, before, writes);
    GameChange change(lock, before, "mod rebase " + name);
    // Copies bytes into the change's store file, so it must come after the return for a dry run.
    // `make_change` is then told where the new originals lie.
    const auto brought = keep_originals(change, before, after, a);
    record_result(result, writes,
                  make_change(change, open, std::move(after), writes, brought, before, false,
                              options.status));
    return out;
}

} // namespace sfx
