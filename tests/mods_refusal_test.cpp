// Mod packs refused whole, with one line naming the pack and the entry; mod show; mod create
// from a folder; the manifest's own checks.
#include "Manifest.h"
#include "ModPack.h"
#include "mod_fixture.h"

#include <nlohmann/json.hpp>

namespace {

const sfx::WaveFormat kMono8{1, 1, 11025, 11025, 1, 8, 0};

class ModRefusal : public ModTest {
  protected:
    // a.sfx, and p.sfxmod replacing its sounds 1 and 3.
    void SetUp() override {
        write_archive("a", five_sounds());
        copy("a", "b");
        sfx::RewriteArchive(path("b.sfx"), 1, kMono8, fixtures::samples(5, 61));
        sfx::RewriteArchive(path("b.sfx"), 3, kMono8, fixtures::samples(6, 62));
        ASSERT_EQ(run({"mod", "create", path("a.sfx"), path("b.sfx"), "-o", path("p.sfxmod")}).code,
                  0);
        good = entries_of("p.sfxmod");
    }
    // The good pack with its manifest edited by `edit`.
    Entries with_manifest(const std::function<void(nlohmann::json&)>& edit) const {
        Entries e = good;
        auto j = nlohmann::json::parse(text_of(e[0].second));
        edit(j);
        e[0].second = bytes_of(j.dump());
        return e;
    }
    Entries good;
};

} // namespace

