// Sondera's Undo, the marks on replaced rows, Save Sound As, and a window that stays alive while
// the archive is rewritten: the window driven through its widgets and its replace dialog, prompts
// answered from a script, the archive's bytes compared before and after.
#include "Player.h"
#include "ReplaceBox.h"
#include "Sfx.h"
#include "child_process.h"
#include "editor_window_fixture.h"
#include "fixtures.h"
#include "sound_check.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <csignal>
#include <functional>
#include <iostream>
#include <optional>
#ifndef _WIN32
#include <sys/resource.h>
#endif

using fixtures::Bytes;

namespace {

using sondera::FileFilter;

// The archive's sounds: 8-bit mono, of distinct lengths and contents.
std::vector<Bytes> sounds(std::size_t n, std::size_t big = 0) {
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(fixtures::samples(i == 1 && big ? big : 40 + 10 * i, std::uint32_t(i + 1)));
    return out;
}

class UndoTest : public WindowInTempFolder {
  protected:
    std::string path(const QString& rel) const { return at(rel).toStdString(); }

    // Writes `name` (sounds 8-bit mono 8000 Hz) with the index `names`, and opens it.
    SonderaWindow& open(const QString& name, const std::vector<Bytes>& s,
                        const QByteArray& index = "door slam\nbell\nwind\nrain\n") {
        fixtures::write_file(path(name), fixtures::packed_archive(s, 1, 8000, 8));
        QString indexName = name;
        indexName.replace(QStringLiteral(".sfx"), QStringLiteral(".txt"));
        fixtures::write_file(path(indexName), Bytes(index.begin(), index.end()));
        return openFromList(name);
    }

