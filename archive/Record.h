// The archive: a 16-byte header, a directory of 28-byte RECORD entries, then raw PCM samples.
#pragma once

#include "Error.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sfx {

class File;

inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kRecordSize = 28;
// The packer writes 99 into the header's second word; readers ignore it.
inline constexpr std::uint32_t kPackerMagic = 99;
// The packer writes "da\0\0" into every entry's last word; readers pass only its low half on.
inline constexpr std::int32_t kPackerUnk = 24932;
// Offsets and lengths are signed 32-bit, so no archive may reach past this.
inline constexpr std::uint64_t kMaxArchiveSize = 0x7fffffffu;

struct SfxHeader {
    std::uint32_t count = 0; // number of directory entries
    std::uint32_t word1 = 0; // 99 from the packer, copied unchanged by the rewrite
    std::uint32_t word2 = 0;
    std::uint32_t word3 = 0;
};

struct RECORD {
    std::int32_t length = 0; // sample bytes
    std::int32_t offset = 0; // absolute file offset of the first sample byte
    std::uint16_t format = 0;
    std::uint16_t monost = 0; // channels
    std::int32_t sps = 0;     // samples per second
    std::int32_t abps = 0;    // average bytes per second
    std::uint16_t blocka = 0; // bytes per frame
    std::uint16_t bitps = 0;  // bits per sample
    std::int32_t unk = 0;     // low 16 bits are the format record's extra size

    bool operator==(const RECORD&) const = default;
};

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;
using RecordBytes = std::array<std::uint8_t, kRecordSize>;
static_assert(sizeof(HeaderBytes) == 16, "the archive header is 16 bytes on disk");
static_assert(sizeof(RecordBytes) == 28, "a directory entry is 28 bytes on disk");

SfxHeader decode_header(std::span<const std::uint8_t, kHeaderSize> bytes);
HeaderBytes encode_header(const SfxHeader& h);
RECORD decode_record(std::span<const std::uint8_t, kRecordSize> bytes);
RecordBytes encode_record(const RECORD& r);

struct Directory {
    SfxHeader header;
    std::vector<RECORD> records;
};

// Where the directory of `count` entries ends (and a packed archive's first sound starts).
std::uint64_t directory_end(std::uint32_t count);

// Decodes header and directory from the file's first bytes and checks them against the file's
// size: the header must be there, the directory must fit, and every entry must have a
// non-negative length and offset and a range inside the file. `name` is used in the messages.
// Throws sfx::Error naming the file and the entry; allocates nothing from an unchecked count.
Directory decode_directory(std::span<const std::uint8_t> bytes, std::uint64_t file_size,
                           const std::string& name);

// Reads and checks the directory of an open archive (see decode_directory).
Directory read_directory(const File& file, const std::string& name);

// Seconds of sound: length / abps when abps > 0, else length / (sps * blocka) when both are
// positive, else 0. Entries come from files, so nothing here divides by a field that may be 0.
double duration_seconds(const RECORD& record);

// "22050 Hz mono 16-bit, 1.500 s (66150 bytes)": a sound as plans and lists describe it.
std::string sound_text(const RECORD& record);

// The error for a sound number past the end of the directory.
Error no_such_sound(const std::string& archive, std::uint32_t number, const Directory& dir);

// How the sounds are laid out, for `sfxtool check` and the rewrite: an archive can have any of
// its sounds replaced exactly when it is Packed or has Gaps.
enum class Layout {
    Packed,     // first sound right after the directory, back to back, nothing after the last
    Gaps,       // in directory order, no overlap, but with bytes between or after sounds
    OutOfOrder, // some entry, empty ones too, starts before the end of one listed before it
    Overlapping // two sounds share bytes, or an entry starts inside the directory
};
struct LayoutReport {
    Layout layout = Layout::Packed;
    std::string detail; // one sentence naming the first entry that is not packed, or empty
};
LayoutReport analyse_layout(const Directory& dir, std::uint64_t file_size);

} // namespace sfx
