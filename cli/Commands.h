// sfxtool's subcommands. Each has an options struct, a setup function that adds the subcommand to
// the application and binds its options into that struct, and a run function that does the work
// and writes to the given streams, so tests run every command in process.
#pragma once

#include "Lock.h"
#include "SoundEdit.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace sfxtool {

// How a command that writes an archive waits for another program that is writing it.
struct WaitOptions {
    double seconds = 5; // --wait SECONDS
    bool none = false;  // --no-wait
};

struct ListOptions {
    std::string archive;
    std::string index; // empty: the index file found beside the archive, if any
    // The code page of the names; empty: SFX_INDEX_ENCODING, else UTF-8 or Windows-1252.
    std::string index_encoding;
    bool json = false;
    bool loudness = false; // each sound's loudness and peak as two more columns
};

struct UnpackOptions {
    std::string archive; // or a game folder: each of its archives into a subfolder of its own
    std::string folder;  // empty: "Wave" beside the archive (in the game folder)
    bool names = false;  // the index names after the numbers: "0003_door slam.wav"
};

struct PackOptions {
    std::string folder;
    std::string archive;
    WaitOptions wait;
};

struct CheckOptions {
    std::string archive;
};

// A target format given part by part on the command line (--rate, --channels, --bits).
struct FormatOptions {
    std::optional<std::uint32_t> rate;
    std::optional<std::uint16_t> channels;
    std::optional<std::uint16_t> bits;
    bool any() const { return rate || channels || bits; }
};

struct ReplaceOptions {
    std::string archive;
    std::uint32_t number = 0;
    std::string wave;
    bool convert = false; // decode any audio file and convert it to the sound's format
    FormatOptions format; // parts of the format to convert to instead; each implies --convert
    std::string from;     // a folder of files, each replacing the sound its name gives
    bool dry_run = false; // with --from: show the plan, write nothing
    bool json = false;    // with --from: the plan or the result as JSON
    bool match_loudness = false; // as loud as the sound replaced; implies --convert
    sfx::SoundEdit edit; // the new sound's edits (with --from: unless a sidecar has its own)
    WaitOptions wait;
    bool converting() const { return convert || format.any() || match_loudness; }
};

// mod create, apply, show, list, remove, verify and rebase.
struct ModOptions {
    std::string archive;  // create: ORIGINAL or ARCHIVE (or a game folder); apply: ARCHIVE or a
                          // game folder; list, remove, verify, rebase: the game folder
    std::string modded;   // create: MODDED; rebase: its ARCHIVE
    std::string from;     // create: the folder of files instead of MODDED
    bool convert = false; // create --from: as replace --from --convert
    FormatOptions format;
    std::string pack;     // create: -o PACK; apply and show: PACK; remove: PACK (or its name)
    bool dry_run = false; // apply, remove, rebase
    bool json = false;    // apply, show, list, remove, verify, rebase
    bool force = false;   // apply: leave changed sounds as they are (and, for a game, write over
                        // sounds changed from outside, keeping them); remove: the same; create:
                        // write over an archive or a wave
    bool match_loudness = false; // create --from: as replace --from --match-loudness
    bool under = false;          // apply to a game: beneath every pack applied
    bool all = false;            // remove: every pack
    std::string name, version, author, description; // create: what the pack says of itself
    WaitOptions wait;                               // apply, remove, rebase, list, verify
    bool converting() const { return convert || format.any() || match_loudness; }
    bool described() const {
        return !name.empty() || !version.empty() || !author.empty() || !description.empty();
    }
};

struct ConvertOptions {
    std::string input;
    std::string output;
    std::string like; // ARCHIVE:NUMBER, the sound whose format to take
    FormatOptions format;
    bool force = false;          // write OUT even where it is a sound archive
    bool match_loudness = false; // as loud as the --like sound
    sfx::SoundEdit edit;         // edits of the converted sound (--fit needs --like)
    WaitOptions wait;            // with --force over an archive
};

struct ExtractOptions {
    std::string archive;
    std::uint32_t number = 0;
    std::string wave; // empty: NNNN.wav in the current folder
};

CLI::App* setup_list(CLI::App& app, ListOptions& options);
CLI::App* setup_unpack(CLI::App& app, UnpackOptions& options);
CLI::App* setup_pack(CLI::App& app, PackOptions& options);
CLI::App* setup_check(CLI::App& app, CheckOptions& options);
CLI::App* setup_replace(CLI::App& app, ReplaceOptions& options);
CLI::App* setup_extract(CLI::App& app, ExtractOptions& options);
CLI::App* setup_convert(CLI::App& app, ConvertOptions& options);
CLI::App* setup_mod(CLI::App& app, ModOptions& options);
// --wait SECONDS and --no-wait of a command that writes an archive.
void add_wait_options(CLI::App* sub, WaitOptions& options);
// The wait they give; the line that says it waits goes to `err`.
sfx::LockWait lock_wait(const WaitOptions& options, std::ostream& err);
// Before a command writes an archive: an interrupted change of the mods of its folder is
// completed or rolled back, and that is said on `err`.
void recover_before_writing(const std::string& archive, std::ostream& err);
// The same for a game folder; readers call it too, so that they never see half of a change.
void recover_game(const std::string& folder, std::ostream& err);
// replace's --from, --dry-run and --json; NUMBER and WAVE are then required only without --from.
void add_from_options(CLI::App* sub, ReplaceOptions& options, CLI::Option* number,
                      CLI::Option* wave);

// Each returns the exit code. Core failures (sfx::Error) are thrown to the caller, which prints
// them as one line; run_check reports a damaged archive itself, since that is what it looks for.
int run_list(const ListOptions& options, std::ostream& out, std::ostream& err);
int run_unpack(const UnpackOptions& options, std::ostream& out, std::ostream& err);
int run_pack(const PackOptions& options, std::ostream& out, std::ostream& err);
int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err);
int run_replace(const ReplaceOptions& options, std::ostream& out, std::ostream& err);
int run_extract(const ExtractOptions& options, std::ostream& out, std::ostream& err);
int run_convert(const ConvertOptions& options, std::ostream& out, std::ostream& err);
int run_replace_from(const ReplaceOptions& options, std::ostream& out, std::ostream& err);
int run_mod(const CLI::App& mod, const ModOptions& options, std::ostream& out, std::ostream& err);

// The folder a path lies in; "." for a bare file name.
std::string folder_of(const std::string& path);

} // namespace sfxtool
