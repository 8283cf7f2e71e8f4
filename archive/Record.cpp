/*
 * Turns the first bytes of an archive into a checked directory and back, and judges how the sounds
 * lie in the file. read_directory fetches the header, sizes the directory from its count and
 * leaves refusals to decode_directory, which tests each entry before it returns a Directory.
 * analyse_layout relies on those tests, as it casts offsets and lengths to unsigned without
 * looking at their sign. Bad data is thrown as Error, while a layout that is not packed is only
 * reported.
 */
#include "Record.h"

#include "Error.h"
#include "File.h"
#include "Le.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace sfx {

SfxHeader decode_header(std::span<const std::uint8_t, kHeaderSize> b) {
    return {get_u32(&b[0]), get_u32(&b[4]), get_u32(&b[8]), get_u32(&b[12])};
}

HeaderBytes encode_header(const SfxHeader& h) {
    HeaderBytes b{};
    put_u32(&b[0], h.count);
    put_u32(&b[4], h.word1);
    put_u32(&b[8], h.word2);
    put_u32(&b[12], h.word3);
    return b;
}

// Each field is read at its fixed byte position, so the disk layout does not depend on the order
// or padding of RECORD's members.
RECORD decode_record(std::span<const std::uint8_t, kRecordSize> b) {
    RECORD r;
    r.length = get_s32(&b[0]);
    r.offset = get_s32(&b[4]);
    r.format = get_u16(&b[8]);
    r.monost = get_u16(&b[10]);
    r.sps = get_s32(&b[12]);
    r.abps = get_s32(&b[16]);
    r.blocka = get_u16(&b[20]);
    r.bitps = get_u16(&b[22]);
    r.unk = get_s32(&b[24]);
    return r;
}

// Must mirror decode_record position for position: a rewrite encodes every entry again, the
// untouched ones too.
RecordBytes encode_record(const RECORD& r) {
    RecordBytes b{};
    put_s32(&b[0], r.length);
    put_s32(&b[4], r.offset);
    put_u16(&b[8], r.format);
    put_u16(&b[10], r.monost);
    put_s32(&b[12], r.sps);
    put_s32(&b[16], r.abps);
    put_u16(&b[20], r.blocka);
    put_u16(&b[22], r.bitps);
    put_s32(&b[24], r.unk);
    return b;
}

namespace {

std::string entry_error(const std::string& name, std::size_t i, const std::string& what) {
    return name + ": entry " + std::to_string(i) + " " + what;
}

void check_entry(const RECORD& r, std::size_t i, std::uint64_t file_size, const std::string& name) {
    if (r.length < 0)
        throw Error(
            entry_error(name, i, "has a negative length (" + std::to_string(r.length) + ")"));
    // Both sign tests have to come before the unsigned sum: a length of -1 at offset 100 would
    // wrap round to 99 and pass.
    if (r.offset < 0)
        throw Error(
            entry_error(name, i, "has a negative offset (" + std::to_string(r.offset) + ")"));
    // Added in 64 bits because two valid 32-bit values can sum to 4294967294. An end equal to the
    // file size is allowed.
    const std::uint64_t end = std::uint64_t(r.offset) + std::uint64_t(r.length);
    if (end > file_size)
        throw Error(entry_error(name, i,
                                "reaches past the end of the file (bytes " +
                                    std::to_string(r.offset) + " to " + std::to_string(end) +
                                    " of " + std::to_string(file_size) + ")"));
}

} // namespace

// The count is widened before multiplying, so no 32-bit count can overflow the result. Three
// entries give 16 + 3 * 28 = 100.
std::uint64_t directory_end(std::uint32_t count) {
    return kHeaderSize + std::uint64_t(count) * kRecordSize;
}

Directory decode_directory(std::span<const std::uint8_t> bytes, std::uint64_t file_size,
                           const std::string& name) {
    if (file_size < kHeaderSize || bytes.size() < kHeaderSize)
        throw Error(name + ": the file is shorter than an archive header (" +
                    std::to_string(file_size) + " of 16 bytes)");
    Directory dir;
    dir.header = decode_header(bytes.first<kHeaderSize>());
    // The count is checked against the file before anything is allocated from it.
    const std::uint64_t end = directory_end(dir.header.count);
    if (end > file_size)
        throw Error(name + ": the directory of " + std::to_string(dir.header.count) +
                    " entries does not fit in the file (" + std::to_string(end) +
                    " bytes needed, " + std::to_string(file_size) + " present)");
    // Offsets stop at 2 GiB, so a bigger directory cannot be an archive's. Without this a
    // sparse file of a few KiB could ask for gigabytes.
    if (end > kMaxArchiveSize)
        throw Error(name + ": the directory of " + std::to_string(dir.header.count) +
                    " entries would take " + std::to_string(end) +
                    " bytes, more than the 2 GiB an archive can hold");
    // Keeps the subspan calls below inside the buffer when the caller passed fewer bytes than the
    // count calls for.
    if (end > bytes.size()) throw Error(name + ": the directory was not read whole");
    dir.records.reserve(dir.header.count);
    for (std::size_t i = 0; i < dir.header.count; ++i) {
        const auto rec =
            decode_record(bytes.subspan(kHeaderSize + i * kRecordSize).first<kRecordSize>());
        check_entry(rec, i, file_size, name);
        dir.records.push_back(rec);
    }
    return dir;
}

