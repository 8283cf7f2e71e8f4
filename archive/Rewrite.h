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

// Replaces sound `l` of `archive` by `samples` in `format`: entry l takes the new length, the
// format fields and the extra size as `unk` (its offset stays), later entries move by the
// difference, the bytes before the sound keep their places and everything after it follows.
// Bytes after the last sound are dropped when the last sound is replaced. Archives whose sounds
// are out of directory order or overlap, and results past 2 GiB, are refused before anything is
// written. On any failure the archive is exactly as it was. Returns the new directory.
Directory RewriteArchive(const std::string& archive, std::uint32_t l, const WaveFormat& format,
                         std::span<const std::uint8_t> samples, const RewriteStatus& status = {});

} // namespace sfx
