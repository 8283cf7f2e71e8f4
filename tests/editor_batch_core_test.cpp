// Sondera's commands of many sounds without a window: a folder's files and mod packs planned,
// shown and written in one rewrite that one Undo takes back byte for byte, a pack exported from
// the Undo history, Find's rows, the rows' tips, and everything locked while such a job runs.
#include "EditHistory.h"
#include "editor_core_fixture.h"

#ifdef SFX_HAVE_MODS
#include "Mod.h"
#endif

#include <QDir>
#include <filesystem>

namespace {

using sondera::PlanChoice;
using sondera::PlanView;

using namespace coretest;

class BatchTest : public EditorTest {
  protected:
    // Opens "a.sfx" of four 8-bit sounds (door slam, bell, wind, rain); sound 1 is `big` bytes
    // when given. `tail` bytes follow the last sound.
    void open(std::size_t big = 0, const Bytes& tail = {}) {
        archive("a.sfx", sounds(4, big));
        if (!tail.empty()) {
            Bytes b = bytes("a.sfx");
            fixtures::append(b, tail);
            fixtures::write_file(path("a.sfx"), b);
        }
        editor.navigation().OpenFromList(row("a.sfx"));
        ASSERT_TRUE(editor.session().bValidFile());
        prompts.shown.clear();
    }
    // A 16-bit stereo wave of `n` sample bytes in the folder "waves".
    std::string wave(const std::string& name, std::size_t n, std::uint32_t seed) {
        std::filesystem::create_directories(sfx::to_path(path("waves")));
        const std::string file = path("waves/" + name);
        fixtures::write_file(file,
                             fixtures::canonical_wave(fixtures::samples(n, seed), 2, 22050, 16));
        return file;
    }
    QString waves() const { return QString::fromStdString(path("waves")); }
    // Replace Sounds from Folder with "waves" chosen and the plan's dialog left by `choices`;
    // returns once no job runs.
    void fromFolder(std::deque<PlanChoice> choices) {
        prompts.folders.push_back(waves());
        prompts.planChoices = std::move(choices);
        editor.batch().ReplaceFromFolder();
        ASSERT_TRUE(waitUntil([&] { return !editor.batch().batching(); }));
    }
    static PlanChoice write() { return {PlanChoice::Write}; }
    std::vector<int> markedRows() const {
        std::vector<int> out;
        for (int l = 0; l < 4; ++l)
            if (editor.document().marked(l)) out.push_back(l);
        return out;
    }
};

// ---- plans --------------------------------------------------------------------------------------

struct FolderCase {
    const char* name;
    std::vector<std::string> files; // in "waves"; those with "broken" in their names are no waves
    std::vector<QString> numbers;   // the plan's rows
    int problems;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderPlan : public BatchTest, public ::testing::WithParamInterface<FolderCase> {};

// The folder's files are keyed as the command line keys them; the plan lists each sound with what
// it is and what it becomes, and any problem keeps the archive as it is, even when written.
TEST_P(FolderPlan, ListsEverySoundAndEveryProblem) {
    open();
    const Bytes before = bytes("a.sfx");
    std::filesystem::create_directories(sfx::to_path(path("waves")));
    std::uint32_t seed = 50;
    for (const std::string& file : GetParam().files)
        if (file.find("broken") != std::string::npos)
            fixtures::write_file(path("waves/" + file), Bytes(30, 1));
        else
            wave(file, 64, seed++);
    fromFolder({write()});
    EXPECT_EQ(prompts.shown.mid(0, 2),
              (QStringList{"open folder: ", "plan: Replace Sounds from Folder"}));
    ASSERT_EQ(prompts.plans.size(), 1);
    const PlanView& plan = prompts.plans.front();
    EXPECT_EQ(plan.source, waves());
    EXPECT_EQ(plan.columns, (QStringList{"#", "Name", "Old", "New", "File"}));
    std::vector<QString> numbers;
    for (const QStringList& r : plan.rows)
        numbers.push_back(r.value(0));
    EXPECT_EQ(numbers, GetParam().numbers);
    EXPECT_EQ(plan.problems.size(), GetParam().problems) << plan.problems.join('\n').toStdString();
    EXPECT_EQ(plan.canWrite, GetParam().problems == 0);
    EXPECT_EQ(plan.action, "Replace");
    if (GetParam().problems == 0) {
        EXPECT_EQ(plan.rows.front().value(1), "bell");
        EXPECT_EQ(plan.rows.front().value(2), "8000 Hz mono 8-bit, 0.006 s (50 bytes)");
        EXPECT_EQ(plan.rows.front().value(3), "22050 Hz stereo 16-bit, 0.001 s (64 bytes)");
        EXPECT_TRUE(plan.summary.startsWith(
            QStringLiteral("%1 sounds to replace in one rewrite: ").arg(numbers.size())));
        EXPECT_NE(bytes("a.sfx"), before);
    } else {
        EXPECT_EQ(plan.summary, "Nothing is written while there are problems.");
        EXPECT_EQ(bytes("a.sfx"), before);
        EXPECT_TRUE(markedRows().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Batch, FolderPlan,
                         ::testing::Values(FolderCase{"ByNumberAndByName",
                                                      {"0001.wav", "Wind.wav", "0003_rain.wav"},
                                                      {"1", "2", "3"},
                                                      0},
                                           FolderCase{"Problems",
                                                      {"0001.wav", "0001 again.wav", "nothing.wav",
                                                       "0009.wav", "0000 broken.wav"},
                                                      {"1", "1"},
                                                      4},
                                           FolderCase{"Empty", {}, {}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- one Undo for a whole batch
// ------------------------------------------------------------------

struct UndoCase {
    const char* name;
    std::vector<int> sounds;
    std::size_t big; // sound 1's size, 0 for a small one
    Bytes tail;      // after the last sound
};

void PrintTo(const UndoCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchUndo : public BatchTest, public ::testing::WithParamInterface<UndoCase> {};

// A batch is one step: one Undo puts the whole archive back byte for byte (the bytes after a
// replaced last sound too, large sounds from the scratch file), after a replace of one sound that
// stays.
TEST_P(BatchUndo, OneUndoTakesTheWholeBatchBackByteForByte) {
    open(GetParam().big, GetParam().tail);
    const Bytes original = bytes("a.sfx");
    replace(2, 77);
    const Bytes single = bytes("a.sfx");
    const auto records = editor.session().records();
    for (int l : GetParam().sounds)
        wave(std::to_string(l) + ".wav", 100 + 10 * std::size_t(l), std::uint32_t(60 + l));
    fromFolder({write()});
    ASSERT_NE(bytes("a.sfx"), single);
    std::vector<int> marked = GetParam().sounds;
    if (std::find(marked.begin(), marked.end(), 2) == marked.end()) marked.push_back(2);
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(markedRows(), marked);

    prompts.shown.clear();
    undo();
    EXPECT_EQ(prompts.shown,
              QStringList{QStringLiteral("Undo the replacement of %1 sounds from the folder waves?")
                              .arg(GetParam().sounds.size())});
    EXPECT_EQ(bytes("a.sfx"), single);
    EXPECT_EQ(editor.session().records(), records);
    EXPECT_EQ(markedRows(), std::vector<int>{2});
    undo();
    EXPECT_EQ(bytes("a.sfx"), original);
    EXPECT_TRUE(markedRows().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Batch, BatchUndo,
    ::testing::Values(
        UndoCase{"FirstTwo", {0, 1}, 0, {}},
        UndoCase{"WithTheLastAndWhatFollowsIt", {1, 3}, 0, {7, 8, 9}},
        UndoCase{"EveryOneWithALargeSound", {0, 1, 2, 3}, EditHistory::kInMemory + 1000, {5}}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef SFX_HAVE_CONVERT
// The plan follows the replace dialog's boxes, shown in it; a box changed there plans again, and
// ticking the loudness box ticks the convert box. Matched sounds show their gain.
TEST_F(BatchTest, ABoxChangedInThePlanPlansAgainWithIt) {
    open();
    wave("0001.wav", 2000, 90);
    fromFolder({{PlanChoice::Again, false, true}, {}});
    ASSERT_EQ(prompts.plans.size(), 2);
    EXPECT_TRUE(prompts.plans[0].boxes);
    EXPECT_FALSE(prompts.plans[0].convert);
    EXPECT_EQ(prompts.plans[0].rows.value(0).value(3),
              "22050 Hz stereo 16-bit, 0.023 s (2000 bytes)");
    EXPECT_TRUE(editor.document().bConvertReplace());
    EXPECT_TRUE(editor.document().bMatchLoudness());
    const PlanView& matched = prompts.plans[1];
    EXPECT_TRUE(matched.convert && matched.match);
    EXPECT_EQ(matched.columns, (QStringList{"#", "Name", "Old", "New", "Gain", "File"}));
    const QStringList& r = matched.rows.value(0);
    EXPECT_TRUE(r.value(3).startsWith("8000 Hz mono 8-bit")) << r.join(" | ").toStdString();
    EXPECT_TRUE(r.value(4).endsWith(" dB") || r.value(4).endsWith(" dB, held down"))
        << r.value(4).toStdString();
    EXPECT_EQ(r.value(5), "0001.wav");
}
#endif

// ---- mod packs ----------------------------------------------------------------------------------

#ifdef SFX_HAVE_MODS
class PackTest : public BatchTest {
  protected:
    // A pack of sounds 1 and 2 made from "a.sfx" to "modded.sfx"; "a.sfx" is as before.
    void makePack() {
        open();
        original = bytes("a.sfx");
        std::filesystem::copy_file(sfx::to_path(path("a.sfx")), sfx::to_path(path("modded.sfx")));
        sfx::RewriteArchive(path("modded.sfx"), 1, sfx::WaveFormat{1, 2, 22050, 88200, 4, 16, 0},
                            fixtures::samples(120, 81));
        sfx::RewriteArchive(path("modded.sfx"), 2, sfx::WaveFormat{1, 1, 11025, 11025, 1, 8, 0},
                            fixtures::samples(30, 82));
        modded = bytes("modded.sfx");
        sfx::create_pack(path("a.sfx"), path("modded.sfx"), path("p.sfxmod"));
    }
    void apply(std::deque<PlanChoice> choices) {
        prompts.files.push_back(QString::fromStdString(path("p.sfxmod")));
        prompts.planChoices = std::move(choices);
        editor.batch().ApplyModPack();
        ASSERT_TRUE(waitUntil([&] { return !editor.batch().batching(); }));
    }
    QStringList states() const {
        QStringList out;
        for (const QStringList& r : prompts.plans.back().rows)
            out << r.value(0) + " " + r.value(2);
        return out;
    }
    Bytes original, modded;
};

// Applied in one rewrite, with the way back beside the archive, as the command line applies it;
// one Undo takes it back byte for byte.
TEST_F(PackTest, AppliesInOneRewriteLeavesTheWayBackAndUndoesInOneStep) {
    makePack();
    apply({write()});
    EXPECT_EQ(prompts.shown.value(0), "open file: ");
    EXPECT_EQ(prompts.lastFilters.value(0).pattern, "*.sfxmod");
    EXPECT_EQ(states(), (QStringList{"1 to replace", "2 to replace"}));
    EXPECT_EQ(prompts.plans.back().action, "Apply");
    EXPECT_TRUE(prompts.plans.back().canWrite);
    EXPECT_EQ(bytes("a.sfx"), modded);
    const std::string back = path("a.sfx.before-p.sfxmod");
    EXPECT_TRUE(std::filesystem::exists(sfx::to_path(back)));
    EXPECT_EQ(
        prompts.shown.back(),
        "Applied p.sfxmod: 2 sounds replaced in one rewrite. The pack that takes it back is " +
            shownPath(back) + ".");
    EXPECT_EQ(markedRows(), (std::vector<int>{1, 2}));

    prompts.shown.clear();
    undo();
    EXPECT_EQ(prompts.shown.value(0), "Undo the replacement of 2 sounds by the mod pack p.sfxmod?");
    EXPECT_EQ(bytes("a.sfx"), original);
}

// A sound already applied is passed by; one changed since the pack was made stops the write, as
// it stops the command line's.
TEST_F(PackTest, ChangedSoundsStopTheWriteAndAppliedOnesArePassedBy) {
    makePack();
    sfx::RewriteArchive(path("a.sfx"), 2, sfx::WaveFormat{1, 1, 11025, 11025, 1, 8, 0},
                        fixtures::samples(30, 82)); // as the pack has it
    editor.navigation().OpenFromList(row("a.sfx"));
    apply({write()});
    EXPECT_EQ(states(), (QStringList{"1 to replace", "2 already applied"}));
    EXPECT_EQ(bytes("a.sfx"), modded);

    sfx::RewriteArchive(path("a.sfx"), 1, sfx::WaveFormat{1, 1, 8000, 8000, 1, 8, 0},
                        fixtures::samples(33, 5)); // neither the pack's original nor its sound
    const Bytes changed = bytes("a.sfx");
    editor.navigation().OpenFromList(row("a.sfx"));
    prompts.plans.clear();
    apply({write()});
    EXPECT_EQ(states(), (QStringList{"1 changed", "2 already applied"}));
    EXPECT_EQ(prompts.plans.back().problems,
              QStringList{"Sound 1 has changed since the pack was made."});
    EXPECT_FALSE(prompts.plans.back().canWrite);
    EXPECT_EQ(bytes("a.sfx"), changed);
    EXPECT_FALSE(std::filesystem::exists(sfx::to_path(path("a.sfx.before-p.2.sfxmod"))));
}

// Export takes the originals from the Undo history: sounds replaced one at a time and in a batch,
// not undone. The pack takes a copy of the original to what the window made of it.
TEST_F(PackTest, ExportPacksTheSoundsReplacedHereAgainstTheirOriginals) {
    open(0, {4, 4});
    const Bytes first = bytes("a.sfx");
    editor.batch().ExportModPack();
    EXPECT_EQ(
        prompts.shown,
        QStringList{"No sound has been replaced in this window, so there is nothing to export."});
    replace(3, 11);
    replace(3, 12); // the oldest original counts
    wave("0000.wav", 80, 13);
    wave("bell.wav", 90, 14);
    fromFolder({write()});
    wave("0002.wav", 70, 15);
    std::filesystem::remove(sfx::to_path(path("waves/0000.wav")));
    std::filesystem::remove(sfx::to_path(path("waves/bell.wav")));
    fromFolder({write()});
    undo(); // sound 2 is not in the pack
    const Bytes made = bytes("a.sfx");

    prompts.shown.clear();
    prompts.saves.push_back(QString::fromStdString(path("out.sfxmod")));
    editor.batch().ExportModPack();
    ASSERT_TRUE(waitUntil([&] { return !editor.batch().batching(); }));
    EXPECT_EQ(prompts.shown,
              (QStringList{"save file: " + shownPath(path("a-mod.sfxmod")),
                           "Wrote " + shownPath(path("out.sfxmod")) + ": 3 sounds."}));
    EXPECT_EQ(prompts.lastSuffix, "sfxmod");

    fixtures::write_file(path("copy.sfx"), first);
    const sfx::ModPack pack(path("out.sfxmod"));
    const sfx::ApplyPlan plan = sfx::plan_apply(pack, path("copy.sfx"));
    EXPECT_EQ(plan.count(sfx::PackStep::Replace), 3u);
    sfx::apply_pack(pack, plan, false);
    // with the bytes after the last sound, which a pack's apply keeps where a replace drops them
    Bytes expected = made;
    fixtures::append(expected, {4, 4});
    EXPECT_EQ(bytes("copy.sfx"), expected);
}
#endif

// ---- Find, tips, locks
// -----------------------------------------------------------------------------

// Find selects the next row whose number or name holds the text, round to the start; nothing for
// no row or no text.
TEST(Find, TheNextRowByNumberOrNameWrappingAround) {
    const QStringList rows{"  0. door slam", "  1. bell", "  2. Wind", " 10. bell tower",
                           " 11. 2 doors"};
    const std::vector<std::tuple<int, QString, int>> table{
        {-1, "bell", 1}, {1, "bell", 3}, {3, "BELL", 1}, {0, "wind", 2}, {2, "10", 3},
        {3, "1", 4},     {4, "1", 1},    {1, "2", 2},    {2, "2", 4},    {0, "door", 4},
        {4, "door", 0},  {0, "door", 4}, {0, "x", -1},   {0, "", -1},    {0, ".", -1},
    };
    for (const auto& [after, text, found] : table)
        EXPECT_EQ(findRow(rows, after, text), found) << after << " " << text.toStdString();
    EXPECT_EQ(findRow({}, -1, "a"), -1);
    // Case counts for no letter of any script (Unicode's full case folding).
    const QStringList named{QString::fromUtf8("  0. Käfer Summen"),
                            QString::fromUtf8("  1. Straße"), QString::fromUtf8("  2. Οδός"),
                            QString::fromUtf8("  3. ﬀect")};
    const std::vector<std::pair<QString, int>> folded{
        {QString::fromUtf8("KÄFER SUMMEN"), 0}, {QStringLiteral("STRASSE"), 1},
        {QStringLiteral("strasse"), 1},         {QString::fromUtf8("ΟΔΌΣ"), 2},
        {QStringLiteral("FFECT"), 3},           {QStringLiteral("kafer"), -1}};
    for (const auto& [text, found] : folded)
        EXPECT_EQ(findRow(named, -1, text), found) << text.toStdString();
}

// A row's tip: the sound's format, duration and length, its loudness (or silence), and "replaced"
// while its row is marked.
TEST_F(BatchTest, ARowsTipTellsFormatDurationLoudnessAndReplaced) {
    archive("a.sfx", {fixtures::samples(4000, 1), Bytes(800, 128), fixtures::samples(60, 3)});
    editor.navigation().OpenFromList(row("a.sfx"));
    // The loudness is measured off the GUI thread when first asked for, and comes into the tip.
    const auto measured = [&](int row) {
        editor.sounds().tip(row);
#ifdef SFX_HAVE_CONVERT
        EXPECT_TRUE(waitUntil([&] { return editor.sounds().tip(row).contains('\n'); }, 10'000));
#endif
        return editor.sounds().tip(row);
    };
    const QStringList tip = measured(0).split('\n');
    EXPECT_EQ(tip.value(0), "8000 Hz mono 8-bit, 0.500 s (4000 bytes)");
#ifdef SFX_HAVE_CONVERT
    ASSERT_EQ(tip.size(), 2);
    EXPECT_TRUE(tip.value(1).startsWith("loudness -")) << tip.value(1).toStdString();
    EXPECT_TRUE(tip.value(1).endsWith(" LUFS"));
    EXPECT_EQ(measured(1), "8000 Hz mono 8-bit, 0.100 s (800 bytes)\nsilent");
#endif
    replace(1, 40);
    EXPECT_TRUE(editor.sounds().tip(1).startsWith("8000 Hz mono 8-bit, "))
        << editor.sounds().tip(1).toStdString();
    EXPECT_TRUE(editor.sounds().tip(1).contains(" s (20 bytes)"));
    EXPECT_TRUE(editor.sounds().tip(1).endsWith("\nreplaced"));
    EXPECT_FALSE(editor.sounds().tip(0).contains("replaced"));
    EXPECT_EQ(editor.sounds().tip(3), "");
}

// While a plan is made or a batch written, every command of many sounds is locked (and says
// nothing), as are the window's; closing asks to wait.
TEST_F(BatchTest, EverythingIsLockedWhileABatchJobRuns) {
    open(EditHistory::kInMemory * 8);
    wave("0001.wav", EditHistory::kInMemory * 8, 5);
    prompts.folders.push_back(waves());
    prompts.planChoices = {write()};
    bool sawWriting = false;
    const auto check = [&] {
        const Editor::Controls c = editor.controls();
        EXPECT_FALSE(c.batch || c.exportPack || c.find || c.lists || c.replace || c.undo ||
                     c.playAll);
        const QStringList shown = prompts.shown;
        editor.batch().ReplaceFromFolder(waves());
        editor.batch().ApplyModPack(QString::fromStdString(path("p.sfxmod")));
        editor.batch().ExportModPack();
        editor.undo().Undo();
        editor.replace().Replace(1, 1);
        EXPECT_FALSE(editor.replace().bValidReplace());
        EXPECT_EQ(prompts.shown, shown);
        // Closing waits for a plan; for a rewrite it asks whether to wait or cancel (the box is
        // closed here: nothing changes).
        EXPECT_FALSE(editor.mayClose());
        if (editor.writing())
            EXPECT_TRUE(prompts.shown.back().endsWith(
                "is being written. Wait until it is written, or cancel and leave it as it "
                "was? [Wait|Cancel]"))
                << prompts.shown.back().toStdString();
        else
            EXPECT_TRUE(prompts.shown.back().startsWith("Please wait until the "));
    };
    editor.batch().ReplaceFromFolder();
    ASSERT_TRUE(editor.batch().batching());
    check();
    ASSERT_TRUE(waitUntil([&] {
        if (editor.batch().batching() && editor.controls().lists == false &&
            prompts.plans.size() == 1 && !sawWriting) {
            sawWriting = true;
            check();
        }
        return !editor.batch().batching() && prompts.plans.size() == 1;
    }));
    EXPECT_TRUE(sawWriting);
    EXPECT_TRUE(editor.controls().batch && editor.controls().find);
    EXPECT_EQ(markedRows(), std::vector<int>{1});
}

} // namespace
