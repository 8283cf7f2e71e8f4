// unpack and pack: the core's Unpack and Pack with the command line's defaults and a progress bar.
#include "Batch.h"
#include "Commands.h"
#include "Error.h"
#include "File.h"
#include "Game.h"
#include "Index.h"
#include "ProgressBar.h"
#include "Record.h"
#include "Report.h"
#include "Sfx.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace sfxtool {
// A bare file name has no parent, so it gets "." and not an empty path: "data/SOUNDS.SFX" gives
// "data", "SOUNDS.SFX" gives ".". The result can then be joined, opened or locked as a folder.
std::string folder_of(const std::string& path) {
    const std::string folder = sfx::parent_folder(path);
    return folder.empty() ? std::string(".") : folder;
}

// The parser writes into `options` by reference, so it must outlive the parse. An omitted DIR
// leaves `options.folder` empty, and run_unpack and unpack_game each take that as the sign to
// choose their own default.
CLI::App* setup_unpack(CLI::App& app, UnpackOptions& options) {
    CLI::App* sub = app.add_subcommand(
        "unpack", "Write each sound as a numbered wave file (0000.wav, 0001.wav, ...)");
    sub->add_option("ARCHIVE", options.archive,
                    "The archive (.sfx), or a game folder: each of its archives goes into a "
                    "subfolder of DIR named after it (SOUNDS.SFX into SOUNDS)")
        ->required()
        ->type_name("");
    sub->add_option("DIR", options.folder,
                    "Output folder, made when missing (default: Wave beside ARCHIVE, or in the "
                    "game folder)")
        ->type_name("");
    sub->add_flag("--names", options.names,
                  "Put each sound's name from the index file after its number ('0003_door "
                  "slam.wav'), made safe for every file system; replace --from and mod create "
                  "--from read the number back");
    return sub;
}

namespace {

// The archive is checked before the folder is made, so a wrong path leaves no empty folder.
std::uint32_t sounds_of(const std::string& archive) {
    // Reading the directory serves as the check as well as the count: a file that cannot be opened
    // or parsed ends the command here by an exception.
    sfx::File file(archive, sfx::File::Mode::Read);
    return static_cast<std::uint32_t>(sfx::read_directory(file, archive).records.size());
}

// Expects an archive that sounds_of has already read, whose count bounds the lookup of names. The
// index file is consulted only with --names; otherwise Unpack gets an empty list. The bar is
// finished only when Unpack returns, not when it throws.
void unpack_one(const std::string& archive, std::uint32_t count, const std::string& folder,
                bool names, std::ostream& err) {
    sfx::make_folders(folder);
    ProgressBar bar(err, stderr_is_terminal(), "Unpacking");
    sfx::Unpack(archive, folder, bar.callback(),
                names ? sfx::names_beside(archive, count) : std::vector<std::string>{});
    bar.finish();
}

// Every archive of a game folder, each into a subfolder named after its stem; all are checked
// before anything is written.
int unpack_game(const UnpackOptions& options, std::ostream& out, std::ostream& err) {
    // The names come back relative to the folder, so each is joined to it again before it is
    // opened.
    const std::vector<std::string> archives = sfx::archives_in(options.archive);
    if (archives.empty()) throw sfx::Error(options.archive + ": no archives (.sfx) in this folder");
    std::vector<std::string> stems;
    for (const std::string& a : archives)
        stems.push_back(sfx::stem_of(a));
    // SOUNDS.SFX and sounds.sfx can both exist on a case-sensitive file system, but their
    // subfolders would be one on a system that ignores case. The command stops here, before it
    // reads an archive or makes a folder.
    if (const auto twins = sfx::names_differing_by_case(stems); !twins.empty())
        throw sfx::Error(options.archive + ": the archives " + twins.front() +
                         " differ only by case, so their folders would be one");
    // `counts`, `stems` and `archives` run in parallel, so none may be sorted or filtered alone.
    // This loop must end before the unpacking loop begins: an unreadable third archive then stops
    // the command before the first is written.
    std::vector<std::uint32_t> counts;
    for (const std::string& a : archives)
        counts.push_back(sounds_of(sfx::join_path(options.archive, a)));
    const std::string folder =
        options.folder.empty() ? sfx::join_path(options.archive, "Wave") : options.folder;
    // The total is 64 bits wide because it sums several 32-bit counts.
    std::uint64_t sounds = 0;
    for (std::size_t i = 0; i < archives.size(); ++i) {
        unpack_one(sfx::join_path(options.archive, archives[i]), counts[i],
                   sfx::join_path(folder, stems[i]), options.names, err);
        sounds += counts[i];
    }
    out << "Unpacked " << sounds_text(sounds) << " of " << archives.size()
        << (archives.size() == 1 ? " archive" : " archives") << " into " << folder << '\n';
    return 0;
}

} // namespace

