// Another program run beside a test: its standard output and error go to files the test reads,
// and the test waits for it, or kills it as SIGKILL (TerminateProcess on Windows) kills.
#pragma once

#include "Path.h"
#include "fixtures.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fixtures {

// A program of the build: on Windows beside the test's own .exe (the cross build puts every
// program in one folder), elsewhere where the build says (SFX_PROGRAMS_DIR).
inline std::string program(const std::string& name) {
#ifdef _WIN32
    std::wstring me(MAX_PATH, L'\0');
    me.resize(GetModuleFileNameW(nullptr, me.data(), DWORD(me.size())));
    return sfx::from_path(std::filesystem::path(me).parent_path() / sfx::to_path(name + ".exe"));
#else
    return std::string(SFX_PROGRAMS_DIR) + "/" + name;
#endif
}

#ifdef _WIN32
// One argument quoted the way CommandLineToArgvW and the C runtime split it again.
inline std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring q = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
        } else {
            q.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
            slashes = 0;
        }
        q += c;
    }
    q.append(slashes, L'\\');
    return q + L"\"";
}
#endif

class ChildProcess {
  public:
    // Starts `exe` with `args` in `folder` (the test's current folder when empty).
    ChildProcess(const std::string& exe, const std::vector<std::string>& args,
                 const std::string& folder = {}) {
#ifdef _WIN32
        SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        auto create = [&](const std::string& name) {
            return CreateFileW(sfx::to_path(outputs_ / name).wstring().c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        HANDLE out = create("out"), err = create("err");
        HANDLE in = CreateFileW(L"NUL", GENERIC_READ, 0, &sa, OPEN_EXISTING, 0, nullptr);
        const std::wstring wexe = sfx::to_path(exe).wstring();
        std::wstring line = quoted(wexe);
        for (const std::string& a : args)
            line += L" " + quoted(sfx::to_path(a).wstring());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = err;
        const std::wstring cwd = sfx::to_path(folder).wstring();
        const BOOL started =
            CreateProcessW(wexe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           folder.empty() ? nullptr : cwd.c_str(), &si, &process_);
        for (HANDLE h : {in, out, err})
            CloseHandle(h);
        if (!started)
            throw std::runtime_error("cannot start " + exe + ": error " +
                                     std::to_string(GetLastError()));
#else
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = outputs_ / "out", err = outputs_ / "err";
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0600);
        if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::vector<std::string> argv{exe};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        const int failed =
            posix_spawn(&pid_, exe.c_str(), &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) throw std::runtime_error("cannot start " + exe);
#endif
    }
    ~ChildProcess() {
        if (running_) {
            kill();
            wait();
        }
#ifdef _WIN32
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
#endif
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Its exit code (128 + the signal for a killed POSIX process).
    int wait() {
        if (!running_) return code_;
#ifdef _WIN32
        WaitForSingleObject(process_.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        code_ = int(code);
#else
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
        running_ = false;
        return code_;
    }
    // Ends it at once, as the system ends a program it kills: it runs no code of its own.
    void kill() {
#ifdef _WIN32
        TerminateProcess(process_.hProcess, 137);
#else
        ::kill(pid_, SIGKILL);
#endif
    }
    std::uint64_t id() const {
#ifdef _WIN32
        return process_.dwProcessId;
#else
        return std::uint64_t(pid_);
#endif
    }

    std::string out() const {
        return text("out");
    }
    std::string err() const {
        return text("err");
    }
    // Waits until its standard output holds `text`; false when it ends or the time passes first.
    bool said(const std::string& text,
              std::chrono::milliseconds within = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            if (out().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

  private:
    std::string text(const std::string& name) const {
        const Bytes b = read_file(outputs_ / name);
        std::string text(b.begin(), b.end());
#ifdef _WIN32
        // A Windows program's text output ends its lines in CR LF; the tests read lines.
        std::string lines;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') lines += text[i];
        text = std::move(lines);
#endif
        return text;
    }

    TempDir outputs_;
    bool running_ = true;
    int code_ = -1;
#ifdef _WIN32
    PROCESS_INFORMATION process_{};
#else
    pid_t pid_ = -1;
#endif
};

} // namespace fixtures
