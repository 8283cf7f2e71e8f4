// Mods for a whole game refused: a pack that does not fit the folder, a damaged mod state, a full
// disk in the middle of a change. Each is told in lines naming what is wrong, and the folder, its
// mod state included, is left exactly as it was.
#include "game_fixture.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

namespace {

class GameRefusal : public GameTest {
  protected:
    // game with A (three archives) and B, sharing a sound with A.
    void SetUp() override {
        make_game("game");
        make_pack("game", "a.sfxmod",
                  {{"MUSIC.SFX", 1, 30, 1}, {"SOUNDS.SFX", 0, 11, 2}, {"VOICES.SFX", 2, 13, 3}},
                  "A");
        make_pack("game", "b.sfxmod", {{"SOUNDS.SFX", 0, 21, 4}, {"VOICES.SFX", 4, 22, 5}}, "B");
        original = archives_of("game");
    }
    // Every file under `folder` with its bytes, by its path within it.
    std::map<std::string, Bytes> everything(const std::string& folder) const {
        std::map<std::string, Bytes> files;
        for (const auto& e : fs::recursive_directory_iterator(dir / folder))
            if (e.is_regular_file())
                files[sfx::from_path(e.path().lexically_relative(dir / folder))] =
                    fixtures::read_file(sfx::from_path(e.path()));
        return files;
    }
    // The paths whose bytes differ, or that only one of the two has.
    static std::vector<std::string> differing(const std::map<std::string, Bytes>& a,
                                              const std::map<std::string, Bytes>& b) {
        std::vector<std::string> out;
        for (const auto& [name, bytes] : a)
            if (!b.contains(name) || b.at(name) != bytes) out.push_back(name);
        for (const auto& [name, bytes] : b)
            if (!a.contains(name)) out.push_back(name);
        return out;
    }
    Game original;
};

} // namespace

