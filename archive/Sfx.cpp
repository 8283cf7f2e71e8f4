#include "Sfx.h"

#include "Error.h"
#include "File.h"
#include "Record.h"
#include "Text.h"
#include "Wav.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace sfx {

std::string wave_name(std::uint32_t number) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%.4u.wav", number);
    return buf;
}

namespace {

// What Windows refuses in a file name, besides control characters; '/' and '\\' would make it a
// path.
bool refused_in_names(unsigned char c) {
    return c < 0x20 || c == 0x7F ||
           std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos;
}

std::string trimmed(std::string text) {
    const auto end = text.find_last_not_of(" .");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text.erase(0, std::min(text.find_first_not_of(" ."), text.size()));
}

} // namespace

std::string named_wave_name(std::uint32_t number, std::string_view name) {
    constexpr std::size_t kMaxName = 200; // and the number and ".wav": within any system's 255
    std::string safe = utf8_text(name);
    for (char& c : safe)
        if (refused_in_names(static_cast<unsigned char>(c))) c = '_';
    safe = trimmed(std::move(safe));
    if (safe.size() > kMaxName) {
        std::size_t cut = kMaxName;
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 character
        safe = trimmed(safe.substr(0, cut));
    }
    std::string file = wave_name(number);
    if (safe.empty()) return file;
    file.erase(file.size() - 4); // ".wav"
    return file + "_" + safe + ".wav";
}

namespace {

// Room a file of `bytes` takes on a disk with 4 KiB blocks.
std::uint64_t on_disk(std::uint64_t bytes) {
    return (bytes + 4095) / 4096 * 4096;
}

void check_room(const Directory& dir, const std::string& folder) {
    std::uint64_t needed = 0;
    for (const auto& r : dir.records)
        needed += on_disk(kWaveHeaderSize + std::uint64_t(r.length));
    std::uint64_t free = 0;
    try {
        free = free_space(folder);
    } catch (const Error&) {
        if (!folder_exists(folder))
            throw Error("Cannot create file " + join_path(folder, wave_name(0)) +
                        ": the folder does not exist");
        throw;
    }
    if (needed > free)
        throw Error("Not enough room in " + folder +
                    " for the wave files: " + std::to_string(needed) + " bytes needed, " +
                    std::to_string(free) + " bytes free");
}

void report(const Progress& progress, std::uint64_t done, std::uint64_t total) {
    if (progress) progress(done, total);
}

} // namespace

namespace {

void write_wave(const File& in, const RECORD& r, File& out) {
    // Only length, offset, channels, rate and bits are used: every file says format 1 and has
    // its block align and byte rate worked out again.
    out.write_at(
        0, encode_wave_header(make_wave_header(std::uint32_t(r.length), r.monost, r.sps, r.bitps)));
    copy_range(in, std::uint64_t(r.offset), out, kWaveHeaderSize, std::uint64_t(r.length));
}

void write_wave(const File& in, const RECORD& r, const std::string& path) {
    File out(path, File::Mode::Create);
    write_wave(in, r, out);
}

// Unpacking is copying between cached pages and creating files, and both go as fast as the
// cores allow: the sounds are handed out in order to a few threads, the caller's among them.
// Whoever takes a number writes that file, so after a failure every lower number has been
// tried too, and the error of the lowest failing file is the one reported, as one thread would.
class UnpackJob {
  public:
    UnpackJob(const File& in, const Directory& dir, const std::string& folder,
              const Progress& progress, const std::vector<std::string>& names)
        : in_(in), records_(dir.records), folder_(folder), progress_(progress), names_(names) {
        for (const auto& r : records_)
            total_ += std::uint64_t(r.length);
    }

    void run() {
        report(progress_, 0, total_);
        {
            std::vector<std::jthread> helpers;
            const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            const std::size_t wanted =
                std::min<std::size_t>({cores, kMaxUnpackThreads, records_.size()});
            try {
                while (helpers.size() + 1 < wanted)
                    helpers.emplace_back([this] { work(false); });
            } catch (const std::system_error&) {
                // no more threads to be had: the ones running do the work
            }
            work(true);
        } // the helpers are joined here
        if (error_) std::rethrow_exception(error_);
        if (reported_ < total_) report(progress_, total_, total_); // the helpers ended last
    }

  private:
    static constexpr std::size_t kMaxUnpackThreads = 4;

