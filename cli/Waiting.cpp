// --wait and --no-wait: how a command that writes an archive waits for another program writing it.
#include "Commands.h"

#ifdef SFX_HAVE_MODS
#include "Journal.h"
#endif

#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <ostream>

namespace sfxtool {

void add_wait_options(CLI::App* sub, WaitOptions& options) {
    // The default shown in the help is taken from options.seconds at this moment, so it must be
    // set before the call.
    CLI::Option* wait =
        sub->add_option("--wait", options.seconds,
                        "While another program writes the archive, wait this long for it before "
                        "giving up with nothing written")
            ->type_name("SECONDS")
            ->check(CLI::Range(0.0, 86400.0))
            ->capture_default_str();
    sub->add_flag("--no-wait", options.none,
                  "Give up at once, with nothing written, when another program writes the archive")
        ->excludes(wait);
}

sfx::LockWait lock_wait(const WaitOptions& options, std::ostream& err) {
    // --no-wait becomes a wait of zero, whatever `seconds` holds.
    const double seconds = options.none ? 0.0 : options.seconds;
    // Rounded to the nearest millisecond: 1.5 gives 1500, and 0.0004 gives 0, which is no wait.
    // The callback keeps a reference to `err`, which must outlive the returned value; it flushes
    // each line so that it shows while the command is still waiting.
    return {std::chrono::milliseconds(std::llround(seconds * 1000)),
            [&err](const std::string& line) { err << "sfxtool: " << line << std::endl; },
            {}};
}

// Recovery works on the folder that holds the archive, not on the one file.
void recover_before_writing(const std::string& archive, std::ostream& err) {
    recover_game(folder_of(archive), err);
}

void recover_game(const std::string& folder, std::ostream& err) {
#ifdef SFX_HAVE_MODS
    // An empty answer means there is nothing to report.
    const std::string said = sfx::recover_folder(folder);
    if (!said.empty()) err << "sfxtool: " << said << std::endl;
#else
    (void)folder, (void)err;
#endif
}

} // namespace sfxtool
