#include "App.h"
#include "Console.h"

#include <iostream>

int main(int argc, char** argv) {
    sfx::use_utf8_console();
    return sfxtool::run_sfxtool(sfx::program_arguments(argc, argv), std::cout, std::cerr);
}
