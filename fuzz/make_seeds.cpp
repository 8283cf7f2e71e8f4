// Writes the fuzzers' seed corpora from the tests' own fixtures: small archives, wave files in the
// shapes the chunk reader meets, audio files in every encoding libsndfile writes (and the ones
// the conversion reads beside it: cut, counted wrong, float in a W64), and index files.
//   fuzz_seeds DIR   makes DIR/directory, DIR/chunks, DIR/convert and DIR/index, and with the
//                    mod packs DIR/modpack, DIR/manifest and DIR/state (a game's mod state and
//                    journals)
#include "audio_fixtures.h"
#include "fixtures.h"

#ifdef SFX_HAVE_MODS
#include "GameMods.h"
#include "Journal.h"
#include "Manifest.h"
#include "Mod.h"
#endif

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using fixtures::Bytes;
namespace fs = std::filesystem;

// Makes the folder on the way, so callers need not; one that is already there is no error.
void put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    fixtures::write_file((dir / name).string(), bytes);
}

void directories(const fs::path& dir) {
    put(dir, "empty.sfx", fixtures::packed_archive({}));
    put(dir, "three.sfx",
        fixtures::packed_archive(
            {fixtures::samples(40, 1), fixtures::samples(10, 2), fixtures::samples(30, 3)}));
    put(dir, "stereo.sfx", fixtures::packed_archive({fixtures::samples(64, 4)}, 2, 22050, 16));
}

// The waves share one run of data, so what sets them apart is the format and the order and counts
// of their chunks.
void waves(const fs::path& dir) {
    using namespace fixtures;
    const Bytes data = samples(32, 5);
    put(dir, "canonical.wav", canonical_wave(data, 1, 22050, 16));
    // The LIST chunk has an odd length, 9 bytes, and RIFF pads such a chunk to an even one, so the
    // reader must step over the pad byte to find the data chunk.
    put(dir, "extra.wav",
        riff_wave({chunk("fmt ", fmt_body(1, 2, 11025, 8, 0)), chunk("LIST", Bytes(9, 'x')),
                   chunk("data", data)}));
    put(dir, "extensible.wav",
        riff_wave({chunk("fmt ", extensible_fmt(2, 48000, 24, 1)), chunk("data", data)}));
    // The data chunk is given 0xFFFFFFFF as its count, far more than the bytes that follow.
    put(dir, "streamed.wav",
        riff_wave({chunk("fmt ", fmt_body(1, 1, 8000, 16)), chunk("data", data, 0xFFFFFFFFu)}));
    // The reader meets the sound before it knows the format.
    put(dir, "data-first.wav",
        riff_wave({chunk("data", data), chunk("fmt ", fmt_body(1, 1, 8000, 16))}));
}

