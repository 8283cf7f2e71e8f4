/*
 * Turns archives into folders of numbered wave files with sfx::Unpack and back with sfx::Pack, and
 * compares the results with bytes built in memory. For Unpack the tests write an archive to a
 * temporary folder and read the wave files that come out. For Pack they write 0000.wav, 0001.wav
 * and so on, then check the archive's raw bytes or the directory that directory_of() reads. Other
 * tests feed damaged input, too little disk space or names that cannot be created, and check the
 * error text or what is left in the folder.
 */
#include "Error.h"
#include "File.h"
#include "Record.h"
#include "Sfx.h"
#include "Wav.h"
#include "fixtures.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace fixtures;
using sfx::RECORD;

namespace {

sfx::Directory directory_of(const std::string& path) {
    sfx::File f(path, sfx::File::Mode::Read);
    return sfx::read_directory(f, path);
}

} // namespace

TEST(WaveName, HasAtLeastFourDigits) {
    EXPECT_EQ(sfx::wave_name(0), "0000.wav");
    EXPECT_EQ(sfx::wave_name(42), "0042.wav");
    EXPECT_EQ(sfx::wave_name(12345), "12345.wav");
}

TEST(Unpack, WritesOneCanonicalWavePerEntry) {
    TempDir dir;
    const std::vector<Bytes> sounds = {samples(100, 1), samples(0, 2), samples(33, 3)};
    write_file(dir / "a.sfx", packed_archive(sounds, 2, 11025, 8));
    // Sound 1 is empty, so this file has to shrink from 500 bytes to a bare 44-byte header; old
    // bytes left at its end would fail the comparison.
    write_file(dir / "0001.wav", Bytes(500, 1)); // replaced
    sfx::Unpack(dir / "a.sfx", dir.path());
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"0000.wav", "0001.wav", "0002.wav", "a.sfx"}));
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const auto head = sfx::encode_wave_header(
            sfx::make_wave_header(std::uint32_t(sounds[i].size()), 2, 11025, 8));
        Bytes expect(head.begin(), head.end());
        append(expect, sounds[i]);
        EXPECT_EQ(read_file(dir / sfx::wave_name(std::uint32_t(i))), expect) << i;
    }
}

TEST(Unpack, RecomputesFormatFieldsFromChannelsAndBits) {
    TempDir dir;
    RECORD r = pcm_entry(8, 44, 2, 8000, 16);
    // These three fields are made to disagree with the rest of the entry. The wave header must
    // come from 2 channels of 16 bits at 8000 Hz instead: a block of 4 bytes and 8000 * 4 = 32000
    // bytes a second.
    r.format = 2;
    r.abps = 0;
    r.blocka = 77;
    write_file(dir / "a.sfx", archive_bytes({r}, samples(8, 5)));
    sfx::Unpack(dir / "a.sfx", dir.path());
    sfx::TWaveFile w(dir / "0000.wav", sfx::TWaveFile::Mode::Open);
    w.ReadHeader();
    EXPECT_EQ(w.header().format, 1);
    EXPECT_EQ(w.header().block_align, 4);
    EXPECT_EQ(w.header().byte_rate, 32000u);
}

TEST(Unpack, ZeroSoundsWritesNothing) {
    TempDir dir;
    write_file(dir / "a.sfx", archive_bytes({}, {}));
    sfx::Unpack(dir / "a.sfx", dir.path());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.sfx"});
}

TEST(Unpack, ManySoundsComeOutWholeWithProgressUpToTheTotal) {
    TempDir dir;
    std::vector<Bytes> sounds;
    for (std::uint32_t i = 0; i < 300; ++i)
        sounds.push_back(samples(i % 7 == 0 ? 0 : 700 * i + 3, std::uint8_t(i)));
    write_file(dir / "a.sfx", packed_archive(sounds, 1, 22050, 16));
    std::vector<std::uint64_t> done;
    std::uint64_t total = 0;
    // The callback fills a plain vector without a lock, so it relies on Unpack not making two
    // calls at the same time.
    sfx::Unpack(dir / "a.sfx", dir.path(), [&](std::uint64_t d, std::uint64_t t) {
        done.push_back(d);
        total = t;
    });
    std::uint64_t all = 0;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        all += sounds[i].size();
        const Bytes wave = read_file(dir / sfx::wave_name(std::uint32_t(i)));
        ASSERT_EQ(Bytes(wave.begin() + sfx::kWaveHeaderSize, wave.end()), sounds[i]) << i;
    }
    // The total counts sound bytes alone, not the 44 header bytes of each file.
    EXPECT_EQ(total, all);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.front(), 0u);
    EXPECT_EQ(done.back(), all);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
}

