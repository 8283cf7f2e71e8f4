// The whole program behind main(): parses the arguments, runs one subcommand and turns every
// failure into one line "sfxtool: <message>" on `err`.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sfxtool {

inline constexpr const char* kVersion = SFXTOOL_VERSION;

enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1, // the job failed, or `check` found an archive that is not sound
    kExitUsage = 2,   // the command line was wrong
};

// `args` are the arguments after the program's name.
int run_sfxtool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace sfxtool
