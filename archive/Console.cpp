/*
 * Silences standard error on request and sets up UTF-8 arguments and output for the command line.
 * QuietStderr redirects descriptor 2 itself, so text written by C libraries is caught too; its
 * count and saved descriptor are shared by all holders under one mutex. Small wrappers cover the
 * descriptor calls that differ between Windows and POSIX.
 */
#include "Console.h"

#include "Utf16.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
int open_null() {
    return _open("NUL", _O_WRONLY);
}
int dup_fd(int fd) {
    return _dup(fd);
}
void dup_fd_to(int from, int to) {
    _dup2(from, to);
}
void close_fd(int fd) {
    _close(fd);
}
#else
int open_null() {
    return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}
int dup_fd(int fd) {
    // Close-on-exec keeps the saved copy out of child processes; dup2 does not pass that flag on,
    // so they still inherit descriptor 2.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}
void dup_fd_to(int from, int to) {
    while (::dup2(from, to) < 0 && errno == EINTR) {
    }
}
void close_fd(int fd) {
    ::close(fd);
}
#endif

} // namespace

namespace sfx {

namespace {

std::mutex quiet_lock;
int quiet_depth = 0;
// -1 while nothing is redirected, also when the redirection failed.
int saved_stderr = -1;

} // namespace

QuietStderr::QuietStderr() {
    const std::lock_guard lock(quiet_lock);
    // Counted before anything can fail, so each destructor has a count to take back.
    if (quiet_depth++ > 0) return;
    // Text buffered earlier still belongs to the real stream.
    std::fflush(stderr);
    const int null = open_null();
    if (null < 0) return; // nowhere to send it: the notes stay
    saved_stderr = dup_fd(2);
    // Without a saved copy the stream could not be given back, so it is left alone.
    if (saved_stderr >= 0) dup_fd_to(null, 2);
    close_fd(null);
}

QuietStderr::~QuietStderr() {
    const std::lock_guard lock(quiet_lock);
    if (--quiet_depth > 0 || saved_stderr < 0) return;
    // Notes still in the buffer must go to the null device, not appear once the stream is back.
    std::fflush(stderr);
    dup_fd_to(saved_stderr, 2);
    close_fd(saved_stderr);
    saved_stderr = -1;
}

} // namespace sfx

#ifdef _WIN32

#include <cstdlib>
// clang-format off
#include <windows.h>
#include <shellapi.h> // needs windows.h before it
// clang-format on

namespace sfx {

std::string utf8(const wchar_t* text) {
    // The length counts the terminating NUL: "été" gives 6, five bytes and the NUL. So 1 is an
    // empty text and 0 a failure.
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
    // A null argv, when the command line cannot be split, gives no arguments.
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
    // The handler is registered only after a real change; a code page of 0 means it could not be
    // read and so could not be restored.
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
