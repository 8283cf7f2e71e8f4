// sfxtool that dies at a given step of a change of a game's mods, as a kill or a power loss would
// end it there: `mods_crash N ARGS...` runs `sfxtool ARGS...` and SIGKILLs itself when the change
// reaches its Nth step (exit code 0, 1 or 2 as sfxtool's when it has fewer).
#include "App.h"
#include "Journal.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

int g_left = 0;

void step(const char*) {
    if (--g_left == 0) ::raise(SIGKILL);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_left = std::atoi(argv[1]);
    sfx::set_change_probe(step);
    const std::vector<std::string> args(argv + 2, argv + argc);
    return sfxtool::run_sfxtool(args, std::cout, std::cerr);
}
