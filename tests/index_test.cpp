#include "Error.h"
#include "Index.h"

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
    std::string line = "untouched";
    while (reader.ReadLine(line) == 1) {
        lines.push_back(line);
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
std::string digits(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('0' + i % 10);
    return s;
}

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
    {"101st character is dropped", digits(130) + "\n", {digits(100), digits(130).substr(101)}},
    {"101st is LF", repeat('a', 100) + "\nb", {repeat('a', 100), "b"}},
    {"NUL ends the name", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
};

class ReadLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLineTable, GivesTheLines) {
    const LineCase& c = GetParam();
    EXPECT_EQ(all_lines(c.input), c.lines) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Index, ReadLineTable, ::testing::ValuesIn(kLineCases));

TEST(ReadLine, AtTheEndAnswersZeroAndKeepsTheLine) {
    sfx::LineReader reader(bytes_of("Door\n\rX"));
    std::string line;
    ASSERT_EQ(reader.ReadLine(line), 1);
    EXPECT_EQ(reader.ReadLine(line), 0);
    EXPECT_EQ(line, "Door");
    EXPECT_EQ(reader.ReadLine(line), 0);
    EXPECT_EQ(line, "Door");
}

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
        dir_ = fs::temp_directory_path() /
               ("index_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& name, const std::string& text) {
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
    write("SOUNDS.txt", "b\n");
    write("Sounds.TXT", "c\n");
    const auto found = sfx::find_index_file(folder(), "SOUNDS.SFX");
    ASSERT_TRUE(found);
    EXPECT_EQ(fs::path(*found).filename(), "SOUNDS.txt");
}

TEST_F(IndexFolder, IgnoresFoldersAndMissingFiles) {
    fs::create_directory(dir_ / "sounds.txt");
    EXPECT_FALSE(sfx::find_index_file(folder(), "SOUNDS.SFX"));
    EXPECT_FALSE(sfx::find_index_file(folder(), "OTHER.SFX"));
}

TEST_F(IndexFolder, AnArchiveIsNeverItsOwnIndex) {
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
    write("a.txt", "Door\r\nBell\r\n");
    EXPECT_EQ(sfx::read_index_names(folder() + "/a.txt", 4),
              (std::vector<std::string>{"Door", "Bell", "Bell", "Bell"}));
    write("empty.txt", "");
    EXPECT_EQ(sfx::read_index_names(folder() + "/empty.txt", 2),
              (std::vector<std::string>{"", ""}));
}

TEST_F(IndexFolder, UnreadableIndexThrowsNamingTheFile) {
    try {
        sfx::read_index_names(folder() + "/missing.txt", 1);
        FAIL() << "no error";
    } catch (const sfx::Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos);
    }
}

} // namespace
