// sfxtool mod create | apply | show: round trips byte for byte, matching by name, and every
// refusal leaving the archive as it was.
#include "Manifest.h"
#include "Mod.h"
#include "ModPack.h"
#include "mod_fixture.h"

#include <nlohmann/json.hpp>

namespace {

const sfx::WaveFormat kMono8{1, 1, 11025, 11025, 1, 8, 0};
const sfx::WaveFormat kStereo16{1, 2, 44100, 176400, 4, 16, 3};

// Sounds of the original changed to make the modded archive: number, new length, format.
struct Change {
    std::uint32_t number;
    std::size_t length;
    sfx::WaveFormat format;
    bool own_samples; // only the entry's fields change
};

struct RoundTrip {
    const char* what;
    std::vector<Change> changes;
};

const std::vector<RoundTrip> kRoundTrips{
    {"the first sound", {{0, 12, kMono8, false}}},
    {"a middle sound", {{2, 30, kMono8, false}}},
    {"the last sound", {{4, 7, kStereo16, false}}},
    {"several at once", {{0, 3, kMono8, false}, {1, 60, kStereo16, false}, {3, 1, kMono8, false}}},
    {"longer and shorter", {{1, 200, kMono8, false}, {2, 2, kMono8, false}}},
    {"another format, the same samples", {{3, 40, kStereo16, true}}},
    {"every sound",
     {{0, 1, kMono8, false},
      {1, 2, kMono8, false},
      {2, 3, kMono8, false},
      {3, 4, kMono8, false},
      {4, 5, kMono8, false}}},
};

} // namespace

// apply(create(A, B), A) == B; the way back gives A; a second apply changes nothing.
TEST_F(ModTest, ApplyingThePackGivesTheModdedArchiveAndTheWayBackTheOriginal) {
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.what);
        write_archive("a", five_sounds());
        copy("a", "b");
        for (const Change& ch : c.changes) {
            const Bytes s = ch.own_samples ? five_sounds()[ch.number]
                                           : fixtures::samples(ch.length, 90 + ch.number);
            sfx::RewriteArchive(path("b.sfx"), ch.number, ch.format, s);
        }
        fs::remove(sfx::to_path(path("p.sfxmod")));
        const Outcome made =
            run({"mod", "create", path("a.sfx"), path("b.sfx"), "-o", path("p.sfxmod")});
        ASSERT_EQ(made.code, 0) << made.err;
        EXPECT_NE(made.out.find(std::to_string(c.changes.size()) +
                                (c.changes.size() == 1 ? " sound for a.sfx" : " sounds for a.sfx")),
                  std::string::npos)
            << made.out;

        copy("a", "c");
        fs::remove(sfx::to_path(path("c.sfx.before-p.sfxmod")));
        const Outcome applied = run({"mod", "apply", path("p.sfxmod"), path("c.sfx")});
        ASSERT_EQ(applied.code, 0) << applied.err;
        EXPECT_EQ(archive("c"), archive("b"));
        const std::string back = path("c.sfx.before-p.sfxmod");
        EXPECT_NE(applied.out.find("To take it back: sfxtool mod apply " + back),
                  std::string::npos);

        const auto names = fixtures::names_in(tmp.path());
        const Outcome again = run({"mod", "apply", path("p.sfxmod"), path("c.sfx")});
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_NE(again.out.find("Nothing to do"), std::string::npos) << again.out;
        EXPECT_EQ(archive("c"), archive("b"));
        EXPECT_EQ(fixtures::names_in(tmp.path()), names); // no second way back

        const Outcome undone = run({"mod", "apply", back, path("c.sfx")});
        ASSERT_EQ(undone.code, 0) << undone.err;
        EXPECT_EQ(archive("c"), archive("a"));
        // Its own way back is named after p, the pack it takes back (p's first name is taken).
        const std::string back_again = path("c.sfx.before-p.2.sfxmod");
        EXPECT_NE(undone.out.find("To take it back: sfxtool mod apply " + back_again),
                  std::string::npos)
            << undone.out;
        fs::remove(sfx::to_path(back_again));
    }
}

