/*
 * Checks how an index file, the text file beside an archive that names its sounds, is found, split
 * into lines and decoded. The line tests feed bytes straight to the reader, so they touch no disk;
 * the folder tests write small files into a fresh temporary folder and go through the file lookup
 * and the name list. The encoding tests cover how raw name bytes become UTF-8, first by an
 * encoding's name and then through the environment variable, which is state of the whole process
 * and is unset again at the end.
 */
#include "Encoding.h"
#include "Error.h"
#include "Index.h"
#include "fixtures.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// Every line ReadLine gives until it answers 0.
std::vector<std::string> all_lines(const std::string& input) {
    sfx::LineReader reader(bytes_of(input));
    std::vector<std::string> lines;
    // A start value that no case expects: if the reader answered 1 without setting the line, this
    // word would show up in the result.
    std::string line = "untouched";
    while (reader.ReadLine(line) == 1) {
        lines.push_back(line);
        // Bounds the loop, so a reader that never answers 0 fails the comparison instead of
        // hanging the test.
        if (lines.size() > 1000) break;
    }
    return lines;
}

struct LineCase {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
};

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}
// The characters depend on their position, so one lost or doubled inside a long line changes the
// text: digits(12) is "012345678901".
std::string digits(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('0' + i % 10);
    return s;
}

// A CR not followed by LF is dropped together with the byte after it: "ab\rXcd\n" loses both CR
// and X and reads "abcd". That is why "\rX" holds no line at all while "ab\r" still gives "ab".
// The inputs with a NUL pass their length (9 and 7), because a string built from the bare literal
// would end at the NUL.
const std::vector<LineCase> kLineCases = {
    {"empty input", "", {}},
    {"LF", "Door\nBell\n", {"Door", "Bell"}},
    {"CR LF", "Door\r\nBell\r\n", {"Door", "Bell"}},
    {"last line without an end", "Door\nBell", {"Door", "Bell"}},
    {"blank line", "Door\n\nBell\n", {"Door", "", "Bell"}},
    {"blank CR LF line", "\r\n\r\n", {"", ""}},
    {"lone CR overwrites the next byte", "ab\rXcd\n", {"abcd"}},
    {"lone CR before CR LF", "ab\r\r\ncd\n", {"ab", "cd"}},
    {"CR at the end after text", "ab\r", {"ab"}},
    {"lone CR and its byte at the end give no line", "\rX", {}},
    {"100 characters fit", digits(100) + "\nnext\n", {digits(100), "next"}},
    {"101st is LF", repeat('a', 100) + "\nb", {repeat('a', 100), "b"}},
    {"a line of 130 characters is one name", digits(130) + "\nnext\n", {digits(130), "next"}},
    {"a line of 100,000 characters", digits(100000) + "\r\nnext", {digits(100000), "next"}},
    {"lone CR far into a line", digits(120) + "\rXab\n", {digits(120) + "ab"}},
    {"NUL ends the name", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
    {"NUL far into a line", digits(150) + std::string("\0cd\nef\n", 7), {digits(150), "ef"}},
};

class ReadLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLineTable, GivesTheLines) {
    const LineCase& c = GetParam();
    EXPECT_EQ(all_lines(c.input), c.lines) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Index, ReadLineTable, ::testing::ValuesIn(kLineCases));

TEST(ReadLine, AtTheEndAnswersZeroAndKeepsTheLine) {
    // After "Door" only a lone CR and its byte remain, which make no line. The second and third
    // calls must both answer 0 and leave "Door" in place.
    sfx::LineReader reader(bytes_of("Door\n\rX"));
    std::string line;
    ASSERT_EQ(reader.ReadLine(line), 1);
    EXPECT_EQ(reader.ReadLine(line), 0);
    EXPECT_EQ(line, "Door");
    EXPECT_EQ(reader.ReadLine(line), 0);
    EXPECT_EQ(line, "Door");
}

