// mod apply: a pack applied to every archive of a game it names, in one change, on top of the
// packs applied before (or beneath them), and mod apply to one archive, recorded the same way.
#include "Error.h"
#include "Game.h"
#include "GameMods.h"
#include "Index.h"
#include "Journal.h"
#include "SideBySide.h"
#include "Stack.h"
#include "Text.h"

#include <algorithm>
#include <set>

namespace sfx {

std::size_t GamePlan::count(GameStepKind kind) const {
    return std::size_t(std::count_if(steps.begin(), steps.end(),
                                     [&](const GameStep& s) { return s.kind == kind; }));
}

std::vector<const GameStep*> GamePlan::conflicts() const {
    std::vector<const GameStep*> out;
    for (const GameStep& s : steps)
        if (!s.now.empty() && (s.kind == GameStepKind::Replace || s.kind == GameStepKind::Applied))
            out.push_back(&s);
    return out;
}

namespace {

std::string pack_name(const ModPack& pack) {
    const std::string& named = pack.game().info.name;
    return named.empty() ? stem_of(file_name(pack.path())) : named;
}

// The originals of sounds no pack has had yet, taken as they are now, by number.
void add_original(ModState& state, const GameArchive& a, std::uint32_t number,
                  const SoundState& current) {
    ArchiveState& s = archive_state(state, a);
    if (s.original(number)) return;
    const auto at =
        std::lower_bound(s.originals.begin(), s.originals.end(), number,
                         [](const GameOriginal& o, std::uint32_t n) { return o.number < n; });
    s.originals.insert(at, {number, a.name_of(number), current});
}

// Sounds changed from outside that the change writes over, kept as a layer of their own just
// beneath the pack at `top`: what taking that pack back gives back.
void keep_outside_layer(ModState& after, std::size_t top, const std::vector<SoundWrite>& writes,
                        const OpenGame& open, std::uint64_t id) {
    AppliedPack layer;
    layer.id = id;
    layer.outside = true;
    layer.info.name =
        unique_pack_name(after, "changed outside, kept under " + after.packs[top].info.name);
    layer.info.description = "sounds changed from outside, which a forced apply wrote over";
    layer.manifest.info = layer.info;
    const Layers layers = layers_of(after);
    for (const SoundWrite& w : writes) {
        if (!w.outside) continue;
        auto part = std::find_if(layer.manifest.archives.begin(), layer.manifest.archives.end(),
                                 [&](const Manifest& m) { return m.archive == w.key.archive; });
        if (part == layer.manifest.archives.end())
            part =
                layer.manifest.archives.insert(layer.manifest.archives.end(), {w.key.archive, {}});
        std::string name;
        for (const GameArchive& a : open.archives)
            if (a.name == w.key.archive) name = a.name_of(w.key.number);
        SoundState said = w.current;
        if (const auto it = layers.find(w.key); it != layers.end() && it->second.size() > 1)
            said = it->second[it->second.size() - 2].sound->replacement;
        part->sounds.push_back({w.key.number, name, said, w.current});
    }
    if (!layer.manifest.archives.empty())
        after.packs.insert(after.packs.begin() + std::ptrdiff_t(top), std::move(layer));
}

using Brought = std::map<Digest, StoredBytes>;

// The bytes of every state the packs of `state` name.
std::set<Digest> named_by(const ModState& state) {
    std::set<Digest> named;
    for (const AppliedPack& p : state.packs)
        for (const Manifest& part : p.manifest.archives)
            for (const PackSound& s : part.sounds)
                named.insert(s.replacement.sha256);
    return named;
}

// Brings into the change's store the pack's sounds that `named` names and `before` has not kept;
// each wave of the pack is checked, whether kept or not.
void bring_from_pack(GameChange& change, const ModPack& pack, const ModState& before,
                     const std::set<Digest>& named, Brought& brought) {
    for (std::size_t k = 0; k < pack.game().archives.size(); ++k)
        for (std::size_t i = 0; i < pack.manifest(k).sounds.size(); ++i) {
            const Digest& sha = pack.manifest(k).sounds[i].replacement.sha256;
            const bool keep =
                named.contains(sha) && !before.store.contains(sha) && !brought.contains(sha);
            const SoundBytes bytes = pack.read_sound(k, i, keep ? &change.store() : nullptr);
            if (keep) brought.emplace(sha, change.stored(bytes));
        }
}

// The same for the sounds of the archives that become originals or an outside layer in `after`.
void bring_from_archives(GameChange& change, const ModState& before, const ModState& after,
                         OpenGame& open, Brought& brought) {
    const auto missing = [&](const Digest& sha) {
        return !before.store.contains(sha) && !brought.contains(sha);
    };
    // The archives' sounds, in this order, each archive's read in large pieces where they lie
    // one after the other.
    struct FromArchive {
        StoredBytes* into; // in brought
        const File* file;
        GameChange::Range range;
    };
    std::vector<FromArchive> wanted;
    const auto from_archive = [&](const std::string& archive, std::uint32_t number,
                                  const SoundState& state) {
        if (!missing(state.sha256)) return;
        GameArchive* a = open.find(archive);
        if (!a || number >= a->dir.records.size()) return;
        const RECORD& r = a->dir.records[number];
        wanted.push_back({&brought[state.sha256],
                          &a->lock->file(),
                          {std::uint64_t(r.offset), std::uint64_t(r.length)}});
    };
    for (const ArchiveState& s : after.archives)
        for (const GameOriginal& o : s.originals)
            from_archive(s.archive, o.number, o.state);
    for (const AppliedPack& p : after.packs)
        if (p.outside)
            for (const Manifest& part : p.manifest.archives)
                for (const PackSound& s : part.sounds)
                    from_archive(part.archive, s.number, s.replacement);
    std::vector<GameChange::Range> ranges;
    for (std::size_t k = 0; k < wanted.size();) {
        std::size_t end = k;
        ranges.clear();
        for (; end < wanted.size() && wanted[end].file == wanted[k].file; ++end)
            ranges.push_back(wanted[end].range);
        const std::vector<StoredBytes> kept = change.keep(*wanted[k].file, ranges);
        for (std::size_t i = 0; i < kept.size(); ++i)
            *wanted[k + i].into = kept[i];
        k = end;
    }
}

// Brings into the change's store the bytes of every state `after` names that `before` has not
// kept: the pack's sounds and the archives'.
Brought bring(GameChange& change, const ModPack* pack, const ModState& before,
              const ModState& after, OpenGame& open) {
    Brought brought;
    if (pack) bring_from_pack(change, *pack, before, named_by(after), brought);
    bring_from_archives(change, before, after, open, brought);
    return brought;
}

// Where one sound of the pack meets a sound of the archive, and what it is there.
struct Meeting {
    std::optional<std::uint32_t> target;
    bool by_name = false;
};

Meeting meet(const PackSound& s, const NameIndex& index, std::size_t count) {
    const auto& named = index.find(s.name);
    if (named.size() == 1) return {named.front(), true};
    if (s.number < count) return {s.number, false};
    return {};
}

// An apply to a game being planned: the stack it finds, and what it makes of it.
struct GameApply {
    const ModPack& pack;
    const ModState& before;
    const Layers layers;
    const bool under;
    const std::string who; // "the pack P.sfxmod"
    GamePlan& plan;
    ModState after;
    AppliedPack applied;
    std::vector<SoundKey> affected;
    std::vector<std::size_t> affected_steps; // the step of each affected sound, in plan.steps
};

// What the pack's sound `s` does to the sound of `a` it meets: the stack's sound there now, the
// pack's, and whether the pack was made for this game's sound at all.
GameStep step_for(const GameApply& w, const PackSound& s, const Meeting& m, const GameArchive& a) {
    const SoundKey key{a.name, *m.target};
    GameStep step;
    step.archive = a.name;
    step.number = *m.target;
    step.name = a.name_of(*m.target);
    step.pack_number = s.number;
    step.by_name = m.by_name;
    step.current = a.state(*m.target);
    step.becomes = s.replacement;
    const ArchiveState* known = w.before.archive(a.name);
    const GameOriginal* original = known ? known->original(*m.target) : nullptr;
    const SoundState base = original ? original->state : step.current;
    const auto top = w.layers.find(key);
    const bool stacked = top != w.layers.end() && !top->second.empty();
    const SoundState said = stacked ? top->second.back().sound->replacement : base;
    if (stacked) step.now = w.before.packs[top->second.back().pack].info.name;
    step.outside = step.current != said;
    const bool fits = s.original == base || s.original == said || s.replacement == base ||
                      s.replacement == step.current;
    step.kind = !fits                           ? GameStepKind::Changed
                : w.under && stacked            ? GameStepKind::Beneath
                : step.current == s.replacement ? GameStepKind::Applied
                                                : GameStepKind::Replace;
    return step;
}

// Meets each sound of the pack's archive `k` with a sound of `a`: a step for each, and the sounds
// the pack has there as it is applied (by the game's numbers).
void meet_part(GameApply& w, std::size_t k, GameArchive& a) {
    const NameIndex index(a.names);
    const auto count = std::uint32_t(a.dir.records.size());
    Manifest recorded{a.name, {}};
    std::map<std::uint32_t, std::uint32_t> met; // target -> the pack's number
    for (const PackSound& s : w.pack.manifest(k).sounds) {
        const Meeting m = meet(s, index, count);
        const std::string what = "sound " + std::to_string(s.number) +
                                 (s.name.empty() ? "" : " (" + s.name + ")") + " of " + w.who;
        if (!m.target) {
            w.plan.problems.push_back(a.path + ": " + what +
                                      " has no sound to meet: the archive holds " +
                                      std::to_string(count) + " and names none so");
            continue;
        }
        if (const auto [at, fresh] = met.emplace(*m.target, s.number); !fresh) {
            w.plan.problems.push_back(a.path + ": " + what + " and sound " +
                                      std::to_string(at->second) + " of the pack both meet sound " +
                                      std::to_string(*m.target));
            continue;
        }
        const GameStep& step = w.plan.steps.emplace_back(step_for(w, s, m, a));
        if (step.kind == GameStepKind::Changed) continue;
        recorded.sounds.push_back({*m.target, s.name, s.original, s.replacement});
        add_original(w.after, a, *m.target, step.current);
        w.affected.push_back({a.name, *m.target});
        w.affected_steps.push_back(w.plan.steps.size() - 1);
    }
    if (!recorded.sounds.empty()) w.applied.manifest.archives.push_back(std::move(recorded));
}

// The folder's archive for each archive of the pack, in the pack's order ("" and a problem for
// one the folder lacks or holds twice, case aside).
std::vector<std::string> archives_for(const ModPack& pack, const std::string& game,
                                      const std::string& who, std::vector<std::string>& problems) {
    std::vector<std::string> names;
    const OpenGame folder{game, archives_in(game), {}};
    for (const Manifest& part : pack.game().archives)
        names.push_back(folder.match(part.archive, problems, who).value_or(""));
    return names;
}

std::string not_fitting(const std::string& game, std::size_t changed) {
    return game + ": " + std::to_string(changed) + (changed == 1 ? " sound is" : " sounds are") +
           " neither the game's sound the pack was made for nor the pack's: the pack does not fit "
           "this game's version (--force leaves those as they are and applies the rest)";
}

} // namespace

GamePlan apply_to_game(const ModPack& pack, const std::string& game, const GameOptions& options,
                       GameResult& result) {
    GamePlan plan;
    plan.game = game;
    GameLock lock(game, options.wait);
    result.recovered = recover_held(lock);
    const ModState before = read_state(game);
    check_store(game, before);
    const std::string sha = pack.manifest_sha256();
    for (const AppliedPack& p : before.packs)
        if (p.manifest_sha256 == sha) {
            plan.pack = p.info.name;
            plan.nothing_to_do = true;
            return plan;
        }
    plan.pack = unique_pack_name(before, pack_name(pack));
    const std::string who = "the pack " + file_name(pack.path());
    const std::vector<std::string> names = archives_for(pack, game, who, plan.problems);
    if (!plan.problems.empty()) return plan;
    OpenGame open = open_game(game, names, options.wait);
    check_fingerprints(before, open, plan.problems);

    GameApply w{pack,
                before,
                layers_of(before),
                options.under,
                who,
                plan,
                before,
                {before.changes + 1,
                 pack.game().info,
                 file_name(pack.path()),
                 sha,
                 false,
                 "",
                 {kGamePackVersion, pack.game().info, {}}},
                {},
                {}};
    w.applied.info.name = plan.pack;
    w.applied.manifest.info = w.applied.info;
    for (std::size_t k = 0; k < names.size(); ++k)
        meet_part(w, k, *open.find(names[k]));
    if (const std::size_t changed = plan.count(GameStepKind::Changed);
        changed > 0 && !options.force)
        plan.problems.push_back(not_fitting(game, changed));
    if (!plan.problems.empty() || w.applied.manifest.archives.empty()) return plan;
    ModState& after = w.after;
    const std::size_t top = options.under ? 0 : after.packs.size();
    after.packs.insert(after.packs.begin() + std::ptrdiff_t(top), std::move(w.applied));
    // Each sound as meeting it found it, under the archives' locks: not read again.
    std::vector<const SoundState*> current;
    current.reserve(w.affected_steps.size());
    for (const std::size_t k : w.affected_steps)
        current.push_back(&plan.steps[k].current);
    const std::vector<SoundWrite> writes =
        writes_between(before, after, w.affected, open, {}, current);
    for (const SoundWrite& sw : writes)
        if (sw.outside && !options.force) plan.problems.push_back(outside_problem(sw, open));
    if (!plan.problems.empty()) return plan;
    if (options.dry_run) {
        pack.check_all(); // as a dry run for one archive checks every wave
        return plan;
    }
    keep_outside_layer(after, top, writes, open, before.changes + 1);
    check_stored(game, before, writes);

    GameChange change(lock, before, "mod apply " + file_name(pack.path()));
    const auto brought = bring(change, &pack, before, after, open);
    record_result(result, writes,
                  make_change(change, open, std::move(after), writes, brought, before, false,
                              options.status));
    return plan;
}

ApplyResult apply_recorded(const ModPack& pack, const ApplyPlan& plan, bool force,
                           const RewriteStatus& status, ArchiveLock& archive_lock,
                           const GameLock& game_lock) {
    const std::vector<const ApplyStep*> steps = steps_to_write(pack, plan, force);
    ApplyResult result;
    result.dir = plan.dir;
    if (steps.empty()) return result;
    const std::string& game = game_lock.game();
    const ModState before = read_state(game);
    check_store(game, before);
    // The archive, under the lock the caller took before planning.
    OpenGame open{game, archives_in(game), {}};
    GameArchive a;
    a.name = file_name(plan.archive);
    a.path = plan.archive;
    a.dir = plan.dir;
    a.size = archive_lock.file().size();
    a.names = plan.names;
    a.lock = &archive_lock;
    open.archives.push_back(std::move(a));

    GameChange change(game_lock, before,
                      "mod apply " + file_name(pack.path()) + " " + file_name(plan.archive));
    // What the new state will name: the packs' sounds so far and those this apply records.
    std::set<Digest> named = named_by(before);
    for (const ApplyStep& s : plan.steps)
        if (s.step != PackStep::Changed)
            named.insert(pack.manifest(plan.part).sounds[s.sound].replacement.sha256);
    Brought brought;
    try {
        // The pack's waves are read and checked into the change's store while the way back is
        // written (it reads the archive and writes a pack of its own); the way back is there
        // before the change is made, and what it takes to write is let go before the new state
        // is worked out.
        side_by_side([&] { bring_from_pack(change, pack, before, named, brought); },
                     [&] { result.way_back = write_way_back(pack, plan, steps); });

        ModState after = before;
        const std::string sha = pack.manifest_sha256();
        AppliedPack applied{before.changes + 1,
                            pack.game().info,
                            file_name(pack.path()),
                            sha,
                            false,
                            "",
                            {kGamePackVersion, pack.game().info, {}}};
        applied.info.name = unique_pack_name(before, pack_name(pack));
        applied.manifest.info = applied.info;
        Manifest recorded{open.archives.front().name, {}};
        std::vector<SoundKey> affected;
        std::vector<const SoundState*> current; // as the plan found them, under the same locks
        // Thousands of sounds: each list takes what it needs at once.
        recorded.sounds.reserve(plan.steps.size());
        affected.reserve(plan.steps.size());
        current.reserve(plan.steps.size());
        ArchiveState& known = archive_state(after, open.archives.front());
        known.originals.reserve(known.originals.size() + plan.steps.size());
        for (const ApplyStep& s : plan.steps) {
            if (s.step == PackStep::Changed) continue;
            const PackSound& p = pack.manifest(plan.part).sounds[s.sound];
            recorded.sounds.push_back({s.target, p.name, p.original, p.replacement});
            add_original(after, open.archives.front(), s.target, s.current);
            affected.push_back({recorded.archive, s.target});
            current.push_back(&s.current);
        }
        std::sort(recorded.sounds.begin(), recorded.sounds.end(),
                  [](const PackSound& x, const PackSound& y) { return x.number < y.number; });
        applied.manifest.archives.push_back(std::move(recorded));
        after.packs.push_back(std::move(applied));
        const std::vector<SoundWrite> writes =
            writes_between(before, after, affected, open, {}, current);
        // An apply to one archive goes by the pack's own originals: what the stack said of a
        // sound it found as the pack's original is kept beneath it.
        keep_outside_layer(after, after.packs.size() - 1, writes, open, before.changes + 1);
        check_stored(game, before, writes);
        bring_from_archives(change, before, after, open, brought);
        make_change(change, open, std::move(after), writes, brought, before, false, status);
    } catch (...) {
        if (!result.way_back.empty()) remove_file(result.way_back);
        throw;
    }
    result.dir = open.archives.front().dir;
    result.replaced = steps.size();
    return result;
}

} // namespace sfx
