// Feeds arbitrary bytes to the index file's line reader and the texts made of its names: the
// table's printable name and the JSON string. A name must never bring a control character to
// the terminal, and the JSON must be valid UTF-8 whatever the bytes.
#include "Index.h"
#include "Listing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = sfxtool::utf8_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sfx::LineReader reader(std::vector<std::uint8_t>(data, data + size));
    std::string line;
    for (int lines = 0; reader.ReadLine(line) == 1; ++lines) {
        if (line.size() > size || lines > int(size) + 1) __builtin_trap();
        const std::string shown = sfxtool::printable_name(line);
        for (const char c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
        const std::string json = sfxtool::json_string(line);
        if (!valid_utf8(json) || json.size() < 2 || json.front() != '"' || json.back() != '"')
            __builtin_trap();
    }
    return 0;
}
