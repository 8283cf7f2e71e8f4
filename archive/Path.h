// UTF-8 path strings and std::filesystem. The core's paths are UTF-8 std::strings; a narrow
// string handed to std::filesystem::path is read in the ANSI code page on Windows, which turns
// "sons-été" into another name (or into "?"). Every conversion goes through these two.
#pragma once

#include <filesystem>
#include <string>

namespace sfx {

inline std::filesystem::path to_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string from_path(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

} // namespace sfx
