#include "Error.h"
#include "File.h"
#include "Wav.h"
#include "fixtures.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#endif

using namespace fixtures;
namespace fs = std::filesystem;

class CopyRange : public testing::TestWithParam<std::uint64_t> {};

TEST_P(CopyRange, CopiesExactlyTheRangeToItsPlace) {
    const std::uint64_t len = GetParam();
    TempDir dir;
    const Bytes src = samples(len + 300, 11);
    write_file(dir / "src", src);
    sfx::File in(dir / "src", sfx::File::Mode::Read);
    {
        sfx::File out(dir / "dst", sfx::File::Mode::Create);
        out.write_at(0, Bytes(7, 0xAB));
        sfx::copy_range(in, 123, out, 7, len);
    }
    Bytes expect(7, 0xAB);
    fixtures::append_bytes(expect, src.data() + 123, len);
    EXPECT_EQ(read_file(dir / "dst"), expect);
}

// Both sides of the switch to the kernel's copy, and a range of several buffers.
INSTANTIATE_TEST_SUITE_P(Sizes, CopyRange,
                         testing::Values(0u, 1u, 256u * 1024 + 5, sfx::kKernelCopyThreshold - 1,
                                         sfx::kKernelCopyThreshold,
                                         3 * sfx::kKernelCopyThreshold + 17));

TEST(CopyRangeErrors, ARangePastTheEndOfTheSourceIsAnError) {
    TempDir dir;
    write_file(dir / "src", samples(100, 1));
    sfx::File in(dir / "src", sfx::File::Mode::Read);
    sfx::File out(dir / "dst", sfx::File::Mode::Create);
    EXPECT_THROW(sfx::copy_range(in, 50, out, 0, 51), sfx::Error);
    write_file(dir / "big", samples(sfx::kKernelCopyThreshold, 2));
    sfx::File big(dir / "big", sfx::File::Mode::Read);
    EXPECT_THROW(sfx::copy_range(big, 10, out, 0, sfx::kKernelCopyThreshold), sfx::Error);
}

TEST(FileErrors, MessagesNameThePath) {
    TempDir dir;
    try {
        sfx::File f(dir / "none", sfx::File::Mode::Read);
        FAIL();
    } catch (const sfx::Error& e) {
#ifdef _WIN32 // the system's own words, which differ between Windows versions and wine
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file " + (dir / "none") + ": ", 0), 0u);
#else
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file " + (dir / "none") + ": No such file or directory");
#endif
    }
    EXPECT_THROW(sfx::File(dir.path(), sfx::File::Mode::Read), sfx::Error);
}

#ifndef _WIN32 // POSIX modes and links; Windows attributes are tested in windows_test
TEST(AtomicFile, CommitReplacesTheTargetAndKeepsItsPermissions) {
    TempDir dir;
    write_file(dir / "a.sfx", Bytes(5, 1));
    ::chmod((dir / "a.sfx").c_str(), 0640);
    {
        sfx::AtomicFile f(dir / "a.sfx");
        f.file().write_at(0, Bytes(3, 2));
        f.commit();
    }
    EXPECT_EQ(read_file(dir / "a.sfx"), Bytes(3, 2));
    struct stat st {};
    ::stat((dir / "a.sfx").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.sfx"});
}

#endif

TEST(AtomicFile, WithoutCommitTheTargetStaysAndNoTemporaryFileIsLeft) {
    TempDir dir;
    write_file(dir / "a.sfx", Bytes(5, 1));
    write_file(dir / "new.sfx", Bytes(4, 9)); // somebody's own file: never touched
    {
        sfx::AtomicFile f(dir / "a.sfx");
        f.file().write_at(0, Bytes(3, 2));
        // Where the file system has unnamed files, nothing new shows while it is written.
        EXPECT_EQ(names_in(dir.path()).size(), has_unnamed_files(dir.path()) ? 2u : 3u);
    }
    EXPECT_EQ(read_file(dir / "a.sfx"), Bytes(5, 1));
    EXPECT_EQ(read_file(dir / "new.sfx"), Bytes(4, 9));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.sfx", "new.sfx"}));
}

// A new name only: the way back of a mod pack must never land on a file that is there.
TEST(AtomicFile, CommitNewNeverReplacesAFile) {
    TempDir dir;
    write_file(dir / "taken", Bytes(3, 1));
    {
        sfx::AtomicFile f(dir / "taken");
        f.file().write_at(0, Bytes(4, 2));
        EXPECT_FALSE(f.commit_new(dir / "taken"));
        EXPECT_TRUE(f.commit_new(dir / "free"));
    }
    EXPECT_EQ(read_file(dir / "taken"), Bytes(3, 1));
    EXPECT_EQ(read_file(dir / "free"), Bytes(4, 2));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"free", "taken"}));
    {
        sfx::AtomicFile f(dir / "taken");
        EXPECT_FALSE(f.commit_new(dir / "free"));
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"free", "taken"}));
}

