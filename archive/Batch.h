// Many sounds replaced at once from a folder of files: which file replaces which sound, what each
// becomes, and every problem that stops the batch, all worked out before anything is written.
// The command line and the editor share it: a plan is made, shown, then written in one rewrite.
#pragma once

#include "File.h"
#include "Record.h"
#include "Rewrite.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sfx {

// The sound number a file's name gives: its stem (the name without its last extension) is decimal
// digits alone, or digits followed by '_', '-', ' ' or '.' and anything ("0007.wav" as unpack
// writes them, "0007_door slam.wav"). Nothing when the stem is not so; numbers too large for 64
// bits come back as the largest one.
std::optional<std::uint64_t> number_in_name(std::string_view file_name);

// The name a file's stem gives, for a file that does not give a number.
std::string stem_of(std::string_view file_name);

// A file of the folder and the sound it replaces.
struct KeyedFile {
    std::string path;
    std::string file_name;
    std::uint32_t number = 0;
};

struct FolderKeys {
    std::vector<KeyedFile> files;      // in the order of their sounds
    std::vector<std::string> problems; // one line each, naming the file
};

// Keys every file of `folder` (not those in subfolders, not those whose name starts with ".") to
// a sound of an archive whose index gives `names` (one per sound): by number_in_name, else by the
// stem's name (sounds_named), which must name exactly one sound. A file that matches no sound, a
// name that matches several, two files for one sound, a number past the end and anything that is
// not a regular file are problems. Throws sfx::Error when the folder cannot be read. Files for
// which `passed_by` (given the file's name) holds are passed by too: they belong to another file
// (sfxtool's edit sidecars).
using PassedBy = std::function<bool(const std::string& file_name)>;
FolderKeys key_folder(const std::string& folder, const std::vector<std::string>& names,
                      const PassedBy& passed_by = {});

// Room for sounds made on the way (converted, or taken out of a mod pack): one unnamed temporary
// file, each sound added at its end, so a batch holds neither its sounds in memory nor a file
// open per sound.
class Scratch {
  public:
    // The file is made in `folder` (on the archive's disk: the system's temporary folder may live
    // in memory), or in the system's temporary folder when it is empty.
    explicit Scratch(std::string folder = {}) : folder_(std::move(folder)) {}
    // Or in `file`, an empty file the caller made, opened for reading and writing, which must live
    // as long as the scratch (a file that is to stay: where a game's mods keep sounds).
    explicit Scratch(File& file) : given_(&file) {}
    // The file, made on first use; write at end() and then call added().
    File& file();
    std::uint64_t end() const { return end_; }
    // Marks `n` bytes written at end() as a sound and returns where they lie.
    SoundBytes added(std::uint64_t n);
    // Or, for many small sounds: appends `bytes` to what is being written at end(), held back
    // and written a megabyte at a time, then added(). What is held back reaches the file at
    // flush(), or when file() is asked for; a sound must not be read before.
    void append(std::span<const std::uint8_t> bytes);
    void flush();

  private:
    File& open();
    std::string folder_;
    File file_;
    File* given_ = nullptr;
    std::uint64_t end_ = 0;
    std::uint64_t appended_ = 0; // appended after end_ and not yet added
    std::vector<std::uint8_t> pending_;
    std::uint64_t pending_at_ = 0;
};

// What a file becomes in the archive: the entry it gets (all fields but the offset, which the
// rewrite works out) and the bytes that go with it.
struct PreparedSound {
    RECORD entry;
    SoundBytes bytes;
    bool converted = false;
    std::vector<std::string> warnings; // what the user should know (a file that ended early)
    // Where its loudness was matched to the sound it replaces: how that is told ("louder by 7.5
    // dB to match sound 3"), the gain it was given and whether that was held down so that no
    // sample clips; for silence on either side no gain, and a warning.
    std::optional<double> gain_db;
    bool gain_limited = false;
    std::string gain_text;
};

// Makes the sound `file` becomes in place of the entry `old`; throws sfx::Error with one line
// naming the file when it cannot.
using Prepare =
    std::function<PreparedSound(const KeyedFile& file, const RECORD& old, Scratch& scratch)>;

// The rule of the single replace for a PCM wave: its format record and its samples as they are,
// read from the file only when the archive is written. "Can't play format" for a record with no
// channels, bits, rate or frame size.
PreparedSound prepare_wave(const KeyedFile& file, const RECORD& old);

// One sound of a plan.
struct PlannedSound {
    std::uint32_t number = 0;
    std::string name;   // from the index file, as it stands there
    std::string source; // the file it comes from
    RECORD old_entry;
    PreparedSound sound;
};

struct Plan {
    std::string archive;
    Directory dir;
    std::uint64_t size_before = 0;
    std::uint64_t size_after = 0;
    std::vector<PlannedSound> sounds;  // in the order of their numbers
    std::vector<std::string> problems; // nothing is written while there is one
    std::unique_ptr<Scratch> scratch;  // beside the archive

    std::vector<Replacement> replacements() const;
};

// Called with the files prepared so far and the files in all.
using PlanProgress = std::function<void(std::size_t done, std::size_t total)>;

// Plans replacing sounds of `archive` by the files of `folder` (key_folder with the names of the
// archive's index file), each made by `prepare`. Every problem is collected: keying, files that
// cannot be made, and a result past 2 GiB. Throws sfx::Error for an archive that cannot be read.
Plan plan_folder(const std::string& archive, const std::string& folder, const Prepare& prepare,
                 const PlanProgress& progress = {}, const PassedBy& passed_by = {});

// Writes a plan that has no problems in one rewrite; returns the new directory. `lock`: the
// writers' lock, when the caller took it before planning.
Directory apply_plan(const Plan& plan, const RewriteStatus& status = {},
                     ArchiveLock* lock = nullptr);

} // namespace sfx
