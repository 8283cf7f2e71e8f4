// Writers take turns: the writers' lock on an archive, held by real processes and threads, and the
// check at the rename against programs that take no lock.
#include "Error.h"
#include "File.h"
#include "Lock.h"
#include "Rewrite.h"
#include "Sfx.h"
#include "child_process.h"
#include "fixtures.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace fixtures;
using namespace std::chrono_literals;

namespace {

// The fields are in wave header order, so bytes per second is the rate times the block size: 8000
// * 1 = 8000 for mono 8-bit sound.
const sfx::WaveFormat kMono8{1, 1, 8000, 8000, 1, 8, 0};

// A zero time limit with both callbacks empty: if the lock is taken, the constructor throws
// ArchiveBusy at once instead of waiting, so a test can probe whether somebody holds it.
sfx::LockWait no_wait() {
    return {0ms, {}, {}};
}

// Decodes the directory from the file each time, so it shows what is on disk now and not what a
// rewrite returned. A number past the last sound throws from at() instead of reading beyond the
// records.
Bytes sound_of(const std::string& archive, std::uint32_t l) {
    const Bytes b = read_file(archive);
    const auto dir = sfx::decode_directory(b, b.size(), archive);
    const sfx::RECORD& r = dir.records.at(l);
    return Bytes(b.begin() + r.offset, b.begin() + r.offset + r.length);
}

// Each test gets its own folder holding one packed archive of three sounds. The directory ends at
// 16 + 3 * 28 = 100, so the sounds start at 100, 400 and 600 and the file is 700 bytes long.
class ArchiveLockTest : public ::testing::Test {
  protected:
    // Also called in the middle of a test to put the three sounds back after the archive was
    // overwritten, so it must stay callable more than once.
    void SetUp() override {
        write_file(archive, packed_archive({samples(300, 1), samples(200, 2), samples(100, 3)}));
    }
    // Must be declared before archive: members are initialised in declaration order, and archive
    // is built from dir.
    TempDir dir;
    const std::string archive = dir / "GAME.SFX";
};

} // namespace

TEST_F(ArchiveLockTest, ASecondWriterWaitsSaysSoThenGivesUpNamingTheArchive) {
    // Both locks belong to this one process, so the lock has to shut out a second holder inside a
    // process as well as one in another.
    const sfx::ArchiveLock first(archive);
    std::vector<std::string> told;
    const auto start = std::chrono::steady_clock::now();
    try {
        sfx::ArchiveLock second(
            archive, {150ms, [&](const std::string& line) { told.push_back(line); }, {}});
        FAIL() << "the second writer got the lock";
    } catch (const sfx::ArchiveBusy& e) {
        // The time is given with one decimal, so the 150 ms limit reads as 0.2 s.
        EXPECT_EQ(std::string(e.what()), archive + " is being written by another program; gave up "
                                                   "after 0.2 s, nothing was written");
    }
    // Only a lower bound is checked, since a busy machine can make the wait longer but must not
    // make it shorter.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    // The whole list is compared: the waiting line is told once, not again at every attempt.
    EXPECT_EQ(told, std::vector<std::string>{"waiting for another program that is writing " +
                                             archive + "..."});
}

TEST_F(ArchiveLockTest, ReadersNeverNeedIt) {
    const Bytes before = read_file(archive);
    const sfx::ArchiveLock lock(archive);
    const sfx::File reader(archive, sfx::File::Mode::Read);
    // Read through a File of its own while the lock is held: opening and reading must not be
    // blocked by it, nor may they change the archive.
    EXPECT_EQ(sfx::read_directory(reader, archive).records.size(), 3u);
    EXPECT_EQ(read_file(archive), before);
    sfx::make_folders(dir / "Wave");
    sfx::Unpack(archive, dir / "Wave");
    // Files are numbered from 0, so 0001.wav is the second sound: a 44-byte wave header and its
    // 200 bytes.
    EXPECT_EQ(read_file(dir / "Wave/0001.wav").size(), 44u + 200u);
}