void audio(const fs::path& dir) {
    using namespace audiofix;
    // A rate of 8000 for 0.02 seconds is 160 frames, which keeps the seeds small, and it is above
    // the 1000 below which the convert fuzzer turns an input away.
    const Signal s = sine(8000, 0.02, 440, 0.5, {1, -1});
    const struct {
        const char* name;
        int format;
    } kinds[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {"x24.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
        {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW},
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
        {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
        {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610},
        {"s.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        {"s.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        {"s.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"s.au", SF_FORMAT_AU | SF_FORMAT_ULAW},
        {"s.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"s.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"s.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
        {"s.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    // Needed before the loop, since write_audio comes ahead of the first put, which would have
    // made the folder.
    fs::create_directories(dir);
    for (const auto& k : kinds) {
        const std::string path = (dir / k.name).string();
        // An encoding that cannot be written is left out together with its cut copy, so the number
        // of seeds can vary with the libsndfile in use.
        if (!write_audio(path, k.format, s)) continue;
        // The same cut short, for the reading of what is there.
        Bytes bytes = fixtures::read_file(path);
        // Cuts from the end, 1000 bytes to 666, so the start of the file stays whole and any
        // length given there promises more than is left.
        bytes.resize(bytes.size() * 2 / 3);
        put(dir, std::string("cut-") + k.name, bytes);
    }
}

void indexes(const fs::path& dir) {
    const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    put(dir, "crlf.txt", text("beep\r\nsweep\r\nnoise burst\r\n"));
    // The last name has no line ending, so the reader must also end a line at the end of the
    // bytes.
    put(dir, "lone-cr.txt", text("one\rtwo\rthree"));
    // Not valid UTF-8: neither 0xe8 nor 0xf6 is followed by a continuation byte, yet the JSON made
    // of these names must be valid.
    put(dir, "latin1.txt", text("Zvuk \xe8\xf8\nsch\xf6n\n"));
    put(dir, "utf8.txt", text("caf\xc3\xa9\n\xe2\x82\xac\n"));
    // Holds ESC and BEL as single bytes and U+009B as the UTF-8 pair c2 9b. The literal is split
    // because a hex escape takes every hex digit after it, so the 2 would become part of \x9b.
    put(dir, "controls.txt",
        text("\x1b[31mred\x07\n\xc2\x9b"
             "2J\n"));
    put(dir, "long.txt", text(std::string(250, 'n') + "\n"));
}

#ifdef SFX_HAVE_MODS
// Packs made the way mod create makes them, of two archives that differ in one and in two sounds,
// and their manifests as text.
void packs(const fs::path& dir, const fs::path& manifests) {
    const std::vector<Bytes> sounds{fixtures::samples(40, 1), fixtures::samples(10, 2),
                                    fixtures::samples(30, 3)};
    const fs::path work = dir / "work";
    fs::create_directories(work);
    fs::create_directories(manifests);
    put(work, "a.sfx", fixtures::packed_archive(sounds));
    // Two names for three sounds, which leaves the last without one.
    put(work, "a.txt", Bytes{'b', 'e', 'e', 'p', '\n', 'd', 'o', 'o', 'r', '\n'});
    for (int changed = 1; changed <= 2; ++changed) {
        std::vector<Bytes> modded = sounds;
        // Changes sound 0, then sounds 0 and 2, with sizes 24 and 32. A third change would index
        // sound 4, past the end of the three, so the outer loop must stop at 2.
        for (int i = 0; i < changed; ++i)
            modded[std::size_t(i * 2)] = fixtures::samples(24 + std::size_t(i) * 8, 9);
        put(work, "b.sfx", fixtures::packed_archive(modded));
        const std::string name = "pack" + std::to_string(changed);
        const sfx::MadePack made =
            sfx::create_pack((work / "a.sfx").string(), (work / "b.sfx").string(),
                             (dir / (name + ".sfxmod")).string());
        const std::string text = sfx::manifest_json(made.manifest);
        put(manifests, name + ".json", Bytes(text.begin(), text.end()));
    }
    // The work folder lies inside the corpus folder, so its archives must go or they would stay
    // among the seeds.
    fs::remove_all(work);
}

// A game of two archives with a pack for both applied, and a pack stacked on it: the version 2
// packs and manifests, the state as the stack left it, and journals before and after a commit.
void game(const fs::path& packs, const fs::path& manifests, const fs::path& states) {
    const fs::path work = packs / "game-work";
    const fs::path game = work / "game", modded = work / "modded";
    fs::create_directories(game);
    fs::create_directories(modded);
    for (const char* name : {"SOUNDS", "VOICES"}) {
        const std::vector<Bytes> sounds{fixtures::samples(40, 1), fixtures::samples(10, 2),
                                        fixtures::samples(30, 3)};
        put(game, std::string(name) + ".SFX", fixtures::packed_archive(sounds));
        put(game, std::string(name) + ".txt", Bytes{'d', 'o', 'o', 'r', '\n', 'b', 'e', 'l', 'l'});
    }
    // Each round changes one sound in both archives: sound 1 with samples(21, 11), then sound 2
    // with samples(22, 12). The modded archives start again from the first sounds, while the game
    // keeps what the round before applied, so in round 2 they differ in sound 1 as well.
    for (int k = 1; k <= 2; ++k) {
        for (const char* name : {"SOUNDS", "VOICES"}) {
            std::vector<Bytes> sounds{fixtures::samples(40, 1), fixtures::samples(10, 2),
                                      fixtures::samples(30, 3)};
            sounds[std::size_t(k)] = fixtures::samples(20 + std::size_t(k), std::uint32_t(k + 10));
            put(modded, std::string(name) + ".SFX", fixtures::packed_archive(sounds));
        }
        const std::string name = "game" + std::to_string(k);
        const fs::path pack = packs / (name + ".sfxmod");
        const sfx::MadeGamePack made =
            sfx::create_game_pack(game.string(), modded.string(),
                                  {name, "1.0", "seed", "a pack of two archives"}, pack.string());
        const std::string text = sfx::manifest_json(made.manifest);
        put(manifests, name + ".json", Bytes(text.begin(), text.end()));
        sfx::GameResult result;
        // Has to follow the making of the pack, which compares the game with the modded folder,
        // and come before the copy below, which takes the state this apply writes.
        sfx::apply_to_game(sfx::ModPack(pack.string()), game.string(), {}, result);
        // The first copy is taken with one pack applied, the second with two. Overwriting lets the
        // program run again on the same DIR, where copy_file would otherwise throw.
        fs::copy_file(game / sfx::kStateFolder / "state.json",
                      states / ("state" + std::to_string(k) + ".json"),
                      fs::copy_options::overwrite_existing);
    }
    // Built by hand rather than caught in the middle of a change. The 3 comes back in the names
    // below, as in .SOUNDS.SFX.mods-3.
    sfx::Journal journal{3, "mod remove --all", false, {}};
    for (const char* name : {"SOUNDS.SFX", "VOICES.SFX"})
        journal.archives.push_back(
            {name, std::string(".") + name + ".mods-3", {2049, 131075, 222, 1766000000000000000}});
    // The same journal is written twice, so the two seeds differ only in the committed flag.
    for (const bool committed : {false, true}) {
        journal.committed = committed;
        const std::string text = sfx::journal_json(journal);
        put(states, committed ? "journal-committed.json" : "journal.json",
            Bytes(text.begin(), text.end()));
    }
    fs::remove_all(work);
}
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    directories(root / "directory");
    waves(root / "chunks");
    audio(root / "convert");
    indexes(root / "index");
#ifdef SFX_HAVE_MODS
    packs(root / "modpack", root / "manifest");
    // The copies of state.json go here through copy_file, which makes no folders, so this must
    // come before game.
    fs::create_directories(root / "state");
    // Shares the modpack and manifest folders with packs; the names game1 and game2 do not meet
    // pack1 and pack2.
    game(root / "modpack", root / "manifest", root / "state");
#endif
    return 0;
}
