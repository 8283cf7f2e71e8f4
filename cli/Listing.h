// What `sfxtool list` shows: one row per sound, as a table or as JSON.
#pragma once

#include "Record.h"
#include "Text.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfxtool {

// What list --loudness adds: the loudness in LUFS and the sample peak in dBFS, minus infinity
// for silence.
struct LoudnessCells {
    double lufs = 0;
    double peak_dbfs = 0;
};

struct SoundRow {
    std::uint32_t number = 0;
    std::string name; // from the index file, read as UTF-8 in the chosen code page
    sfx::RECORD record;
    // With list --loudness; nothing for a sound that is not PCM of 8, 16, 24 or 32 bits.
    std::optional<LoudnessCells> loudness;
};

using sfx::duration_seconds;
using sfx::utf8_length;

// A JSON string literal (with its quotes). Names are 8-bit text in whatever code page the index
// was written in: valid UTF-8 passes through, '"', '\\' and control characters are escaped, and
// every byte that is not part of valid UTF-8 becomes \u00XX (its Latin-1 reading), so the output
// is always valid UTF-8 JSON.
std::string json_string(std::string_view text);

// A name as the table shows it: control characters (C0, DEL and C1) and bytes that are not valid
// UTF-8 become '?', so a name cannot move the cursor, ring the bell or start an escape sequence.
std::string printable_name(std::string_view name);

// Rows under their titles in columns two blanks apart, aligned right but for the columns `left`
// marks; no line ends in blanks.
void write_columns(const std::vector<std::string>& titles,
                   const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& left,
                   std::ostream& out);
// The same for `count` rows that `row` makes one at a time (twice each: once to measure them), so
// that the rows of thousands of sounds are never all in memory at once.
void write_columns(const std::vector<std::string>& titles, std::size_t count,
                   const std::function<std::vector<std::string>(std::size_t)>& row,
                   const std::vector<bool>& left, std::ostream& out);
// With `loudness`, two more columns (keys): "loudness" and "peak"; "-" (null) where a sound was
// not measured, "-inf" (null) for silence.
void write_table(const std::vector<SoundRow>& rows, std::ostream& out, bool loudness = false);
void write_json(const std::vector<SoundRow>& rows, std::ostream& out, bool loudness = false);

} // namespace sfxtool
