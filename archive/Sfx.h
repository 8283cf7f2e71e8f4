// Unit Sfx: unpacking an archive into numbered wave files and packing them back.
#pragma once

#include "Lock.h"
#include "Record.h"

#include <cstdint>
#include <functional>
#include <string>

namespace sfx {

// Called now and then with the bytes done so far and the bytes to do in all.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// "%.4d.wav": at least four digits, zero-padded.
std::string wave_name(std::uint32_t number);

// Writes 0000.wav, 0001.wav, ... into `folder` (which must exist), one canonical wave file per
// directory entry; files of the same names are replaced. The whole directory is checked against
// the archive, and the folder's disk for room, before any file is written. Returns the number of
// sounds unpacked.
std::uint32_t Unpack(const std::string& archive, const std::string& folder,
                     const Progress& progress = {});

// Writes sound `number` of `archive` as the canonical wave file unpack would write for it, to
// `wave` through an atomic replace (an existing file there is replaced only on success). Returns
// the sound's entry.
RECORD ExtractSound(const std::string& archive, std::uint32_t number, const std::string& wave);

// Builds `archive` from 0000.wav, 0001.wav, ... in `folder` (the longest unbroken run from 0000),
// through an atomic replace: on failure an earlier archive at that path is left as it was.
// Returns the number of sounds packed. An archive already there is replaced under the writers'
// lock, taken as `wait` says, so a pack never lands in the middle of another program's rewrite.
std::uint32_t Pack(const std::string& archive, const std::string& folder,
                   const Progress& progress = {}, const LockWait& wait = {});

} // namespace sfx