    // Replaces sound `l` by a canonical wave of `n` bytes (16-bit stereo), through the replace
    // dialog's REPLACE, answered Yes; `beforeOk` runs just before REPLACE is pressed.
    void replace(int l, std::size_t n, std::uint32_t seed,
                 const std::function<void()>& beforeOk = {}) {
        SonderaWindow& w = *window;
        const QString wave = at(QStringLiteral("new%1.wav").arg(seed));
        fixtures::write_file(wave.toStdString(),
                             fixtures::canonical_wave(fixtures::samples(n, seed), 2, 22050, 16));
        w.setCurrentRow(l);
        prompts.files.push_back(wave);
        prompts.answers.push_back(true);
        EXPECT_TRUE(inReplaceBox([&beforeOk](ReplaceBox& box) {
            // At the end of the preview.
            EXPECT_TRUE(QTest::qWaitFor([&box] { return box.hwndOk()->isEnabled(); }, 10'000));
            if (beforeOk) beforeOk();
            box.hwndOk()->click();
            while (box.isVisible())
                QTest::qWait(5);
        }));
    }

    // Presses Undo with the answer `yes` to its question.
    void undo(bool yes = true) {
        prompts.answers.push_back(yes);
        QTest::mouseClick(window->hwndUndo(), Qt::LeftButton);
        prompts.answers.clear();
        EXPECT_TRUE(waitForJobs());
    }

    // Undo with an empty history: it only says so.
    void expectNothingToUndo() {
        prompts.shown.clear();
        undo();
        EXPECT_EQ(prompts.shown, QStringList{"Nothing to undo"});
    }

    Bytes bytes(const QString& rel) const { return fixtures::read_file(path(rel)); }

#ifndef _WIN32 // a limit on the size of files is POSIX
    // Runs `work` with files limited to 1 MiB, as on a full temporary folder; a write past it
    // fails instead of ending the program.
    static void underAMiBFileLimit(const std::function<void()>& work) {
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{1u << 20, old.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        work();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, ignored);
    }
#endif
    // As the list shows it: bold italic.
    bool marked(int row) const {
        const QFont font =
            window->hwndDisplay()->model()->index(row, 0).data(Qt::FontRole).value<QFont>();
        return font.bold() && font.italic();
    }
    QStringList rows() const {
        QStringList out;
        for (int k = 0; k < window->editor().sounds().rowCount(); ++k)
            out << window->editor().sounds().rowText(k);
        return out;
    }
};

// Replace then Undo leaves the archive byte-identical, for the first, a middle and the last sound
// (whose bytes after it the replace drops and the undo brings back).
TEST_F(UndoTest, UndoPutsTheArchiveBackByteForByte) {
    for (int l : {0, 1, 3}) {
        SCOPED_TRACE(l);
        SonderaWindow& w = open(QStringLiteral("a.sfx"), sounds(4));
        Bytes before = bytes("a.sfx");
        if (l == 3) { // three bytes after the last sound, loaded again as a changed archive is
            before.insert(before.end(), {7, 8, 9});
            fixtures::write_file(path("a.sfx"), before);
            window->OpenFromList();
        }
        const auto recordsBefore = w.editor().session().records();
        replace(l, 100, 50);
        ASSERT_NE(bytes("a.sfx"), before);
        EXPECT_TRUE(marked(l));
        undo();
        EXPECT_EQ(bytes("a.sfx"), before);
        EXPECT_EQ(w.editor().session().records(), recordsBefore);
        EXPECT_FALSE(marked(l));
        EXPECT_EQ(prompts.shown.mid(prompts.shown.size() - 1),
                  QStringList{QStringLiteral("Undo the replacement of sound %1 (%2)?")
                                  .arg(l)
                                  .arg(QStringList{"door slam", "bell", "wind", "rain"}[l])});
    }
}

// Three replaces undone newest first; the mark stays until the last change to a sound is undone,
// and the row's text never changes.
TEST_F(UndoTest, ThreeReplacesUndoneInReverseAndTheMarksFollow) {
    SonderaWindow& w = open(QStringLiteral("a.sfx"), sounds(4));
    const Bytes before = bytes("a.sfx");
    const QStringList rowsBefore = rows();
    replace(2, 10, 60);
    replace(0, 300, 61);
    replace(2, 20, 62);
    EXPECT_EQ(rows(), rowsBefore);
    EXPECT_TRUE(marked(0) && marked(2) && !marked(1) && !marked(3));
    undo();
    EXPECT_TRUE(marked(0) && marked(2));
    undo();
    EXPECT_TRUE(!marked(0) && marked(2));
    undo();
    EXPECT_FALSE(marked(2));
    EXPECT_EQ(bytes("a.sfx"), before);
    expectNothingToUndo();
    EXPECT_EQ(SoundNumber(w.editor().sounds().rowText(2)), 2);
}

// A sound of a few MiB is kept in a scratch file, not in memory; it comes back all the same.
TEST_F(UndoTest, ALargeSoundComesBackFromItsScratchFile) {
    open(QStringLiteral("a.sfx"), sounds(3, 3u << 20));
    const Bytes before = bytes("a.sfx");
    replace(1, 8, 70);
    undo();
    EXPECT_EQ(bytes("a.sfx"), before);
}

#ifndef _WIN32
// A sound that cannot be kept for Undo (here: its 2 MiB scratch copy passes a 1 MiB limit on
// the size of files, as on a full temporary folder) is still replaced; the window says it cannot
// be undone and the history ends there.
TEST_F(UndoTest, AReplaceThatCannotBeKeptIsWrittenAndEndsTheHistory) {
    open(QStringLiteral("a.sfx"), sounds(3, 2u << 20));
    replace(0, 10, 120);
    prompts.shown.clear();
    underAMiBFileLimit([&] { replace(1, 10, 121); }); // the new archive is a few hundred bytes
    ASSERT_EQ(prompts.shown.size(), 3) << prompts.shown.join(" | ").toStdString();
    EXPECT_TRUE(prompts.shown[2].startsWith(
        "Sound 1 was replaced, but the replacement cannot be undone: Cannot write"))
        << prompts.shown[2].toStdString();
    EXPECT_EQ(window->editor().session().records()[1].length, 10); // the new sound's bytes
    EXPECT_FALSE(marked(0) || marked(1));
    expectNothingToUndo();
}

// An undo that fails (its 2 MiB rewrite passes a 1 MiB limit on the size of files) says why only
// after its progress is gone, and leaves everything usable, its step still there to undo.
TEST_F(UndoTest, AFailedUndoTakesItsProgressAwayBeforeItSaysWhy) {
    SonderaWindow& w = open(QStringLiteral("a.sfx"), sounds(3, 2u << 20));
    w.setProgressDelays(300, 0); // the progress shows at once
    replace(1, 10, 130);
    const Bytes replaced = bytes("a.sfx");
    bool progressShownAtMessage = true;
    prompts.whenShown = [&](const QString& text) {
        if (!text.startsWith("Cannot write")) return;
        progressShownAtMessage = false;
        for (const QProgressDialog* p : w.findChildren<QProgressDialog*>())
            progressShownAtMessage = progressShownAtMessage || p->isVisible();
    };
    // Looked at as each step of the progress comes, after the window has shown it.
    bool progressSeen = false;
    const auto watch = QObject::connect(&w.editor().undo(), &UndoFlow::progress, [&] {
        for (const QProgressDialog* p : w.findChildren<QProgressDialog*>())
            progressSeen = progressSeen || p->isVisible();
    });
    prompts.shown.clear();
    underAMiBFileLimit([&] { undo(); });
    QObject::disconnect(watch);
    ASSERT_EQ(prompts.shown.size(), 2) << prompts.shown.join(" | ").toStdString();
    EXPECT_TRUE(prompts.shown[1].startsWith("Cannot write")) << prompts.shown[1].toStdString();
    EXPECT_TRUE(progressSeen);
    EXPECT_FALSE(progressShownAtMessage);
    EXPECT_EQ(bytes("a.sfx"), replaced);
    EXPECT_TRUE(w.hwndUndo()->isEnabled() && w.hwndReplace()->isEnabled());
    EXPECT_TRUE(marked(1));
    prompts.whenShown = {};
    undo(); // without the limit it goes through
    EXPECT_FALSE(marked(1));
}
#endif

TEST_F(UndoTest, NoChangesNothing) {
    open(QStringLiteral("a.sfx"), sounds(3));
    replace(1, 10, 80);
    const Bytes replaced = bytes("a.sfx");
    undo(false);
    EXPECT_EQ(bytes("a.sfx"), replaced);
    EXPECT_TRUE(marked(1));
}

// The archive changed on disk after this window wrote it: Undo says so, writes nothing and forgets.
TEST_F(UndoTest, AnArchiveChangedOnDiskIsNotUndoneAndTheHistoryIsForgotten) {
    open(QStringLiteral("a.sfx"), sounds(3));
    replace(1, 10, 90);
    Bytes changed = bytes("a.sfx");
    changed.push_back(1);
    fixtures::write_file(path("a.sfx"), changed);
    prompts.shown.clear();
    undo();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown[0].contains("has changed on disk")) << prompts.shown[0].toStdString();
    EXPECT_EQ(bytes("a.sfx"), changed);
    EXPECT_FALSE(marked(1));
    expectNothingToUndo();
}

// Another program holds the archive's lock: REPLACE waits, saying so in the dialog's status line,
// then gives up in a message box; nothing is written and the Undo history is as it was. Once the
// other program is gone, Undo and a replace go through.
TEST_F(UndoTest, AReplaceThatMeetsAnotherWritersLockSaysSoAndWritesNothing) {
    SonderaWindow& w = open(QStringLiteral("a.sfx"), sounds(3));
    replace(1, 10, 60);
    const Bytes replaced = bytes("a.sfx");
    fixtures::ChildProcess holder(fixtures::program("lock_holder"), {path("a.sfx")});
    ASSERT_TRUE(holder.said("locked"));
    QStringList statuses;
    QObject::connect(&w.editor().replace(), &ReplaceFlow::status,
                     [&](const QString& text) { statuses << text; });
    prompts.shown.clear();
    replace(2, 10, 61);
    const QString name = QDir::toNativeSeparators(at("a.sfx"));
    EXPECT_TRUE(statuses.contains("waiting for another program that is writing " + name + "..."))
        << statuses.join(" | ").toStdString();
    ASSERT_FALSE(prompts.shown.isEmpty());
    EXPECT_EQ(prompts.shown.last(), name + " is being written by another program; gave up after "
                                           "5 s, nothing was written");
    EXPECT_EQ(bytes("a.sfx"), replaced);
    EXPECT_TRUE(marked(1));
    EXPECT_FALSE(marked(2));
    holder.kill();
    holder.wait();
    undo();
    EXPECT_FALSE(marked(1));
    replace(2, 10, 62);
    EXPECT_TRUE(marked(2));
}

// sfxtool replaces sound 2 while Sondera's REPLACE of sound 1 starts: whichever comes second finds
// the archive changed. sfxtool's replace always lands; Sondera's lands, or says the archive has
// changed and loads it again; neither is ever lost in silence.
TEST_F(UndoTest, SonderasReplaceAndSfxtoolsReplaceNeverLoseEachOther) {
    std::vector<Bytes> big = sounds(3);
    for (Bytes& s : big)
        s = fixtures::samples(3u << 20, std::uint32_t(s.size())); // a rewrite takes a while
    const std::string wave = path("other.wav");
    fixtures::write_file(wave, fixtures::canonical_wave(fixtures::samples(5000, 77), 1, 8000, 8));
    int landed = 0, reloaded = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const QString name = QStringLiteral("a%1.sfx").arg(round);
        SonderaWindow& w = open(name, big);
        std::optional<fixtures::ChildProcess> sfxtool;
        prompts.shown.clear();
        replace(1, 3000, 70 + round, [&] {
            sfxtool.emplace(fixtures::program("sfxtool"),
                            std::vector<std::string>{"replace", path(name), "2", wave});
            QTest::qWait(std::array{0, 100, 250, 600}[std::size_t(round)]);
        });
        ASSERT_EQ(sfxtool->wait(), 0) << sfxtool->err();
        const Bytes now = bytes(name);
        const auto dir = sfx::decode_directory(now, now.size(), "a.sfx");
        const auto sound = [&](int l) {
            const sfx::RECORD& r = dir.records[std::size_t(l)];
            return Bytes(now.begin() + r.offset, now.begin() + r.offset + r.length);
        };
        EXPECT_EQ(sound(2), fixtures::samples(5000, 77));
        // What was said after the question that REPLACE asks.
        const QStringList said = prompts.shown.mid(2);
        if (sound(1) == fixtures::samples(3000, 70 + std::uint32_t(round))) {
            ++landed;
            EXPECT_TRUE(said.isEmpty()) << said.join(" | ").toStdString();
        } else {
            ++reloaded;
            EXPECT_EQ(sound(1), big[1]);
            // and the load's own message, as for a change found before acting
            ASSERT_EQ(said.size(), 2) << said.join(" | ").toStdString();
            EXPECT_TRUE(said[0].endsWith("has changed on disk since it was loaded, so nothing was "
                                         "done; it is loaded again."))
                << said[0].toStdString();
            EXPECT_EQ(said[1], "3 sounds in file");
            EXPECT_EQ(w.editor().session().records(), dir.records);
        }
    }
    EXPECT_EQ(landed + reloaded, 4);
    std::cout << landed << " of Sondera's replaces landed, " << reloaded << " found the archive "
              << "changed and loaded it again\n";
}

TEST_F(UndoTest, OpeningAnotherArchiveForgetsTheHistory) {
    open(QStringLiteral("a.sfx"), sounds(3));
    replace(1, 10, 100);
    const Bytes replaced = bytes("a.sfx");
    open(QStringLiteral("b.sfx"), sounds(2));
    expectNothingToUndo();
    open(QStringLiteral("a.sfx"), sounds(3)); // written anew: the old steps could not apply
    expectNothingToUndo();
    EXPECT_NE(bytes("a.sfx"), replaced);
}

// Save Sound As writes what unpack writes for the sound, named after its index line with the
// characters a file name cannot hold replaced; Ctrl+S does the same.
TEST_F(UndoTest, SaveSoundAsWritesTheUnpackedWaveUnderItsName) {
    SonderaWindow& w = open(QStringLiteral("a.sfx"), sounds(3), "a\nrain/wind: 2?\n. \n");
    sfx::make_folders(path("ref"));
    sfx::Unpack(path("a.sfx"), path("ref"));
    w.setCurrentRow(1);
    prompts.saves.push_back(at("out.wav"));
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitForJobs()); // the wave is written on a worker
    EXPECT_EQ(prompts.shown, QStringList{"save file: " + QDir::toNativeSeparators(at("rain_wind_ 2_.wav"))});
    EXPECT_EQ(prompts.lastFilters, (QList<FileFilter>{{"Wave Sound Files (*.WAV)", "*.wav"}}));
    EXPECT_EQ(bytes("out.wav"), bytes("ref/0001.wav"));

