// Replacing one sound of an archive: the new archive is written beside the old one and takes its
// place in one step, so the archive is never missing or half-written.
#pragma once

#include "File.h"
#include "Lock.h"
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

// The bytes a rewrite puts where a sound was: in memory, a range of an open file (undo keeps large
// sounds in a temporary file, so they are never all in memory at once), or a range of a file
// opened only when its turn comes (a folder of replacements holds no file open before that).
struct SoundBytes {
    std::span<const std::uint8_t> memory;
    const File* file = nullptr; // when set, the bytes are [offset, offset + length) of it
    std::string path;           // else, when set, the same range of the file at this path
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    SoundBytes() = default;
    SoundBytes(std::span<const std::uint8_t> bytes) : memory(bytes) {}
    SoundBytes(const File& f, std::uint64_t at, std::uint64_t n)
        : file(&f), offset(at), length(n) {}
    SoundBytes(std::string p, std::uint64_t at, std::uint64_t n)
        : path(std::move(p)), offset(at), length(n) {}
    std::uint64_t size() const { return file || !path.empty() ? length : memory.size(); }
};

// Reads the bytes a SoundBytes stands for, piece by piece; a file named by path is opened once.
class SoundReader {
  public:
    explicit SoundReader(const SoundBytes& bytes);
    // Reads up to buf.size() bytes from `at` on (counted from the sound's first byte); fewer only
    // at the sound's end. Throws sfx::Error when a file cannot be read.
    std::size_t read_at(std::uint64_t at, std::span<std::uint8_t> buf) const;
    std::uint64_t size() const { return bytes_.size(); }

  private:
    const SoundBytes& bytes_;
    File own_;
};

// One sound of a rewrite: entry `number` becomes `entry`, all its fields written as they stand
// but for the offset, which the rewrite works out; `bytes` are its `length` samples. For the
// archive's last sound they may go on past them with what followed it in the file, which then
// follows it again (undo puts that back).
struct Replacement {
    std::uint32_t number = 0;
    RECORD entry;
    SoundBytes bytes;
};

// The entry a replacement gets: the new length, the format fields and the extra size as `unk`
// (zero-extended); its offset stays `old`'s.
RECORD ReplacedEntry(const RECORD& old, const WaveFormat& format, std::uint64_t length);

// The size of `dir`'s archive (of `file_size` bytes) once `replacements` are written: later sounds
// move by the differences, and what followed the last sound goes with it when it is replaced.
std::uint64_t RewrittenSize(const Directory& dir, std::uint64_t file_size,
                            std::span<const Replacement> replacements);

// Replaces any number of sounds of `archive` in one pass: each replaced entry and every later one
// move by the differences before them, the bytes before the first replaced sound keep their
// places and everything between and after follows. Bytes after the last sound are dropped when
// the last sound is replaced. Archives whose sounds are out of directory order or overlap, a
// number past the end or given twice, an entry that does not fit its bytes, and results past
// 2 GiB are refused before anything is written. The new archive is written beside the old one and
// takes its place in one step: on any failure the archive is exactly as it was. Memory holds the
// directory and one copy buffer besides what the replacements hold. No replacements: nothing is
// written. With `expected`, an archive whose directory is no longer that one (it changed since
// the replacements were planned) is refused too. Returns the new directory.
//
// Every rewrite holds the writers' lock on the archive from its first read to its rename: `lock`
// when the caller took it before reading the archive itself (it then stays with the new archive),
// else one taken here with the default wait.
Directory RewriteArchive(const std::string& archive, std::span<const Replacement> replacements,
                         const RewriteStatus& status = {}, const Directory* expected = nullptr,
                         ArchiveLock* lock = nullptr);

// The same rewrite, under the lock the caller holds, with the new archive left under the name
// `staged` in the archive's folder instead of in the archive's place (AtomicFile::stage): a change
// of several archives stages each one, records itself, and then puts each in place
// (AtomicFile::put_in_place). No replacements: nothing is staged.
Directory StageRewrite(ArchiveLock& lock, std::span<const Replacement> replacements,
                       const std::string& staged, const RewriteStatus& status = {},
                       const Directory* expected = nullptr);

// Replaces sound `l` of `archive` by `samples` in `format`: entry l becomes ReplacedEntry (the
// rewrite above with one sound).
Directory RewriteArchive(const std::string& archive, std::uint32_t l, const WaveFormat& format,
                         std::span<const std::uint8_t> samples, const RewriteStatus& status = {},
                         ArchiveLock* lock = nullptr);

// The same rewrite with entry l given whole, all nine fields written as they are (undo puts an
// entry back exactly). Its offset must be the sound's own.
Directory RewriteArchive(const std::string& archive, std::uint32_t l, const RECORD& entry,
                         const SoundBytes& bytes, const RewriteStatus& status = {},
                         ArchiveLock* lock = nullptr);

} // namespace sfx
