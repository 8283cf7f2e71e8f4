#include "Console.h"

#include "Utf16.h"

#ifdef _WIN32

#include <cstdlib>
// clang-format off
#include <windows.h>
#include <shellapi.h> // needs windows.h before it
// clang-format on

namespace sfx {

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
    s.pop_back(); // the terminating NUL
    return s;
}

std::vector<std::string> program_arguments(int, char**) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; argv && i < argc; ++i)
        args.push_back(utf8(argv[i]));
    LocalFree(argv);
    return args;
}

namespace {

UINT previous_code_page = 0;

void restore_code_page() {
    SetConsoleOutputCP(previous_code_page);
}

bool is_console(DWORD which) {
    return GetFileType(GetStdHandle(which)) == FILE_TYPE_CHAR;
}

} // namespace

void use_utf8_console() {
    if (!is_console(STD_OUTPUT_HANDLE) && !is_console(STD_ERROR_HANDLE)) return;
    // The console's code page outlives the program, so the shell gets its own back at exit.
    previous_code_page = GetConsoleOutputCP();
    if (previous_code_page != 0 && previous_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restore_code_page);
}

} // namespace sfx

#else

namespace sfx {

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void use_utf8_console() {}

} // namespace sfx

#endif