// Sounds are met by their names: the pack applies to an archive whose sounds are in another
// order, and where the index names no sound so, by number.
TEST_F(ModTest, MatchingByNameSurvivesARenumbering) {
    const std::vector<Bytes> s = five_sounds();
    write_archive("a", s);
    copy("a", "b");
    sfx::RewriteArchive(path("b.sfx"), 1, kMono8, fixtures::samples(11, 71)); // door
    sfx::RewriteArchive(path("b.sfx"), 4, kMono8, fixtures::samples(12, 72)); // zap
    ASSERT_EQ(run({"mod", "create", path("a.sfx"), path("b.sfx"), "-o", path("p.sfxmod")}).code, 0);

    // The same sounds as zap, beep, bell, door, click.
    write_archive("r", {s[4], s[0], s[2], s[1], s[3]}, {"ZAP ", "beep", "bell", " Door", "click"});
    const Bytes before = archive("r");
    const Outcome r = run({"mod", "apply", path("p.sfxmod"), path("r.sfx")});
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes after = archive("r");
    const auto d = sfx::decode_directory(after, after.size(), "r.sfx");
    const auto sound = [&](std::uint32_t k) {
        return Bytes(after.begin() + d.records[k].offset,
                     after.begin() + d.records[k].offset + d.records[k].length);
    };
    EXPECT_EQ(sound(0), fixtures::samples(12, 72));
    EXPECT_EQ(sound(3), fixtures::samples(11, 71));
    EXPECT_EQ(sound(1), s[0]);
    EXPECT_EQ(sound(2), s[2]);
    EXPECT_EQ(sound(4), s[3]);
    ASSERT_EQ(run({"mod", "apply", path("r.sfx.before-p.sfxmod"), path("r.sfx")}).code, 0);
    EXPECT_EQ(archive("r"), before);

    // Without names the numbers decide: sounds 1 and 4 of an archive like the original.
    write_archive("n", s, {});
    ASSERT_EQ(run({"mod", "apply", path("p.sfxmod"), path("n.sfx")}).code, 0);
    EXPECT_EQ(archive("n"), archive("b"));
}

