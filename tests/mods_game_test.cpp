// Mods for a whole game through sfxtool: sounds out with their names, one pack for several
// archives, packs stacked with conflicts told per sound, any pack taken back, changes from outside
// and a game update, each compared byte for byte with the archives it should give.
#include "GameMods.h"
#include "game_fixture.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// Parses standard output alone. Anything printed there besides one JSON document makes the parse
// throw and fails the test, while lines on standard error and the exit code are left for the
// caller to check.
Json json_of(const Outcome& r) {
    return Json::parse(r.out);
}

} // namespace

// The number is padded to four digits but never cut, so 12345 keeps all five. Separators, reserved
// characters and control characters each become one underscore, and dots and spaces at either end
// are dropped. A name with nothing left gives the number alone, without its underscore.
TEST(GameNames, AWaveIsNamedAfterItsSoundSafelyOnEverySystem) {
    struct Case {
        std::uint32_t number;
        std::string name, file;
    };
    // The bytes C3 84 are valid UTF-8 and stay as they are, while a lone E9 is not and is
    // converted to C3 A9. The literal with C3 84 is split in pieces because the F after it is a
    // hex digit and would otherwise be read as part of the escape.
    const std::vector<Case> cases{
        {3, "door slam", "0003_door slam.wav"},
        {12345, "x", "12345_x.wav"},
        {1, "bell/ring", "0001_bell_ring.wav"},
        {1, "a\\b:c*d?e\"f<g>h|i", "0001_a_b_c_d_e_f_g_h_i.wav"},
        {2, ".hidden", "0002_hidden.wav"},
        {2, "..", "0002.wav"},
        {4, "  padded. ", "0004_padded.wav"},
        {5, "", "0005.wav"},
        {6, "   ", "0006.wav"},
        {7, "tab\there", "0007_tab_here.wav"},
        {8,
         "K\xC3\x84"
         "FER",
         "0008_K\xC3\x84"
         "FER.wav"},
        {9, "caf\xE9", "0009_caf\xC3\xA9.wav"}, // Windows-1252, as the lists read it
    };
    for (const Case& c : cases)
        EXPECT_EQ(sfx::named_wave_name(c.number, c.name), c.file) << c.name;
    // A long name is cut within the limit, never inside a character.
    std::string longest;
    // Each character takes two bytes, so the name is 300 bytes long and cannot fit in 255 whatever
    // is put around it.
    for (int i = 0; i < 150; ++i)
        longest += "\xC3\xA4";
    const std::string cut = sfx::named_wave_name(0, longest);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".wav");
    // The number, underscore and extension take 9 bytes, which leaves at most 246 for the name, or
    // 123 whole characters. An odd remainder would mean that the cut fell between the two bytes of
    // a character.
    EXPECT_EQ((cut.size() - std::string("0000_.wav").size()) % 2, 0u);
}

TEST_F(GameTest, UnpackWithNamesWritesOneFolderPerArchive) {
    make_game("game");
    // A single archive is unpacked straight into the folder given; only a game folder gets a
    // subfolder for each archive.
    const Outcome one = run({"unpack", at("game", "SOUNDS.SFX"), path("one"), "--names"});
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(fixtures::names_in(path("one")),
              (std::vector<std::string>{"0000_door slam.wav", "0001_bell_ring.wav",
                                        "0002_hidden.wav", "0003_CON_.wav", "0004_zap.wav"}));
    const Outcome all = run({"unpack", path("game"), path("out"), "--names"});
    ASSERT_EQ(all.code, 0) << all.err;
    // Three archives of five sounds each make the 15.
    EXPECT_EQ(all.out, "Unpacked 15 sounds of 3 archives into " + path("out") + "\n");
    EXPECT_EQ(fixtures::names_in(path("out")),
              (std::vector<std::string>{"MUSIC", "SOUNDS", "VOICES"}));
    // The last sound has no usable name, so even with --names its file is called by its number
    // only.
    EXPECT_EQ(fixtures::names_in(path("out/VOICES")),
              (std::vector<std::string>{"0000_hello.wav", "0001_bye.wav", "0002_yes.wav",
                                        "0003_no.wav", "0004.wav"}));
    // The same sound must come out byte for byte the same whether its archive is unpacked alone or
    // with the whole game.
    EXPECT_EQ(fixtures::read_file(path("out/SOUNDS/0003_CON_.wav")),
              fixtures::read_file(path("one/0003_CON_.wav")));
    // Without --names, the numbers alone, as always.
    ASSERT_EQ(run({"unpack", path("game"), path("plain")}).code, 0);
    EXPECT_EQ(
        fixtures::names_in(path("plain/MUSIC")),
        (std::vector<std::string>{"0000.wav", "0001.wav", "0002.wav", "0003.wav", "0004.wav"}));
}