TEST_F(GameRefusal, APackThatDoesNotFitTheFolderChangesNothing) {
    struct Case {
        const char* what;
        std::function<void()> make; // turns "g" (a copy of the game) or the pack into the bad case
        std::vector<std::string> lines;
        std::string pack = "a.sfxmod";
    };
    const std::vector<Case> cases{
        {"archives the folder lacks",
         [&] {
             fs::remove(dir / "g/MUSIC.SFX");
             fs::remove(dir / "g/VOICES.SFX");
         },
         {"names the archive MUSIC.SFX, which the folder does not hold",
          "names the archive VOICES.SFX, which the folder does not hold"}},
#ifndef _WIN32 // Windows' file systems hold one of the two names only
        {"two archives whose names differ only by case",
         [&] { fs::copy_file(dir / "g/SOUNDS.SFX", dir / "g/sounds.sfx"); },
         {"holds SOUNDS.SFX and sounds.sfx, whose names differ only by case"}},
#endif
        {"another version of the game",
         [&] { change("g", "SOUNDS.SFX", 0, 9, 99); },
         {"1 sound is neither the game's sound the pack was made for nor the pack's: the pack "
          "does not fit this game's version"}},
        {"a wave that is not what the manifest says",
         [&] {
             Entries e = entries_of("a.sfxmod");
             e.back().second.back() ^= 1;
             write_entries("bad.sfxmod", e);
         },
         {"bad.sfxmod", "its samples do not match the manifest's SHA-256"},
         "bad.sfxmod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        copy_game("game", "g");
        c.make();
        const auto before = everything("g");
        for (const bool dry : {false, true}) {
            std::vector<std::string> args{"mod", "apply", path(c.pack), path("g")};
            if (dry) args.push_back("--dry-run");
            const Outcome r = run(args);
            EXPECT_EQ(r.code, 1);
            for (const std::string& line : c.lines)
                EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
            if (c.pack == "a.sfxmod") {
                EXPECT_NE(r.err.find(path("g") + " was not changed"), std::string::npos) << r.err;
            }
            EXPECT_EQ(differing(everything("g"), before), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(dir / "g/.korvo-mods"));
        }
    }
}

// An original missing or not matching its hash, a state or manifest that is not what it should
// be: every command that would change the archives refuses, naming the file, and changes nothing.
TEST_F(GameRefusal, ADamagedStateIsRefusedNamingIt) {
    // Named as the programs name them, with the system's separator.
    const auto in_state = [&](const std::string& rel) { return path("g/.korvo-mods/" + rel); };
    const auto store_file = [&] {
        return in_state("store/" + fixtures::names_in(in_state("store")).front());
    };
    struct Case {
        const char* what;
        std::function<std::string()> damage; // returns the file the refusal names
        std::string says;
    };
    const std::vector<Case> cases{
        {"kept bytes missing",
         [&] {
             const std::string f = store_file();
             fs::remove(sfx::to_path(f));
             return f;
         },
         "missing"},
        {"kept bytes changed",
         [&] {
             const std::string f = store_file();
             Bytes b = fixtures::read_file(f);
             b[b.size() / 2] ^= 1;
             fixtures::write_file(f, b);
             return f;
         },
         "do not match their SHA-256"},
        {"a state that is not JSON",
         [&] {
             write_text(in_state("state.json"), "{\"format\": ");
             return in_state("state.json");
         },
         "not valid JSON"},
        {"a state of an unknown version",
         [&] {
             const Bytes b = fixtures::read_file(in_state("state.json"));
             std::string t(b.begin(), b.end());
             t.replace(t.find("\"version\": 1"), 12, "\"version\": 9");
             write_text(in_state("state.json"), t);
             return in_state("state.json");
         },
         "version 9 is not known"},
        {"a pack's manifest missing",
         [&] {
             const std::string f = in_state("packs/" + fixtures::names_in(in_state("packs"))[0]);
             fs::remove(sfx::to_path(f));
             return f;
         },
         "is missing"},
        {"a journal that is not one",
         [&] {
             write_text(in_state("journal.json"), "[]");
             return in_state("journal.json");
         },
         "not a journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        copy_game("game", "g");
        ASSERT_EQ(run({"mod", "apply", path("a.sfxmod"), path("g")}).code, 0);
        const std::string file = c.damage();
        const auto before = everything("g");
        for (const auto& args :
             std::vector<std::vector<std::string>>{{"mod", "apply", path("b.sfxmod"), path("g")},
                                                   {"mod", "remove", "A", path("g")},
                                                   {"mod", "remove", "--all", path("g")},
                                                   {"mod", "verify", path("g")}}) {
            const Outcome r = run(args);
            EXPECT_EQ(r.code, 1) << args[1];
            EXPECT_NE(r.err.find(file), std::string::npos) << args[1] << ": " << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << args[1] << ": " << r.err;
            EXPECT_EQ(differing(everything("g"), before), std::vector<std::string>{}) << args[1];
        }
    }
}

#ifndef _WIN32 // POSIX resource limits and fork
// Files limited in size, as on a disk that fills up at some point of the change: the command
// fails, and the folder and its state are as they were.
TEST_F(GameRefusal, AFullDiskInTheMiddleOfAChangeChangesNothing) {
    make_game("big", 200);
    make_pack("big", "big-a.sfxmod",
              {{"MUSIC.SFX", 1, 3000, 1}, {"SOUNDS.SFX", 0, 5000, 2}, {"VOICES.SFX", 2, 9000, 3}},
              "A");
    make_pack("big", "big-b.sfxmod", {{"SOUNDS.SFX", 0, 4000, 4}}, "B");
    struct Case {
        const char* what;
        std::vector<std::string> applied_first;
        std::vector<std::string> command; // the game folder goes last
    };
    const std::vector<Case> cases{
        {"apply", {}, {"mod", "apply", path("big-a.sfxmod")}},
        {"apply on top", {"big-a.sfxmod"}, {"mod", "apply", path("big-b.sfxmod")}},
        {"remove", {"big-a.sfxmod", "big-b.sfxmod"}, {"mod", "remove", "A"}},
        {"remove --all", {"big-a.sfxmod", "big-b.sfxmod"}, {"mod", "remove", "--all"}},
    };
    for (const Case& c : cases) {
        copy_game("big", "start");
        for (const std::string& p : c.applied_first)
            ASSERT_EQ(run({"mod", "apply", path(p), path("start")}).code, 0);
        std::vector<std::string> args = c.command;
        args.push_back(path("g"));
        // From a limit the journal does not fit in up to one that only an archive passes.
        for (const std::uint64_t limit : {100u, 2000u, 20000u}) {
            SCOPED_TRACE(std::string(c.what) + ", files up to " + std::to_string(limit));
            copy_game("start", "g");
            const auto before = everything("g");
            EXPECT_EQ(fixtures::exit_code_with_file_limit(limit,
                                                          [&] {
                                                              if (run(args).code != 0)
                                                                  throw sfx::Error("refused");
                                                          }),
                      3);
            EXPECT_EQ(differing(everything("g"), before), std::vector<std::string>{});
            EXPECT_EQ(fixtures::names_in(path("g")), fixtures::names_in(path("start")));
            // and the next change goes through
            const Outcome r = run(args);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(r.err.find("interrupted"), std::string::npos) << r.err;
        }
    }
}
#endif
