// Replacing one sound of an archive: the new archive is written beside the old one and takes its
// place in one step, so the archive is never missing or half-written.
#pragma once

#include "Record.h"
#include "Wav.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace sfx {

// The status line as the editor shows it ("Correcting and saving header.", "Saving prior data...",
// "Saving new data.", "Saving post data...") with the bytes written so far and in all.
using RewriteStatus =
    std::function<void(const std::string& status, std::uint64_t done, std::uint64_t total)>;

// Data is moved in chunks of this size; each chunk adds one dot to the status line.
inline constexpr std::uint64_t kRewriteChunk = 1000000;
// The status line never grows past this many characters.
inline constexpr std::size_t kMaxStatus = 99;

// The bytes a rewrite puts where the sound was: in memory, or a range of an open file (undo keeps
// large sounds in a temporary file, so they are never all in memory at once).
struct SoundBytes {
    std::span<const std::uint8_t> memory;
    const File* file = nullptr; // when set, the bytes are [offset, offset + length) of it
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    SoundBytes(std::span<const std::uint8_t> bytes) : memory(bytes) {}
    SoundBytes(const File& f, std::uint64_t at, std::uint64_t n)
        : file(&f), offset(at), length(n) {}
    std::uint64_t size() const { return file ? length : memory.size(); }
};

// The entry a replacement gets: the new length, the format fields and the extra size as `unk`
// (zero-extended); its offset stays `old`'s.
RECORD ReplacedEntry(const RECORD& old, const WaveFormat& format, std::uint64_t length);

// Replaces sound `l` of `archive` by `samples` in `format`: entry l becomes ReplacedEntry, later
// entries move by the difference, the bytes before the sound keep their places and everything
// after it follows. Bytes after the last sound are dropped when the last sound is replaced.
// Archives whose sounds are out of directory order or overlap, and results past 2 GiB, are
// refused before anything is written. On any failure the archive is exactly as it was. Returns
// the new directory.
Directory RewriteArchive(const std::string& archive, std::uint32_t l, const WaveFormat& format,
                         std::span<const std::uint8_t> samples, const RewriteStatus& status = {});

// The same rewrite with entry l given whole, all nine fields written as they are (undo puts an
// entry back exactly). Its offset must be the sound's own. `bytes` are its `length` samples; when
// l is the last sound they may go on past them with what followed it in the file, which then
// follows it again.
Directory RewriteArchive(const std::string& archive, std::uint32_t l, const RECORD& entry,
                         const SoundBytes& bytes, const RewriteStatus& status = {});

} // namespace sfx
