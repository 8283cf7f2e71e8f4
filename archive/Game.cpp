/*
 * Picks archive names out of a folder and matches names by their name_key, handing back bare file
 * names that a caller must join to the folder again.
 */
#include "Game.h"

#include "Error.h"
#include "File.h"
#include "Text.h"

#include <algorithm>
#include <map>

namespace sfx {

std::vector<std::string> archives_in(const std::string& folder) {
    if (!folder_exists(folder)) throw Error(folder + ": no such folder");
    std::vector<std::string> archives;
    for (const std::string& name : list_folder(folder)) {
        // The length test comes first: it keeps the unsigned subtraction from wrapping, and drops
        // a file called just ".sfx".
        if (name.size() <= 4 || name_key(name.substr(name.size() - 4)) != ".sfx") continue;
        if (file_exists(join_path(folder, name))) archives.push_back(name);
    }
    std::sort(archives.begin(), archives.end());
    return archives;
}

std::vector<std::string> named_alike(const std::vector<std::string>& names, std::string_view name) {
    std::vector<std::string> alike;
    const std::string key = name_key(name);
    for (const std::string& n : names)
        if (name_key(n) == key) alike.push_back(n);
    return alike;
}

std::vector<std::string> names_differing_by_case(const std::vector<std::string>& names) {
    // The ordered map makes the lines come out by key, while names within a line keep their input
    // order.
    std::map<std::string, std::vector<std::string>> by_key;
    for (const std::string& n : names)
        by_key[name_key(n)].push_back(n);
    std::vector<std::string> pairs;
    for (const auto& [key, same] : by_key) {
        if (same.size() < 2) continue;
        std::string line;
        for (std::size_t i = 0; i < same.size(); ++i)
            line += (i == 0 ? "" : i + 1 == same.size() ? " and " : ", ") + same[i];
        pairs.push_back(line);
    }
    return pairs;
}

} // namespace sfx
