// sfxtool run in process against real files in a temporary folder.
#pragma once

#include "App.h"
#include "File.h"
#include "Path.h"
#include "Record.h"
#include "Sfx.h"
#include "Wav.h"
#include "fixtures.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixtures::archive_bytes;
using fixtures::Bytes;
using fixtures::pcm_entry;
using sfx::RECORD;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

inline Outcome run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = sfxtool::run_sfxtool(args, out, err);
    return {code, out.str(), err.str()};
}

inline std::size_t lines(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

inline void write_text(const std::string& path, const std::string& text) {
    fixtures::write_file(path, Bytes(text.begin(), text.end()));
}

// Sample bytes for archives made in a test.
inline Bytes data(std::size_t n) {
    return fixtures::samples(n, 7);
}

// Where the samples of an archive with n entries begin.
inline std::int32_t data_start(std::size_t n) {
    return static_cast<std::int32_t>(sfx::directory_end(static_cast<std::uint32_t>(n)));
}

class CliTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return tmp / name; }

    // Numbered canonical wave files 0000.wav ... in `folder`, one per entry of `sounds`.
    struct Sound {
        std::uint16_t channels;
        std::int32_t rate;
        std::int32_t bits;
        std::uint32_t length;
    };
    void write_waves(const std::string& folder, const std::vector<Sound>& sounds) const {
        sfx::make_folders(folder);
        for (std::uint32_t i = 0; i < sounds.size(); ++i) {
            const Sound& s = sounds[i];
            const Bytes samples = fixtures::samples(s.length, i);
            sfx::TWaveFile wave(sfx::join_path(folder, sfx::wave_name(i)),
                                sfx::TWaveFile::Mode::Create);
            wave.Write(samples.data(), s.length, s.channels, s.rate, s.bits);
        }
    }

    fixtures::TempDir tmp;
    const fs::path dir{sfx::to_path(tmp.path())};
};
