#include "Index.h"

#include "Error.h"
#include "File.h"
#include "Text.h"

#include <algorithm>

namespace sfx {

namespace {

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return fold(x) == fold(y); });
}

} // namespace

std::string IndexFileName(const std::string& szFile) {
    const auto dot = szFile.find('.');
    if (dot == std::string::npos) return szFile + ".txt"; // never the archive itself
    return szFile.substr(0, dot + 1) + "txt";
}

std::optional<std::string> find_index_file(const std::string& folder, const std::string& szFile) {
    const std::string wanted = IndexFileName(szFile);
    if (same_ignoring_case(wanted, szFile)) return std::nullopt;
    // The game's files come from a system that ignores case, so SOUNDS.SFX must find sounds.txt;
    // a name spelt exactly as derived still wins over its look-alikes.
    const std::string exact = join_path(folder, wanted);
    if (file_exists(exact)) return exact;
    std::vector<std::string> names = list_folder(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!same_ignoring_case(name, wanted)) continue;
        std::string path = join_path(folder, name);
        if (file_exists(path)) return path;
    }
    return std::nullopt;
}

bool LineReader::next(std::uint8_t& b) {
    if (pos_ >= bytes_.size()) return false;
    b = bytes_[pos_++];
    return true;
}

int LineReader::ReadLine(std::string& line) {
    std::string buf;
    bool got = false;
    for (;;) {
        std::uint8_t b = 0;
        got = next(b);
        if (!got) break;
        if (b == '\r') {
            // The byte after a CR lands where the CR was and is not kept: CR LF ends the line,
            // anything else is overwritten by the byte that follows.
            got = next(b);
            if (!got || b == '\n') break;
            continue;
        }
        if (b == '\n') break;
        buf.push_back(static_cast<char>(b));
    }
    if (!got && buf.empty()) return 0;
    // The name is shown as a C string, so a NUL byte in the file ends it.
    if (const auto nul = buf.find('\0'); nul != std::string::npos) buf.resize(nul);
    line = std::move(buf);
    return 1;
}

std::vector<std::string> read_index_names(const std::string& path, std::uint32_t count) {
    File file(path, File::Mode::Read);
    std::vector<std::uint8_t> bytes(file.size());
    file.read_exact_at(0, bytes);
    file.close();
    LineReader reader(std::move(bytes));
    std::vector<std::string> names;
    std::string line;
    for (std::uint32_t i = 0; i < count; ++i) {
        reader.ReadLine(line); // at the end the last name read stands for the rest
        names.push_back(line);
    }
    return names;
}

std::vector<std::string> names_beside(const std::string& archive, std::uint32_t count) {
    const auto index = find_index_file(parent_folder(archive), file_name(archive));
    if (!index) return std::vector<std::string>(count);
    return read_index_names(*index, count);
}

std::vector<std::uint32_t> sounds_named(const std::vector<std::string>& names,
                                        std::string_view name) {
    const std::string key = name_key(name);
    std::vector<std::uint32_t> found;
    if (key.empty()) return found;
    for (std::uint32_t i = 0; i < names.size(); ++i)
        if (name_key(names[i]) == key) found.push_back(i);
    return found;
}

NameIndex::NameIndex(const std::vector<std::string>& names) {
    for (std::uint32_t i = 0; i < names.size(); ++i)
        if (std::string key = name_key(names[i]); !key.empty())
            by_key_[std::move(key)].push_back(i);
}

const std::vector<std::uint32_t>& NameIndex::find(std::string_view name) const {
    static const std::vector<std::uint32_t> none;
    const auto it = by_key_.find(name_key(name));
    return it == by_key_.end() ? none : it->second;
}

} // namespace sfx