TEST_F(ArchiveLockTest, AHolderKilledWithSigkillLeavesTheArchiveToTheNextWriterAtOnce) {
    ChildProcess holder(program("lock_holder"), {archive});
    // The child prints this once it holds the lock. Going on earlier would race with it, and the
    // refusal below could fail to come.
    ASSERT_TRUE(holder.said("locked")) << holder.out();
    EXPECT_THROW(sfx::ArchiveLock(archive, no_wait()), sfx::ArchiveBusy);
    holder.kill();
    // The kill only sends the signal. The system drops the lock when the process has ended, so
    // without this wait the lock below, which does not wait, could still find the archive busy.
    holder.wait();
    sfx::ArchiveLock next(archive, no_wait());
    // Passing the lock makes the rewrite work under the one already held. A lock of its own would
    // collide with it, as two locks in one process exclude each other.
    sfx::RewriteArchive(archive, 1, kMono8, samples(50, 9), {}, &next);
    EXPECT_EQ(sound_of(archive, 1), samples(50, 9));
}

TEST_F(ArchiveLockTest, AWriterThatWaitedWorksOnWhatTheOtherOneWrote) {
    // Set by the first writer's progress callback and read by this thread, hence atomic.
    std::atomic<bool> writing{false};
    std::thread first([&] {
        sfx::RewriteArchive(archive, 0, kMono8, samples(40, 7),
                            [&](const std::string&, auto, auto) {
                                // The exchange lets the pause happen on the first progress call
                                // alone, which keeps the first rewrite busy for 300 ms while the
                                // second writer asks for the lock.
                                if (!writing.exchange(true)) std::this_thread::sleep_for(300ms);
                            });
    });
    // The second writer may start only once the first rewrite is under way. Otherwise it could win
    // the lock and never have to wait.
    while (!writing)
        std::this_thread::sleep_for(1ms);
    bool waited = false;
    sfx::ArchiveLock second(archive, {10s, [&](const std::string&) { waited = true; }, {}});
    // Sound 2 is replaced in whatever the archive holds after the wait. Had the directory been
    // read before the lock was granted, sound 0 would come back as its old 300 bytes and the first
    // writer's 40 would be lost.
    sfx::RewriteArchive(archive, 2, kMono8, samples(60, 8), {}, &second);
    first.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(sound_of(archive, 0), samples(40, 7));
    EXPECT_EQ(sound_of(archive, 1), samples(200, 2));
    EXPECT_EQ(sound_of(archive, 2), samples(60, 8));
}

TEST_F(ArchiveLockTest, TheLockStaysWithTheNewArchiveAfterTheRename) {
    sfx::ArchiveLock lock(archive);
    sfx::RewriteArchive(archive, 1, kMono8, samples(10, 4), {}, &lock);
    // The rewrite puts a new file under the old name. The lock must then identify that new file,
    // or other writers could lock it while this one still holds the replaced one.
    EXPECT_EQ(sfx::file_identity(archive), lock.identity());
    EXPECT_THROW(sfx::ArchiveLock(archive, no_wait()), sfx::ArchiveBusy);
    // and a second rewrite under it reads the first one's archive
    sfx::RewriteArchive(archive, 2, kMono8, samples(20, 5), {}, &lock);
    EXPECT_EQ(sound_of(archive, 1), samples(10, 4));
    EXPECT_EQ(sound_of(archive, 2), samples(20, 5));
}

// Another program that takes no lock writes the archive while a rewrite runs: in place, or (where
// the system lets a file held open be replaced) by a rename over it. The rewrite finds it at its
// own rename and writes nothing.
TEST_F(ArchiveLockTest, AnArchiveChangedByAProgramThatTakesNoLockIsNeverWrittenOver) {
    // One sound of 5 bytes, so the intruder's archive differs from ours in size as well as in
    // content.
    const Bytes theirs = packed_archive({samples(5, 5)});
    std::vector<std::pair<const char*, std::function<void()>>> intruders{
        {"in place", [&] { write_file(archive, theirs); }},
    };
#ifndef _WIN32
    intruders.emplace_back("renamed over", [&] {
        write_file(dir / "theirs.sfx", theirs);
        std::filesystem::rename(sfx::to_path(dir / "theirs.sfx"), sfx::to_path(archive));
    });
#endif
    for (const auto& [how, intrude] : intruders) {
        SCOPED_TRACE(how);
        // The intruder before this one left its own archive in place, so each round starts from
        // the three sounds again.
        SetUp();
        bool done = false;
        EXPECT_THROW(sfx::RewriteArchive(archive, 1, kMono8, samples(50, 9),
                                         [&](const std::string&, auto, auto) {
                                             // Progress is reported many times, but the intruder
                                             // must strike once, after the rewrite has started and
                                             // before its rename.
                                             if (!std::exchange(done, true)) intrude();
                                         }),
                     sfx::ArchiveChanged);
        EXPECT_EQ(read_file(archive), theirs);
        // Neither the rewrite's temporary file nor theirs.sfx may remain.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"GAME.SFX"});
    }
}