// Cutting at the first dot, not the last, turns "A.B.SFX" into "A.txt", and a name that starts
// with a dot leaves just ".txt".
TEST(IndexFileName, TakesTheNameUpToTheFirstDot) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SOUNDS.SFX", "SOUNDS.txt"},
        {"A.B.SFX", "A.txt"},
        {"voices.kvx", "voices.txt"},
        {"NODOT", "NODOT.txt"},
        {".sfx", ".txt"},
        {"a_rather_long_archive_name_of_forty.sfx", "a_rather_long_archive_name_of_forty.txt"},
    };
    for (const auto& [archive, index] : cases)
        EXPECT_EQ(sfx::IndexFileName(archive), index);
}

class IndexFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The running test's name is part of the folder name, which keeps the tests of this
        // fixture out of each other's files.
        dir_ = fs::temp_directory_path() /
               ("index_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that ended before TearDown may have left, since a stray index would
        // change what the lookup finds.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& name, const std::string& text) {
        // Binary mode keeps "\n" and "\r\n" exactly as given on Windows too. The temporary stream
        // closes at the end of the statement, so the file is complete before the test reads it.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string folder() const { return dir_.string(); }
    fs::path dir_;
};

TEST_F(IndexFolder, FindsTheIndexWithoutRegardToCase) {
    write("sounds.txt", "a\n");
    const auto found = sfx::find_index_file(folder(), "SOUNDS.SFX");
    ASSERT_TRUE(found);
    // On a file system that ignores case the derived spelling already names this file.
    EXPECT_TRUE(fs::equivalent(*found, dir_ / "sounds.txt")) << *found;
}

TEST_F(IndexFolder, PrefersTheExactSpelling) {
    write("sounds.txt", "a\n");
    // This is the spelling IndexFileName derives from "SOUNDS.SFX", so it must win over the two
    // that differ only in case.
    write("SOUNDS.txt", "b\n");
    write("Sounds.TXT", "c\n");
    const auto found = sfx::find_index_file(folder(), "SOUNDS.SFX");
    ASSERT_TRUE(found);
    EXPECT_EQ(fs::path(*found).filename(), "SOUNDS.txt");
}

TEST_F(IndexFolder, IgnoresFoldersAndMissingFiles) {
    // A folder with a matching name must not be taken for the index.
    fs::create_directory(dir_ / "sounds.txt");
    EXPECT_FALSE(sfx::find_index_file(folder(), "SOUNDS.SFX"));
    EXPECT_FALSE(sfx::find_index_file(folder(), "OTHER.SFX"));
}

TEST_F(IndexFolder, AnArchiveIsNeverItsOwnIndex) {
    // The derived name is "names.txt", which matches the archive itself once case is ignored, so
    // the lookup has to rule the archive out.
    write("names.TXT", "archive bytes");
    write("NODOT", "archive bytes");
    EXPECT_FALSE(sfx::find_index_file(folder(), "names.TXT"));
    EXPECT_FALSE(sfx::find_index_file(folder(), "NODOT"));
    write("NODOT.txt", "a\n");
    const auto found = sfx::find_index_file(folder(), "NODOT");
    ASSERT_TRUE(found);
    EXPECT_EQ(fs::path(*found).filename(), "NODOT.txt");
}

TEST_F(IndexFolder, NamesRepeatTheLastLineWhenTheIndexIsShort) {
    // Two lines for four sounds: the last name read fills the remaining places. With an empty
    // index there is no last name, so they stay empty.
    write("a.txt", "Door\r\nBell\r\n");
    EXPECT_EQ(sfx::read_index_names(folder() + "/a.txt", 4),
              (std::vector<std::string>{"Door", "Bell", "Bell", "Bell"}));
    write("empty.txt", "");
    EXPECT_EQ(sfx::read_index_names(folder() + "/empty.txt", 2),
              (std::vector<std::string>{"", ""}));
}

// However long a line is, the next line names the next sound and the last line the last one.
TEST_F(IndexFolder, ALongLineShiftsNoName) {
    // The lengths lie on both sides of 100 characters, plus one far beyond. If a long line were
    // split, its rest would count as a name and "bell" would move to a later sound. Six lines for
    // seven names also makes "last" repeat.
    for (const std::size_t length : {99u, 100u, 101u, 120u, 5000u}) {
        SCOPED_TRACE(length);
        write("a.txt", "beep\n" + digits(length) + "\r\nbell\ndoor\nclick\nlast\n");
        EXPECT_EQ(sfx::read_index_names(folder() + "/a.txt", 7),
                  (std::vector<std::string>{"beep", digits(length), "bell", "door", "click", "last",
                                            "last"}));
    }
}