    // A name that leaves nothing usable gives the unpacked file's name.
    prompts.shown.clear();
    w.setCurrentRow(2);
    prompts.saves.push_back(at("two.wav"));
    w.SaveSoundAs();
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(prompts.shown, QStringList{"save file: " + QDir::toNativeSeparators(at("0002.wav"))});
    EXPECT_EQ(bytes("two.wav"), bytes("ref/0002.wav"));

    // Cancelled: nothing is written.
    prompts.shown.clear();
    w.SaveSoundAs();
    EXPECT_FALSE(QFile::exists(at("0002.wav")));
}

TEST_F(UndoTest, SaveSoundAsIsOnTheSoundListsContextMenu) {
    SonderaWindow& w = open(QStringLiteral("a.sfx"), sounds(3));
    ASSERT_EQ(w.hwndDisplay()->contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_FALSE(w.hwndDisplay()->actions().isEmpty()); // the first of the menu's commands
    QAction* action = w.hwndDisplay()->actions().front();
    EXPECT_EQ(action->text(), "Save Sound As...");
    w.setCurrentRow(0);
    prompts.saves.push_back(at("zero.wav"));
    action->trigger();
    ASSERT_TRUE(waitForJobs());
    EXPECT_TRUE(QFile::exists(at("zero.wav")));
}

// Undo is locked while a sound plays, like "Play All" and "Replace", and comes back at its end.
TEST_F(UndoTest, UndoIsLockedWhileASoundPlays) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = open(QStringLiteral("a.sfx"), sounds(3));
    w.setCurrentRow(2);
    w.PlaySelected();
    EXPECT_FALSE(w.hwndUndo()->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.hwndUndo()->isEnabled(); }, 10'000));
    EXPECT_TRUE(w.hwndPlayAll()->isEnabled() && w.hwndReplace()->isEnabled());
    EXPECT_EQ(prompts.shown, QStringList{});
}

