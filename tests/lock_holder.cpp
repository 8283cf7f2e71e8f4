// A writer that takes the writers' lock on an archive, says "locked", and holds it until it is
// killed (or a minute has passed): what a program in the middle of a rewrite looks like to others.
#include "Lock.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        const sfx::ArchiveLock lock(argv[1], {std::chrono::milliseconds(0), {}, {}});
        std::puts("locked");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::minutes(1));
    } catch (const sfx::Error& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    return 0;
}
