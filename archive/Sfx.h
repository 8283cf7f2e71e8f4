// Unit Sfx: unpacking an archive into numbered wave files and packing them back.
#pragma once

#include "Lock.h"
#include "Record.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

// Called now and then with the bytes done so far and the bytes to do in all.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// "%.4d.wav": at least four digits, zero-padded.
std::string wave_name(std::uint32_t number);

// The wave's name with the sound's index name after its number, "0003_door slam.wav", the name
// (read as UTF-8 as the lists read it) made safe for every file system: no folder separators, no
// character Windows refuses (each becomes '_'), no blanks or dots at either end, at most 200 bytes;
// wave_name(number) where nothing of the name is left. replace --from reads the number back.
std::string named_wave_name(std::uint32_t number, std::string_view name);

// Writes 0000.wav, 0001.wav, ... into `folder` (which must exist), one canonical wave file per
// directory entry; files of the same names are replaced. The whole directory is checked against
// the archive, and the folder's disk for room, before any file is written. With `names` (one per
// sound) each file is named by named_wave_name. Returns the number of sounds unpacked.
std::uint32_t Unpack(const std::string& archive, const std::string& folder,
                     const Progress& progress = {}, const std::vector<std::string>& names = {});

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