// A preview that CANCEL let play on is stopped when Undo starts: its end, coming during the
// rewrite, would otherwise unlock Undo and Replace and let a second rewrite start under the first.
TEST_F(UndoTest, APreviewLeftPlayingGivesWayToTheRewrite) {
    REQUIRE_OUTPUT();
    SonderaWindow& w = open(QStringLiteral("a.sfx"), sounds(3, 16u << 20));
    const Bytes before = bytes("a.sfx");
    replace(0, 10, 110);
    // A one-second preview, left playing by the dialog's CANCEL.
    fixtures::write_file(path("long.wav"),
                         fixtures::canonical_wave(fixtures::samples(8000, 7), 1, 8000, 8));
    prompts.files.push_back(at("long.wav"));
    ASSERT_TRUE(inReplaceBox([](ReplaceBox& box) { box.hwndCancel()->click(); }));
    ASSERT_TRUE(w.editor().playback().output().busy());
    int ticks = 0;
    bool quiet = true, locked = true;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!w.editor().writing()) return;
        ++ticks;
        quiet = quiet && !w.editor().playback().output().busy();
        for (QWidget* c : {w.hwndPlayAll(), w.hwndReplace(), w.hwndUndo()})
            locked = locked && !c->isEnabled();
    });
    timer.start();
    undo();
    timer.stop();
    ASSERT_GT(ticks, 0);
    EXPECT_TRUE(quiet);
    EXPECT_TRUE(locked);
    EXPECT_EQ(bytes("a.sfx"), before);
    EXPECT_TRUE(w.hwndUndo()->isEnabled() && w.hwndPlayAll()->isEnabled());
}

