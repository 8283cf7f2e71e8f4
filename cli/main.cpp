#include "App.h"
#include "Console.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    sfx::use_utf8_console();
#ifndef _WIN32
    // libzip turns every entry's time into the local one, and with TZ unset the C library looks
    // at /etc/localtime again each time: twice per sound of a pack. Named once, it is read once.
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
#endif
    return sfxtool::run_sfxtool(sfx::program_arguments(argc, argv), std::cout, std::cerr);
}
