// Two sfxtool programs writing one archive at once: neither loses the other's work, and one that
// cannot have the archive says so in one line and writes nothing.
#include "child_process.h"
#include "cli_fixture.h"

#include <chrono>
#include <iostream>
#include <thread>

using fixtures::ChildProcess;
using fixtures::program;
using namespace std::chrono_literals;

namespace {

class TwoWriters : public CliTest {
  protected:
    // A 40-sound archive of about 2.4 MB, so a rewrite takes long enough to be met in the middle.
    void SetUp() override {
        std::vector<Bytes> sounds;
        for (std::uint32_t i = 0; i < 40; ++i)
            sounds.push_back(fixtures::samples(60000, i));
        fixtures::write_file(archive, fixtures::packed_archive(sounds));
    }
    // A canonical mono 8-bit wave whose samples are `n` bytes made from `seed`.
    std::string wave(const std::string& name, std::size_t n, std::uint32_t seed) const {
        fixtures::write_file(path(name),
                             fixtures::canonical_wave(fixtures::samples(n, seed), 1, 8000, 8));
        return path(name);
    }
    Bytes sound(std::uint32_t l) const {
        const Bytes b = fixtures::read_file(archive);
        const auto dir = sfx::decode_directory(b, b.size(), archive);
        const RECORD& r = dir.records.at(l);
        return Bytes(b.begin() + r.offset, b.begin() + r.offset + r.length);
    }
    // Starts `first`, then `second` after `offset`; both run to their ends.
    static std::pair<Outcome, Outcome> together(const std::vector<std::string>& first,
                                                const std::vector<std::string>& second,
                                                std::chrono::milliseconds offset) {
        ChildProcess a(program("sfxtool"), first);
        std::this_thread::sleep_for(offset);
        ChildProcess b(program("sfxtool"), second);
        const int ca = a.wait(), cb = b.wait();
        return {{ca, a.out(), a.err()}, {cb, b.out(), b.err()}};
    }
    const std::string archive = path("GAME.SFX");
};

const std::string kRefusal = " is being written by another program; ";

} // namespace

// Every replace that says it replaced is in the archive; with --no-wait some are refused, each in
// one line, writing nothing; the archive is always whole.
TEST_F(TwoWriters, TwoReplacesNeverLoseEachOther) {
    const std::string a = wave("a.wav", 150000, 100), b = wave("b.wav", 250000, 200);
    for (const bool wait : {true, false}) {
        int refused = 0;
        const int rounds = wait ? 20 : 10;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE((wait ? "waiting, round " : "--no-wait, round ") + std::to_string(round));
            const Bytes before3 = sound(3), before30 = sound(30);
            std::vector<std::string> first{"replace", archive, "3", a};
            std::vector<std::string> second{"replace", archive, "30", b};
            if (!wait) {
                first.push_back("--no-wait");
                second.push_back("--no-wait");
            }
            const auto [ra, rb] = together(first, second, std::chrono::milliseconds(round % 10));
            EXPECT_EQ(sound(3), ra.code == 0 ? fixtures::samples(150000, 100) : before3) << ra.err;
            EXPECT_EQ(sound(30), rb.code == 0 ? fixtures::samples(250000, 200) : before30)
                << rb.err;
            for (const Outcome* r : {&ra, &rb}) {
                if (r->code == 0) continue;
                ++refused;
                EXPECT_FALSE(wait) << r->err;
                EXPECT_EQ(r->err, "sfxtool: " + archive + kRefusal + "nothing was written\n");
            }
            EXPECT_EQ(run({"check", archive}).code, 0);
            // The next round replaces both sounds again with something else.
            ASSERT_EQ(run({"replace", archive, "3", wave("c.wav", 1000, round)}).code, 0);
            ASSERT_EQ(run({"replace", archive, "30", wave("d.wav", 1000, round + 50)}).code, 0);
        }
        if (wait) {
            EXPECT_EQ(refused, 0);
        } else {
            // How often the two met in the middle of a rewrite, for whoever reads the log.
            std::cout << refused << " of 20 replaces refused with --no-wait\n";
        }
    }
    EXPECT_EQ(fixtures::names_in(tmp.path()),
              (std::vector<std::string>{"GAME.SFX", "a.wav", "b.wav", "c.wav", "d.wav"}));
}

#ifdef SFX_HAVE_MODS
TEST_F(TwoWriters, AModApplyAndAReplaceFromAFolderBothLand) {
    // The pack replaces sound 5 (made from a copy); the folder replaces sound 20.
    fixtures::write_file(path("modded.sfx"), fixtures::read_file(archive));
    ASSERT_EQ(run({"replace", path("modded.sfx"), "5", wave("p.wav", 90000, 5)}).code, 0);
    ASSERT_EQ(run({"mod", "create", archive, path("modded.sfx"), "-o", path("p.sfxmod")}).code, 0);
    sfx::make_folders(path("in"));
    wave("in/0020.wav", 70000, 20);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Bytes original = fixtures::read_file(archive);
        const auto [ra, rb] =
            together({"mod", "apply", path("p.sfxmod"), archive},
                     {"replace", archive, "--from", path("in")}, std::chrono::milliseconds(round));
        ASSERT_EQ(ra.code, 0) << ra.err;
        ASSERT_EQ(rb.code, 0) << rb.err;
        EXPECT_EQ(sound(5), fixtures::samples(90000, 5));
        EXPECT_EQ(sound(20), fixtures::samples(70000, 20));
        EXPECT_EQ(run({"check", archive}).code, 0);
        // Back to the start: the way-back pack is written beside the archive, and used here.
        const std::string back = archive + ".before-p.sfxmod";
        fixtures::write_file(archive, original);
        sfx::remove_file(back);
    }
}
#endif

TEST_F(TwoWriters, AWriterThatMeetsTheLockSaysItWaitsThenGivesUpWithNothingWritten) {
    const std::string a = wave("a.wav", 100, 1);
    const Bytes before = fixtures::read_file(archive);
    ChildProcess holder(program("lock_holder"), {archive});
    ASSERT_TRUE(holder.said("locked"));
    const Outcome waited = run({"replace", archive, "3", a, "--wait", "0.3"});
    EXPECT_EQ(waited.code, 1);
    EXPECT_EQ(waited.err, "sfxtool: waiting for another program that is writing " + archive +
                              "...\nsfxtool: " + archive + kRefusal +
                              "gave up after 0.3 s, nothing was written\n");
    const Outcome at_once = run({"pack", path("none"), archive, "--no-wait"});
    EXPECT_EQ(at_once.code, 1); // no folder: refused before the lock is asked for
    sfx::make_folders(path("Wave"));
    ASSERT_EQ(run({"unpack", archive, path("Wave")}).code, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pack", path("Wave"), archive, "--no-wait"},
          {"replace", archive, "--from", path("Wave"), "--no-wait"},
          {"replace", archive, "0", a, "--no-wait"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_EQ(r.err, "sfxtool: " + archive + kRefusal + "nothing was written\n");
    }
    EXPECT_EQ(fixtures::read_file(archive), before);
    holder.kill();
    holder.wait();
    EXPECT_EQ(run({"replace", archive, "3", a, "--no-wait"}).code, 0);
}

TEST_F(TwoWriters, WaitOptionsAreCheckedAsUsage) {
    const std::string a = wave("a.wav", 100, 1);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"replace", archive, "3", a, "--wait", "-1"},
          {"replace", archive, "3", a, "--wait", "soon"},
          {"replace", archive, "3", a, "--wait", "2", "--no-wait"}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 2) << args[4];
        EXPECT_EQ(lines(r.err), 1u) << r.err;
    }
}
