#include "Error.h"
#include "File.h"
#include "fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    expect.insert(expect.end(), src.begin() + 123, src.begin() + 123 + std::ptrdiff_t(len));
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
        EXPECT_EQ(names_in(dir.path()).size(), 3u);
    }
    EXPECT_EQ(read_file(dir / "a.sfx"), Bytes(5, 1));
    EXPECT_EQ(read_file(dir / "new.sfx"), Bytes(4, 9));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.sfx", "new.sfx"}));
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
    sfx::make_folders(dir / "a.sfx/inside"); // a non-empty folder cannot be renamed over
    try {
        sfx::AtomicFile f(dir / "a.sfx");
        f.commit("Failed to rename file new.sfx");
        FAIL();
    } catch (const sfx::Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to rename file new.sfx", 0), 0u) << e.what();
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.sfx"});
}
