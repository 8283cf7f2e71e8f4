/*
 * Tells what already lies at an output path, so that a command can refuse to replace it; a path
 * that can't be read counts as neither archive nor wave.
 */
#include "Outputs.h"

#include "Error.h"
#include "File.h"
#include "Path.h"
#include "Record.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace sfxtool {

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    // With ec given, a failed lookup doesn't throw and counts as not the same file.
    return std::filesystem::equivalent(sfx::to_path(a), sfx::to_path(b), ec);
}

std::optional<std::size_t> sounds_in_archive(const std::string& path) {
    try {
        sfx::File file(path, sfx::File::Mode::Read);
        return sfx::read_directory(file, path).records.size();
    } catch (const sfx::Error&) {
        return std::nullopt;
    }
}

bool is_wave_file(const std::string& path) {
    try {
        const sfx::File file(path, sfx::File::Mode::Read);
        std::array<std::uint8_t, 12> head{};
        // A file shorter than 12 bytes can't hold both marks.
        if (file.read_at(0, head) != head.size()) return false;
        return std::equal(head.begin(), head.begin() + 4, "RIFF") &&
               std::equal(head.begin() + 8, head.end(), "WAVE");
    } catch (const sfx::Error&) {
        return false;
    }
}

} // namespace sfxtool