// Out with names, a few files edited, one pack of the game (from the folder, or from two game
// folders): applied to a fresh copy it gives the edited game; remove --all gives the original.
TEST_F(GameTest, RoundTripsGiveTheEditedGame) {
    make_game("game");
    ASSERT_EQ(run({"unpack", path("game"), path("out"), "--names"}).code, 0);
    struct FileEdit {
        std::string archive, file;
        std::uint32_t number;
        std::size_t length;
    };
    // The number also seeds the new samples: the first edit is 33 samples of seed 0, the second 7
    // of seed 4. MUSIC.SFX is in no edit, which the check on the pack's archives below depends on.
    const std::vector<FileEdit> edits{{"SOUNDS.SFX", "SOUNDS/0000_door slam.wav", 0, 33},
                                      {"SOUNDS.SFX", "SOUNDS/0004_zap.wav", 4, 7},
                                      {"VOICES.SFX", "VOICES/0004.wav", 4, 90}};
    copy_game("game", "edited");
    // Each edit is made twice, as a wave in the unpacked folder and with the replace command in a
    // copy of the game. The copy is thus a reference that no mod command had a part in.
    for (const FileEdit& e : edits) {
        const std::string wave = path("out/" + e.file);
        fixtures::write_file(
            wave, fixtures::canonical_wave(fixtures::samples(e.length, e.number), 1, 11025, 8));
        ASSERT_EQ(run({"replace", at("edited", e.archive), std::to_string(e.number), wave}).code,
                  0);
    }
    const Game original = archives_of("game"), edited = archives_of("edited");
    // The modded game as a system that does not keep case may have it: names matched case aside.
    copy_game("edited", "lower");
    for (const std::string& a : kGameArchives) {
        std::string lower = a;
        // The lambda takes an unsigned char because std::tolower is undefined for negative values,
        // which a plain char may hold.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        fs::rename(dir / "lower" / a, dir / "lower" / lower);
    }
    // All three ways describe the same edits and write to the same pack, each replacing the one
    // before, so the checks in the loop hold for every way unchanged.
    const std::vector<std::vector<std::string>> ways{
        {"mod", "create", path("game"), "--from", path("out"), "-o", path("p.sfxmod")},
        {"mod", "create", path("game"), path("edited"), "-o", path("p.sfxmod")},
        {"mod", "create", path("game"), path("lower"), "-o", path("p.sfxmod")},
    };
    for (const auto& way : ways) {
        // These two arguments are enough to tell the ways apart: the first shows --from and its
        // folder, the others the modded folder.
        SCOPED_TRACE(way[3] + " " + way[4]);
        const Outcome made = run(way);
        ASSERT_EQ(made.code, 0) << made.err;
        const sfx::ModPack pack(path("p.sfxmod"));
        // This stops the test on a wrong count, since the next check indexes both archives.
        // SOUNDS.SFX brings two sounds and VOICES.SFX one, which adds up to the three edits.
        ASSERT_EQ(pack.game().archives.size(), 2u); // MUSIC.SFX is left out: nothing changed
        EXPECT_EQ(pack.game().archives[0].sounds.size() + pack.game().archives[1].sounds.size(),
                  edits.size());
        EXPECT_EQ(pack.game().info.name, "p"); // the pack's stem without --name
        copy_game("game", "fresh");
        const Outcome applied = run({"mod", "apply", path("p.sfxmod"), path("fresh")});
        ASSERT_EQ(applied.code, 0) << applied.err;
        // This also covers the pack made from the lowercase folder, which has to fit a game whose
        // archives have their usual names.
        EXPECT_EQ(archives_of("fresh"), edited);
        // Applying a pack that is already on is a success that says so, not a refusal, and a
        // single remove --all must still bring back the original afterwards.
        const Outcome again = run({"mod", "apply", path("p.sfxmod"), path("fresh")});
        EXPECT_EQ(again.code, 0);
        EXPECT_NE(again.out.find("Nothing to do"), std::string::npos) << again.out;
        ASSERT_EQ(run({"mod", "remove", "--all", path("fresh")}).code, 0);
        EXPECT_EQ(archives_of("fresh"), original);
        EXPECT_EQ(stack_of("fresh"), std::vector<std::string>{});
    }
}

