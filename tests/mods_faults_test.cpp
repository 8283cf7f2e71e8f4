// Mod packs abused: an output that is one of the inputs, an archive with bytes after its last
// sound, way-back names that are taken, too long or growing, a refusal a script reads as JSON, and
// the way back an interrupted apply left behind.
#include "Manifest.h"
#include "Mod.h"
#include "ModPack.h"
#include "mod_fixture.h"

#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

const sfx::WaveFormat kMono8{1, 1, 11025, 11025, 1, 8, 0};

class ModFaults : public ModTest {
  protected:
    // a.sfx with five sounds, and b.sfx, the same with sound 3 replaced; p.sfxmod takes a to b.
    void SetUp() override {
        write_archive("a", five_sounds());
        copy("a", "b");
        sfx::RewriteArchive(path("b.sfx"), 3, kMono8, fixtures::samples(5, 61));
        ASSERT_EQ(run({"mod", "create", path("a.sfx"), path("b.sfx"), "-o", path("p.sfxmod")}).code,
                  0);
    }
    // The way-back pack the last apply named.
    static std::string way_back_in(const std::string& out) {
        const std::string said = "To take it back: sfxtool mod apply ";
        const auto at = out.find(said);
        if (at == std::string::npos) return {};
        const auto start = at + said.size();
        return out.substr(start, out.find(' ', start) - start);
    }
};

} // namespace

// An output that is one of the inputs is refused whatever the options; another archive or a wave
// only without --force; the inputs are left exactly as they were.
TEST_F(ModFaults, CreateNeverWritesOverItsOwnInputs) {
    sfx::make_folders(path("in"));
    fixtures::write_file(path("in/0002.wav"),
                         fixtures::canonical_wave(fixtures::samples(9, 7), 1, 11025, 8));
    fixtures::write_file(path("other.sfx"), fixtures::packed_archive({data(4)}));
    fixtures::write_file(path("w.wav"), fixtures::canonical_wave(data(4), 1, 8000, 8));
    struct Case {
        std::vector<std::string> args;
        std::string refused; // what the line says; empty: written
    };
    const std::string mine = "one of the files the pack is made from";
    const std::vector<Case> cases{
        {{path("a.sfx"), path("b.sfx"), "-o", path("a.sfx")}, mine},
        {{path("a.sfx"), path("b.sfx"), "-o", path("b.sfx"), "--force"}, mine},
        {{path("a.sfx"), path("b.sfx"), "-o", path("in/../a.sfx")}, mine},
        {{path("a.sfx"), path("b.sfx"), "-o", path("a.txt")}, mine},
        {{path("a.sfx"), "--from", path("in"), "-o", path("a.sfx")}, mine},
        {{path("a.sfx"), "--from", path("in"), "-o", path("in/0002.wav"), "--force"}, mine},
        {{path("a.sfx"), path("b.sfx"), "-o", path("other.sfx")}, "is a sound archive of 1 sounds"},
        {{path("a.sfx"), path("b.sfx"), "-o", path("w.wav")}, "is a wave file"},
        {{path("a.sfx"), path("b.sfx"), "-o", path("other.sfx"), "--force"}, ""},
        {{path("a.sfx"), path("b.sfx"), "-o", path("p.sfxmod")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2] + " " + c.args[3]);
        std::vector<std::string> args{"mod", "create"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto before = fixtures::names_in(tmp.path());
        const Bytes a = archive("a"), b = archive("b"), wave = fixtures::read_file(path("w.wav"));
        const Bytes input = fixtures::read_file(path("in/0002.wav"));
        const Outcome r = run(args);
        if (c.refused.empty()) {
            EXPECT_EQ(r.code, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.refused), std::string::npos) << r.err;
        EXPECT_EQ(archive("a"), a);
        EXPECT_EQ(archive("b"), b);
        EXPECT_EQ(fixtures::read_file(path("w.wav")), wave);
        EXPECT_EQ(fixtures::read_file(path("in/0002.wav")), input);
        EXPECT_EQ(fixtures::names_in(tmp.path()), before);
    }
}

// Bytes after the last sound, which a rewrite of the last sound drops, come back with the way back.
TEST_F(ModFaults, TheWayBackGivesBackTheBytesAfterTheLastSound) {
    std::vector<Bytes> eight;
    for (std::uint32_t i = 0; i < 8; ++i)
        eight.push_back(fixtures::samples(20 + i, i));
    Bytes original = fixtures::packed_archive(eight);
    const Bytes tail = fixtures::samples(120, 99);
    original.insert(original.end(), tail.begin(), tail.end());
    fixtures::write_file(path("t.sfx"), original);
    fixtures::write_file(path("m.sfx"), original);
    sfx::RewriteArchive(path("m.sfx"), 7, kMono8, fixtures::samples(33, 7));
    ASSERT_EQ(run({"mod", "create", path("t.sfx"), path("m.sfx"), "-o", path("q.sfxmod")}).code, 0);
    const Outcome applied = run({"mod", "apply", path("q.sfxmod"), path("t.sfx")});
    ASSERT_EQ(applied.code, 0) << applied.err;
    const Bytes after = fixtures::read_file(path("t.sfx"));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), after.end() - 120)); // carried over
    EXPECT_EQ(run({"check", path("t.sfx")}).code, 0);
    const Outcome back = run({"mod", "apply", way_back_in(applied.out), path("t.sfx")});
    ASSERT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(fixtures::read_file(path("t.sfx")), original);
}

