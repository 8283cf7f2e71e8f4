// check: is this a sound archive? Header and directory must be valid (every sound inside the
// file), and the sounds must lie in directory order without sharing bytes. Gaps are fine: every
// reader and the editor's rewrite handle them, whereas sounds out of order or sharing bytes
// would be moved wrongly when the editor replaces a sound.
#include "Commands.h"
#include "Error.h"
#include "File.h"
#include "Record.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace sfxtool {
namespace {

struct Finding {
    const char* sentence;
    bool sound;
};

Finding finding(sfx::Layout layout) {
    switch (layout) {
    case sfx::Layout::Packed:
        return {"The sounds are packed: the first starts right after the directory, each one "
                "follows the one before it, and nothing follows the last.",
                true};
    case sfx::Layout::Gaps:
        return {"The sounds are in directory order and share no bytes, but there are unused "
                "bytes between or after them.",
                true};
    case sfx::Layout::OutOfOrder:
        return {"The sounds are not in directory order.", false};
    case sfx::Layout::Overlapping:
        return {"Some sounds share bytes.", false};
    }
    return {"The layout of the sounds is unknown.", false};
}

// The core describes the first irregular entry as a phrase; shown here as a sentence.
std::string sentence(std::string phrase) {
    if (phrase.empty()) return phrase;
    if (phrase[0] >= 'a' && phrase[0] <= 'z') phrase[0] = static_cast<char>(phrase[0] - 'a' + 'A');
    if (phrase.back() != '.') phrase += '.';
    return phrase;
}

std::string count_text(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

} // namespace

CLI::App* setup_check(CLI::App& app, CheckOptions& options) {
    CLI::App* sub = app.add_subcommand(
        "check", "Check an archive's directory and layout; exit status 0 when sound");
    sub->add_option("ARCHIVE", options.archive, "The archive (.sfx)")->required()->type_name("");
    return sub;
}

int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err) {
    const std::string& path = options.archive;
    recover_before_writing(path, err);
    sfx::File file(path, sfx::File::Mode::Read); // a file that cannot be read is a plain failure
    const std::uint64_t size = file.size();
    sfx::Directory dir;
    try {
        dir = sfx::read_directory(file, path);
    } catch (const sfx::Error& e) {
        out << path << " (" << count_text(size, "byte", "bytes") << "): the header or the "
            << "directory is damaged.\n"
            << "It is not a sound archive.\n";
        err << "sfxtool: " << e.what() << '\n';
        return 1;
    }
    out << path << ": " << count_text(dir.records.size(), "sound", "sounds") << " in "
        << count_text(size, "byte", "bytes") << ".\n"
        << "The header and the directory are valid: every sound lies inside the file.\n";

    const sfx::LayoutReport report = sfx::analyse_layout(dir, size);
    const Finding f = finding(report.layout);
    out << f.sentence << '\n';
    if (!report.detail.empty()) out << sentence(report.detail) << '\n';
    out << (f.sound ? "It is a sound archive.\n" : "It is not a sound archive.\n");
    return f.sound ? 0 : 1;
}

} // namespace sfxtool