#ifndef _WIN32
TEST(AtomicFile, ASymlinkedTargetStaysALink) {
    TempDir dir;
    sfx::make_folders(dir / "real");
    write_file(dir / "real/a.sfx", Bytes(5, 1));
    fs::create_symlink("real/a.sfx", dir / "link.sfx");
    {
        sfx::AtomicFile f(dir / "link.sfx");
        f.file().write_at(0, Bytes(2, 7));
        f.commit();
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.sfx"));
    EXPECT_EQ(read_file(dir / "real/a.sfx"), Bytes(2, 7));
}

TEST(AtomicFile, ANewTargetGetsOrdinaryPermissions) {
    TempDir dir;
    {
        sfx::AtomicFile f(dir / "n.sfx");
        f.commit();
    }
    struct stat st {};
    ::stat((dir / "n.sfx").c_str(), &st);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}
#endif

TEST(AtomicFile, AFailedRenameKeepsTheTargetAndSaysSo) {
    TempDir dir;
    try {
        sfx::AtomicFile f(dir / "a.sfx");
        f.file().write_at(0, Bytes(3, 2));
        // Somebody puts a folder there meanwhile: a non-empty folder cannot be renamed over.
        sfx::make_folders(dir / "a.sfx/inside");
        f.commit("Failed to rename file new.sfx");
        FAIL();
    } catch (const sfx::Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to rename file new.sfx", 0), 0u) << e.what();
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.sfx"});
}

#ifndef _WIN32 // write limits, owners, FIFOs, sockets, devices and TMPDIR are POSIX's
// Whatever is written, messages name the file the user knows, never the hidden new one.
TEST(AtomicFile, WriteErrorsNameTheTarget) {
    TempDir dir;
    const int code = exit_code_with_file_limit(1000, [&] {
        sfx::AtomicFile f(dir / "F.sfx");
        try {
            f.file().write_at(0, Bytes(5000, 1));
        } catch (const sfx::Error& e) {
            if (std::string(e.what()).rfind("Cannot write the new " + (dir / "F.sfx") + ": ", 0) ==
                0)
                throw;
            std::fprintf(stderr, "%s\n", e.what());
            _exit(4);
        }
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// A root that saves a user's archive leaves it the user's, with its group and its bits.
TEST(AtomicFile, OwnerAndGroupCarryOverWhereTheProcessMay) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
    TempDir dir;
    write_file(dir / "a.sfx", Bytes(5, 1));
    ASSERT_EQ(::chown((dir / "a.sfx").c_str(), 65534, 65534), 0);
    ::chmod((dir / "a.sfx").c_str(), 0640);
    {
        sfx::AtomicFile f(dir / "a.sfx");
        f.file().write_at(0, Bytes(3, 2));
        f.commit();
    }
    struct stat st {};
    ::stat((dir / "a.sfx").c_str(), &st);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Made in each test: kinds of path that are not regular files.
struct NotAFile {
    const char* what;
    std::function<std::string(const TempDir&)> make; // returns the path
};

std::string make_fifo(const TempDir& dir) {
    ::mkfifo((dir / "f.sfx").c_str(), 0600);
    return dir / "f.sfx";
}

std::string make_socket(const TempDir& dir) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = dir / "s.sfx";
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(s);
    return path;
}

const std::vector<NotAFile> kNotFiles{
    {"FIFO", make_fifo},
    {"socket", make_socket},
    {"device", [](const TempDir&) { return std::string("/dev/zero"); }},
    {"link to a device",
     [](const TempDir& dir) {
         fs::create_symlink("/dev/null", dir / "n.sfx");
         return dir / "n.sfx";
     }},
    {"folder",
     [](const TempDir& dir) {
         sfx::make_folders(dir / "d.sfx");
         return dir / "d.sfx";
     }},
};

// Nothing blocks on such a path or writes into it: each is refused at once, naming it. A hang
// would end the test by the alarm.
TEST(NotARegularFile, IsRefusedAtOnceForReadingAndWriting) {
    for (const NotAFile& c : kNotFiles) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = c.make(dir);
        ::alarm(20);
        for (const auto mode : {sfx::File::Mode::Read, sfx::File::Mode::Create}) {
            try {
                sfx::File f(path, mode);
                ADD_FAILURE() << "opened";
            } catch (const sfx::Error& e) {
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            }
        }
        try {
            sfx::AtomicFile f(path);
            f.commit();
            ADD_FAILURE() << "written over";
        } catch (const sfx::Error& e) {
            // A link is followed: the message names what it points to.
            EXPECT_NE(std::string(e.what()).find(sfx::resolve_link(path)), std::string::npos)
                << e.what();
        }
        // The editor's replacement loader goes through the same check, with its own text.
        try {
            sfx::load_replace_wave(path);
            ADD_FAILURE() << "loaded as a wave";
        } catch (const sfx::WaveLoadError& e) {
            EXPECT_STREQ(e.what(), "Failed to open wave file");
        }
        ::alarm(0);
        EXPECT_FALSE(fs::is_regular_file(path));
    }
}

// Undo keeps large sounds in scratch files: they read back what was written and have no name.
TEST(ScratchFile, HoldsWhatIsWrittenAndHasNoName) {
    TempDir dir;
    const char* saved = std::getenv("TMPDIR");
    const std::string restore = saved ? saved : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    sfx::File scratch = sfx::File::temporary();
    saved ? ::setenv("TMPDIR", restore.c_str(), 1) : ::unsetenv("TMPDIR");
    const Bytes data = samples(sfx::kKernelCopyThreshold + 5, 3);
    scratch.write_at(0, data);
    Bytes back(data.size());
    scratch.read_exact_at(0, back);
    EXPECT_EQ(back, data);
    EXPECT_EQ(scratch.describe(), "a temporary file in " + dir.path());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}
#endif
