// Large JSON documents read a piece at a time: a manifest or a mod state of thousands of sounds is
// megabytes of text, and a document of all of it at once takes many times that in memory.
#pragma once

#include "File.h"
#include "Manifest.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

using Json = nlohmann::ordered_json;

// A list of a document, named by the keys that lead to it; "*" stands for any element of a list
// on the way: {"archives", "*", "sounds"}.
using JsonPath = std::vector<std::string>;

struct TakenDocument {
    Json document;     // what is left once the lists' elements are taken out
    std::string fault; // the first sfx::Error `take` threw; nothing more was taken after it
};

// Parses `input` (text or a stream), handing each element of the lists at `lists` to `take` as
// soon as it is read, with the index of its path in `lists` and its place in its own list; the
// element is then left out of the document. Throws Json::exception for text that is not JSON.
using JsonTake = std::function<void(std::size_t list, std::size_t index, Json& element)>;
TakenDocument parse_taking(std::string_view text, const std::vector<JsonPath>& lists,
                           const JsonTake& take);
TakenDocument parse_taking(std::istream& in, const std::vector<JsonPath>& lists,
                           const JsonTake& take);

// Members read with their checks: each throws sfx::Error "WHERE: ..." saying what is wrong.
const Json& json_member(const Json& j, const char* key, const std::string& where);
std::string json_text(const Json& j, const char* key, const std::string& where);
std::int64_t json_integer(const Json& j, const char* key, const std::string& where,
                          std::int64_t min, std::int64_t max);
std::uint64_t json_unsigned(const Json& j, const char* key, const std::string& where);
template <class T> T json_number(const Json& j, const char* key, const std::string& where) {
    return T(json_integer(j, key, where, std::int64_t(std::numeric_limits<T>::min()),
                          std::int64_t(std::numeric_limits<T>::max())));
}
bool is_sha256(const std::string& s);
// A sound's state (SHA-256, length and the entry's fields under the names list --json uses).
SoundState json_sound_state(const Json& j, const std::string& where);

// Text written by hand in the layout Json::dump(2) gives, for documents written a piece at a time.
std::string json_indent(int level);
// Writes the pieces `write` hands out into `file` from its start, held back and written a quarter
// of a megabyte at a time; gives the number of bytes written.
using PieceWriter = std::function<void(const std::function<void(std::string_view)>&)>;
std::uint64_t write_in_pieces(File& file, const PieceWriter& write);
// A sound's state as the member `key`, at indentation `level`, without a comma or line end after.
void append_sound_state(std::string& text, const char* key, const SoundState& s, int level);

} // namespace sfx
