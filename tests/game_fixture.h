// A game folder in tests: three archives side by side, each with its index file, packs made by
// changing copies of it, and the whole folder compared byte for byte.
#pragma once

#include "Batch.h"
#include "State.h"
#include "mod_fixture.h"

#include <map>

inline const sfx::WaveFormat kGameMono8{1, 1, 11025, 11025, 1, 8, 0};

// The archives of the test game, and the names of their sounds.
inline const std::vector<std::string> kGameArchives{"MUSIC.SFX", "SOUNDS.SFX", "VOICES.SFX"};
inline const std::map<std::string, std::vector<std::string>> kGameNames{
    {"MUSIC.SFX", {"theme", "battle", "calm", "end", "menu"}},
    {"SOUNDS.SFX", {"door slam", "bell/ring", ".hidden", "CON?", "zap"}},
    {"VOICES.SFX", {"hello", "bye", "yes", "no", ""}},
};

class GameTest : public ModTest {
  protected:
    using Game = std::map<std::string, Bytes>; // each archive's bytes by its file name

    // A game folder of three archives of five sounds each; `scale` makes the sounds larger.
    void make_game(const std::string& game, std::size_t scale = 1) const {
        sfx::make_folders(path(game));
        std::uint32_t seed = 0;
        for (const std::string& a : kGameArchives) {
            std::vector<Bytes> sounds;
            for (std::size_t i = 0; i < 5; ++i)
                sounds.push_back(fixtures::samples((20 + 10 * i) * scale, ++seed));
            fixtures::write_file(at(game, a), fixtures::packed_archive(sounds));
            std::string index;
            for (const std::string& n : kGameNames.at(a))
                index += n + "\r\n";
            write_text(at(game, sfx::stem_of(a) + ".txt"), index);
        }
    }
    std::string at(const std::string& game, const std::string& name) const {
        return sfx::join_path(path(game), name);
    }
    // A copy of a game folder (its mod state too).
    void copy_game(const std::string& from, const std::string& to) const {
        fs::remove_all(dir / to);
        fs::copy(dir / from, dir / to, fs::copy_options::recursive);
    }
    Game archives_of(const std::string& game) const {
        Game g;
        for (const std::string& a : kGameArchives)
            g[a] = fixtures::read_file(at(game, a));
        return g;
    }
    // Sound `number` of an archive of `game` replaced by `n` bytes made from `seed`.
    void change(const std::string& game, const std::string& archive, std::uint32_t number,
                std::size_t n, std::uint32_t seed) const {
        sfx::RewriteArchive(at(game, archive), number, kGameMono8, fixtures::samples(n, seed));
    }
    struct Edit {
        std::string archive;
        std::uint32_t number;
        std::size_t length;
        std::uint32_t seed;
    };
    // A pack `pack` of `edits` made on a copy of `game` (two game folders compared).
    void make_pack(const std::string& game, const std::string& pack, const std::vector<Edit>& edits,
                   const std::string& name) const {
        const std::string modded = pack + "-modded";
        copy_game(game, modded);
        for (const Edit& e : edits)
            change(modded, e.archive, e.number, e.length, e.seed);
        const Outcome r =
            run({"mod", "create", path(game), path(modded), "-o", path(pack), "--name", name});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    // The sound count and samples of sound `number` of an archive.
    static Bytes sound_of(const Bytes& archive, std::uint32_t number) {
        const auto d = sfx::decode_directory(archive, archive.size(), "archive");
        const RECORD& r = d.records.at(number);
        return Bytes(archive.begin() + r.offset, archive.begin() + r.offset + r.length);
    }
    // The packs the mod state of `game` says are applied, the bottom first.
    std::vector<std::string> stack_of(const std::string& game) const {
        std::vector<std::string> names;
        for (const sfx::AppliedPack& p : sfx::read_state(path(game)).packs)
            names.push_back(p.info.name);
        return names;
    }
};
