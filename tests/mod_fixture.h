// Mod packs in tests: archives with their index files, and packs taken apart and put together
// again (to break them on purpose).
#pragma once

#include "Rewrite.h"
#include "Zip.h"
#include "cli_fixture.h"

#include <map>
#include <utility>

// Sounds 0..4 of different sizes, named "beep", "door", "bell", "click", "zap".
inline const std::vector<std::string> kNames{"beep", "door", "bell", "click", "zap"};

class ModTest : public CliTest {
  protected:
    // An archive of `sizes` sounds (seeded by `seed`) and its index naming them `names`.
    void write_archive(const std::string& name, const std::vector<Bytes>& sounds,
                       const std::vector<std::string>& names = kNames) const {
        fixtures::write_file(path(name + ".sfx"), fixtures::packed_archive(sounds));
        std::string index;
        for (const std::string& n : names)
            index += n + "\r\n";
        write_text(path(name + ".txt"), index);
    }
    static std::vector<Bytes> five_sounds() {
        return {data(10), fixtures::samples(20, 2), fixtures::samples(30, 3),
                fixtures::samples(40, 4), fixtures::samples(50, 5)};
    }
    Bytes archive(const std::string& name) const {
        return fixtures::read_file(path(name + ".sfx"));
    }
    // A copy of archive `from` (with its index) as `to`.
    void copy(const std::string& from, const std::string& to) const {
        fixtures::write_file(path(to + ".sfx"), archive(from));
        fixtures::write_file(path(to + ".txt"), fixtures::read_file(path(from + ".txt")));
    }

    using Entries = std::vector<std::pair<std::string, Bytes>>;
    Entries entries_of(const std::string& pack) const {
        const sfx::ZipReader zip(path(pack));
        Entries out;
        for (const std::string& name : zip.names()) {
            Bytes bytes;
            zip.read(*zip.find(name), [&](std::span<const std::uint8_t> piece) {
                bytes.insert(bytes.end(), piece.begin(), piece.end());
            });
            out.emplace_back(name, bytes);
        }
        return out;
    }
    void write_entries(const std::string& pack, const Entries& entries) const {
        sfx::ZipWriter zip(path(pack));
        for (const auto& [name, bytes] : entries)
            zip.add(name, {}, sfx::SoundBytes(bytes));
        zip.write();
    }
    static std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }
    static Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }
};