TEST_F(ModRefusal, BrokenPacksAreRefusedWithOneLineAndTheArchiveStaysAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> make; // writes bad.sfxmod
        std::string text;
    };
    const std::vector<Case> cases{
        {"not a zip", [&] { write_text(path("bad.sfxmod"), "hello"); }, "not a zip file"},
        {"no manifest", [&] { write_entries("bad.sfxmod", Entries(good.begin() + 1, good.end())); },
         "no manifest.json: not a mod pack"},
        {"a manifest that is not JSON",
         [&] {
             Entries e = good;
             e[0].second = bytes_of("{\"format\": ");
             write_entries("bad.sfxmod", e);
         },
         "manifest.json: not valid JSON"},
        {"an unknown manifest version",
         [&] { write_entries("bad.sfxmod", with_manifest([](auto& j) { j["version"] = 3; })); },
         "manifest.json: version 3 is not known; this sfxtool reads versions 1 and 2"},
        {"a version 2 manifest in the layout of version 1",
         [&] { write_entries("bad.sfxmod", with_manifest([](auto& j) { j["version"] = 2; })); },
         "manifest.json: no \"mod\""},
        {"a manifest that names a file the pack does not hold",
         [&] { write_entries("bad.sfxmod", Entries(good.begin(), good.end() - 1)); },
         "the manifest names sounds/0003.wav, which the pack does not hold"},
        {"a tampered wave",
         [&] {
             Entries e = good;
             e[1].second.back() ^= 1;
             write_entries("bad.sfxmod", e);
         },
         "sounds/0001.wav: its samples do not match the manifest's SHA-256"},
        {"a wave whose header is not the manifest's format",
         [&] {
             Entries e = good;
             e[2].second[24] ^= 1; // the rate
             write_entries("bad.sfxmod", e);
         },
         "sounds/0003.wav: its wave header does not match the manifest's format"},
        {"a wave of another size",
         [&] {
             Entries e = good;
             e[1].second.push_back(0);
             write_entries("bad.sfxmod", e);
         },
         "sounds/0001.wav holds 50 bytes; the manifest's length makes it 49"},
        {"a zip entry with ../",
         [&] {
             Entries e = good;
             e.emplace_back("../evil.txt", bytes_of("x"));
             write_entries("bad.sfxmod", e);
         },
         "the zip holds an entry named \"../evil.txt\", which is not a safe file name"},
    };
    const Bytes before = archive("a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"mod", "apply", path("bad.sfxmod"), path("a.sfx")},
              std::vector<std::string>{"mod", "show", path("bad.sfxmod")}}) {
            const Outcome r = run(args);
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(lines(r.err), 1u) << r.err;
            EXPECT_EQ(r.err.rfind("sfxtool: " + path("bad.sfxmod") + ": ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        }
        EXPECT_EQ(archive("a"), before);
        EXPECT_EQ(fixtures::names_in(tmp.path()),
                  (std::vector<std::string>{"a.sfx", "a.txt", "b.sfx", "b.txt", "bad.sfxmod",
                                            "p.sfxmod"}));
    }
}

TEST_F(ModRefusal, ASoundTheArchiveLacksStopsTheApply) {
    // Three sounds, none named as the pack's: sound 3 of the pack has nothing to meet.
    write_archive("s", {data(10), fixtures::samples(20, 2), fixtures::samples(30, 3)}, {});
    const Bytes before = archive("s");
    const Outcome r = run({"mod", "apply", path("p.sfxmod"), path("s.sfx")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("sound 3 (click) of the pack has no sound to meet: the archive holds 3"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 problem; " + path("s.sfx") + " was not changed"), std::string::npos);
    EXPECT_EQ(archive("s"), before);
}

#ifndef _WIN32
// A rewrite that fails after the way back was written takes the way back away again.
TEST_F(ModRefusal, AFailedRewriteLeavesNoWayBack) {
    write_archive("big", {fixtures::samples(3000000, 1), fixtures::samples(10, 2)}, {"x", "y"});
    copy("big", "big2");
    sfx::RewriteArchive(path("big2.sfx"), 1, kMono8, fixtures::samples(5, 3));
    ASSERT_EQ(
        run({"mod", "create", path("big.sfx"), path("big2.sfx"), "-o", path("q.sfxmod")}).code, 0);
    const Bytes before = archive("big");
    const auto names = fixtures::names_in(tmp.path());
    EXPECT_EQ(fixtures::exit_code_with_file_limit(
                  1000000,
                  [&] {
                      if (run({"mod", "apply", path("q.sfxmod"), path("big.sfx")}).code != 0)
                          throw sfx::Error("refused");
                  }),
              3);
    EXPECT_EQ(archive("big"), before);
    EXPECT_EQ(fixtures::names_in(tmp.path()), names);
}
#endif

TEST_F(ModRefusal, ShowListsWhatThePackHolds) {
    const Outcome r = run({"mod", "show", path("p.sfxmod")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(path("p.sfxmod") + ": a mod pack for a.sfx, 2 sounds\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("1  door "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3  click"), std::string::npos) << r.out;
    const Outcome j = run({"mod", "show", path("p.sfxmod"), "--json"});
    ASSERT_EQ(j.code, 0);
    const auto m = nlohmann::json::parse(j.out);
    EXPECT_EQ(m["format"], "korvo-sfxmod");
    EXPECT_EQ(m["version"], 1);
    EXPECT_EQ(m["archive"], "a.sfx");
    ASSERT_EQ(m["sounds"].size(), 2u);
    EXPECT_EQ(m["sounds"][0]["file"], "sounds/0001.wav");
    EXPECT_EQ(m["sounds"][0]["original"]["length"], 20);
    EXPECT_EQ(m["sounds"][0]["replacement"]["length"], 5);
    EXPECT_EQ(m["sounds"][0]["replacement"]["sha256"].get<std::string>().size(), 64u);
}

TEST_F(ModRefusal, CreateFromAFolderPacksWhatReplaceFromWouldWrite) {
    sfx::make_folders(path("in"));
    fixtures::write_file(path("in/bell.wav"),
                         fixtures::canonical_wave(fixtures::samples(9, 5), 2, 8000, 8));
    fixtures::write_file(path("in/0004.wav"),
                         fixtures::canonical_wave(fixtures::samples(3, 6), 1, 8000, 16));
    const Outcome made =
        run({"mod", "create", path("a.sfx"), "--from", path("in"), "-o", path("f.sfxmod")});
    ASSERT_EQ(made.code, 0) << made.err;
    copy("a", "c");
    ASSERT_EQ(run({"replace", path("c.sfx"), "--from", path("in")}).code, 0);
    copy("a", "d");
    ASSERT_EQ(run({"mod", "apply", path("f.sfxmod"), path("d.sfx")}).code, 0);
    EXPECT_EQ(archive("d"), archive("c"));

    // Problems in the folder: no pack.
    write_text(path("in/nothing.wav"), "x");
    const Outcome bad =
        run({"mod", "create", path("a.sfx"), "--from", path("in"), "-o", path("g.sfxmod")});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("1 problem; no pack was written"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(sfx::to_path(path("g.sfxmod"))));
}

TEST_F(ModRefusal, CreateRefusesArchivesThatAreNotTwoVersionsOfOne) {
    write_archive("three", {data(1), data(2), data(3)});
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string text;
    };
    const std::vector<Case> cases{
        {{"mod", "create", path("a.sfx"), path("three.sfx"), "-o", path("x.sfxmod")},
         1,
         "holds 5 sounds and " + path("three.sfx") + " 3"},
        {{"mod", "create", path("a.sfx"), path("a.sfx"), "-o", path("x.sfxmod")},
         1,
         "hold the same sounds; no pack was written"},
        {{"mod", "create", path("a.sfx"), "-o", path("x.sfxmod")},
         2,
         "MODDED or --from DIR is required"},
        {{"mod", "create", path("a.sfx"), path("b.sfx"), "--from", path("in"), "-o",
          path("x.sfxmod")},
         2,
         "excludes"},
        {{"mod", "create", path("a.sfx"), path("b.sfx")}, 2, "--output is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(sfx::to_path(path("x.sfxmod"))));
    }
}

TEST(ModPackNames, OnlyPlainRelativeNamesAreSafe) {
    for (const char* name : {"manifest.json", "sounds/0001.wav", "sounds/", "a/b/c", "..x", "x.."})
        EXPECT_TRUE(sfx::safe_entry_name(name)) << name;
    for (const char* name : {"", "/etc/passwd", "../x", "a/../b", "a/..", "./a", "a//b", "a\\b",
                             "C:x", "a/./b", "a\nb", ".."})
        EXPECT_FALSE(sfx::safe_entry_name(name)) << name;
}

TEST(Manifest, FieldsOutOfRangeOrMissingAreRefused) {
    const sfx::SoundState state = sfx::state_of(fixtures::pcm_entry(4, 0), std::string(64, 'a'));
    const std::string good = sfx::manifest_json({"a.sfx", {{2, "door", state, state}}});
    ASSERT_EQ(sfx::parse_manifest(good).sounds.at(0).name, "door");
    const auto edited = [&](const std::function<void(nlohmann::json&)>& edit) {
        auto j = nlohmann::json::parse(good);
        edit(j);
        return j.dump();
    };
    const auto s0 = [](nlohmann::json& j) -> nlohmann::json& { return j["sounds"][0]; };
    const std::vector<std::pair<std::string, std::string>> cases{
        {edited([](auto& j) { j["format"] = "zip"; }), "not the manifest of a mod pack"},
        {edited([](auto& j) { j.erase("sounds"); }), "no \"sounds\""},
        {edited([&](auto& j) { s0(j)["number"] = -1; }), "\"number\" is out of range"},
        {edited([&](auto& j) { s0(j)["file"] = "../0002.wav"; }),
         "\"file\" must be \"sounds/0002.wav\""},
        {edited([&](auto& j) { s0(j)["original"]["length"] = -4; }), "\"length\" is negative"},
        {edited([&](auto& j) { s0(j)["original"]["channels"] = 70000; }),
         "\"channels\" is out of range"},
        {edited([&](auto& j) { s0(j)["replacement"]["sha256"] = "ABC"; }), "\"sha256\" is not 64"},
        {edited([&](auto& j) { s0(j)["replacement"].erase("bits"); }), "no \"bits\""},
        {edited([&](auto& j) { s0(j)["name"] = 5; }), "\"name\" is not a string"},
        {edited([&](auto& j) { j["sounds"].push_back(s0(j)); }), "sound 2 is listed twice"},
        // A sound that is not an object is refused, whatever it is instead.
        {edited([&](auto& j) { s0(j) = 7; }), "sound 0: no \"number\""},
        {edited([&](auto& j) { s0(j) = nlohmann::json::array({2, "door"}); }),
         "sound 0: no \"number\""},
    };
    for (const auto& [text, why] : cases) {
        try {
            sfx::parse_manifest(text);
            ADD_FAILURE() << "accepted: " << why;
        } catch (const sfx::Error& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
}