// Whatever holds the way back's first name, the next free name is taken and said; a name that
// would be too long is shortened; the way back of a way back does not grow.
TEST_F(ModFaults, TheWayBackAlwaysFindsANameThatFits) {
    const std::string first = path("a.sfx.before-p.sfxmod");
    std::vector<std::function<void()>> taken{
        [&] { sfx::make_folders(first); },
#ifndef _WIN32
        [&] { ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0); },
        [&] {
            fs::create_symlink("/proc/self/status", sfx::to_path(first));
        }, // another file system
        [&] { fs::create_symlink(path("b.sfx"), sfx::to_path(first)); },
#endif
    };
    const Bytes a = archive("a");
    for (std::size_t k = 0; k < taken.size(); ++k) {
        SCOPED_TRACE(k);
        fixtures::write_file(path("a.sfx"), a);
        taken[k]();
        const Bytes b = archive("b");
        const Outcome r = run({"mod", "apply", path("p.sfxmod"), path("a.sfx")});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(way_back_in(r.out), path("a.sfx.before-p.2.sfxmod"));
        EXPECT_EQ(archive("b"), b); // a link there is never followed
        fs::remove_all(sfx::to_path(first));
        fs::remove(sfx::to_path(path("a.sfx.before-p.2.sfxmod")));
    }

    fixtures::write_file(path("a.sfx"), a);
    const std::string long_pack = path(std::string(240, 'x') + ".sfxmod");
    fs::copy_file(sfx::to_path(path("p.sfxmod")), sfx::to_path(long_pack));
    Outcome r = run({"mod", "apply", long_pack, path("a.sfx")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string back = way_back_in(r.out);
    EXPECT_LE(sfx::file_name(back).size(), 255u);
    EXPECT_TRUE(sfx::file_exists(back)) << back;
    // Back and forth thirty times: every name fits, and they stop growing.
    std::size_t longest = 0;
    for (int round = 0; round < 30; ++round) {
        r = run({"mod", "apply", back, path("a.sfx")});
        ASSERT_EQ(r.code, 0) << round << ": " << r.err;
        fs::remove(sfx::to_path(back));
        back = way_back_in(r.out);
        longest = std::max(longest, sfx::file_name(back).size());
    }
    EXPECT_LE(longest, 255u);
    EXPECT_EQ(archive("a"), archive("b")); // an even number of ways back from b
}

// A refused apply prints its plan as JSON too, with why nothing was written.
TEST_F(ModFaults, ARefusedApplyTellsAScriptWhyInJson) {
    copy("a", "c");
    sfx::RewriteArchive(path("c.sfx"), 3, kMono8, fixtures::samples(6, 62)); // neither a nor b
    const Bytes before = archive("c");
    const Outcome r = run({"mod", "apply", path("p.sfxmod"), path("c.sfx"), "--json"});
    EXPECT_EQ(r.code, 1);
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_FALSE(j["written"].get<bool>());
    EXPECT_EQ(j["sounds"][0]["state"], "changed");
    EXPECT_NE(j["reason"].get<std::string>().find("changed since the pack was made"),
              std::string::npos);
    EXPECT_EQ(archive("c"), before);
    const Outcome dry =
        run({"mod", "apply", path("p.sfxmod"), path("c.sfx"), "--json", "--dry-run"});
    EXPECT_EQ(nlohmann::json::parse(dry.out)["reason"],
              "sounds have changed since the pack was made");
    const Outcome fine = run({"mod", "apply", path("p.sfxmod"), path("a.sfx"), "--json"});
    EXPECT_EQ(nlohmann::json::parse(fine.out)["reason"], "");
}

// An apply killed after its way back was written and before its rename leaves that way back
// beside the unchanged archive; the next apply of the same pack uses that name again.
TEST_F(ModFaults, TheNextApplyReusesTheWayBackAnInterruptedOneLeft) {
    const Bytes a = archive("a");
    const Outcome first = run({"mod", "apply", path("p.sfxmod"), path("a.sfx")});
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string back = way_back_in(first.out);
    fixtures::write_file(path("a.sfx"), a); // as if the rename had never happened
    const Outcome again = run({"mod", "apply", path("p.sfxmod"), path("a.sfx")});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(way_back_in(again.out), back);
    EXPECT_EQ(archive("a"), archive("b"));
    // Another pack's way back at that name is still never replaced.
    ASSERT_EQ(run({"mod", "apply", back, path("a.sfx")}).code, 0);
    EXPECT_EQ(archive("a"), a);
}

// The manifest, written a sound at a time, is the document's own layout and reads back as it was,
// whatever its names hold; a pack of thousands of sounds is read the same way.
TEST(ManifestText, IsTheCanonicalLayoutAndReadsBack) {
    const sfx::SoundState a = sfx::state_of(fixtures::pcm_entry(4, 0), std::string(64, 'a'));
    const sfx::SoundState b =
        sfx::state_of(fixtures::pcm_entry(70000, 0, 2, 44100, 16), std::string(64, 'b'));
    std::vector<sfx::Manifest> manifests{
        {"a.sfx", {}},
        {"ä \"b\".sfx", {{2, "door \"slam\"\\ \t\x01 Käfer €", a, b}, {7, "", b, a}}},
    };
    sfx::Manifest many{"many.sfx", {}};
    for (std::uint32_t k = 0; k < 3000; ++k)
        many.sounds.push_back({k, "sound " + std::to_string(k), a, b});
    manifests.push_back(many);
    for (const sfx::Manifest& m : manifests) {
        SCOPED_TRACE(m.archive);
        const std::string text = sfx::manifest_json(m);
        EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2) + "\n");
        EXPECT_EQ(sfx::parse_manifest(text), m);
    }
}
