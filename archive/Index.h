// The index file: one sound name per line, named after the archive.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sfx {

// The index file's name for an archive's file name: the name up to and including its first ".",
// then "txt" ("SOUNDS.SFX" -> "SOUNDS.txt", "A.B.SFX" -> "A.txt"). A name without "." gets ".txt".
std::string IndexFileName(const std::string& szFile);

// Looks the index file up in `folder` without regard to case; returns its full path, if any.
// An archive is never its own index (one called "NAMES.TXT", say).
std::optional<std::string> find_index_file(const std::string& folder, const std::string& szFile);

// Reads lines the way the editor always has: CR LF, LF or a lone CR (the character after a lone
// CR is overwritten by the next one). A NUL byte ends the name, as it always did in the row text.
// A line is one name however long it is: a fixed line buffer that split a long line would give
// every later sound the name of the one before it.
class LineReader {
  public:
    explicit LineReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // Returns 1 when a line was read into `line`, 0 when the input was at its end before any
    // character was kept (a trailing lone CR and the byte after it keep none); then `line` keeps
    // what it held.
    int ReadLine(std::string& line);

  private:
    bool next(std::uint8_t& b);
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// The names of sounds 0 .. count-1 from an index file: a missing line repeats the last name read
// (an empty one when nothing was read). Throws sfx::Error when the file cannot be read.
std::vector<std::string> read_index_names(const std::string& path, std::uint32_t count);

// The names of an archive's `count` sounds from the index file beside it; empty names when it has
// none.
std::vector<std::string> names_beside(const std::string& archive, std::uint32_t count);

// The sounds whose name is `name`, compared as name_key compares them (case and surrounding
// blanks do not count). An empty name names no sound.
std::vector<std::uint32_t> sounds_named(const std::vector<std::string>& names,
                                        std::string_view name);

// The same lookup for many names at once: every name keyed once, so meeting a pack's or a
// folder's thousands of sounds with an archive's takes time in proportion to their number.
class NameIndex {
  public:
    explicit NameIndex(const std::vector<std::string>& names);
    // As sounds_named(names, name), in the order of the numbers.
    const std::vector<std::uint32_t>& find(std::string_view name) const;

  private:
    std::unordered_map<std::string, std::vector<std::uint32_t>> by_key_;
};

} // namespace sfx