Directory read_directory(const File& file, const std::string& name) {
    const std::uint64_t size = file.size();
    HeaderBytes head{};
    const std::size_t got = file.read_at(0, head);
    // Passing on only the bytes that were read makes decode_directory throw its short-header
    // error.
    if (got < kHeaderSize)
        return decode_directory(std::span<const std::uint8_t>(head.data(), got), size, name);
    const std::uint64_t end = directory_end(decode_header(head).count);
    if (end > size || end > kMaxArchiveSize) // decode_directory reports it; nothing is allocated
        return decode_directory(head, size, name);
    std::vector<std::uint8_t> bytes(end);
    // The header is read a second time with the entries, and decode_directory takes the count from
    // this buffer, so a count that grew between the two reads is still caught.
    file.read_exact_at(0, bytes);
    return decode_directory(bytes, size, name);
}

// Returns the error for the caller to throw. Numbers start at 0, so with 5 sounds number 5 is the
// first one refused.
Error no_such_sound(const std::string& archive, std::uint32_t number, const Directory& dir) {
    return Error(archive + ": there is no sound " + std::to_string(number) +
                 " (the archive holds " + std::to_string(dir.records.size()) + ")");
}

namespace {

LayoutReport inside_directory(std::size_t i, const RECORD& r) {
    return {Layout::Overlapping, "entry " + std::to_string(i) +
                                     " starts inside the directory (offset " +
                                     std::to_string(r.offset) + ")"};
}

} // namespace

// Works in two passes: by file position to find shared bytes, then in directory order to find
// misplaced entries and gaps.
LayoutReport analyse_layout(const Directory& dir, std::uint64_t file_size) {
    const auto& recs = dir.records;
    // Sounds sorted by where they start; empty sounds take no bytes and cannot overlap.
    std::vector<std::size_t> order(recs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return recs[a].offset < recs[b].offset; });
    const std::uint64_t dir_end = directory_end(dir.header.count);
    std::uint64_t reach = dir_end;
    // recs.size() is no valid index and stands for the directory itself as owner of the bytes
    // before reach.
    std::size_t reach_owner = recs.size();
    for (std::size_t i : order) {
        const auto& r = recs[i];
        if (r.length == 0) continue;
        if (std::uint64_t(r.offset) < reach) {
            if (reach_owner == recs.size()) return inside_directory(i, r);
            return {Layout::Overlapping, "entries " + std::to_string(reach_owner) + " and " +
                                             std::to_string(i) + " share bytes"};
        }
        // No maximum is needed: the sound starts at or after the old reach, so reach never moves
        // back.
        reach = std::uint64_t(r.offset) + std::uint64_t(r.length);
        reach_owner = i;
    }
    // No overlap: now directory order against file order. An empty entry counts as a point at
    // its offset: when a sound is replaced, the entries listed before it keep their offsets and
    // those listed after it move, so an entry of either kind out of order would end up wrong.
    std::uint64_t reached = dir_end; // where the entries listed so far end
    std::string gap_detail;          // the first gap, if any
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const auto& r = recs[i];
        const std::uint64_t start = std::uint64_t(r.offset);
        // Only an empty entry can still get here, as the first pass returns for any sound that
        // starts before dir_end.
        if (start < dir_end) return inside_directory(i, r);
        // With two entries dir_end is 72. Entry 0 at 172 with 10 bytes and entry 1 at 72 with 100
        // share nothing, but 72 is below the reached 182.
        if (start < reached)
            return {Layout::OutOfOrder, "entry " + std::to_string(i) +
                                            " lies before the end of an entry listed ahead of it"};
        // A gap is noted rather than returned, because a later entry may still be out of order,
        // which rules out a rewrite.
        if (start != reached && gap_detail.empty())
            gap_detail = "entry " + std::to_string(i) + " starts at " + std::to_string(r.offset) +
                         " instead of " + std::to_string(reached);
        reached = start + std::uint64_t(r.length);
    }
    // Checked entries end within the file, so the subtraction cannot wrap.
    if (gap_detail.empty() && reached != file_size)
        gap_detail = std::to_string(file_size - reached) + " bytes follow the last sound";
    if (!gap_detail.empty()) return {Layout::Gaps, gap_detail};
    return {Layout::Packed, {}};
}

double duration_seconds(const RECORD& r) {
    double bytes_per_second = 0;
    if (r.abps > 0)
        bytes_per_second = r.abps;
    else if (r.sps > 0 && r.blocka > 0)
        bytes_per_second = static_cast<double>(r.sps) * r.blocka;
    if (r.length <= 0 || bytes_per_second <= 0) return 0;
    return r.length / bytes_per_second;
}

std::string sound_text(const RECORD& r) {
    const std::string channels = r.monost == 1   ? "mono"
                                 : r.monost == 2 ? "stereo"
                                                 : std::to_string(r.monost) + " channels";
    // The rate is at least 1 when used, so the longest text is 2147483647.000, which fits.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", duration_seconds(r));
    return std::to_string(r.sps) + " Hz " + channels + " " + std::to_string(r.bitps) + "-bit, " +
           seconds + " s (" + std::to_string(r.length) + " bytes)";
}

} // namespace sfx