TEST_F(IndexFolder, UnreadableIndexThrowsNamingTheFile) {
    try {
        sfx::read_index_names(folder() + "/missing.txt", 1);
        FAIL() << "no error";
    } catch (const sfx::Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos);
    }
}

// Index names in the code page they were written in. "Zvuk čřž" in Windows-1250 is
// 5A 76 75 6B 20 E8 F8 9E: by default it is not UTF-8, so it reads as Windows-1252 (the byte 0x9E
// is "ž" there, where Latin-1 has a control character); chosen, Windows-1250 reads it as written.
TEST(IndexEncoding, ReadsNamesInTheChosenCodePage) {
    const std::string czech = "Zvuk \xE8\xF8\x9E";
    const std::string utf8 = "Zvuk \xC4\x8D\xC5\x99\xC5\xBE"; // "Zvuk čřž"
    // The last case reads UTF-8 bytes as Windows-1250: each of the six bytes after the space
    // becomes a character of its own, so C4 8D turns into "Ä" and "Ť". In the opposite case,
    // "utf-8" on the Czech bytes, the three invalid bytes give one replacement character each.
    const struct {
        const char* encoding;
        std::string raw;
        std::string shown;
    } cases[] = {
        {"auto", czech, "Zvuk \xC3\xA8\xC3\xB8\xC5\xBE"}, // è ø ž
        {"auto", utf8, utf8},                             // valid UTF-8 stays as it is
        {"auto", "plain", "plain"},
        {"windows-1250", czech, utf8},
        {"CP1250", czech, utf8},
        {"1252", "\x80 \x81", "\xE2\x82\xAC \xEF\xBF\xBD"},           // the euro; 0x81 is undefined
        {"windows-1251", "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"}, // "При"
        {"utf-8", czech, "Zvuk \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"utf-8", utf8, utf8},
        {"windows-1250", utf8, "Zvuk \xC3\x84\xC5\xA4\xC4\xB9\xE2\x84\xA2\xC4\xB9\xC4\xBE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + ": " + c.raw);
        const auto e = sfx::TextEncoding::named(c.encoding);
        // Must hold before the result is dereferenced below; a failure here ends the whole test,
        // not just this case.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->decode(c.raw), c.shown);
        EXPECT_TRUE(sfx::is_utf8(e->decode(c.raw)));
    }
    // The empty name is refused here, although an empty environment variable means the default.
    for (const char* unknown : {"", "latin-2", "windows-1249", "cp437", "utf-16"})
        EXPECT_FALSE(sfx::TextEncoding::named(unknown)) << unknown;
    // An encoding reports its listed lower-case name, however the caller spelled it.
    EXPECT_EQ(sfx::TextEncoding::named("Windows-1250")->name(), "windows-1250");
    EXPECT_EQ(sfx::TextEncoding::known(),
              "auto, utf-8, windows-1250, windows-1251, windows-1252, windows-1253, "
              "windows-1254, windows-1255, windows-1256, windows-1257, windows-1258");
}

// SFX_INDEX_ENCODING chooses for every program; unset or empty is the default, a name no
// encoding has is reported with what was set.
TEST(IndexEncoding, TheEnvironmentChooses) {
    // Changes the variable for the whole process, so the closing call with null matters: tests
    // that run later would otherwise inherit the last value.
    const auto set = [](const char* value) {
        fixtures::set_environment(sfx::kIndexEncodingVariable, value);
    };
    std::string value;
    set(nullptr);
    EXPECT_EQ(sfx::TextEncoding::from_environment()->name(), "auto");
    set("");
    EXPECT_EQ(sfx::TextEncoding::from_environment()->name(), "auto");
    set("cp1250");
    EXPECT_EQ(sfx::TextEncoding::from_environment()->name(), "windows-1250");
    set("klingon");
    // On failure the rejected text is handed back through the pointer, so a caller can report what
    // was set.
    EXPECT_FALSE(sfx::TextEncoding::from_environment(&value));
    EXPECT_EQ(value, "klingon");
    set(nullptr);
}

} // namespace
