// The process's arguments and console, for the command-line program.
#pragma once

#include <string>
#include <vector>

namespace sfx {

// The arguments after the program's name, in UTF-8. On Windows they come from the UTF-16 command
// line: argv there is in the ANSI code page, which turns "sons-été" into another name or into "?".
std::vector<std::string> program_arguments(int argc, char** argv);

// Makes a Windows console show the UTF-8 the program writes (it expects the OEM code page
// otherwise). Output into a file or a pipe is UTF-8 as it is; elsewhere this does nothing.
void use_utf8_console();

// While one lives, what the process writes to its standard error goes nowhere. Some libraries
// print notes of their own there whatever their caller asks (libmpg123, under libsndfile, prints
// "Note: Illegal Audio-MPEG-Header..."), and the command line's errors are its own one line.
// Holders nest, from any thread; the first takes the stream away, the last gives it back.
class QuietStderr {
  public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
};

} // namespace sfx