    void work(bool reporting) {
        while (!failed_.load()) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= records_.size()) return;
            try {
                const auto number = std::uint32_t(i);
                write_wave(in_, records_[i],
                           join_path(folder_, names_.empty() ? wave_name(number)
                                                             : named_wave_name(number, names_[i])));
                const std::uint64_t done = done_ += std::uint64_t(records_[i].length);
                if (reporting) {
                    report(progress_, done, total_);
                    reported_ = done;
                }
            } catch (...) {
                const std::lock_guard lock(error_mutex_);
                if (i < error_at_) {
                    error_at_ = i;
                    error_ = std::current_exception();
                }
                failed_ = true;
            }
        }
    }

    const File& in_;
    const std::vector<RECORD>& records_;
    const std::string& folder_;
    const Progress& progress_;
    const std::vector<std::string>& names_;
    std::uint64_t total_ = 0;
    std::uint64_t reported_ = 0; // by the caller's thread only
    std::atomic<std::size_t> next_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> failed_{false};
    std::mutex error_mutex_;
    std::size_t error_at_ = SIZE_MAX;
    std::exception_ptr error_;
};

} // namespace

std::uint32_t Unpack(const std::string& archive, const std::string& folder,
                     const Progress& progress, const std::vector<std::string>& names) {
    File in(archive, File::Mode::Read);
    const Directory dir = read_directory(in, archive);
    if (!names.empty() && names.size() != dir.records.size())
        throw Error(archive + ": one name is needed for each of its sounds");
    check_room(dir, folder);
    UnpackJob(in, dir, folder, progress, names).run();
    return std::uint32_t(dir.records.size());
}

RECORD ExtractSound(const std::string& archive, std::uint32_t number, const std::string& wave) {
    File in(archive, File::Mode::Read);
    const Directory dir = read_directory(in, archive);
    if (number >= dir.records.size()) throw no_such_sound(archive, number, dir);
    const RECORD r = dir.records[number];
    AtomicFile out(wave);
    write_wave(in, r, out.file());
    in.close();
    out.commit();
    return r;
}

namespace {

struct PackInput {
    std::string path;
    WaveInput wave;
};

std::vector<PackInput> scan_inputs(const std::string& folder) {
    std::vector<PackInput> inputs;
    for (std::uint32_t n = 0;; ++n) {
        std::string path = join_path(folder, wave_name(n));
        if (!file_exists(path)) break;
        File f(path, File::Mode::Read);
        inputs.push_back({std::move(path), read_wave_input(f)});
    }
    return inputs;
}

RECORD entry_for(const WaveInput& w, std::uint64_t offset) {
    RECORD r;
    r.length = static_cast<std::int32_t>(w.data_size);
    r.offset = static_cast<std::int32_t>(offset);
    r.format = kFormatPcm; // whatever the file says
    r.monost = w.format.channels;
    r.sps = static_cast<std::int32_t>(w.format.rate);
    r.abps = static_cast<std::int32_t>(w.format.byte_rate);
    r.blocka = w.format.block_align;
    r.bitps = w.format.bits;
    r.unk = kPackerUnk;
    return r;
}

} // namespace

std::uint32_t Pack(const std::string& archive, const std::string& folder, const Progress& progress,
                   const LockWait& wait) {
    // Every input is read and the whole layout worked out before a byte is written.
    const std::vector<PackInput> inputs = scan_inputs(folder);
    const auto n = static_cast<std::uint32_t>(inputs.size());
    std::uint64_t offset = directory_end(n);
    std::vector<std::uint8_t> head(offset);
    const HeaderBytes hb = encode_header({n, kPackerMagic, 0, 0});
    std::copy(hb.begin(), hb.end(), head.begin());
    for (std::uint32_t j = 0; j < n; ++j) {
        if (offset + inputs[j].wave.data_size > kMaxArchiveSize)
            throw Error("Cannot pack " + folder + " into " + archive + ": with " + inputs[j].path +
                        " the archive would pass 2 GiB, the most its offsets allow");
        const RecordBytes rb = encode_record(entry_for(inputs[j].wave, offset));
        std::copy(rb.begin(), rb.end(), head.begin() + kHeaderSize + std::size_t(j) * kRecordSize);
        offset += inputs[j].wave.data_size;
    }
    const std::uint64_t total = offset - head.size();

    std::optional<ArchiveLock> lock;
    if (file_exists(archive)) lock.emplace(archive, wait);
    AtomicFile out(archive, lock ? &*lock : nullptr);
    out.file().write_at(0, head);
    std::uint64_t at = head.size();
    report(progress, 0, total);
    for (const PackInput& in : inputs) {
        File f(in.path, File::Mode::Read);
        copy_range(f, in.wave.data_offset, out.file(), at, in.wave.data_size);
        at += in.wave.data_size;
        report(progress, at - head.size(), total);
    }
    out.commit();
    return n;
}

} // namespace sfx