// A folder is taken as a game and handled whole by unpack_game; any other path is treated as one
// archive. In both cases recovery comes before the directory is read, so the count describes the
// archive as recovery left it.
int run_unpack(const UnpackOptions& options, std::ostream& out, std::ostream& err) {
    if (sfx::folder_exists(options.archive)) {
        recover_game(options.archive, err);
        return unpack_game(options, out, err);
    }
    recover_before_writing(options.archive, err);
    const std::uint32_t count = sounds_of(options.archive);
    // With "data/SOUNDS.SFX" and no DIR the waves go into Wave inside "data"; a bare "SOUNDS.SFX"
    // uses Wave inside ".".
    const std::string folder = options.folder.empty()
                                   ? sfx::join_path(folder_of(options.archive), "Wave")
                                   : options.folder;
    unpack_one(options.archive, count, folder, options.names, err);
    out << "Unpacked " << sounds_text(count) << " into " << folder << '\n';
    return 0;
}

// Both paths are required, as neither has a default, and both are bound by reference like the wait
// options.
CLI::App* setup_pack(CLI::App& app, PackOptions& options) {
    CLI::App* sub =
        app.add_subcommand("pack", "Build an archive from a folder of numbered wave files");
    sub->add_option("DIR", options.folder,
                    "Folder with 0000.wav, 0001.wav, ... (up to the first gap)")
        ->required()
        ->type_name("");
    sub->add_option("ARCHIVE", options.archive,
                    "Archive to write; an existing one is replaced only on success")
        ->required()
        ->type_name("");
    add_wait_options(sub, options.wait);
    return sub;
}

int run_pack(const PackOptions& options, std::ostream& out, std::ostream& err) {
    // Packing a folder that is not there would make an empty archive out of a typing error.
    if (!sfx::folder_exists(options.folder)) {
        // The path is known not to be a folder here, so a file in its place gets "Not a directory"
        // and anything else is reported as missing.
        const char* reason =
            sfx::file_exists(options.folder) ? "Not a directory" : "No such file or directory";
        throw sfx::Error("Cannot open folder " + options.folder + ": " + reason);
    }
    // Pack takes the sounds up to the first missing number, so without 0000.wav it would replace
    // the archive by one with no sounds.
    if (!sfx::file_exists(sfx::join_path(options.folder, sfx::wave_name(0))))
        throw sfx::Error("no " + sfx::wave_name(0) + " in " + options.folder + ": nothing to pack");
    // This waits until both checks of the input folder have passed, so a mistyped DIR ends the
    // command before the archive is touched.
    recover_before_writing(options.archive, err);
    std::uint32_t count = 0;
    {
        // The inner block destroys the bar before the result is printed, which is why `count` is
        // declared outside it.
        ProgressBar bar(err, stderr_is_terminal(), "Packing");
        count = sfx::Pack(options.archive, options.folder, bar.callback(),
                          lock_wait(options.wait, err));
        bar.finish();
    }
    out << "Packed " << sounds_text(count) << " into " << options.archive << '\n';
    return 0;
}

} // namespace sfxtool
