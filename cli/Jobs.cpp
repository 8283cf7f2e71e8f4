// unpack and pack: the core's Unpack and Pack with the command line's defaults and a progress bar.
#include "Commands.h"
#include "Error.h"
#include "File.h"
#include "ProgressBar.h"
#include "Record.h"
#include "Report.h"
#include "Sfx.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace sfxtool {
std::string folder_of(const std::string& path) {
    const std::string folder = sfx::parent_folder(path);
    return folder.empty() ? std::string(".") : folder;
}

CLI::App* setup_unpack(CLI::App& app, UnpackOptions& options) {
    CLI::App* sub = app.add_subcommand(
        "unpack", "Write each sound as a numbered wave file (0000.wav, 0001.wav, ...)");
    sub->add_option("ARCHIVE", options.archive, "The archive (.sfx)")->required()->type_name("");
    sub->add_option("DIR", options.folder,
                    "Output folder, made when missing (default: Wave beside ARCHIVE)")
        ->type_name("");
    return sub;
}

int run_unpack(const UnpackOptions& options, std::ostream& out, std::ostream& err) {
    // The archive is checked before the folder is made, so a wrong path leaves no empty folder.
    std::uint32_t count = 0;
    {
        sfx::File file(options.archive, sfx::File::Mode::Read);
        count =
            static_cast<std::uint32_t>(sfx::read_directory(file, options.archive).records.size());
    }
    const std::string folder = options.folder.empty()
                                   ? sfx::join_path(folder_of(options.archive), "Wave")
                                   : options.folder;
    sfx::make_folders(folder);
    {
        ProgressBar bar(err, stderr_is_terminal(), "Unpacking");
        sfx::Unpack(options.archive, folder, bar.callback());
        bar.finish();
    }
    out << "Unpacked " << sounds_text(count) << " into " << folder << '\n';
    return 0;
}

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
        const char* reason =
            sfx::file_exists(options.folder) ? "Not a directory" : "No such file or directory";
        throw sfx::Error("Cannot open folder " + options.folder + ": " + reason);
    }
    // Pack takes the sounds up to the first missing number, so without 0000.wav it would replace
    // the archive by one with no sounds.
    if (!sfx::file_exists(sfx::join_path(options.folder, sfx::wave_name(0))))
        throw sfx::Error("no " + sfx::wave_name(0) + " in " + options.folder + ": nothing to pack");
    std::uint32_t count = 0;
    {
        ProgressBar bar(err, stderr_is_terminal(), "Packing");
        count = sfx::Pack(options.archive, options.folder, bar.callback(),
                          lock_wait(options.wait, err));
        bar.finish();
    }
    out << "Packed " << sounds_text(count) << " into " << options.archive << '\n';
    return 0;
}

} // namespace sfxtool