namespace {

// Two packs that share sounds: A then B (or B --under A), taken back in either order.
struct Stacking {
    // When set, B goes beneath A, so A's version stays in the archive wherever both packs change a
    // sound.
    bool under;
    // Holds pack names, or the single entry --all, which the test turns into the option instead of
    // a name.
    std::vector<std::string> removed; // in this order
};

} // namespace

// After every step the archives are compared with those of a fresh game that had just the
// remaining packs applied. A removal must therefore leave no trace, neither in the sounds it
// uncovers nor in the layout of the archive.
TEST_F(GameTest, TwoPacksSharingSoundsComeOffInEitherOrder) {
    make_game("game");
    // An edit is an archive, a sound number, a length in samples and a seed. The packs share
    // SOUNDS.SFX sound 1 and VOICES.SFX sound 2; SOUNDS.SFX sound 0 is only A's and MUSIC.SFX
    // sound 4 only B's, so both shared and separate sounds are covered.
    make_pack("game", "a.sfxmod",
              {{"SOUNDS.SFX", 0, 11, 1}, {"SOUNDS.SFX", 1, 12, 2}, {"VOICES.SFX", 2, 13, 3}}, "A");
    make_pack("game", "b.sfxmod",
              {{"SOUNDS.SFX", 1, 21, 4}, {"MUSIC.SFX", 4, 22, 5}, {"VOICES.SFX", 2, 23, 6}}, "B");
    const Game original = archives_of("game");
    // What a stack gives: its packs applied in order to a fresh copy, nothing shared.
    const auto expected = [&](const std::vector<std::string>& stack) {
        // The same folder serves every call, so it has to start again from the unmodded game;
        // otherwise the packs of the previous call would still be in it.
        copy_game("game", "expected");
        for (const std::string& p : stack)
            EXPECT_EQ(
                run({"mod", "apply", path(p == "A" ? "a.sfxmod" : "b.sfxmod"), path("expected")})
                    .code,
                0);
        return archives_of("expected");
    };
    // Both stack orders are taken apart from the bottom, from the top and all at once.
    const std::vector<Stacking> cases{
        {false, {"A", "B"}}, {false, {"B", "A"}}, {true, {"A", "B"}},
        {true, {"B", "A"}},  {false, {"--all"}},  {true, {"--all"}},
    };
    for (const Stacking& c : cases) {
        SCOPED_TRACE(std::string(c.under ? "B under A, " : "A then B, ") + "removing " +
                     c.removed.front());
        copy_game("game", "g");
        ASSERT_EQ(run({"mod", "apply", path("a.sfxmod"), path("g")}).code, 0);
        std::vector<std::string> apply_b{"mod", "apply", path("b.sfxmod"), path("g")};
        if (c.under) apply_b.push_back("--under");
        const Outcome b = run(apply_b);
        ASSERT_EQ(b.code, 0) << b.err;
        // The stack is listed from the bottom up, so a pack applied with --under comes first.
        std::vector<std::string> stack =
            c.under ? std::vector<std::string>{"B", "A"} : std::vector<std::string>{"A", "B"};
        EXPECT_EQ(stack_of("g"), stack);
        EXPECT_EQ(archives_of("g"), expected(stack));
        // With A then B, removing A leaves the stack at B alone: sound 1 of SOUNDS.SFX stays B's
        // 21 samples, while sound 0, which only A changed, goes back to the original.
        for (const std::string& r : c.removed) {
            const Outcome removed = r == "--all" ? run({"mod", "remove", "--all", path("g")})
                                                 : run({"mod", "remove", r, path("g")});
            ASSERT_EQ(removed.code, 0) << removed.err;
            if (r == "--all")
                stack.clear();
            else
                std::erase(stack, r);
            EXPECT_EQ(stack_of("g"), stack);
            // Once the stack is empty the archives are compared with the untouched game itself,
            // not with another result of the tool.
            EXPECT_EQ(archives_of("g"), stack.empty() ? original : expected(stack));
        }
        EXPECT_EQ(archives_of("g"), original);
        // Nothing is left in the state's store once no pack is applied.
        EXPECT_EQ(fixtures::names_in(path("g/.korvo-mods/store")), std::vector<std::string>{});
    }
}