// The rewrite of a 64 MiB archive runs while the event loop goes on: a timer started before it
// fires again and again, every command is locked, and the close boxes ask. Another program holds
// the archive's lock until the timer has fired twenty times, so the job surely lasts that long
// however fast the disk copies.
TEST_F(UndoTest, TheWindowStaysAliveWhileTheArchiveIsWritten) {
    SonderaWindow& w = open(QStringLiteral("a.sfx"), sounds(3, 64u << 20));
    fixtures::ChildProcess holder(fixtures::program("lock_holder"), {path("a.sfx")});
    ASSERT_TRUE(holder.said("locked"));
    int ticks = 0;
    QElapsedTimer clock; // from the first tick while writing to the last
    qint64 writingMs = 0;
    bool locked = true, refusedClose = true;
    QTimer timer; // at every turn of the event loop: it turns while the worker writes
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!w.editor().writing()) return;
        if (ticks++ == 0) clock.start();
        writingMs = clock.elapsed();
        for (QWidget* c : std::initializer_list<QWidget*>{
                 w.hwndList(), w.hwndDir(), w.hwndDisplay(), w.hwndPlayAll(), w.hwndReplace(),
                 w.hwndStop(), w.hwndUndo()})
            locked = locked && !c->isEnabled();
        if (ticks == 2) {
            refusedClose = !w.close() && w.isVisible() && w.replaceBox() &&
                           w.replaceBox()->isVisible() &&
                           !w.replaceBox()->hwndCancel()->isEnabled();
            w.replaceBox()->close(); // the close box
            refusedClose = refusedClose && w.replaceBox() && w.replaceBox()->isVisible();
        }
        if (ticks == 20) holder.kill(); // the lock goes with it
    });
    timer.start();
    const Bytes before = bytes("a.sfx");
    w.setCurrentRow(0);
    fixtures::write_file(path("n.wav"),
                         fixtures::canonical_wave(fixtures::samples(1000, 5), 1, 8000, 8));
    prompts.files.push_back(at("n.wav"));
    prompts.answers.push_back(true);
    EXPECT_TRUE(inReplaceBox([&](ReplaceBox& box) {
        EXPECT_TRUE(QTest::qWaitFor([&box] { return box.hwndOk()->isEnabled(); }, 10'000));
        box.hwndOk()->click();
        EXPECT_TRUE(waitForJobs());
        EXPECT_FALSE(box.hwndWriteProgress()->isHidden()); // the bar under the status line
        EXPECT_EQ(box.hwndWriteProgress()->value(), 1000);
    }));
    timer.stop();
    EXPECT_GE(ticks, 10) << "in " << writingMs << " ms";
    EXPECT_TRUE(locked) << ticks;
    EXPECT_TRUE(refusedClose) << ticks;
    EXPECT_FALSE(w.editor().writing());
    EXPECT_TRUE(w.hwndList()->isEnabled() && w.hwndUndo()->isEnabled() &&
                w.hwndDisplay()->isEnabled());
    // The main window's close box asks whether to wait or cancel (the question is closed here);
    // the dialog's close box waits.
    EXPECT_EQ(prompts.shown.count(QDir::toNativeSeparators(at("a.sfx")) +
                                  " is being written. Wait until it is written, or cancel and "
                                  "leave it as it was? [Wait|Cancel]"),
              1)
        << prompts.shown.join(" | ").toStdString();
    EXPECT_EQ(prompts.shown.count("Please wait until the archive is written."), 1)
        << prompts.shown.join(" | ").toStdString();
    undo();
    EXPECT_EQ(bytes("a.sfx"), before);
}

// A rewrite that has run a while can be cancelled: the replace dialog's CANCEL, locked while the
// archive is written, becomes usable and stops it (here while it still waits for another
// program's lock); Undo's progress gets a Cancel button that does the same. The archive stays
// byte for byte as it was, nothing is left beside it, and nothing is marked or kept for Undo.
TEST_F(UndoTest, ARewriteThatRunsAWhileCanBeCancelledFromTheWindow) {
    SonderaWindow& w = open(QStringLiteral("a.sfx"), sounds(3));
    w.setProgressDelays(300, 0, 0); // Cancel is offered at once
    replace(1, 10, 70);
    const Bytes before = bytes("a.sfx");
    const QStringList names = QDir(root).entryList(QDir::Files);
    fixtures::ChildProcess holder(fixtures::program("lock_holder"), {path("a.sfx")});
    ASSERT_TRUE(holder.said("locked"));
    replace(2, 10, 71, [&] {
        ReplaceBox* box = w.replaceBox();
        QTimer::singleShot(0, box, [box] {
            EXPECT_TRUE(QTest::qWaitFor([box] { return box->hwndCancel()->isEnabled(); }, 10'000));
            box->hwndCancel()->click();
        });
    });
    EXPECT_TRUE(waitForJobs());
    EXPECT_EQ(bytes("a.sfx"), before);
    EXPECT_FALSE(marked(2));
    EXPECT_EQ(QDir(root).entryList(QDir::Files), names + QStringList{"new71.wav"});
    // Undo's progress: its Cancel, once offered, stops the rewrite of the replace of sound 1.
    prompts.answers.push_back(true);
    QTest::mouseClick(w.hwndUndo(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (QProgressDialog* p : w.findChildren<QProgressDialog*>())
                if (p->isVisible() && p->findChild<QPushButton*>()) {
                    p->findChild<QPushButton*>()->click();
                    return true;
                }
            return false;
        },
        10'000));
    EXPECT_TRUE(waitForJobs());
    EXPECT_EQ(bytes("a.sfx"), before);
    EXPECT_TRUE(marked(1)); // still there to undo
    holder.kill();
    holder.wait();
    undo();
    EXPECT_FALSE(marked(1));
}

} // namespace
