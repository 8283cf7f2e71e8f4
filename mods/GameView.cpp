// mod list and mod verify: the stack as it is, and what of it the archives no longer show.
#include "Error.h"
#include "Game.h"
#include "GameMods.h"
#include "Journal.h"
#include "Sha256.h"
#include "Stack.h"

#include <optional>

namespace sfx {

namespace {

// The folder's lock, when it has a mod state, and what was done first to an interrupted change.
std::optional<GameLock> lock_if_any(const std::string& game, const LockWait& wait,
                                    std::string& recovered) {
    if (!folder_exists(game)) throw Error(game + ": no such folder");
    // No state folder means no pack is applied; both callers then return an empty result without
    // having taken a lock.
    if (!folder_exists(state_folder(game))) return std::nullopt;
    std::optional<GameLock> lock;
    lock.emplace(game, wait);
    recovered = recover_held(*lock);
    return lock;
}

} // namespace

GameView view_game(const std::string& game, const LockWait& wait) {
    GameView view;
    // Held in this variable until the function returns, so that no other command changes the state
    // while it is read.
    const auto lock = lock_if_any(game, wait, view.recovered);
    if (!lock) return view;
    view.state = read_state(game);
    const Layers layers = layers_of(view.state);
    for (const auto& [key, stack] : layers) {
        SoundSource s{key.archive, key.number, {}, {}};
        // The name comes from the recorded original, so the list needs no archive opened; without
        // such a record it stays empty.
        if (const ArchiveState* a = view.state.archive(key.archive))
            if (const GameOriginal* o = a->original(key.number)) s.name = o->name;
        for (const Layer& l : stack)
            s.packs.push_back(view.state.packs[l.pack].info.name);
        view.sounds.push_back(std::move(s));
    }
    return view;
}

Verification verify_game(const std::string& game, const LockWait& wait) {
    Verification v;
    const auto lock = lock_if_any(game, wait, v.recovered);
    if (!lock) return v;
    const ModState state = read_state(game);
    const std::vector<std::string> damage = store_problems(game, state);
    v.problems.insert(v.problems.end(), damage.begin(), damage.end());
    const OpenGame folder{game, archives_in(game), {}};
    std::vector<std::string> names;
    for (const ArchiveState& a : state.archives)
        if (auto name = folder.match(a.archive, v.problems, "the mod state"))
            names.push_back(*name);
    OpenGame open = open_game(game, names, wait);
    // Run after the archives are opened; what it finds is added to the problems, and the
    // comparison sound by sound still goes on.
    check_fingerprints(state, open, v.problems);
    const Layers layers = layers_of(state);
    for (const ArchiveState& s : state.archives) {
        GameArchive* a = open.find(s.archive);
        // An archive that could not be matched was told as a problem above; the others are still
        // compared.
        if (!a) continue;
        for (const GameOriginal& o : s.originals) {
            if (o.number >= a->dir.records.size()) continue; // told as a whole
            // The expected sound starts as the original and gives way to the top layer's when a
            // pack has it. With A beneath B, the archive must show B's replacement; finding A's is
            // a difference.
            Difference d{a->name, o.number, a->name_of(o.number), {}, o.state, {}};
            if (const auto it = layers.find({s.archive, o.number}); it != layers.end()) {
                d.pack = state.packs[it->second.back().pack].info.name;
                d.expected = it->second.back().sound->replacement;
            }
            d.found = a->state(o.number);
            if (d.found != d.expected) v.differences.push_back(std::move(d));
        }
    }
    return v;
}

} // namespace sfx