TEST(Unpack, AFailureNamesTheLowestFileThatCouldNotBeWritten) {
    TempDir dir, out;
    std::vector<Bytes> sounds;
    for (std::uint32_t i = 0; i < 64; ++i)
        sounds.push_back(samples(5000, std::uint8_t(i)));
    write_file(dir / "a.sfx", packed_archive(sounds));
    // Folders where files 0005 and 0040 should go: those two cannot be created.
    sfx::make_folders(out / "0040.wav");
    sfx::make_folders(out / "0005.wav");
    // Repeated so that a result depending on the order in which files are written has a chance to
    // show. Each run must name 0005 and not 0040, and the files below 0005 must be complete at 44
    // + 5000 bytes.
    for (int run = 0; run < 5; ++run) {
        try {
            sfx::Unpack(dir / "a.sfx", out.path());
            FAIL();
        } catch (const sfx::Error& e) {
            EXPECT_NE(std::string(e.what()).find("0005.wav"), std::string::npos) << e.what();
        }
        for (std::uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(read_file(out / sfx::wave_name(i)).size(), 5044u) << i;
    }
}

TEST(Unpack, DamagedArchivesWriteNothing) {
    // The first is shorter than the 16-byte header, and the fourth has a negative length. In the
    // last one sound 0 is fine but sound 1 needs bytes 76 to 84 of an 82-byte file: the whole
    // directory must be checked before the first wave is written.
    const std::vector<Bytes> damaged = {
        Bytes(10, 0),
        archive_bytes({}, {}, 0x40000000),
        archive_bytes({pcm_entry(4, 44)}, Bytes(4), 2),
        archive_bytes({pcm_entry(-4, 44)}, Bytes(4)),
        archive_bytes({pcm_entry(4, 72), pcm_entry(8, 76)}, Bytes(10)),
    };
    for (const auto& bytes : damaged) {
        TempDir dir;
        write_file(dir / "bad.sfx", bytes);
        sfx::make_folders(dir / "Wave");
        EXPECT_THROW(sfx::Unpack(dir / "bad.sfx", dir / "Wave"), sfx::Error);
        EXPECT_TRUE(names_in(dir / "Wave").empty());
    }
}

TEST(Unpack, RefusesWhenTheDiskHasNoRoomAndSaysHowMuch) {
    // Entries may share data: 2 GiB of sparse archive, unpacked many times over, outgrows any disk.
    TempDir dir;
    const std::uint64_t free = sfx::free_space(dir.path());
    // One entry fewer than this could still fit. With 10 GiB free the division gives 5, so there
    // are 7 entries of 2146369536 bytes, about 15 GB in all. The shared data starts at 0x100000,
    // which leaves room before it for a directory of up to 37448 entries.
    const std::uint32_t n = std::uint32_t(free / 0x7FFF0000u + 2);
    std::vector<RECORD> recs(n, pcm_entry(0x7FFF0000 - 0x100000, 0x100000));
    write_file(dir / "big.sfx", archive_bytes(recs, {}));
    set_size(dir / "big.sfx", 0x7FFF0000);
    sfx::make_folders(dir / "Wave");
    try {
        sfx::Unpack(dir / "big.sfx", dir / "Wave");
        FAIL();
    } catch (const sfx::Error& e) {
        EXPECT_NE(std::string(e.what()).find("bytes needed"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("bytes free"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(names_in(dir / "Wave").empty());
}

TEST(Unpack, EveryTruncationGivesAResultOrACleanError) {
    const Bytes full = packed_archive({samples(9, 1), samples(4, 2), samples(7, 3)});
    for (std::size_t n = 0; n <= full.size(); ++n) {
        TempDir dir;
        write_file(dir / "t.sfx", Bytes(full.begin(), full.begin() + std::ptrdiff_t(n)));
        sfx::make_folders(dir / "W");
        try {
            sfx::Unpack(dir / "t.sfx", dir / "W");
            // Reached only when Unpack did not throw, which is right for the full 120 bytes alone;
            // even one byte less cuts into sound 2.
            EXPECT_EQ(n, full.size());
        } catch (const sfx::Error&) {
            EXPECT_TRUE(names_in(dir / "W").empty());
        }
    }
}

TEST(Pack, EmptyFolderGivesAHeaderOnly) {
    TempDir dir;
    sfx::make_folders(dir / "in");
    EXPECT_EQ(sfx::Pack(dir / "out.sfx", dir / "in"), 0u);
    EXPECT_EQ(read_file(dir / "out.sfx"), (Bytes{0, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Pack, StopsAtTheFirstMissingNumberAndLaysSoundsBackToBack) {
    TempDir in, out;
    const Bytes a = samples(100, 1), b = samples(50, 2);
    write_file(in / "0000.wav", canonical_wave(a, 1, 22050, 16));
    write_file(in / "0001.wav", canonical_wave(b, 2, 44100, 8));
    // Number 0002 is missing, so this file is not packed and the count stays at 2. The directory
    // then ends at 72, and the sounds bring the file to 72 + 100 + 50 = 222 bytes.
    write_file(in / "0003.wav", canonical_wave(samples(9, 3), 1, 8000, 8));
    EXPECT_EQ(sfx::Pack(out / "out.sfx", in.path()), 2u);
    const Bytes file = read_file(out / "out.sfx");
    ASSERT_EQ(file.size(), 222u);
    const auto dir = directory_of(out / "out.sfx");
    EXPECT_EQ(dir.header.word1, 99u);
    EXPECT_EQ(dir.records[0], pcm_entry(100, 72, 1, 22050, 16));
    EXPECT_EQ(dir.records[1], pcm_entry(50, 172, 2, 44100, 8));
    EXPECT_EQ(Bytes(file.begin() + 72, file.begin() + 172), a);
    EXPECT_EQ(Bytes(file.begin() + 172, file.end()), b);
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"out.sfx"});
}

TEST(Pack, KeepsTheHeadersOwnRatesButAlwaysWritesFormatOneAndTheMarker) {
    TempDir in, out;
    Bytes w = canonical_wave(samples(8, 1), 1, 8000, 16);
    // For 16-bit mono at 8000 Hz these fields would be 16000 and 2. Pack copies them into the
    // entry as they stand, whereas Unpack works them out again.
    sfx::put_u32(&w[28], 12345); // byte rate
    sfx::put_u16(&w[32], 7);     // block align
    write_file(in / "0000.wav", w);
    write_file(in / "0001.wav", riff_wave({chunk("fmt ", extensible_fmt(2, 48000, 16, 1)),
                                           chunk("data", Bytes(8))}));
    sfx::Pack(out / "o.sfx", in.path());
    const auto dir = directory_of(out / "o.sfx");
    EXPECT_EQ(dir.records[0].abps, 12345);
    EXPECT_EQ(dir.records[0].blocka, 7);
    EXPECT_EQ(dir.records[0].monost, 1);
    EXPECT_EQ(dir.records[0].bitps, 16);
    EXPECT_EQ(dir.records[0].sps, 8000);
    for (const auto& r : dir.records) {
        EXPECT_EQ(r.format, 1);
        EXPECT_EQ(r.unk, 24932);
    }
}

TEST(Pack, UnpackThenPackReproducesAPackedArchive) {
    TempDir dir;
    // The bytes can match because this archive has no gaps and no odd format fields, neither of
    // which the wave files would carry over. The empty sound 1 must still get a file, or Pack
    // would stop there and lose the two sounds after it.
    const Bytes original = packed_archive(
        {samples(100, 1), samples(0, 2), samples(37, 3), samples(4096, 4)}, 2, 22050, 16);
    write_file(dir / "a.sfx", original);
    sfx::make_folders(dir / "Wave");
    sfx::Unpack(dir / "a.sfx", dir / "Wave");
    sfx::Pack(dir / "b.sfx", dir / "Wave");
    EXPECT_EQ(read_file(dir / "b.sfx"), original);
}

TEST(Pack, NonPcmInputLeavesAnOlderArchiveUntouched) {
    TempDir in, out;
    write_file(in / "0000.wav", canonical_wave(samples(8, 1), 1, 8000, 8));
    // The first file is valid, so the refusal comes at the second one, and the error has to name
    // that file.
    write_file(in / "0001.wav",
               riff_wave({chunk("fmt ", fmt_body(3, 1, 8000, 32)), chunk("data", Bytes(8))}));
    const Bytes older = packed_archive({samples(5, 9)});
    write_file(out / "out.sfx", older);
    try {
        sfx::Pack(out / "out.sfx", in.path());
        FAIL();
    } catch (const sfx::Error& e) {
        EXPECT_NE(std::string(e.what()).find(in / "0001.wav"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("format tag 3"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(out / "out.sfx"), older);
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"out.sfx"});
}

#ifndef _WIN32 // the write limit is a POSIX resource limit
TEST(Pack, AWriteLimitHitHalfwayLeavesTheOlderArchiveAndNoTemporaryFile) {
    TempDir in, out;
    // Four sounds of 3 MiB make 12 MiB, so the limit of 5 MiB is reached inside the second sound,
    // with part of the new archive already written.
    for (std::uint32_t i = 0; i < 4; ++i)
        write_file(in / sfx::wave_name(i), canonical_wave(samples(3u << 20, i), 1, 44100, 16));
    const Bytes older = packed_archive({samples(5, 9)});
    write_file(out / "out.sfx", older);
    EXPECT_EQ(exit_code_with_file_limit(5u << 20, [&] { sfx::Pack(out / "out.sfx", in.path()); }),
              3);
    EXPECT_EQ(read_file(out / "out.sfx"), older);
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{"out.sfx"});
}
#endif

TEST(Pack, MissingOutputFolderIsCannotCreate) {
    TempDir in, out;
    write_file(in / "0000.wav", canonical_wave(samples(8, 1), 1, 8000, 8));
    try {
        sfx::Pack(out / "no/such/out.sfx", in.path());
        FAIL();
    } catch (const sfx::Error& e) {
        // rfind with position 0 matches only at the start, so the message must begin with this
        // text and the full path; what follows is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file " + (out / "no/such/out.sfx"), 0),
                  0u)
            << e.what();
    }
}
