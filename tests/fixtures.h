// Small fixtures made in code: temporary folders, archives and wave files as bytes.
#pragma once

#include "Error.h"
#include "Le.h"
#include "Path.h"
#include "Record.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>
#ifdef _WIN32
#include <io.h>
#include <stdexcept>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// Sets the environment variable `name` for this process, or unsets it when `value` is null.
inline void set_environment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

class TempDir {
  public:
    TempDir() {
        const auto base = std::filesystem::temp_directory_path();
        std::random_device random;
        for (;;) { // create_directory answers false for a name that is taken
            const auto dir = base / ("korvo-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(dir)) {
                path_ = sfx::from_path(dir);
                break;
            }
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(sfx::to_path(path_), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(sfx::to_path(path_), ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // With the system's own separator, so paths read as the programs print them.
    std::string operator/(std::string_view name) const {
        return sfx::from_path(
            (sfx::to_path(path_) / sfx::to_path(std::string(name))).make_preferred());
    }

  private:
    std::string path_;
};

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream(sfx::to_path(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes read_file(const std::string& path) {
    std::ifstream f(sfx::to_path(path), std::ios::binary | std::ios::ate);
    Bytes b(f ? std::size_t(f.tellg()) : 0);
    f.seekg(0);
    f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    return b;
}

// Sets a file's size; what it grows by is a hole where the file system has sparse files.
inline void set_size(const std::string& path, std::uint64_t size) {
#ifdef _WIN32
    // std::filesystem::resize_file stops at 2 GiB with this C runtime.
    const int fd = ::_wopen(sfx::to_path(path).c_str(), _O_RDWR | _O_BINARY);
    const bool done = fd >= 0 && ::_chsize_s(fd, std::int64_t(size)) == 0;
    if (fd >= 0) ::_close(fd);
    if (!done) throw std::runtime_error("cannot set the size of " + path);
#else
    std::filesystem::resize_file(sfx::to_path(path), size);
#endif
}

inline std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sfx::to_path(folder)))
        names.push_back(sfx::from_path(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// What a change of the mods of `game` leaves when it is killed after its journal is written and
// before anything is committed: the journal of the mods' state folder, and a pack it had begun to
// keep there. The next program on the folder rolls it back.
inline void write_interrupted_mod_change(const std::string& game) {
    const std::string state = game + "/.korvo-mods";
    std::filesystem::create_directories(sfx::to_path(state + "/packs"));
    const std::string journal = R"({"format": "korvo-mods-journal", "version": 1, "change": 7, )"
                                R"("command": "mod apply door.sfxmod", "committed": false, )"
                                R"("archives": []})";
    write_file(state + "/journal.json", Bytes(journal.begin(), journal.end()));
    write_file(state + "/packs/7-door.json", Bytes{'{', '}'});
}

// Whether `folder`'s file system makes unnamed files (O_TMPFILE), which the atomic save prefers:
// a writer killed there leaves nothing behind.
inline bool has_unnamed_files(const std::string& folder) {
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
#else
    (void)folder;
    return false;
#endif
}

#ifndef _WIN32
// Runs `job` in a child process that may write files of at most `limit` bytes (a write past it
// fails with EFBIG, as on a full disk). Returns 0 when the job succeeded, 3 when it threw
// sfx::Error, anything else for a crash.
inline int exit_code_with_file_limit(std::uint64_t limit, const std::function<void()>& job) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        try {
            job();
        } catch (const sfx::Error&) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

// Appends `n` bytes from `p`. The vector is grown and then copied into rather than given the range
// to insert: GCC 12 at -O2 inlines the insert of a small range and warns of overflows that cannot
// happen (-Wstringop-overflow, -Warray-bounds, -Wrestrict).
inline void append_bytes(Bytes& out, const void* p, std::size_t n) {
    const std::size_t at = out.size();
    out.resize(at + n);
    if (n > 0) std::memcpy(out.data() + at, p, n);
}
inline void append(Bytes& out, const Bytes& more) {
    append_bytes(out, more.data(), more.size());
}
inline void append_tag(Bytes& out, std::string_view tag) {
    append_bytes(out, tag.data(), tag.size());
}
inline void append_u16(Bytes& out, std::uint16_t v) {
    std::uint8_t b[2];
    sfx::put_u16(b, v);
    append_bytes(out, b, 2);
}
inline void append_u32(Bytes& out, std::uint32_t v) {
    std::uint8_t b[4];
    sfx::put_u32(b, v);
    append_bytes(out, b, 4);
}

// Deterministic sample bytes, so two sounds never look alike by accident.
inline Bytes samples(std::size_t n, std::uint32_t seed) {
    std::uint32_t x = seed * 2654435761u + 1;
    Bytes b(n);
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

// An archive as bytes: header (count, 99, 0, 0), the given entries, then `data` from the end of
// the directory on.
inline Bytes archive_bytes(const std::vector<sfx::RECORD>& recs, const Bytes& data,
                           std::uint32_t count_override = 0xFFFFFFFFu) {
    Bytes out;
    const auto count = count_override == 0xFFFFFFFFu ? std::uint32_t(recs.size()) : count_override;
    const auto head = sfx::encode_header({count, 99, 0, 0});
    append_bytes(out, head.data(), head.size());
    for (const auto& r : recs) {
        const auto rb = sfx::encode_record(r);
        append_bytes(out, rb.data(), rb.size());
    }
    append(out, data);
    return out;
}

inline sfx::RECORD pcm_entry(std::int32_t length, std::int32_t offset, std::uint16_t channels = 1,
                             std::int32_t rate = 22050, std::uint16_t bits = 16) {
    sfx::RECORD r;
    r.length = length;
    r.offset = offset;
    r.format = 1;
    r.monost = channels;
    r.sps = rate;
    r.blocka = static_cast<std::uint16_t>(channels * (bits / 8));
    r.abps = rate * r.blocka;
    r.bitps = bits;
    r.unk = sfx::kPackerUnk;
    return r;
}

// A packed archive holding the given sounds back to back after the directory.
inline Bytes packed_archive(const std::vector<Bytes>& sounds, std::uint16_t channels = 1,
                            std::int32_t rate = 22050, std::uint16_t bits = 16) {
    std::vector<sfx::RECORD> recs;
    Bytes data;
    auto offset = std::int32_t(sfx::directory_end(std::uint32_t(sounds.size())));
    for (const auto& s : sounds) {
        recs.push_back(pcm_entry(std::int32_t(s.size()), offset, channels, rate, bits));
        offset += std::int32_t(s.size());
        append(data, s);
    }
    return archive_bytes(recs, data);
}

// A chunk: id, size, body, and the pad byte after an odd size.
inline Bytes chunk(std::string_view id, const Bytes& body,
                   std::uint32_t size_override = 0xFFFFFFF0u) {
    Bytes out;
    append_tag(out, id);
    append_u32(out, size_override == 0xFFFFFFF0u ? std::uint32_t(body.size()) : size_override);
    append(out, body);
    if (body.size() % 2) out.push_back(0);
    return out;
}

inline Bytes riff_wave(const std::vector<Bytes>& chunks) {
    Bytes body;
    append_tag(body, "WAVE");
    for (const auto& c : chunks)
        append(body, c);
    return chunk("RIFF", body);
}

// The body of a "fmt " chunk: 16 bytes, or 18 with the extra-size field.
inline Bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                      std::uint16_t bits, int extra = -1) {
    Bytes b;
    const auto align = std::uint16_t(channels * (bits / 8));
    append_u16(b, tag);
    append_u16(b, channels);
    append_u32(b, rate);
    append_u32(b, rate * align);
    append_u16(b, align);
    append_u16(b, bits);
    if (extra >= 0) append_u16(b, std::uint16_t(extra));
    return b;
}

// A WAVE_FORMAT_EXTENSIBLE "fmt " body (40 bytes) with the given sub-format tag.
inline Bytes extensible_fmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                            std::uint16_t sub_tag) {
    Bytes b = fmt_body(0xFFFE, channels, rate, bits, 22);
    append_u16(b, bits);                  // valid bits
    append_u32(b, channels == 2 ? 3 : 4); // channel mask
    append_u16(b, sub_tag);
    const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    append_bytes(b, tail, 14);
    return b;
}

inline Bytes canonical_wave(const Bytes& data, std::uint16_t channels, std::uint32_t rate,
                            std::uint16_t bits) {
    return riff_wave({chunk("fmt ", fmt_body(1, channels, rate, bits)), chunk("data", data)});
}

} // namespace fixtures
