// --match-loudness on replace (one sound and --from), convert --like and mod create --from, and
// list --loudness: archives and inputs made in code, the results measured again.
#include "Convert.h"
#include "Loudness.h"
#include "audio_fixtures.h"
#include "cli_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace audiofix;

namespace {

class CliLoudness : public CliTest {
  protected:
    // Three loud sounds of 22050 Hz mono 16-bit (a tone, noise, a tone) and a silent one.
    void SetUp() override {
        const auto f = sfx::pcm_format(1, 22050, 16);
        std::vector<Bytes> sounds;
        for (const Signal& s : {sine(22050, 0.6, 440, 0.5), noise(), sine(22050, 0.3, 880, 0.4)}) {
            ASSERT_TRUE(write_audio(path("s.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, s));
            sounds.push_back(sfx::convert_audio(path("s.wav"), f).samples);
        }
        sounds.push_back(Bytes(8820, 0)); // digital silence
        fixtures::write_file(archive, fixtures::packed_archive(sounds, 1, 22050, 16));
        write_text(path("a.txt"), "tone\nhiss\nbell\nquiet\n");
        // A replacement 20 dB under the tone, at another rate and in stereo.
        ASSERT_TRUE(write_audio(path("soft.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                sine(48000, 0.5, 660, 0.05, {1, 1})));
    }
    static Signal noise() {
        Signal s{22050, 1, std::vector<float>(11025)};
        std::uint32_t x = 1;
        for (float& v : s.samples) {
            x = x * 1103515245u + 12345u;
            v = float(int(x >> 16 & 0x7fff) - 16384) / 16384 * 0.3f;
        }
        return s;
    }
    sfx::Loudness loudness_of(std::uint32_t number) const {
        sfx::File f(archive, sfx::File::Mode::Read);
        const sfx::Directory d = sfx::read_directory(f, archive);
        return sfx::measure_sound(f, d.records[number], number);
    }
    const std::string archive = path("a.sfx");
};

// The replacement comes out as loud as the sound it replaced, and the summary says by how much.
TEST_F(CliLoudness, ReplaceMatchesTheSoundItReplaces) {
    const sfx::Loudness before = loudness_of(0);
    const Outcome r = run({"replace", archive, "0", path("soft.wav"), "--match-loudness"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("(converted to 22050 Hz, 1 channel, 16-bit, louder by "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" dB to match sound 0, "), std::string::npos) << r.out;
    EXPECT_NEAR(loudness_of(0).lufs, before.lufs, 0.5);
}

// Silence on either side: no gain, a warning, exit 0.
TEST_F(CliLoudness, SilenceOnEitherSideGetsNoGainAndAWarning) {
    ASSERT_TRUE(write_audio(path("mute.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                            Signal{22050, 1, std::vector<float>(2205)}));
    struct Case {
        std::string number, wave, said;
    };
    for (const Case& c : {Case{"0", path("mute.wav"), "the replacement is silent"},
                          Case{"3", path("soft.wav"), "sound 3 is silent"}}) {
        SCOPED_TRACE(c.said);
        const Outcome r = run({"replace", archive, c.number, c.wave, "--match-loudness"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("not made louder or quieter: " + c.said), std::string::npos) << r.out;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("sfxtool: warning: " + c.wave + ": not made louder or quieter", 0),
                  0u)
            << r.err;
    }
}

// Where no gain is applied the sound is what --convert gives: a digitally silent replacement
// stays zeros, an exact replacement of the silent sound is its file's samples, a sound matched to
// itself (0.0 dB) leaves the archive as it was; mod create --from packs the same.
TEST_F(CliLoudness, NoGainLeavesTheSamplesAsConvertGivesThem) {
    ASSERT_TRUE(write_audio(path("mute.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                            Signal{22050, 1, std::vector<float>(1500)}));
    ASSERT_TRUE(write_audio(path("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                            sine(22050, 0.2, 300, 0.3)));
    ASSERT_EQ(run({"extract", archive, "0", path("self.wav")}).code, 0);
    const Bytes original = fixtures::read_file(archive);
    const auto sound = [&](const std::string& a, std::uint32_t number) {
        sfx::File f(a, sfx::File::Mode::Read);
        const sfx::Directory d = sfx::read_directory(f, a);
        Bytes b(std::size_t(d.records[number].length));
        f.read_exact_at(std::uint64_t(d.records[number].offset), b);
        return b;
    };
    struct Case {
        std::string number, wave;
    };
    for (const Case& c : {Case{"1", "mute.wav"}, Case{"3", "tone.wav"}, Case{"0", "self.wav"}}) {
        SCOPED_TRACE(c.wave);
        fixtures::write_file(archive, original);
        fixtures::write_file(path("plain.sfx"), original);
        const Outcome matched =
            run({"replace", archive, c.number, path(c.wave), "--match-loudness"});
        ASSERT_EQ(matched.code, 0) << matched.err;
        ASSERT_EQ(run({"replace", path("plain.sfx"), c.number, path(c.wave), "--convert"}).code, 0);
        EXPECT_EQ(fixtures::read_file(archive), fixtures::read_file(path("plain.sfx")));
        if (c.wave == "self.wav") {
            EXPECT_EQ(fixtures::read_file(archive), original);
        }
        const auto n = std::uint32_t(std::stoul(c.number));
        if (c.wave == "mute.wav") {
            EXPECT_EQ(sound(archive, n), Bytes(3000, 0));
        }

        // The same through a pack made with --match-loudness and applied to the original (a
        // sound matched to itself changes nothing, so it makes no pack).
        if (c.wave == "self.wav") continue;
        fixtures::write_file(archive, original);
        fs::remove_all(dir / "in");
        fs::create_directories(dir / "in");
        fs::copy_file(dir / c.wave, dir / "in" / (c.number + ".wav"));
        fs::remove(dir / "m.sfxmod");
        const Outcome pack = run({"mod", "create", archive, "--from", path("in"),
                                  "--match-loudness", "-o", path("m.sfxmod")});
        ASSERT_EQ(pack.code, 0) << pack.err;
        fixtures::write_file(path("modded.sfx"), original);
        const Outcome applied = run({"mod", "apply", path("m.sfxmod"), path("modded.sfx")});
        ASSERT_EQ(applied.code, 0) << applied.err;
        EXPECT_EQ(sound(path("modded.sfx"), n), sound(path("plain.sfx"), n));
    }
}

// convert takes the loudness of the --like sound, and needs one.
TEST_F(CliLoudness, ConvertMatchesTheLikeSound) {
    const Outcome r = run({"convert", path("soft.wav"), path("out.wav"), "--like", archive + ":1",
                           "--match-loudness"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(" dB to match sound 1 of " + archive), std::string::npos) << r.out;
    const Bytes wave = fixtures::read_file(path("out.wav"));
    const auto f = sfx::pcm_format(1, 22050, 16);
    EXPECT_NEAR(sfx::measure_pcm(std::span(wave).subspan(44), f).lufs, loudness_of(1).lufs, 0.5);
    const Outcome bad =
        run({"convert", path("soft.wav"), path("o2.wav"), "--bits", "16", "--match-loudness"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("--match-loudness needs --like"), std::string::npos) << bad.err;
}

// A folder: each file as loud as its own sound; the plan shows the gains, the JSON has them.
TEST_F(CliLoudness, AFolderIsMatchedSoundBySoundAndThePlanShowsTheGains) {
    fs::create_directories(dir / "in");
    fs::copy_file(dir / "soft.wav", dir / "in" / "0000.wav");
    fs::copy_file(dir / "soft.wav", dir / "in" / "bell.wav");
    const std::vector<sfx::Loudness> before{loudness_of(0), loudness_of(2)};
    const Outcome dry =
        run({"replace", archive, "--from", path("in"), "--match-loudness", "--dry-run", "--json"});
    ASSERT_EQ(dry.code, 0) << dry.err;
    const auto plan = nlohmann::json::parse(dry.out);
    ASSERT_EQ(plan["sounds"].size(), 2u);
    for (const auto& s : plan["sounds"]) {
        EXPECT_GT(s["gain_db"].get<double>(), 10.0);
        EXPECT_FALSE(s["gain_limited"].get<bool>());
    }
    const Outcome r = run({"replace", archive, "--from", path("in"), "--match-loudness"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("  gain  "), std::string::npos) << r.out;
    EXPECT_NEAR(loudness_of(0).lufs, before[0].lufs, 0.5);
    EXPECT_NEAR(loudness_of(2).lufs, before[1].lufs, 0.5);

    // mod create --from carries the same matched sounds.
    const Outcome pack = run({"mod", "create", path("a.sfx"), "--from", path("in"),
                              "--match-loudness", "-o", path("m.sfxmod")});
    EXPECT_EQ(pack.code, 0) << pack.err;
}

// list --loudness adds the two columns (and keys), "-inf" and null for silence; without it the
// table is as it was.
TEST_F(CliLoudness, ListShowsLoudnessAndPeak) {
    const Outcome plain = run({"list", archive});
    const Outcome table = run({"list", archive, "--loudness"});
    ASSERT_EQ(table.code, 0) << table.err;
    EXPECT_EQ(plain.out.find("loudness"), std::string::npos);
    std::istringstream rows(table.out);
    std::string head, first;
    std::getline(rows, head);
    std::getline(rows, first);
    EXPECT_NE(head.find("duration  loudness"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.size() - 4), "peak") << head;
    EXPECT_NE(first.find("  -6.0"), std::string::npos) << first; // a 0.5 sine peaks at -6 dBFS
    EXPECT_NE(table.out.find("  -inf   -inf\n"), std::string::npos) << table.out;

    const auto json = nlohmann::json::parse(run({"list", archive, "--loudness", "--json"}).out);
    EXPECT_NEAR(json[0]["loudness"].get<double>(), loudness_of(0).lufs, 0.01);
    EXPECT_NEAR(json[0]["peak"].get<double>(), -6.02, 0.01);
    EXPECT_TRUE(json[3]["loudness"].is_null());
    EXPECT_TRUE(json[3]["peak"].is_null());
}

} // namespace
