// sfxtool and the core on Windows: the path forms people type, names outside ASCII in archives,
// folders, index files and arguments, an archive another program holds open, read-only archives.
#include "cli_fixture.h"

#include <windows.h>

namespace {

// Goes through sfx::to_path, the conversion the file checks below use too, so a child process and
// the checks spell a name alike.
std::wstring wide(const std::string& utf8) {
    return sfx::to_path(utf8).wstring();
}

// A program beside this test (the build puts sfxtool.exe and hold_open.exe there).
std::wstring beside_me(const wchar_t* name) {
    // The buffer starts at full size because the call writes into it. It returns the length
    // without the terminator, and the resize cuts the string to that, so parent_path sees no
    // trailing nulls.
    std::wstring me(MAX_PATH, L'\0');
    me.resize(GetModuleFileNameW(nullptr, me.data(), DWORD(me.size())));
    return (fs::path(me).parent_path() / name).wstring();
}

// One argument quoted the way CommandLineToArgvW and the C runtime split it again.
std::wstring quoted(const std::wstring& arg) {
    // Only a blank, a tab or a quote makes quoting necessary, so a plain path with backslashes
    // passes as it is. An empty argument must be quoted, or it would vanish from the command line.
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

// A child process with inherited standard handles; the caller closes what it passed.
PROCESS_INFORMATION start(const std::wstring& exe, const std::vector<std::string>& args, HANDLE in,
                          HANDLE out, HANDLE err, const std::string& folder) {
    // The program's own name comes first because the child takes the first word of the line as
    // argv[0]. The line is a local, writable string since CreateProcessW may change the buffer it
    // is given.
    std::wstring line = quoted(exe);
    for (const std::string& a : args)
        line += L" " + quoted(wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Without this flag the three handles set below would be ignored.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const std::wstring cwd = wide(folder);
    // TRUE hands the child each handle of this process that is marked inheritable, not just the
    // three standard ones. That is why Holder clears the mark on the pipe ends it keeps.
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(),
                        &si, &pi))
        throw std::runtime_error("cannot start a program: error " + std::to_string(GetLastError()));
    // The process and thread handles in here belong to the caller, who must close both.
    return pi;
}

// The last member marks a handle as inheritable; the null descriptor leaves the default access
// rights.
SECURITY_ATTRIBUTES inheritable() {
    return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

// sfxtool.exe run as a program with `args`, in `folder`; its output through files.
Outcome run_exe(const std::vector<std::string>& args, const std::string& folder) {
    // A folder of its own, so the captured files don't show up when a case lists its temporary
    // folder. It lives until both texts have been read into the result.
    fixtures::TempDir outputs;
    SECURITY_ATTRIBUTES sa = inheritable();
    auto create = [&](const std::string& name) {
        // Files rather than pipes: the parent only waits for the child to end, and a child that
        // filled a pipe nobody reads would block for good.
        return CreateFileW(wide(outputs / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = create("out"), err = create("err");
    // Reading NUL gives end of input at once, so the program can't wait for a keyboard.
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, 0, &sa, OPEN_EXISTING, 0, nullptr);
    const PROCESS_INFORMATION pi = start(beside_me(L"sfxtool.exe"), args, in, out, err, folder);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // The output files are closed here, before text() opens them for reading.
    for (HANDLE h : {pi.hProcess, pi.hThread, in, out, err})
        CloseHandle(h);
    auto text = [&](const std::string& name) {
        const Bytes b = fixtures::read_file(outputs / name);
        return std::string(b.begin(), b.end());
    };
    // The text is returned byte for byte, carriage returns included; a caller that compares whole
    // lines has to remove them.
    return {int(code), text("out"), text("err")};
}

// hold_open.exe keeping `path` open (reading, sharing reading only) while this object lives.
class Holder {
  public:
    explicit Holder(const std::string& path) {
        SECURITY_ATTRIBUTES sa = inheritable();
        HANDLE in_read, out_write;
        // The child reads its input from the first pipe and reports through the second. Both ends
        // of each pipe start out inheritable because they share one set of attributes.
        CreatePipe(&in_read, &in_write_, &sa, 0);
        CreatePipe(&out_read_, &out_write, &sa, 0);
        // The child must not get copies of this side's ends. If it held the write end of its own
        // input, closing in_write_ in the destructor would not end that input, and the wait there
        // would not return.
        SetHandleInformation(in_write_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(out_read_, HANDLE_FLAG_INHERIT, 0);
        process_ = start(beside_me(L"hold_open.exe"), {path}, in_read, out_write, out_write,
                         sfx::parent_folder(path));
        // The child has its own copies now. Were out_write still open here, a child that died
        // without a word would leave the read below waiting, since the pipe would still have a
        // writer.
        CloseHandle(in_read);
        CloseHandle(out_write);
        char said[5] = {};
        DWORD n = 0;
        // Blocks until the child has written or gone, so the file is held by the time the
        // constructor returns. A child that exits silently leaves n at 0, and the comparison
        // throws.
        ReadFile(out_read_, said, 4, &n, nullptr);
        if (std::string(said, n) != "open") throw std::runtime_error("hold_open did not open");
    }
    ~Holder() {
        CloseHandle(in_write_); // its input ends, so it lets go and exits
        // Waiting for the exit ensures the file has been let go when the destructor returns, so a
        // test may use the archive right after the holder's scope.
        WaitForSingleObject(process_.hProcess, INFINITE);
        for (HANDLE h : {process_.hProcess, process_.hThread, out_read_})
            CloseHandle(h);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

  private:
    HANDLE in_write_ = nullptr, out_read_ = nullptr;
    PROCESS_INFORMATION process_{};
};

bool read_only(const std::string& path) {
    // A missing file yields INVALID_FILE_ATTRIBUTES, which has every bit set and would pass for
    // read-only, so it is ruled out first.
    const DWORD a = GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

void set_read_only(const std::string& path, bool on) {
    // This sets the whole attribute word, so other attributes such as hidden or archive are
    // dropped as well.
    SetFileAttributesW(wide(path).c_str(), on ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

bool is_folder(const std::string& path) {
    return fs::is_directory(sfx::to_path(path));
}

// Runs the tests in the temporary folder, so relative and root-relative paths reach it.
class WindowsCli : public CliTest {
  protected:
    void SetUp() override {
        // The current folder belongs to the whole process, so it is kept here and put back in
        // TearDown. Windows also refuses to remove a folder that is some process's current one.
        before_ = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override { fs::current_path(before_); }

    // A canonical wave file the replace tests put in.
    void write_wave(const std::string& path) const {
        // Six bytes of 8-bit mono: the size the replace cases count on in their messages and file
        // sizes.
        fixtures::write_file(path, fixtures::canonical_wave(data(6), 1, 8000, 8));
    }

  private:
    fs::path before_;
};

} // namespace

TEST_F(WindowsCli, EveryPathFormReachesTheArchiveAndTheWaveFolderBesideIt) {
    const std::string root = tmp.path().substr(2); // "\Users\...\korvo-test-N" without "C:"
    ASSERT_EQ(tmp.path()[1], ':') << tmp.path();
    std::string forward = root;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    const struct {
        const char* what;
        std::string folder; // where the archive lies, as typed
    } cases[] = {
        {"drive letter", tmp.path() + "\\game"},
        {"drive letter, forward slashes", tmp.path().substr(0, 2) + forward + "/game"},
        {"root-relative", root + "\\game"},
        {"relative", "game"},
        {"relative with a dot", ".\\game"},
    };
    write_waves(path("in"), {{1, 8000, 8, 10}, {2, 11025, 16, 8}});
    write_wave(path("n.wav"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each form starts with an empty folder, so what is found there afterwards was written
        // through that form.
        fs::remove_all(dir / "game");
        fs::create_directory(dir / "game");
        const std::string archive = c.folder + "\\a.sfx";
        const Outcome packed = run({"pack", "in\\", archive});
        EXPECT_EQ(packed.out, "Packed 2 sounds into " + archive + "\n") << packed.err;
        EXPECT_EQ(run({"list", archive}).code, 0);
        EXPECT_EQ(run({"check", archive}).code, 0);
        EXPECT_EQ(run({"replace", archive, "1", tmp.path() + "\\n.wav"}).code, 0);
        // With no target given, the waves go to Wave beside the archive, and the message repeats
        // the folder as it was typed.
        const Outcome unpacked = run({"unpack", archive});
        EXPECT_EQ(unpacked.out, "Unpacked 2 sounds into " + c.folder + "\\Wave\n") << unpacked.err;
        // Read back through the absolute path, which shows that the typed form led to the right
        // place. Sound 0 is as packed, sound 1 is the replacement.
        EXPECT_EQ(fixtures::read_file(path("game\\Wave\\0000.wav")),
                  fixtures::read_file(path("in\\0000.wav")));
        EXPECT_EQ(fixtures::read_file(path("game\\Wave\\0001.wav")),
                  fixtures::read_file(path("n.wav")));
        const Outcome given = run({"unpack", archive, c.folder + "\\out\\"});
        EXPECT_EQ(given.code, 0) << given.err;
        EXPECT_TRUE(fs::exists(dir / "game" / "out" / "0001.wav"));
    }
}

TEST_F(WindowsCli, NamesOutsideAsciiInArchivesFoldersAndIndexFiles) {
    const std::string names[] = {"sons-été", "звуки", "données\\Sons-ÉTÉ"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        write_waves(path(name), {{1, 8000, 8, 10}, {1, 8000, 8, 4}, {1, 8000, 8, 6}});
        const std::string archive = path(name + ".sfx");
        // The archive is there already: what it held must give way to the three sounds.
        fixtures::write_file(archive, fixtures::packed_archive({data(300)}));
        const Outcome packed = run({"pack", path(name), archive});
        EXPECT_EQ(packed.out, "Packed 3 sounds into " + archive + "\n") << packed.err;
        // 16 bytes of header, 28 for each of three entries and 20 of samples make 120; any
        // remainder of the 300-byte sound would make the file larger.
        EXPECT_EQ(fs::file_size(sfx::to_path(archive)), 16u + 3 * 28 + 10 + 4 + 6);

        // Two names for three sounds, with CR LF line ends: the carriage return must not end up in
        // a name.
        write_text(path(name + ".txt"), "дверь\r\nclé à molette\r\n");
        const Outcome listed = run({"list", archive, "--json"});
        EXPECT_NE(listed.out.find("\"name\": \"дверь\""), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("\"name\": \"clé à molette\""), std::string::npos) << listed.out;

        const std::string out = path(name + "-вывод");
        EXPECT_EQ(run({"unpack", archive, out}).out, "Unpacked 3 sounds into " + out + "\n");
        EXPECT_EQ(fixtures::names_in(out),
                  (std::vector<std::string>{"0000.wav", "0001.wav", "0002.wav"}));
        // The first two archives lie in the same folder, so the second round unpacks into a Wave
        // folder that already exists.
        EXPECT_EQ(run({"unpack", archive}).code, 0);
        EXPECT_TRUE(is_folder(sfx::join_path(sfx::parent_folder(archive), "Wave")));
    }
    // Nothing was written under a name spelt in another code page.
    EXPECT_EQ(fixtures::names_in(tmp.path()),
              (std::vector<std::string>{"Wave", "données", "sons-été", "sons-été-вывод",
                                        "sons-été.sfx", "sons-été.txt", "звуки", "звуки-вывод",
                                        "звуки.sfx", "звуки.txt"}));
}

TEST_F(WindowsCli, TheProgramTakesItsArgumentsAndPrintsNamesInUnicode) {
    write_waves(path("sons-été"), {{1, 8000, 8, 10}, {1, 8000, 8, 4}});
    const Bytes decoy = fixtures::packed_archive({data(5)});
    fixtures::write_file(path("sons-ete.sfx"), decoy); // what a best-fit code page would reach
    write_wave(path("n.wav"));
    const struct {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } cases[] = {
        {{"pack", "sons-été", "sons-été.sfx"}, 0, "Packed 2 sounds into sons-été.sfx\n", ""},
        {{"replace", "sons-été.sfx", "1", "n.wav"},
         0,
         "Replaced sound 1 of sons-été.sfx by n.wav (6 bytes)\n",
         ""},
        {{"unpack", "sons-été.sfx", "вывод"}, 0, "Unpacked 2 sounds into вывод\n", ""},
        // A path, not a "/option" (wine reads a leading "/" as a Unix path, Windows as a path
        // from the drive's root: neither is there).
        {{"list", "/nowhere/звуки.sfx"}, 1, "", "sfxtool: Cannot open file /nowhere/звуки.sfx: "},
    };
    // The order matters: the first case makes the archive, the second changes its sound 1, and the
    // third unpacks the result that is checked after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Outcome r = run_exe(c.args, tmp.path());
        EXPECT_EQ(r.code, c.code);
        std::erase(r.out, '\r'); // a Windows program's text output ends its lines in CR LF
        EXPECT_EQ(r.out, c.out);
        // Only the start is compared, as the reason after the last colon is not fixed by this
        // test.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    }
    EXPECT_EQ(fixtures::read_file(path("вывод\\0001.wav")), fixtures::read_file(path("n.wav")));
    EXPECT_EQ(fixtures::read_file(path("sons-ete.sfx")), decoy);
}

TEST_F(WindowsCli, AnArchiveAnotherProgramHoldsOpenIsLeftAsItWasAndSaysSo) {
    const std::string archive = path("a.sfx");
    const Bytes before = fixtures::packed_archive({data(10), data(20)});
    fixtures::write_file(archive, before);
    write_wave(path("n.wav"));
    write_waves(path("in"), {{1, 8000, 8, 4}});
    {
        // The holder shares reading only, so the archive can still be read but not replaced while
        // this scope lasts.
        Holder holder(archive);
        const Outcome replaced = run({"replace", archive, "1", path("n.wav")});
        EXPECT_EQ(replaced.code, 1);
        EXPECT_EQ(replaced.err.rfind("sfxtool: Failed to rename file new.sfx: ", 0), 0u)
            << replaced.err;
        const Outcome packed = run({"pack", path("in"), archive});
        EXPECT_EQ(packed.code, 1);
        EXPECT_EQ(packed.err.rfind("sfxtool: Cannot replace file " + archive + ": ", 0), 0u)
            << packed.err;
        // Both commands fail at different steps, yet each must name the cause, and in a single
        // line.
        for (const Outcome& r : {replaced, packed}) {
            EXPECT_NE(r.err.find("; " + archive + " is in use by another program\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(lines(r.err), 1u) << r.err;
        }
        EXPECT_EQ(fixtures::read_file(archive), before);
        // No new.sfx or other working file may stay behind after the failures.
        EXPECT_EQ(fixtures::names_in(tmp.path()),
                  (std::vector<std::string>{"a.sfx", "in", "n.wav"}));
    }
    // Once the other program lets go, the same replace goes through.
    EXPECT_EQ(run({"replace", archive, "1", path("n.wav")}).code, 0);
}

TEST_F(WindowsCli, AReadOnlyArchiveStaysReadOnlyThroughReplaceAndPack) {
    const std::string archive = path("a.sfx");
    fixtures::write_file(archive, fixtures::packed_archive({data(10), data(20)}));
    set_read_only(archive, true);
    write_wave(path("n.wav"));
    write_waves(path("in"), {{1, 8000, 8, 4}});

    const Outcome replaced = run({"replace", archive, "1", path("n.wav")});
    EXPECT_EQ(replaced.code, 0) << replaced.err;
    EXPECT_TRUE(read_only(archive));
    // The 20-byte sound gave way to the 6-byte one: 16 + 56 + 16 = 88 bytes.
    EXPECT_EQ(fs::file_size(sfx::to_path(archive)), 16u + 2 * 28 + 10 + 6);

    const Outcome packed = run({"pack", path("in"), archive});
    EXPECT_EQ(packed.code, 0) << packed.err;
    EXPECT_TRUE(read_only(archive));
    // Packing replaced both sounds by the single one of 4 bytes: 16 + 28 + 4 = 48.
    EXPECT_EQ(fs::file_size(sfx::to_path(archive)), 16u + 28 + 4);
    EXPECT_EQ(fixtures::names_in(tmp.path()), (std::vector<std::string>{"a.sfx", "in", "n.wav"}));
    set_read_only(archive, false); // so the folder can be removed
}

TEST_F(WindowsCli, DevicesAndFoldersAreNeitherReadNorWrittenOver) {
    write_waves(path("in"), {{1, 8000, 8, 4}});
    write_wave(path("n.wav"));
    fs::create_directory(dir / "d.sfx");
    for (const std::string& name : {std::string("NUL"), std::string("CON"), path("d.sfx")}) {
        SCOPED_TRACE(name);
        // The name takes each role in turn: archive to read, archive to change, wave to put in,
        // and archive to write.
        const std::vector<std::vector<std::string>> cases{
            {"list", name},
            {"unpack", name, path("out")},
            {"replace", name, "0", path("n.wav")},
            {"replace", path("in\\0000.wav"), "0", name},
            {"pack", path("in"), name},
        };
        for (const auto& args : cases) {
            const Outcome r = run(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(lines(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        }
    }
    // No out folder and no working file: each command gave up before leaving anything behind.
    EXPECT_EQ(fixtures::names_in(tmp.path()), (std::vector<std::string>{"d.sfx", "in", "n.wav"}));
    EXPECT_TRUE(fixtures::names_in(path("d.sfx")).empty());
}
