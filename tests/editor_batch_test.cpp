// Sondera's commands of many sounds in the window: the sound list's context menu, the plan's
// dialog, folders, mod packs and audio files dropped on the window, Find's box, the rows' tips and
// the replace dialog's loudness box; driven through the real widgets with the prompts answered
// from a script, and no sound server (the replace dialog's REPLACE can be used at once).
#include "PlanDialog.h"
#include "QtPrompts.h"
#include "editor_window_fixture.h"
#include "fixtures.h"

#ifdef SFX_HAVE_MODS
#include "Mod.h"
#endif

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>

namespace {

using sondera::PlanChoice;
using sondera::PlanView;

using fixtures::Bytes;

class BatchWindowTest : public WindowInTempFolder {
  protected:
    std::string path(const QString& rel) const { return at(rel).toStdString(); }
    Bytes bytes(const QString& rel) const { return fixtures::read_file(path(rel)); }

    // Writes `name` (four 8-bit mono sounds) with its index, and opens it from the archive list.
    SonderaWindow& open(const QString& name = QStringLiteral("a.sfx"),
                        const QByteArray& index = "door slam\nbell\nwind\nbell tower\n") {
        std::vector<Bytes> sounds;
        for (std::uint32_t k = 0; k < 4; ++k)
            sounds.push_back(fixtures::samples(400 + 100 * k, k + 1));
        if (!QFile::exists(at(name)))
            fixtures::write_file(path(name), fixtures::packed_archive(sounds, 1, 8000, 8));
        QString indexName = name;
        indexName.replace(QStringLiteral(".sfx"), QStringLiteral(".txt"));
        fixtures::write_file(path(indexName), Bytes(index.begin(), index.end()));
        return openFromList(name, true);
    }
    // A 16-bit mono wave of `n` sample bytes.
    QString wave(const QString& rel, std::size_t n, std::uint32_t seed) {
        QDir().mkpath(QFileInfo(at(rel)).absolutePath());
        fixtures::write_file(path(rel),
                             fixtures::canonical_wave(fixtures::samples(n, seed), 1, 11025, 16));
        return at(rel);
    }
    bool waitForBatch() {
        return QTest::qWaitFor([this] { return !window->editor().batch().batching(); }, 60'000);
    }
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
    // Where row `row` of the sound list is, in the window.
    QPoint rowPoint(int row) const {
        QListView* list = window->hwndDisplay();
        return list->viewport()->mapTo(window.get(),
                                       list->visualRect(list->model()->index(row, 0)).center());
    }
    // Drags `paths` to `pos` and drops them there, as the desktop would; false when the window
    // does not take them.
    bool drop(const QStringList& paths, QPoint pos) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        // It comes in at the window's edge and moves to `pos`.
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &move);
        if (!move.isAccepted()) return false;
        QDropEvent dropped(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &dropped);
        return dropped.isAccepted();
    }
    // Runs `inDialog` in the replace dialog's own loop once it is up (a file dropped on a row
    // opens it after the drop has ended).
    bool whenReplaceBoxIsUp(const std::function<void(ReplaceBox&)>& inDialog) {
        return inReplaceBoxOpenedBy([] {}, inDialog, true);
    }
};