// The plan names each shared sound and the pack that has it now; --dry-run writes nothing.
TEST_F(GameTest, ThePlanTellsEachConflictPerSound) {
    make_game("game");
    // SOUNDS.SFX sound 0 is the one sound both packs change; the other edit of each pack conflicts
    // with nothing.
    make_pack("game", "a.sfxmod", {{"SOUNDS.SFX", 0, 11, 1}, {"VOICES.SFX", 2, 13, 3}}, "A");
    make_pack("game", "b.sfxmod", {{"SOUNDS.SFX", 0, 21, 4}, {"MUSIC.SFX", 4, 22, 5}}, "B");
    ASSERT_EQ(run({"mod", "apply", path("a.sfxmod"), path("game")}).code, 0);
    const Game before = archives_of("game");
    // The state file is kept as bytes, so that a dry run that merely rewrote it in another layout
    // would be noticed too.
    const Bytes state = fixtures::read_file(path("game/.korvo-mods/state.json"));
    struct Case {
        std::vector<std::string> options;
        // On top, B would take the sound over from A, which is "replace". With --under its version
        // would only be stored below A's, which is "beneath", and the archive would keep A's.
        std::string shared_state; // the shared sound's step
    };
    for (const Case& c : std::vector<Case>{{{}, "replace"}, {{"--under"}, "beneath"}}) {
        std::vector<std::string> args{"mod",        "apply",     path("b.sfxmod"),
                                      path("game"), "--dry-run", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Json j = json_of(r);
        EXPECT_FALSE(j["written"].get<bool>());
        // With --under nothing of A's is covered, so the shared sound does not count as a
        // conflict.
        ASSERT_EQ(j["conflicts"].size(), c.shared_state == "replace" ? 1u : 0u) << j.dump(1);
        const Json& sounds = j["sounds"];
        ASSERT_EQ(sounds.size(), 2u);
        // The plan's two sounds are looked up by archive, so the test does not depend on their
        // order.
        const Json& shared = sounds[1]["archive"] == "SOUNDS.SFX" ? sounds[1] : sounds[0];
        EXPECT_EQ(shared["number"], 0);
        EXPECT_EQ(shared["name"], "door slam");
        // The pack now in the archive is A in both cases, since a dry run leaves B unapplied.
        EXPECT_EQ(shared["now"], "A");
        EXPECT_EQ(shared["state"], c.shared_state);
        if (!j["conflicts"].empty()) {
            // The whole object is compared, so a missing or additional key fails as well. The
            // parentheses are needed because braces do not keep commas from splitting a macro's
            // arguments.
            EXPECT_EQ(j["conflicts"][0], (Json{{"archive", "SOUNDS.SFX"},
                                               {"number", 0},
                                               {"name", "door slam"},
                                               {"pack", "A"}}));
        }
    }
    // Without --json the conflicts go to standard error and the plan to standard output, so each
    // is looked for in its own stream.
    const Outcome told = run({"mod", "apply", path("b.sfxmod"), path("game"), "--dry-run"});
    EXPECT_NE(told.err.find("SOUNDS.SFX sound 0 (door slam): A"), std::string::npos) << told.err;
    EXPECT_NE(told.out.find("nothing was written"), std::string::npos) << told.out;
    const Json removal = json_of(run({"mod", "remove", "A", path("game"), "--dry-run", "--json"}));
    EXPECT_FALSE(removal["written"].get<bool>());
    // Only A is applied at this point, so its removal concerns exactly its own two sounds.
    ASSERT_EQ(removal["sounds"].size(), 2u);
    for (const Json& sound : removal["sounds"]) {
        EXPECT_EQ(sound["state"], "restore");
        EXPECT_EQ(sound["now"], "A");
        EXPECT_EQ(sound["after"], ""); // its original
        EXPECT_NE(sound["current"]["sha256"], sound["becomes"]["sha256"]);
    }
    // Checked once at the end, this covers all the dry runs above: the applies on top and beneath,
    // as JSON and as text, and the removal.
    EXPECT_EQ(archives_of("game"), before);
    EXPECT_EQ(fixtures::read_file(path("game/.korvo-mods/state.json")), state);
}

TEST_F(GameTest, ListSaysWhereEachSoundComesFrom) {
    make_game("game");
    const Outcome none = run({"mod", "list", path("game")});
    EXPECT_EQ(none.out, path("game") + ": no pack is applied\n");
    EXPECT_FALSE(fs::exists(dir / "game/.korvo-mods")); // a look leaves nothing behind
    make_pack("game", "a.sfxmod", {{"SOUNDS.SFX", 0, 11, 1}, {"VOICES.SFX", 2, 13, 3}}, "A");
    make_pack("game", "b.sfxmod", {{"SOUNDS.SFX", 0, 21, 4}}, "B");
    // C holds the same two changes as A, made from the edited game that make_pack left beside the
    // pack, but with a version, author and description of its own. C is the one applied below; A's
    // pack file never is.
    ASSERT_EQ(run({"mod", "create", path("game"), path("a.sfxmod-modded"), "-o", path("c.sfxmod"),
                   "--name", "C", "--version", "1.2", "--author", "Ann", "--description", "doors"})
                  .code,
              0);
    // The order matters: C goes on first and is listed first, and B then covers its SOUNDS.SFX
    // sound 0.
    ASSERT_EQ(run({"mod", "apply", path("c.sfxmod"), path("game")}).code, 0);
    ASSERT_EQ(run({"mod", "apply", path("b.sfxmod"), path("game")}).code, 0);
    const Json j = json_of(run({"mod", "list", path("game"), "--json"}));
    ASSERT_EQ(j["packs"].size(), 2u);
    EXPECT_EQ(j["packs"][0]["name"], "C");
    EXPECT_EQ(j["packs"][0]["version"], "1.2");
    EXPECT_EQ(j["packs"][0]["author"], "Ann");
    // Two plain strings make a JSON array here; nlohmann builds an object only when each element
    // is itself a pair that begins with a string.
    EXPECT_EQ(j["packs"][0]["archives"], (Json{"SOUNDS.SFX", "VOICES.SFX"}));
    EXPECT_EQ(j["packs"][0]["sounds"], 2);
    EXPECT_EQ(j["packs"][1]["name"], "B");
    // Only sounds that some pack changes are listed. "from" is the topmost pack that has the sound
    // and "beneath" the packs it covers. Json::array() is spelled out because empty braces would
    // not give an empty array.
    EXPECT_EQ(j["sounds"], (Json{{{"archive", "SOUNDS.SFX"},
                                  {"number", 0},
                                  {"name", "door slam"},
                                  {"from", "B"},
                                  {"beneath", {"C"}}},
                                 {{"archive", "VOICES.SFX"},
                                  {"number", 2},
                                  {"name", "yes"},
                                  {"from", "C"},
                                  {"beneath", Json::array()}}}));
    const Outcome text = run({"mod", "list", path("game")});
    EXPECT_NE(text.out.find("2 packs applied, the last on top"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("C     1.2"), std::string::npos) << text.out;
    // Removed by its file as well as by its name.
    ASSERT_EQ(run({"mod", "remove", path("b.sfxmod"), path("game")}).code, 0);
    EXPECT_EQ(stack_of("game"), std::vector<std::string>{"C"});
}

// A sound changed from outside is told by verify; apply and remove write over it only with
// --force, and then keep it first: as a layer beneath the new pack (apply) or as a wave (remove).
TEST_F(GameTest, SoundsChangedFromOutsideAreKeptBeforeTheyAreWrittenOver) {
    make_game("game");
    make_pack("game", "a.sfxmod", {{"SOUNDS.SFX", 0, 11, 1}, {"VOICES.SFX", 2, 13, 3}}, "A");
    make_pack("game", "b.sfxmod", {{"SOUNDS.SFX", 0, 21, 4}}, "B");
    const Game original = archives_of("game");
    ASSERT_EQ(run({"mod", "apply", path("a.sfxmod"), path("game")}).code, 0);
    EXPECT_EQ(run({"mod", "verify", path("game")}).code, 0);
    fixtures::write_file(path("mine.wav"),
                         fixtures::canonical_wave(fixtures::samples(17, 99), 1, 11025, 8));
    // The replace command changes the archive but not what the mod state expects there, so the
    // state still takes sound 0 for A's.
    ASSERT_EQ(run({"replace", at("game", "SOUNDS.SFX"), "0", path("mine.wav")}).code, 0);
    // Taken now, because the forced apply below writes over this sound and the test later expects
    // exactly these bytes back.
    const Bytes mine = sound_of(fixtures::read_file(at("game", "SOUNDS.SFX")), 0);

    const Outcome verify = run({"mod", "verify", path("game"), "--json"});
    // A difference gives exit code 1, yet the report on standard output must still be complete
    // JSON.
    EXPECT_EQ(verify.code, 1);
    const Json v = json_of(verify);
    ASSERT_EQ(v["differences"].size(), 1u);
    EXPECT_EQ(v["differences"][0]["archive"], "SOUNDS.SFX");
    EXPECT_EQ(v["differences"][0]["number"], 0);
    EXPECT_EQ(v["differences"][0]["pack"], "A");

    const Game changed = archives_of("game");
    // Each of these commands would write over the foreign sound. They must be refused as a whole,
    // so A's intact sound in VOICES.SFX is not touched either.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"mod", "apply", path("b.sfxmod"), path("game")},
                                               {"mod", "remove", "A", path("game")},
                                               {"mod", "remove", "--all", path("game")}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 1) << args[1];
        EXPECT_NE(r.err.find("SOUNDS.SFX: sound 0 (door slam) is not A's any more"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(archives_of("game"), changed);
    }
    // Forced apply: the outside sound goes beneath B, and comes back when B is taken back.
    ASSERT_EQ(run({"mod", "apply", path("b.sfxmod"), path("game"), "--force"}).code, 0);
    // The three layers are A, the sound from outside and B. As that sound is now part of the
    // recorded stack, verify finds no difference any more.
    EXPECT_EQ(stack_of("game").size(), 3u);
    EXPECT_EQ(run({"mod", "verify", path("game")}).code, 0);
    ASSERT_EQ(run({"mod", "remove", "B", path("game")}).code, 0);
    // Taking B off uncovers the 17 samples from outside, not A's version, which lies one layer
    // deeper.
    EXPECT_EQ(sound_of(fixtures::read_file(at("game", "SOUNDS.SFX")), 0), mine);
    // Forced remove: the outside sound is kept as a wave, then the original comes back.
    ASSERT_EQ(run({"replace", at("game", "VOICES.SFX"), "2", path("mine.wav")}).code, 0);
    const Outcome removed = run({"mod", "remove", "--all", path("game"), "--force"});
    ASSERT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(archives_of("game"), original);
    const auto kept = fixtures::names_in(path("game/.korvo-mods/kept"));
    // Only VOICES.SFX sound 2 differs from the recorded stack here. The foreign sound 0 of
    // SOUNDS.SFX already became a layer in the forced apply, so it adds no second wave.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(removed.out.find("Kept what was there from outside in"), std::string::npos);
    const Bytes wave = fixtures::read_file(path("game/.korvo-mods/kept/" + kept[0]));
    // The samples start after the 44 bytes of the canonical wave header, and the rest of the file
    // must be those 17 samples and nothing more.
    EXPECT_EQ(Bytes(wave.begin() + 44, wave.end()), fixtures::samples(17, 99));
}

// A game update replaces an archive whole: every command on the mods names it and the rebase,
// which applies again the packs whose originals are still there and lists the others.
TEST_F(GameTest, AGameUpdateIsNamedAndRebased) {
    make_game("game");
    // A changes sound 2 of VOICES.SFX, which the update will replace, and C changes sound 3, which
    // the update keeps. That difference decides which of the two can be applied again.
    make_pack("game", "a.sfxmod", {{"SOUNDS.SFX", 0, 11, 1}, {"VOICES.SFX", 2, 13, 3}}, "A");
    make_pack("game", "c.sfxmod", {{"VOICES.SFX", 3, 31, 7}}, "C");
    const Game original = archives_of("game");
    ASSERT_EQ(run({"mod", "apply", path("a.sfxmod"), path("game")}).code, 0);
    ASSERT_EQ(run({"mod", "apply", path("c.sfxmod"), path("game")}).code, 0);
    // The update: VOICES.SFX with a sixth sound, and sound 2 new.
    std::vector<Bytes> voices;
    // The update is built from the unmodded archive, so it holds none of the packs' sounds: 0, 1,
    // 3 and 4 are the originals, 2 is new and 5 is added.
    const Bytes old = original.at("VOICES.SFX");
    for (std::uint32_t i = 0; i < 5; ++i)
        voices.push_back(i == 2 ? fixtures::samples(44, 444) : sound_of(old, i));
    voices.push_back(fixtures::samples(9, 555));
    const Bytes updated = fixtures::packed_archive(voices);
    fixtures::write_file(at("game", "VOICES.SFX"), updated);

    const std::string named = at("game", "VOICES.SFX") + " has changed as a whole";
    const std::string rebase = "sfxtool mod rebase " + path("game") + " VOICES.SFX";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"mod", "remove", "A", path("game")}, {"mod", "verify", path("game")}}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(rebase), std::string::npos) << r.err;
    }
    // The refused commands must not have put the old archive, or parts of it, over the update.
    EXPECT_EQ(fixtures::read_file(at("game", "VOICES.SFX")), updated);

    // The rebase is for the one archive named. C finds its original at sound 3 and goes on again;
    // A's original at sound 2 is gone, so A is taken off VOICES.SFX.
    const Outcome r = run({"mod", "rebase", path("game"), "VOICES.SFX"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("applied again C"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Taken off it, as their sounds there are not the ones they were made "
                         "for: A"),
              std::string::npos)
        << r.out;
    const Bytes now = fixtures::read_file(at("game", "VOICES.SFX"));
    // Sound 3 is C's again with 31 samples of seed 7, while sound 2 keeps the update's 44 samples
    // instead of A's 13.
    EXPECT_EQ(sound_of(now, 3), fixtures::samples(31, 7));
    EXPECT_EQ(sound_of(now, 2), fixtures::samples(44, 444));
    EXPECT_EQ(run({"mod", "verify", path("game")}).code, 0);
    ASSERT_EQ(run({"mod", "remove", "--all", path("game")}).code, 0);
    // After a rebase the updated archive counts as the original, so removing everything leads back
    // to the update and not to the game from before it.
    EXPECT_EQ(fixtures::read_file(at("game", "VOICES.SFX")), updated);
    EXPECT_EQ(fixtures::read_file(at("game", "SOUNDS.SFX")), original.at("SOUNDS.SFX"));
}

