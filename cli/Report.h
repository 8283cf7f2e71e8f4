// What the batch commands print: sounds described in a line, a table, or JSON (nlohmann-json,
// with every text made valid UTF-8 first).
#pragma once

#include "Batch.h"
#include "Record.h"

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sfxtool {

using Json = nlohmann::ordered_json;

using sfx::sound_text;
// A name or number for messages: "sound 3 (door slam)".
std::string sound_label(std::uint32_t number, const std::string& name);

// The entry's fields under the names `list --json` gives them, and its duration; no offset.
Json entry_json(const sfx::RECORD& r);
// Valid UTF-8 for JSON: index names and paths may hold any bytes.
Json text_json(const std::string& text);
Json texts_json(const std::vector<std::string>& texts);
// "1 sound", "3 sounds".
std::string sounds_text(std::size_t n);

// "; --convert would take it" when a wave that was refused could be converted (with the
// conversion built in and the decoder reading the file), else nothing.
std::string convert_hint(const std::string& path);

// Prints each problem as "sfxtool: <problem>" and a last line with `outcome` ("a.sfx was not
// changed").
void print_problems(const std::vector<std::string>& problems, const std::string& outcome,
                    std::ostream& err);

} // namespace sfxtool
