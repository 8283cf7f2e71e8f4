// A game folder: the archives side by side in it, which mods for a whole game and unpacking a
// whole game work on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sfx {

// The file names of the archives in `folder`: its regular files (or links to them) whose names end
// in ".sfx" without regard to case, sorted. Throws sfx::Error when `folder` is not a folder.
std::vector<std::string> archives_in(const std::string& folder);

// Of `names`, those that are `name` when case does not count (as the game's own system reads
// them), compared as the index names are.
std::vector<std::string> named_alike(const std::vector<std::string>& names, std::string_view name);

// Pairs of `names` that differ only by case, one line each ("A.SFX and a.sfx"): where a game folder
// holds such a pair, nothing can say which of the two a pack or a folder of sounds means.
std::vector<std::string> names_differing_by_case(const std::vector<std::string>& names);

} // namespace sfx
