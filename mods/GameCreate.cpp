// mod create for a whole game: two game folders compared archive by archive, or a folder of
// sounds with one subfolder per archive; one pack of every archive that changes.
#include "Batch.h"
#include "Error.h"
#include "Game.h"
#include "GameMods.h"
#include "Text.h"

#include <algorithm>

namespace sfx {

// Samples and archive manifests are gathered in the same order, part by part, because write_pack
// gets all the samples as one flat list beside the manifest. Parts with 3, 0 and 2 samples give
// two archives and five samples.
MadeGamePack write_game_pack(std::vector<PackPart> parts, const PackInfo& info,
                             const std::string& pack) {
    MadeGamePack made{{kGamePackVersion, info, {}}, {}};
    std::vector<SoundBytes> samples;
    for (PackPart& part : parts) {
        made.notes.insert(made.notes.end(), part.notes.begin(), part.notes.end());
        // The notes of a part are taken before this test, so an archive without a changed sound
        // still tells the modder what was found in it.
        if (part.samples.empty()) continue;
        samples.insert(samples.end(), part.samples.begin(), part.samples.end());
        made.manifest.archives.push_back(std::move(part.manifest));
    }
    // Thrown before write_pack is called, so a refusal leaves whatever is at the pack's path
    // untouched.
    if (made.manifest.archives.empty())
        throw Error("no archive of the game changes; no pack was written");
    write_pack(pack, made.manifest, samples);
    return made;
}

MadeGamePack create_game_pack(const std::string& original, const std::string& modded,
                              const PackInfo& info, const std::string& pack) {
    const std::vector<std::string> theirs = archives_in(modded);
    std::vector<PackPart> parts;
    std::vector<std::string> notes;
    std::vector<std::string> matched;
    for (const std::string& name : archives_in(original)) {
        const std::vector<std::string> alike = named_alike(theirs, name);
        // Two modded archives such as SOUNDS.SFX and sounds.sfx both answer to one original name.
        // Picking one would make the pack depend on the order of the listing, so creation stops.
        if (alike.size() > 1)
            throw Error(modded + ": the archives " + names_differing_by_case(alike).front() +
                        " differ only by case; which one is " + name + " cannot be said");
        if (alike.empty()) {
            notes.push_back(modded + " has no " + name + "; it is left as it is");
            continue;
        }
        // Kept in the modded folder's own spelling, since the search below compares these names
        // exactly.
        matched.push_back(alike.front());
        parts.push_back(diff_part(join_path(original, name), join_path(modded, alike.front())));
    }
    for (const std::string& name : theirs)
        if (std::find(matched.begin(), matched.end(), name) == matched.end())
            notes.push_back(original + " has no " + name +
                            "; a pack replaces sounds, it adds "
                            "no archive");
    MadeGamePack made = write_game_pack(std::move(parts), info, pack);
    // Notes on unmatched archives go in front of those write_game_pack gathered from the parts.
    made.notes.insert(made.notes.begin(), notes.begin(), notes.end());
    return made;
}

std::vector<ArchiveFolder> folders_for_archives(const std::string& game, const std::string& folder,
                                                std::vector<std::string>& problems) {
    const std::vector<std::string> archives = archives_in(game);
    if (!folder_exists(folder)) throw Error(folder + ": no such folder");
    std::vector<std::string> entries = list_folder(folder);
    // Sorted so that the result and the problems come in the same order however the folder is
    // listed.
    std::sort(entries.begin(), entries.end());
    std::vector<ArchiveFolder> out;
    for (const std::string& name : entries) {
        const std::string path = join_path(folder, name);
        if (name.empty() || name.front() == '.' || !folder_exists(path)) continue;
        std::vector<std::string> alike;
        // Stems are compared by key, so a subfolder sounds meets SOUNDS.SFX. Every match is
        // collected, because none, one and several lead to different outcomes.
        for (const std::string& a : archives)
            if (name_key(stem_of(a)) == name_key(name)) alike.push_back(a);
        if (alike.size() == 1) {
            out.push_back({join_path(game, alike.front()), path});
        } else if (alike.empty()) {
            problems.push_back(path + ": " + game + " holds no archive " + name + ".sfx");
        } else {
            problems.push_back(path + ": the archives " + names_differing_by_case(alike).front() +
                               " of " + game +
                               " differ only by case; which one is meant cannot "
                               "be said");
        }
    }
    // Reached with both empty only when no subfolder was considered at all; each one considered
    // leaves either an entry or a more exact problem.
    if (out.empty() && problems.empty())
        problems.push_back(folder + ": no subfolder named after an archive of " + game +
                           " (unpack " + game + " " + folder + " --names makes them)");
    return out;
}

} // namespace sfx
