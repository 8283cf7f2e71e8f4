// What `sfxtool list` shows: one row per sound, as a table or as JSON.
#pragma once

#include "Record.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace sfxtool {

struct SoundRow {
    std::uint32_t number = 0;
    std::string name; // from the index file, read as UTF-8 in the chosen code page
    sfx::RECORD record;
};

// Seconds of sound: length / abps when abps > 0, else length / (sps * blocka) when both are
// positive, else 0. Entries come from files, so nothing here divides by a field that may be 0.
double duration_seconds(const sfx::RECORD& record);

// Length of the well-formed UTF-8 sequence starting at text[i] (lead byte >= 0x80), or 0 when
// the bytes there are not one (overlong forms, surrogates and code points past U+10FFFF are not).
std::size_t utf8_length(std::string_view text, std::size_t i);

// A JSON string literal (with its quotes). Names are 8-bit text in whatever code page the index
// was written in: valid UTF-8 passes through, '"', '\\' and control characters are escaped, and
// every byte that is not part of valid UTF-8 becomes \u00XX (its Latin-1 reading), so the output
// is always valid UTF-8 JSON.
std::string json_string(std::string_view text);

// A name as the table shows it: control characters (C0, DEL and C1) and bytes that are not valid
// UTF-8 become '?', so a name cannot move the cursor, ring the bell or start an escape sequence.
std::string printable_name(std::string_view name);

void write_table(const std::vector<SoundRow>& rows, std::ostream& out);
void write_json(const std::vector<SoundRow>& rows, std::ostream& out);

} // namespace sfxtool