TEST_F(ModTest, ChangedSoundsStopTheApplyUnlessForced) {
    write_archive("a", five_sounds());
    copy("a", "b");
    sfx::RewriteArchive(path("b.sfx"), 0, kMono8, fixtures::samples(5, 61));
    sfx::RewriteArchive(path("b.sfx"), 2, kMono8, fixtures::samples(6, 62));
    ASSERT_EQ(run({"mod", "create", path("a.sfx"), path("b.sfx"), "-o", path("p.sfxmod")}).code, 0);
    copy("a", "c");
    sfx::RewriteArchive(path("c.sfx"), 2, kMono8, fixtures::samples(7, 63)); // the user's own bell
    const Bytes before = archive("c");

    const Outcome refused = run({"mod", "apply", path("p.sfxmod"), path("c.sfx")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(
        refused.err.find(path("c.sfx") + ": sound 2 (bell) has changed since the pack was made"),
        std::string::npos)
        << refused.err;
    EXPECT_EQ(archive("c"), before);
    const Outcome dry = run({"mod", "apply", path("p.sfxmod"), path("c.sfx"), "--dry-run"});
    EXPECT_EQ(dry.code, 1);
    EXPECT_EQ(archive("c"), before);
    EXPECT_EQ(fixtures::names_in(tmp.path()),
              (std::vector<std::string>{"a.sfx", "a.txt", "b.sfx", "b.txt", "c.sfx", "c.txt",
                                        "p.sfxmod"}));

    const Outcome forced = run({"mod", "apply", path("p.sfxmod"), path("c.sfx"), "--force"});
    ASSERT_EQ(forced.code, 0) << forced.err;
    const Bytes after = archive("c");
    const auto d = sfx::decode_directory(after, after.size(), "c.sfx");
    EXPECT_EQ(d.records[0].length, 5);
    EXPECT_EQ(d.records[2].length, 7); // left as it was
    ASSERT_EQ(run({"mod", "apply", path("c.sfx.before-p.sfxmod"), path("c.sfx")}).code, 0);
    EXPECT_EQ(archive("c"), before);
}

// A way back already there is never written over: the new one gets a number.
TEST_F(ModTest, TheWayBackNeverReplacesAFile) {
    write_archive("a", five_sounds());
    copy("a", "b");
    sfx::RewriteArchive(path("b.sfx"), 3, kMono8, fixtures::samples(5, 61));
    ASSERT_EQ(run({"mod", "create", path("a.sfx"), path("b.sfx"), "-o", path("p.sfxmod")}).code, 0);
    write_text(path("a.sfx.before-p.sfxmod"), "mine");
    const Outcome r = run({"mod", "apply", path("p.sfxmod"), path("a.sfx")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(text_of(fixtures::read_file(path("a.sfx.before-p.sfxmod"))), "mine");
    EXPECT_NE(r.out.find("sfxtool mod apply " + path("a.sfx.before-p.2.sfxmod")), std::string::npos)
        << r.out;
    EXPECT_EQ(archive("a"), archive("b"));
}

// A pack made from the originals an editor kept (the last sound's kept bytes run on past its
// entry, as the tail after it goes with it) takes a copy of the original to the modded archive's
// sounds; a sound that is its original again is left out.
TEST_F(ModTest, APackFromKeptOriginalsAppliesToTheOriginal) {
    write_archive("a", five_sounds());
    Bytes a = archive("a");
    a.insert(a.end(), {7, 7, 7}); // unused bytes after the last sound
    fixtures::write_file(path("a.sfx"), a);
    const auto dir = sfx::decode_directory(a, a.size(), "a.sfx");
    const auto kept = [&](std::uint32_t k) {
        const sfx::RECORD& r = dir.records[k];
        const auto end = k + 1 == dir.records.size() ? a.size() : std::size_t(r.offset + r.length);
        return Bytes(a.begin() + r.offset, a.begin() + std::ptrdiff_t(end));
    };
    const Bytes k1 = kept(1), k3 = kept(3), k4 = kept(4);
    copy("a", "b");
    sfx::RewriteArchive(path("b.sfx"), 1, kStereo16, fixtures::samples(64, 81));
    sfx::RewriteArchive(path("b.sfx"), 4, kMono8, fixtures::samples(9, 82));
    const std::vector<sfx::OriginalSound> originals{
        {1, dir.records[1], sfx::SoundBytes(k1)},
        {3, dir.records[3], sfx::SoundBytes(k3)}, // not replaced: left out
        {4, dir.records[4], sfx::SoundBytes(k4)},
    };
    const sfx::MadePack made = sfx::create_pack(path("b.sfx"), originals, path("p.sfxmod"));
    ASSERT_EQ(made.manifest.sounds.size(), 2u);
    EXPECT_EQ(made.manifest.sounds[0].name, "door");
    EXPECT_EQ(made.manifest.sounds[1].number, 4u);
    EXPECT_EQ(made.notes,
              std::vector<std::string>{"sound 3 is its original again; it is left out"});
    EXPECT_EQ(made.manifest.archive, "b.sfx");

    write_archive("c", five_sounds());
    fixtures::write_file(path("c.sfx"), a);
    const Outcome applied = run({"mod", "apply", path("p.sfxmod"), path("c.sfx")});
    ASSERT_EQ(applied.code, 0) << applied.err;
    // The pack's apply keeps the bytes after the last sound, which the editor's rewrite dropped.
    Bytes b = archive("b");
    b.insert(b.end(), {7, 7, 7});
    EXPECT_EQ(archive("c"), b);

    EXPECT_THROW(sfx::create_pack(path("a.sfx"), {originals[1]}, path("q.sfxmod")), sfx::Error);
    EXPECT_FALSE(fs::exists(sfx::to_path(path("q.sfxmod"))));
}