TEST_F(ArchiveLockTest, AWriterRefusesAnArchiveThatIsNotTheOneItRead) {
    const auto loaded = sfx::file_identity(archive);
    ASSERT_TRUE(loaded);
    std::this_thread::sleep_for(20ms); // a later modification time, on any file system's clock
    // Only the content of the last sound differs. The sizes are the same, 700 bytes in both, so
    // the size alone cannot tell the two archives apart.
    write_file(archive, packed_archive({samples(300, 1), samples(200, 2), samples(100, 4)}));
    const sfx::ArchiveLock lock(archive);
    EXPECT_THROW(lock.expect(*loaded), sfx::ArchiveChanged);
    // The identity is taken afresh here, which shows that the refusal above came from the stale
    // one and not from the lock.
    EXPECT_NO_THROW(lock.expect(*sfx::file_identity(archive)));
}

TEST_F(ArchiveLockTest, PackOverALockedArchiveWritesNothingAndANewArchiveNeedsNoLock) {
    sfx::make_folders(dir / "Wave");
    sfx::Unpack(archive, dir / "Wave");
    const Bytes before = read_file(archive);
    {
        // The inner block ends this lock before the last Pack, which could not get the archive
        // otherwise.
        const sfx::ArchiveLock other(archive);
        EXPECT_THROW(sfx::Pack(archive, dir / "Wave", {}, no_wait()), sfx::ArchiveBusy);
        EXPECT_EQ(read_file(archive), before);
        // A lock on one archive does not hold up the writing of another in the same folder.
        EXPECT_EQ(sfx::Pack(dir / "new.sfx", dir / "Wave", {}, no_wait()), 3u);
    }
    EXPECT_EQ(sfx::Pack(archive, dir / "Wave", {}, no_wait()), 3u);
    // Unpacking and packing again gives the same bytes, so the finished write can be compared with
    // the original too.
    EXPECT_EQ(read_file(archive), before);
}

TEST_F(ArchiveLockTest, WhatKilledWritersLeftGoesWithTheNextWriteAndNothingElse) {
    // Started without an archive, the helper exits with code 2. That yields the id of a process
    // that has surely ended, for use in the file names below.
    ChildProcess gone(program("lock_holder"), {});
    ASSERT_EQ(gone.wait(), 2);
    // The live helper locks an archive in another folder, so that it neither blocks the rewrite
    // here nor adds names to the folder under test.
    TempDir elsewhere;
    write_file(elsewhere / "held.sfx", samples(10, 1));
    ChildProcess alive(program("lock_holder"), {elsewhere / "held.sfx"});
    ASSERT_TRUE(alive.said("locked"));
    const std::string dead = std::to_string(gone.id());
    const std::vector<std::string> kept{
        ".GAME.SFX.tmp-" + std::to_string(alive.id()) + "-abcdefgh", // its writer may be at work
        ".GAME.SFX.tmp-12x4-abcdefgh",                               // not our pattern
        ".GAME.SFX.tmp-abcdefgh",                                    // nor this
        ".OTHER.SFX.tmp-" + dead + "-abcdefgh",                      // another archive's
        "GAME.SFX.tmp-" + dead + "-abcdefgh",                        // not hidden
    };
    for (const std::string& name : kept)
        write_file(dir / name, samples(10, 1));
    // The one name that fits in all respects: hidden, this archive's name, and the id of a process
    // that is gone. It is missing from the expected list, so the rewrite must remove it.
    write_file(dir / (".GAME.SFX.tmp-" + dead + "-abcdefgh"), samples(10, 1));
    sfx::RewriteArchive(archive, 1, kMono8, samples(50, 9));
    std::vector<std::string> expected = kept;
    expected.push_back("GAME.SFX");
    // Sorted because the comparison is by position, and GAME.SFX was added last although its place
    // among the dotted names is another one.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);
}