// The context menu holds the new commands after Save Sound As, with their shortcuts; the find box
// lies in the free strip under the sound list, hidden until asked for; the described controls
// stay where they were.
TEST_F(BatchWindowTest, TheContextMenuAndTheFindBoxLeaveTheLayoutAsItWas) {
    SonderaWindow& w = open();
    QStringList texts;
    for (const QAction* a : w.hwndDisplay()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QStringList expected{"Save Sound As...", "-", "Replace Sounds from Folder..."};
#ifdef SFX_HAVE_MODS
    expected << "Apply Mod Pack..."
             << "Export Mod Pack...";
#endif
    expected << "-"
             << "Find..."
             << "Find Next";
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(w.hwndDisplay()->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(w.findAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(w.findNextAction()->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(w.saveAsAction()->shortcut(), QKeySequence(QKeySequence::Save));

    const int cx = w.cx(), cy = w.cy(), vs = w.vs();
    EXPECT_EQ(w.size(), QSize(81 * cx, 30 * cy));
    EXPECT_EQ(w.hwndDisplay()->geometry(), QRect(15 * cx + vs, 3 * cy, 60 * cx + vs, 25 * cy));
    EXPECT_EQ(w.hwndUndo()->geometry(), QRect(cx, 25 * cy, 13 * cx + vs, 3 * cy));
    QLineEdit* find = w.findBox();
    EXPECT_TRUE(find->isHidden());
    EXPECT_TRUE(w.rect().contains(find->geometry()));
    for (const QWidget* control :
         {static_cast<QWidget*>(w.hwndDisplay()), static_cast<QWidget*>(w.hwndUndo())})
        EXPECT_FALSE(find->geometry().intersects(control->geometry()));
}

// Replace Sounds from Folder through the menu: the folder asked for, the plan shown, the sounds
// written in one rewrite and marked; one press of Undo takes them all back byte for byte.
TEST_F(BatchWindowTest, ReplaceSoundsFromFolderIsUndoneByOneUndo) {
    SonderaWindow& w = open();
    const Bytes before = bytes("a.sfx");
    wave("waves/0001.wav", 300, 7);
    wave("waves/Bell Tower.wav", 500, 8);
    prompts.folders.push_back(at("waves"));
    prompts.planChoices.push_back({PlanChoice::Write});
    w.fromFolderAction()->trigger();
    ASSERT_TRUE(waitForBatch());
    EXPECT_EQ(prompts.shown, (QStringList{"open folder: ", "plan: Replace Sounds from Folder"}));
    ASSERT_EQ(prompts.plans.size(), 1);
    EXPECT_EQ(prompts.plans[0].rows.size(), 2);
    EXPECT_EQ(prompts.plans[0].rows[1].value(1), "bell tower");
    EXPECT_NE(bytes("a.sfx"), before);
    EXPECT_EQ(w.editor().session().records()[3].length, 500);
    for (int row : {0, 1, 2, 3})
        EXPECT_EQ(marked(row), row == 1 || row == 3) << row;

    prompts.shown.clear();
    prompts.answers = {true};
    QTest::mouseClick(w.hwndUndo(), Qt::LeftButton);
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(prompts.shown,
              QStringList{"Undo the replacement of 2 sounds from the folder waves?"});
    EXPECT_EQ(bytes("a.sfx"), before);
    for (int row : {0, 1, 2, 3})
        EXPECT_FALSE(marked(row)) << row;
}

// A folder dropped anywhere on the window is planned without asking for one; a mod pack is
// planned for applying; a file dropped off the rows, or several files, are not taken.
TEST_F(BatchWindowTest, FoldersAndPacksDroppedOnTheWindowArePlanned) {
    SonderaWindow& w = open();
    const Bytes before = bytes("a.sfx");
    wave("waves/0002.wav", 300, 9);
    const QPoint onTheArchiveList = w.hwndList()->geometry().center();
    ASSERT_TRUE(drop({at("waves")}, onTheArchiveList));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.plans.isEmpty(); }, 30'000));
    ASSERT_TRUE(waitForBatch());
    EXPECT_EQ(prompts.shown, QStringList{"plan: Replace Sounds from Folder"});
    EXPECT_EQ(prompts.plans.back().source, at("waves"));
    EXPECT_EQ(bytes("a.sfx"), before); // the plan was cancelled

    const QString lone = wave("lone.wav", 100, 3);
    EXPECT_FALSE(drop({lone}, w.hwndPlayAll()->geometry().center()));
    EXPECT_FALSE(drop({lone, at("waves/0002.wav")}, rowPoint(1)));
    EXPECT_FALSE(drop({at("nothing here")}, onTheArchiveList));
#ifdef SFX_HAVE_MODS
    fixtures::write_file(path("other.sfx"), before);
    sfx::RewriteArchive(path("other.sfx"), 2, sfx::WaveFormat{1, 1, 8000, 8000, 1, 8, 0},
                        fixtures::samples(10, 4));
    sfx::create_pack(path("a.sfx"), path("other.sfx"), path("p.sfxmod"));
    prompts.shown.clear();
    prompts.planChoices.push_back({PlanChoice::Write});
    ASSERT_TRUE(drop({at("p.sfxmod")}, rowPoint(0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.plans.size() == 2; }, 30'000));
    ASSERT_TRUE(waitForBatch());
    EXPECT_EQ(prompts.shown.value(0), "plan: Apply Mod Pack");
    EXPECT_EQ(bytes("a.sfx"), bytes("other.sfx"));
    EXPECT_TRUE(marked(2));
#endif
}

// An audio file dropped on a row is that row's replace, as if the file dialog had chosen it.
TEST_F(BatchWindowTest, AFileDroppedOnARowReplacesThatSound) {
    SonderaWindow& w = open();
    // The desktop hands a drop to the nearest widget that takes drops: over the sound list, that
    // is the window.
    for (const QWidget* list :
         {static_cast<QWidget*>(w.hwndDisplay()), w.hwndDisplay()->viewport()})
        EXPECT_FALSE(list->acceptDrops());
    EXPECT_TRUE(w.acceptDrops());
    const QString dropped = wave("drop.wav", 222, 5);
    w.setCurrentRow(0);
    prompts.answers = {true};
    ASSERT_TRUE(drop({dropped}, rowPoint(2)));
    EXPECT_TRUE(whenReplaceBoxIsUp([&](ReplaceBox& box) {
        EXPECT_EQ(w.editor().replace().view().l, 2);
        EXPECT_TRUE(box.hwndOk()->isEnabled()); // no sound output: nothing to wait for
        box.hwndOk()->click();
        EXPECT_TRUE(waitForJobs());
    }));
    EXPECT_FALSE(prompts.shown.join('\n').contains("open file"));
    EXPECT_EQ(w.currentRow(), 2);
    EXPECT_EQ(w.editor().session().records()[2].length, 222);
    EXPECT_TRUE(marked(2));
    // The dropped file is the last choice: the file dialog starts there next.
    prompts.shown.clear();
    w.setCurrentRow(0);
    QTest::mouseClick(w.hwndReplace(), Qt::LeftButton); // and is cancelled
    EXPECT_EQ(prompts.shown, QStringList{"open file: " + dropped});
}

// Ctrl+F opens the find box; Enter and F3 select the next row whose name or number holds the
// text, round to the start; Escape closes it. No row is hidden or moved.
TEST_F(BatchWindowTest, FindSelectsTheNextMatchingRowAndWrapsAround) {
    SonderaWindow& w = open();
    const QStringList all = rows();
    w.hwndDisplay()->setFocus();
    QTest::keyClick(w.hwndDisplay(), Qt::Key_F, Qt::ControlModifier);
    QLineEdit* find = w.findBox();
    ASSERT_TRUE(find->isVisible());
    EXPECT_TRUE(find->hasFocus());
    QTest::keyClicks(find, "BELL");
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(w.currentRow(), 1);
    QTest::keyClick(find, Qt::Key_F3);
    EXPECT_EQ(w.currentRow(), 3);
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(w.currentRow(), 1); // round to the start
    find->setText("2");
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(w.currentRow(), 2); // by number
    find->setText("bell");
    QTest::keyClick(find, Qt::Key_Escape);
    EXPECT_TRUE(find->isHidden());
    EXPECT_TRUE(w.hwndDisplay()->hasFocus());
    QTest::keyClick(w.hwndDisplay(), Qt::Key_F3); // F3 goes on with the same text
    EXPECT_EQ(w.currentRow(), 3);
    EXPECT_TRUE(find->isHidden());
    find->clear();
    QTest::keyClick(w.hwndDisplay(), Qt::Key_F3); // with no text, F3 asks for one
    EXPECT_TRUE(find->isVisible());
    EXPECT_EQ(w.currentRow(), 3);
    EXPECT_EQ(rows(), all);
}

// A row's tip shows its sound's format, duration and loudness, and "replaced" once it is.
TEST_F(BatchWindowTest, RowTipsTellTheSoundAndWhetherItWasReplaced) {
    SonderaWindow& w = open();
    const auto tipAt = [&](int row) {
        QListView* list = w.hwndDisplay();
        const QPoint p = list->visualRect(list->model()->index(row, 0)).center();
        QHelpEvent help(QEvent::ToolTip, p, list->viewport()->mapToGlobal(p));
        QCoreApplication::sendEvent(list->viewport(), &help);
        return QToolTip::text();
    };
    const QString tip = tipAt(1);
    EXPECT_TRUE(tip.startsWith("8000 Hz mono 8-bit, 0.062 s (500 bytes)")) << tip.toStdString();
#ifdef SFX_HAVE_CONVERT
    // The loudness is measured off the window's thread and comes into the tip on show.
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::text().contains("LUFS"); }, 10'000))
        << QToolTip::text().toStdString();
#endif
    EXPECT_EQ(QToolTip::text(), w.editor().sounds().tip(1));
    EXPECT_FALSE(QToolTip::text().contains("replaced"));
    wave("waves/0001.wav", 300, 7);
    prompts.folders.push_back(at("waves"));
    prompts.planChoices.push_back({PlanChoice::Write});
    w.fromFolderAction()->trigger();
    ASSERT_TRUE(waitForBatch());
    EXPECT_TRUE(tipAt(1).startsWith("11025 Hz mono 16-bit, ")) << tipAt(1).toStdString();
    EXPECT_TRUE(tipAt(1).endsWith("\nreplaced"));
    EXPECT_FALSE(tipAt(0).contains("replaced"));
}

// While a job of many sounds runs, the new commands, the find box and drops are locked, as the
// described commands are.
TEST_F(BatchWindowTest, EveryNewCommandIsLockedWhileAJobRuns) {
    SonderaWindow& w = open();
    wave("waves/0001.wav", 8u << 20, 7);
    prompts.folders.push_back(at("waves"));
    w.fromFolderAction()->trigger(); // the plan is cancelled when it comes
    ASSERT_TRUE(w.editor().batch().batching());
    std::vector<QAction*> actions{w.fromFolderAction(), w.findAction(), w.findNextAction()};
    if (w.applyPackAction()) actions.push_back(w.applyPackAction());
    if (w.exportPackAction()) actions.push_back(w.exportPackAction());
    for (const QAction* a : actions)
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(w.findBox()->isEnabled());
    EXPECT_FALSE(w.hwndDisplay()->isEnabled());
    EXPECT_FALSE(w.hwndReplace()->isEnabled() || w.hwndUndo()->isEnabled());
    EXPECT_FALSE(drop({at("waves")}, w.hwndList()->geometry().center()));
    ASSERT_TRUE(waitForBatch());
    for (const QAction* a : actions)
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(w.hwndReplace()->isEnabled());
}

#ifdef SFX_HAVE_CONVERT
// "Match the original sound's loudness" sits under the convert box, off at the start and
// remembered until the program ends; ticking it ticks the convert box, unticking that unticks it.
TEST_F(BatchWindowTest, TheLoudnessBoxTicksTheConvertBoxAndIsRemembered) {
    SonderaWindow& w = open();
    wave("new.wav", 2000, 3);
    prompts.files = {at("new.wav"), at("new.wav")};
    w.setCurrentRow(1);
    EXPECT_TRUE(inReplaceBox([&](ReplaceBox& box) {
        QCheckBox* match = box.hwndMatch();
        ASSERT_NE(match, nullptr);
        EXPECT_EQ(box.GetDlgItem(ReplaceBox::IdMatch), match);
        EXPECT_EQ(match->text(), "Match the original sound's loudness");
        EXPECT_EQ(match->geometry(), box.DialogRect(4, 110, 164, 10));
        EXPECT_EQ(box.size(), box.DialogRect(0, 0, 172, 125).size());
        EXPECT_FALSE(match->isChecked() || box.hwndConvert()->isChecked());
        QTest::mouseClick(match, Qt::LeftButton);
        ASSERT_TRUE(waitForJobs());
        EXPECT_TRUE(match->isChecked() && box.hwndConvert()->isChecked());
        EXPECT_TRUE(w.editor().document().bMatchLoudness() &&
                    w.editor().document().bConvertReplace());
        QTest::mouseClick(box.hwndConvert(), Qt::LeftButton);
        ASSERT_TRUE(waitForJobs());
        EXPECT_FALSE(match->isChecked() || box.hwndConvert()->isChecked());
        QTest::mouseClick(match, Qt::LeftButton);
        ASSERT_TRUE(waitForJobs());
    }));
    EXPECT_TRUE(inReplaceBox([&](ReplaceBox& box) { // the next replace starts as this one ended
        EXPECT_TRUE(box.hwndMatch()->isChecked() && box.hwndConvert()->isChecked());
    }));
}
#endif

#ifdef SFX_HAVE_MODS
// The whole job of a modder: sounds replaced from a folder, exported as a pack (named after the
// archive), and applied through the menu to a fresh copy of the original, which then holds the
// same bytes as the archive the pack was made from, and as the core's apply makes of it.
TEST_F(BatchWindowTest, APackExportedHereAppliesToACopyOfTheOriginal) {
    SonderaWindow& w = open();
    const Bytes original = bytes("a.sfx");
    wave("waves/0000.wav", 300, 1);
    wave("waves/wind.wav", 700, 2);
    prompts.folders.push_back(at("waves"));
    prompts.planChoices.push_back({PlanChoice::Write});
    w.fromFolderAction()->trigger();
    ASSERT_TRUE(waitForBatch());
    const Bytes modded = bytes("a.sfx");

    prompts.shown.clear();
    prompts.saves.push_back(at("a-mod.sfxmod"));
    w.exportPackAction()->trigger();
    ASSERT_TRUE(waitForBatch());
    EXPECT_EQ(
        prompts.shown,
        (QStringList{"save file: " + QDir::toNativeSeparators(at("a-mod.sfxmod")),
                     "Wrote " + QDir::toNativeSeparators(at("a-mod.sfxmod")) + ": 2 sounds."}));

    fixtures::write_file(path("b.sfx"), original);
    fixtures::write_file(path("c.sfx"), original);
    open(QStringLiteral("b.sfx"));
    prompts.files.push_back(at("a-mod.sfxmod"));
    prompts.planChoices.push_back({PlanChoice::Write});
    w.applyPackAction()->trigger();
    ASSERT_TRUE(waitForBatch());
    EXPECT_EQ(prompts.shown.mid(0, 2), (QStringList{"open file: ", "plan: Apply Mod Pack"}));
    EXPECT_EQ(bytes("b.sfx"), modded);
    const sfx::ModPack pack(path("a-mod.sfxmod"));
    sfx::apply_pack(pack, sfx::plan_apply(pack, path("c.sfx")), false);
    EXPECT_EQ(bytes("c.sfx"), bytes("b.sfx"));
}
#endif

#ifdef SFX_HAVE_MODS
// Apply Mod Pack's file dialog is Qt's own, as the user has it: the whole path of a pack typed
// into its name box, then Enter, opens that pack. Qt's dialog selects in its list whatever each
// typed prefix names, and in a folder of a one-letter name it kept that folder selected beside
// the pack of a name with more than one dot (the way-back packs' names), so Enter went into the
// folder and emptied the name box.
TEST_F(BatchWindowTest, APackWhosePathIsTypedIntoTheFileDialogOpens) {
    SonderaWindow& w = open();
    ASSERT_TRUE(QDir(root).mkdir("x"));
    fixtures::write_file(path("x/X.SFX"), bytes("a.sfx"));
    fixtures::write_file(path("other.sfx"), bytes("a.sfx"));
    sfx::RewriteArchive(path("other.sfx"), 2, sfx::WaveFormat{1, 1, 8000, 8000, 1, 8, 0},
                        fixtures::samples(10, 4));
    ASSERT_TRUE(QDir::setCurrent(at("x"))); // where the dialog starts
    struct Case {
        QString pack;  // made in x, beside X.SFX
        QString typed; // what is typed into the name box
    };
    const std::vector<Case> cases{
        {"x/X.SFX.before-P.sfxmod", at("x/X.SFX.before-P.sfxmod")},
        {"x/a.sfx.before-other.sfxmod", at("x/a.sfx.before-other.sfxmod")},
        {"x/p.sfxmod", at("x/p.sfxmod")},
        {"x/X.SFX.before-Q.sfxmod", "X.SFX.before-Q.sfxmod"},
    };
    sondera::QtPrompts real(&w, QStringLiteral("Sondera"));
    bool answered = false; // the dialog is shown, not run: the flow goes on when it is left
    prompts.openFileWith = [&](const QString& start, const QList<sondera::FileFilter>& filters,
                               const QString& suffix, sondera::Prompts::Chosen chosen) {
        real.openFile(start, filters, suffix,
                      [&answered, chosen = std::move(chosen)](const QString& path) {
                          answered = true;
                          chosen(path);
                      });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        sfx::create_pack(path("a.sfx"), path("other.sfx"), path(c.pack));
        prompts.shown.clear();
        prompts.plans.clear();
        QString left; // the dialog's folder and name box after Enter, when it stayed up
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return ADD_FAILURE() << "no file dialog";
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            [&] {
                ASSERT_NE(name, nullptr);
                // As the user has it: the dialog active, its name box taking the keys.
                QApplication::setActiveWindow(dialog);
                name->setFocus();
                ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 5'000));
                name->selectAll(); // the last pack chosen stands there: typed over
                // At a typist's pace: the dialog looks up what it can as the keys come.
                QTest::keyClicks(name, c.typed, Qt::NoModifier, 25);
                QTest::keyClick(name, Qt::Key_Return);
            }();
            if (dialog->isVisible()) { // never left open, whatever failed
                left = dialog->directory().absolutePath() + " [" + (name ? name->text() : "") + "]";
                dialog->reject();
            }
        });
        answered = false;
        w.applyPackAction()->trigger(); // the plan's dialog is left with Cancel
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20'000));
        ASSERT_TRUE(waitForBatch());
        EXPECT_EQ(left.toStdString(), "");
        EXPECT_EQ(prompts.shown.size(), 2) << prompts.shown.join(" | ").toStdString();
        EXPECT_EQ(prompts.shown.value(1), "plan: Apply Mod Pack");
        EXPECT_EQ(prompts.plans.size(), 1);
        EXPECT_EQ(prompts.plans.value(0).source, at(c.pack));
    }
    EXPECT_EQ(bytes("a.sfx"), bytes("x/X.SFX")); // every plan was cancelled
}
#endif

// The plan's dialog: a row per sound, problems that lock its button, and the boxes, which plan
// again (the loudness box ticking the convert box).
TEST_F(BatchWindowTest, ThePlansDialogShowsThePlanAndItsBoxes) {
    PlanView view;
    view.title = "Replace Sounds from Folder";
    view.source = at("waves");
    view.columns = QStringList{"#", "Name", "Old", "New", "File"};
    view.rows = {{"1", "bell", "a", "b", "1.wav"}, {"3", "rain", "c", "d", "rain.wav"}};
    view.problems = QStringList{"x.wav: matches no sound"};
    view.summary = "Nothing is written while there are problems.";
    view.action = "Replace";
    view.boxes = true;
    {
        PlanDialog dialog(view, nullptr);
        EXPECT_EQ(dialog.windowTitle(), view.title);
        ASSERT_EQ(dialog.table()->topLevelItemCount(), 2);
        EXPECT_EQ(dialog.table()->topLevelItem(1)->text(4), "rain.wav");
        EXPECT_EQ(dialog.problems()->text(), "x.wav: matches no sound");
        EXPECT_FALSE(dialog.problems()->isHidden());
        EXPECT_TRUE(dialog.notes()->isHidden());
        EXPECT_EQ(dialog.writeButton()->text(), "Replace");
        EXPECT_FALSE(dialog.writeButton()->isEnabled());
        dialog.show();
        dialog.matchBox()->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.choice().action, PlanChoice::Again);
        EXPECT_TRUE(dialog.choice().convert && dialog.choice().match);
    }
    view.problems.clear();
    view.canWrite = true;
    view.boxes = false;
    PlanDialog dialog(view, nullptr);
    EXPECT_EQ(dialog.convertBox(), nullptr);
    EXPECT_TRUE(dialog.problems()->isHidden());
    dialog.show();
    QTest::mouseClick(dialog.writeButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.choice().action, PlanChoice::Write);
}

} // namespace