// A pack applied to one archive keeps its way back and is in the folder's stack like any other;
// a version 1 pack applies to a game folder too.
TEST_F(GameTest, OneArchivePacksAreInTheStack) {
    make_game("game");
    const Game original = archives_of("game");
    copy_game("game", "m");
    change("m", "SOUNDS.SFX", 0, 5, 77);
    change("m", "SOUNDS.SFX", 3, 6, 78);
    // Made from two archives rather than two folders, this pack covers SOUNDS.SFX alone, with
    // sounds 0 and 3.
    ASSERT_EQ(run({"mod", "create", at("game", "SOUNDS.SFX"), at("m", "SOUNDS.SFX"), "-o",
                   path("one.sfxmod")})
                  .code,
              0);
    make_pack("game", "a.sfxmod", {{"SOUNDS.SFX", 0, 11, 1}, {"VOICES.SFX", 2, 13, 3}}, "A");

    // The target is the archive itself, yet the pack is recorded in the mod state of the folder
    // that holds it, under its file's stem.
    const Outcome one = run({"mod", "apply", path("one.sfxmod"), at("game", "SOUNDS.SFX")});
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_TRUE(fs::exists(dir / "game/SOUNDS.SFX.before-one.sfxmod"));
    EXPECT_EQ(stack_of("game"), std::vector<std::string>{"one"});
    ASSERT_EQ(run({"mod", "apply", path("a.sfxmod"), path("game")}).code, 0);
    // The lower pack is removed from beneath A. Sound 0 is also A's and must stay, while sound 3
    // was only changed by this pack and falls back to the original.
    ASSERT_EQ(run({"mod", "remove", "one", path("game")}).code, 0);
    const Bytes sounds = fixtures::read_file(at("game", "SOUNDS.SFX"));
    EXPECT_EQ(sound_of(sounds, 0), fixtures::samples(11, 1)); // A's still
    EXPECT_EQ(sound_of(sounds, 3), sound_of(original.at("SOUNDS.SFX"), 3));
    ASSERT_EQ(run({"mod", "remove", "--all", path("game")}).code, 0);
    EXPECT_EQ(archives_of("game"), original);

    // The same pack is now given the folder instead of the archive and has to find SOUNDS.SFX in
    // it by itself. The game is back to its original archives here, so the result must equal the
    // modded copy byte for byte.
    const Outcome v1 = run({"mod", "apply", path("one.sfxmod"), path("game")});
    ASSERT_EQ(v1.code, 0) << v1.err;
    EXPECT_EQ(fixtures::read_file(at("game", "SOUNDS.SFX")),
              fixtures::read_file(at("m", "SOUNDS.SFX")));
}
