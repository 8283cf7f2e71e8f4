// What a command would take away by writing its output over a file that is there: an output is
// never one of the command's own inputs, and never, without --force, a sound archive or a wave.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace sfxtool {

// Whether two paths name one file (links and other spellings followed).
bool same_file(const std::string& a, const std::string& b);
// The number of sounds of the archive at `path`; nothing when it is not one.
std::optional<std::size_t> sounds_in_archive(const std::string& path);
// Whether `path` is a RIFF WAVE file.
bool is_wave_file(const std::string& path);

} // namespace sfxtool
