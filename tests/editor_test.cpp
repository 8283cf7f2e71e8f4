// Sondera's window on the offscreen platform: navigation in a temporary tree and archive loading,
// driven through the real list widgets and buttons, with every message recorded.
#include "Le.h"
#include "QtPrompts.h"
#include "Record.h"
#include "ScriptedPrompts.h"
#include "SonderaWindow.h"
#include "editor_window_fixture.h"
#include "layout_check.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

// Builds small archives and folders on disk, opens them through the window's own lists, and
// compares rows, status line, session state and messages with what was written. Archive contents
// come from entries and archiveBytes, writeArchive puts them on disk with sample data behind the
// directory, and EditorTest's load opens the result by a double click. A file must exist before
// the lists are filled, so a test writes first and then opens the window, or calls FillLists if
// the window is already up. Messages pile up in the fixture's prompts until a test clears them.
// The last tests examine the file dialog instead, one of them only when SFX_HAVE_CONVERT is
// defined.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using sondera::FileFilter;
using sondera::QtPrompts;

// One sound of a test archive: its entry and the name its index line gives it.
std::vector<std::uint8_t> archiveBytes(std::uint32_t count,
                                       const std::vector<sfx::RECORD>& entries) {
    // The count is written as given and not taken from entries.size(), so a test can build a
    // directory that claims more sounds than it holds.
    std::vector<std::uint8_t> bytes(sfx::kHeaderSize + sfx::kRecordSize * entries.size());
    sfx::put_u32(bytes.data(), count);
    sfx::put_u32(bytes.data() + 4, sfx::kPackerMagic);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const sfx::RECORD& r = entries[i];
        // Each field is stored at a fixed place in its record instead of copying the struct, so
        // padding and byte order of the host cannot change the file. The fields fill bytes 0 to 27
        // of a record.
        std::uint8_t* p = bytes.data() + sfx::kHeaderSize + sfx::kRecordSize * i;
        sfx::put_s32(p, r.length);
        sfx::put_s32(p + 4, r.offset);
        sfx::put_u16(p + 8, r.format);
        sfx::put_u16(p + 10, r.monost);
        sfx::put_s32(p + 12, r.sps);
        sfx::put_s32(p + 16, r.abps);
        sfx::put_u16(p + 20, r.blocka);
        sfx::put_u16(p + 22, r.bitps);
        sfx::put_s32(p + 24, r.unk);
    }
    return bytes;
}

// A packed directory of `n` short mono 8-bit sounds of distinct lengths.
std::vector<sfx::RECORD> entries(std::uint32_t n) {
    std::vector<sfx::RECORD> out;
    // Offsets count from the start of the file, so the first sound begins right behind the header
    // and all n records. A different n therefore moves every sound.
    std::int32_t offset = std::int32_t(sfx::kHeaderSize + sfx::kRecordSize * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Lengths run from 0 to 6 and start again at the eighth sound, so the first sound is
        // empty. With n = 3 the lengths are 0, 1 and 2, and the offsets are base, base and base +
        // 1.
        const std::int32_t length = std::int32_t(i % 7);
        // One channel of 8 bits makes a block of 1 byte, so bytes per second equal the sample
        // rate, 11025.
        out.push_back({length, offset, 1, 1, 11025, 11025, 1, 8, sfx::kPackerUnk});
        offset += length;
    }
    return out;
}

// A failed ASSERT returns from this helper only: the test is marked as failed but its caller
// carries on. ASSERT macros also need a function that returns void, which is why the writing
// helpers return nothing.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Sample data is appended in entry order without gaps, which agrees with the stored offsets only
// if the entries are packed the way entries() packs them. The count goes to the header unchanged.
void writeArchive(const QString& path, std::uint32_t count, const std::vector<sfx::RECORD>& e) {
    const std::vector<std::uint8_t> bytes = archiveBytes(count, e);
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    for (const sfx::RECORD& r : e)
        data.append(QByteArray(r.length, 'x'));
    writeFile(path, data);
}

// The rows a list shows, as texts.
QStringList rows(const QAbstractItemView* list) {
    // Reads the model and not the widget's items, so the same helper serves the two list widgets
    // and the sound list.
    QStringList out;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        out << list->model()->index(i, 0).data().toString();
    return out;
}

// The rows that lead the folder list: a row per drive on Windows ("[-c-]"); elsewhere the root
// and the home folder.
QStringList driveRows() {
#ifdef _WIN32
    QStringList out;
    for (const QFileInfo& drive : QDir::drives())
        out << "[-" + drive.absolutePath().left(1).toLower() + "-]";
    return out;
#else
    return {"[-/-]", "[-~-]"};
#endif
}

class EditorTest : public WindowInTempFolder {
  protected:
    // The window's current folder (its own; the process's stays where the program started).
    QString folder() const {
        return QDir::fromNativeSeparators(shownPath(window->editor().document().folder()));
    }
    void makeFolder(const QString& rel) { ASSERT_TRUE(QDir(root).mkpath(rel)); }

    // Waits until the window is exposed, because the mouse events that follow need laid-out,
    // visible widgets. Calling it again would replace the window held by the fixture.
    SonderaWindow& open() {
        window = std::make_unique<SonderaWindow>(&prompts);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    // Double-clicks the row with `text`, as the user would.
    void doubleClick(QListWidget* list, const QString& text) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        // Exactly one row must match: none would make found[0] invalid, and two would leave it
        // open which one is clicked.
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        // Scrolling comes before the rectangle is read, since visualItemRect answers in viewport
        // coordinates and a row out of view would give a point outside the viewport.
        list->scrollToItem(found[0]);
        const QPoint p = list->visualItemRect(found[0]).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
    }

    // Creates `name` with a directory of `n` sounds and an index with `index` as its bytes,
    // then opens it from the archive list.
    void load(const QString& name, std::uint32_t n, const QString& indexName,
              const QByteArray& index) {
        writeArchive(at(name), n, entries(n));
        writeFile(at(indexName), index);
        // A window that is already open is kept, together with the archive loaded in it, so a
        // second load tests the change from one archive to another. FillLists is then needed
        // because the window listed the folder before these files were written.
        if (!window) open();
        window->FillLists();
        doubleClick(window->hwndList(), name);
    }
};

// The process's current folder, which is also where a new window starts. It is compared with the
// status line, hence the native separators.
QString here() {
    return QDir::toNativeSeparators(QDir::currentPath());
}

TEST_F(EditorTest, StartsWithTheWindowAndBothListsOfTheStartFolder) {
    for (const char* f : {"b.sfx", "A.SFX", "c.KVX", "d.wav", "notes.txt", ".quiet.sfx"})
        writeFile(at(f), "x");
    for (const char* d : {"Music", "art", "zeta.sfx", ".hidden"})
        makeFolder(d);
    SonderaWindow& w = open();

    EXPECT_EQ(rows(w.hwndList()),
              (QStringList{".quiet.sfx", "[zeta.sfx]", "A.SFX", "b.sfx", "c.KVX"}));
    EXPECT_EQ(rows(w.hwndDir()),
              (driveRows() + QStringList{"[..]", "[art]", "[Music]", "[zeta.sfx]"}));
    EXPECT_EQ(w.hwndText()->text(), here());
    EXPECT_FALSE(w.editor().session().bValidFile());
    EXPECT_EQ(w.editor().sounds().rowCount(), 0);
    EXPECT_TRUE(w.windowTitle().startsWith("Sondera - Korvo Sound Editor by "));
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(w.size(), QSize(81 * w.cx(), 30 * w.cy()));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_TRUE(w.hwndList()->hasFocus() || w.focusProxy() == w.hwndList());
}

// The described layout, as it reads on screen: the status line over everything; the archive list,
// the folder list and the four buttons one under the other in a column of one width; the sound
// list beside the column, from the archive list's top to the last button's bottom; nothing over
// anything else, everything inside the window.
TEST_F(EditorTest, ControlsSitWhereTheLayoutPutsThem) {
    SonderaWindow& w = open();
    // Listed from top to bottom. The first entry gives the column its width and top edge, the last
    // one its bottom edge.
    const std::vector<QWidget*> column = {w.hwndList(),    w.hwndDir(),  w.hwndPlayAll(),
                                          w.hwndReplace(), w.hwndStop(), w.hwndUndo()};
    std::vector<QWidget*> all = column;
    all.push_back(w.hwndDisplay());
    expectInsideAndApart(w, all);
    // The status line is as wide as the longest path it may show (260 characters): it starts in
    // the window, over everything else, and the window cuts it off at its right edge.
    EXPECT_TRUE(w.rect().contains(w.hwndText()->geometry().topLeft()));
    for (QWidget* c : all)
        EXPECT_FALSE(w.hwndText()->geometry().intersects(c->geometry()));
    expectColumn(column);
    for (QWidget* c : column) {
        EXPECT_EQ(c->width(), w.hwndList()->width());
        // QRect's bottom() is the last row of pixels inside the rectangle, so this alone would let
        // a control share that row with the status line; the intersects check above rules it out.
        EXPECT_GE(c->geometry().top(), w.hwndText()->geometry().bottom());
        EXPECT_LT(c->geometry().right(), w.hwndDisplay()->geometry().left());
    }
    EXPECT_EQ(w.hwndText()->geometry().left(), w.hwndList()->geometry().left());
    EXPECT_EQ(w.hwndDisplay()->geometry().top(), w.hwndList()->geometry().top());
    EXPECT_EQ(w.hwndDisplay()->geometry().bottom(), w.hwndUndo()->geometry().bottom());
    // The sound list is the widest control under the status line: its rows need the room.
    EXPECT_GT(w.hwndDisplay()->width(), 3 * w.hwndList()->width());
    EXPECT_EQ(w.hwndPlayAll()->text(), "Play All");
    EXPECT_EQ(w.hwndReplace()->text(), "Replace");
    EXPECT_EQ(w.hwndStop()->text(), "Stop");
    EXPECT_EQ(w.hwndUndo()->text(), "Undo");
}

TEST_F(EditorTest, EntersAFolderByNameAndComesBackByTheParentRow) {
    makeFolder("Music/deep");
    writeFile(at("Music/tune.sfx"), "x");
    writeFile(at("top.sfx"), "x");
    SonderaWindow& w = open();

    doubleClick(w.hwndDir(), "[Music]");
    EXPECT_EQ(folder(), at("Music"));
    EXPECT_EQ(w.hwndText()->text(), QDir::toNativeSeparators(at("Music")));
    EXPECT_EQ(rows(w.hwndList()), QStringList{"tune.sfx"});
    EXPECT_EQ(rows(w.hwndDir()), (driveRows() + QStringList{"[..]", "[deep]"}));

    doubleClick(w.hwndDir(), "[..]");
    EXPECT_EQ(folder(), root);
    EXPECT_EQ(w.hwndText()->text(), QDir::toNativeSeparators(root));
    EXPECT_EQ(rows(w.hwndList()), QStringList{"top.sfx"});
    EXPECT_EQ(rows(w.hwndDir()), (driveRows() + QStringList{"[..]", "[Music]"}));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(EditorTest, EnterOnARowActivatesIt) {
    makeFolder("sub");
    SonderaWindow& w = open();
    w.hwndDir()->setCurrentRow(
        w.hwndDir()->row(w.hwndDir()->findItems("[sub]", Qt::MatchExactly)[0]));
    w.hwndDir()->setFocus();
    QTest::keyClick(w.hwndDir(), Qt::Key_Return);
    EXPECT_EQ(folder(), at("sub"));
}

#ifdef _WIN32
// A drive row goes to the drive's current folder, as changing drives always has: a drive not
// used yet shows its root, the drive of the program's folder that folder (here, under wine, the
// temporary folder on C: and the drive Z: that wine gives every prefix).
TEST_F(EditorTest, ADriveRowGoesToTheCurrentFolderOfItsDrive) {
    SonderaWindow& w = open();
    ASSERT_TRUE(rows(w.hwndDir()).contains("[-z-]")) << rows(w.hwndDir()).join(' ').toStdString();
    doubleClick(w.hwndDir(), "[-z-]");
    EXPECT_EQ(folder(), "Z:/");
    EXPECT_EQ(w.hwndText()->text(), "Z:\\");
    EXPECT_FALSE(rows(w.hwndDir()).contains("[..]"));
    doubleClick(w.hwndDir(), "[-c-]");
    EXPECT_EQ(folder(), root);
}
#else
TEST_F(EditorTest, DriveRowsGoToTheRootAndTheHomeFolder) {
    SonderaWindow& w = open();
    doubleClick(w.hwndDir(), "[-/-]");
    EXPECT_EQ(folder(), QDir::rootPath());
    EXPECT_EQ(w.hwndText()->text(), QDir::toNativeSeparators(QDir::rootPath()));
    EXPECT_FALSE(rows(w.hwndDir()).contains("[..]"));
    doubleClick(w.hwndDir(), "[-~-]");
    EXPECT_EQ(folder(), QDir(QDir::homePath()).canonicalPath());
}
#endif

TEST_F(EditorTest, SingleClicksAndSelectionChangesDoNothing) {
    // Gives both lists rows that a double click would act on: two folders to enter and a file
    // listed as an archive.
    makeFolder("sub");
    makeFolder("box.sfx");
    writeFile(at("a.sfx"), QByteArray(16, '\0'));
    SonderaWindow& w = open();
    for (QListWidget* list : {w.hwndList(), w.hwndDir()}) {
        for (int i = 0; i < list->count(); ++i) {
            list->scrollToItem(list->item(i));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(i)).center());
            list->setCurrentRow(i);
        }
    }
    EXPECT_EQ(folder(), root);
    EXPECT_FALSE(w.editor().session().bValidFile());
    EXPECT_EQ(w.hwndText()->text(), here());
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(EditorTest, AFolderNamedLikeAnArchiveIsEnteredAndLeavesNoArchiveOpen) {
    makeFolder("zeta.sfx");
    writeFile(at("zeta.sfx/inner.sfx"), "x");
    SonderaWindow& w = open();
    doubleClick(w.hwndList(), "[zeta.sfx]");
    EXPECT_EQ(folder(), at("zeta.sfx"));
    EXPECT_FALSE(w.editor().session().bValidFile());
    EXPECT_EQ(w.hwndText()->text(), QDir::toNativeSeparators(at("zeta.sfx")));
    EXPECT_EQ(rows(w.hwndList()), QStringList{"inner.sfx"});
    EXPECT_TRUE(prompts.shown.isEmpty());
}

#ifndef _WIN32 // Windows has no FIFOs
// A FIFO named like an archive is listed, but opening it must not wait for a writer that never
// comes: nothing opens and the window goes on.
TEST_F(EditorTest, AFifoNamedLikeAnArchiveOpensNothingAndNeverBlocks) {
    ASSERT_EQ(::mkfifo(at("pipe.sfx").toLocal8Bit().constData(), 0600), 0);
    SonderaWindow& w = open();
    ::alarm(20); // a hang ends the test here
    doubleClick(w.hwndList(), "pipe.sfx");
    ::alarm(0);
    EXPECT_FALSE(w.editor().session().bValidFile());
    EXPECT_EQ(w.editor().sounds().rowCount(), 0);
    EXPECT_EQ(folder(), root);
}
#endif

TEST_F(EditorTest, OpensAnArchiveAndNamesItsSoundsFromTheIndex) {
    makeFolder("sub");
    load("SOUNDS.SFX", 3, "sounds.txt", "Door\r\nBell\r\nWind\r\n");
    SonderaWindow& w = *window;
    EXPECT_EQ(prompts.shown, QStringList{"3 sounds in file"});
    EXPECT_TRUE(w.editor().session().bValidFile());
    EXPECT_EQ(w.editor().session().szFile(), "SOUNDS.SFX");
    EXPECT_EQ(w.editor().session().path(),
              QDir::toNativeSeparators(at("SOUNDS.SFX")).toStdString());
    EXPECT_EQ(w.hwndText()->text(), QDir::toNativeSeparators(at("SOUNDS.SFX")));
    EXPECT_EQ(rows(w.hwndDisplay()), (QStringList{"  0. Door", "  1. Bell", "  2. Wind"}));
    EXPECT_EQ(w.editor().session().numwavs(), 3u);
    EXPECT_EQ(w.editor().session().records(), entries(3));

    // Changing folder keeps the archive open and its sounds listed.
    doubleClick(w.hwndDir(), "[sub]");
    EXPECT_TRUE(w.editor().session().bValidFile());
    EXPECT_EQ(w.editor().sounds().rowCount(), 3);
    EXPECT_EQ(w.hwndText()->text(), QDir::toNativeSeparators(at("sub")));
}

// One index file and the names it must give. The names list needs one entry for each sound, since
// the test compares the whole list of rows.
struct IndexCase {
    const char* what;
    std::uint32_t sounds;
    QByteArray index;
    QStringList names;
};

class IndexRows : public EditorTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(IndexRows, NameTheRows) {
    const IndexCase& c = GetParam();
    load("a.sfx", c.sounds, "a.txt", c.index);
    QStringList expected;
    // Expected rows are built with SoundRow, so this test judges only the names; the number format
    // has a test of its own.
    for (int i = 0; i < c.names.size(); ++i)
        expected << SoundRow(i, c.names[i].toStdString());
    EXPECT_EQ(rows(window->hwndDisplay()), expected) << c.what;
    EXPECT_EQ(prompts.shown, QStringList{QString("%1 sounds in file").arg(c.sounds)});
}

// 13 times 10 characters, the 130 named in the case below.
const QByteArray kLong = QByteArray("0123456789").repeated(13);

// When lines run out, the last name read is repeated: four sounds with Door and Bell give Door,
// Bell, Bell, Bell. The final line end does not count as another, blank name, but an empty line
// between two names does. An empty index has nothing to repeat, so its names are empty, and lines
// beyond the number of sounds are ignored.
INSTANTIATE_TEST_SUITE_P(
    Editor, IndexRows,
    ::testing::Values(
        IndexCase{"fewer lines than sounds", 4, "Door\nBell\n", {"Door", "Bell", "Bell", "Bell"}},
        IndexCase{"LF", 2, "Door\nBell\n", {"Door", "Bell"}},
        IndexCase{"CR LF", 2, "Door\r\nBell\r\n", {"Door", "Bell"}},
        IndexCase{"130 characters", 3, "Door\n" + kLong + "\nBell\n", {"Door", kLong, "Bell"}},
        IndexCase{"blank line", 3, "Door\n\nBell\n", {"Door", "", "Bell"}},
        IndexCase{"empty index", 2, "", {"", ""}}, IndexCase{"no sounds", 0, "Door\n", {}}));

TEST(SoundRow, NumberRightAlignedInThreeColumns) {
    EXPECT_EQ(SoundRow(7, "Door"), "  7. Door");
    EXPECT_EQ(SoundRow(42, ""), " 42. ");
    EXPECT_EQ(SoundRow(120, "x"), "120. x");
}

#ifndef _WIN32 // names on Windows are UTF-16, never bytes of a code page
// An archive whose file name is not UTF-8 (unzipped from a Windows archive, say) is listed with a
// replacement character and opens; its index names read as Windows-1252.
TEST_F(EditorTest, AnArchiveNamedInAnotherCodePageIsListedAndOpens) {
    const std::string raw = "zvuk\xE8.sfx";
    const std::vector<std::uint8_t> bytes = archiveBytes(1, entries(1));
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream("zvuk\xE8.txt", std::ios::binary) << "Zvuk \xE8\xF8\x9E\n";
    SonderaWindow& w = open();
    const QString shown = QString::fromUtf8("zvuk\xEF\xBF\xBD.sfx");
    ASSERT_EQ(rows(w.hwndList()), QStringList{shown});
    doubleClick(w.hwndList(), shown);
    EXPECT_EQ(prompts.shown, QStringList{"1 sounds in file"});
    EXPECT_TRUE(w.editor().session().bValidFile());
    EXPECT_EQ(w.hwndText()->text(), QDir::toNativeSeparators(at(shown)));
    EXPECT_EQ(rows(w.hwndDisplay()), QStringList{QString::fromUtf8("  0. Zvuk èøž")});
}
#endif

TEST_F(EditorTest, FourHundredSoundsLoadTheFirst325) {
    load("big.sfx", 400, "big.txt", "");
    SonderaWindow& w = *window;
    EXPECT_EQ(prompts.shown,
              (QStringList{"400 sounds in file", "Too many sounds in file, loading first 325"}));
    EXPECT_EQ(w.editor().session().numwavs(), 325u);
    ASSERT_EQ(w.editor().sounds().rowCount(), 325);
    EXPECT_EQ(w.editor().sounds().rowText(0), "  0. ");
    EXPECT_EQ(w.editor().sounds().rowText(324), "324. ");
    // The expected records are cut from a directory of 400 and not made by entries(325): offsets
    // must stay as stored, and those of a shorter directory would start 75 records earlier.
    const auto all = entries(400);
    EXPECT_EQ(w.editor().session().records(),
              std::vector<sfx::RECORD>(all.begin(), all.begin() + 325));
}

TEST_F(EditorTest, TheIndexNameStopsAtTheFirstDot) {
    // Only "A" counts as the base name, so the index is a.TXT, again matched in any case. Cutting
    // at the last dot would look for A.B.txt instead.
    load("A.B.SFX", 1, "a.TXT", "Door\n");
    EXPECT_EQ(rows(window->hwndDisplay()), QStringList{"  0. Door"});
}

TEST_F(EditorTest, AMissingIndexLeavesNoArchiveOpen) {
    // A good archive is opened first, so the checks at the end show that a failed load also drops
    // the names and records of the one before.
    load("good.sfx", 2, "good.txt", "Door\nBell\n");
    writeArchive(at("other.sfx"), 2, entries(2));
    window->FillLists();
    prompts.shown.clear();
    doubleClick(window->hwndList(), "other.sfx");
    SonderaWindow& w = *window;
    // The count is announced before the index is looked for, so both messages appear, in this
    // order.
    EXPECT_EQ(prompts.shown,
              (QStringList{"2 sounds in file", "Unable to open Index File: other.txt"}));
    EXPECT_FALSE(w.editor().session().bValidFile());
    EXPECT_EQ(w.editor().sounds().rowCount(), 0);
    EXPECT_EQ(w.editor().session().numwavs(), 0u);
    EXPECT_TRUE(w.editor().session().records().empty());
}

TEST_F(EditorTest, ACutShortArchiveIsRefusedNamingTheFile) {
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {"tiny.sfx", QByteArray(10, '\0')},
        {"cut.sfx",
         [] {
             // The header claims 5 sounds while the file ends after the second record, so reading
             // the directory would run past the end.
             const auto bytes = archiveBytes(5, entries(2)); // says 5, holds 2 entries
             return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                               qsizetype(bytes.size()));
         }()},
    };
    SonderaWindow& w = open();
    for (const auto& [name, bytes] : cases) {
        // Each round starts with an open archive, so the empty session checked below results from
        // the refusal.
        load("good.sfx", 1, "good.txt", "Door\n");
        writeFile(at(name), bytes);
        // With an index present, the refusal can only come from the archive itself.
        writeFile(at(QString(name).replace(".sfx", ".txt")), "a\nb\n");
        w.FillLists();
        prompts.shown.clear();
        doubleClick(w.hwndList(), name);
        // One message means the file is refused before its number of sounds is announced.
        ASSERT_EQ(prompts.shown.size(), 1) << name.toStdString();
        EXPECT_TRUE(prompts.shown[0].contains(QDir::toNativeSeparators(at(name))))
            << prompts.shown[0].toStdString();
        EXPECT_FALSE(w.editor().session().bValidFile());
        EXPECT_EQ(w.editor().sounds().rowCount(), 0);
        EXPECT_EQ(w.editor().session().numwavs(), 0u);
    }
}

TEST_F(EditorTest, AnArchiveThatVanishedAfterListingOpensNothing) {
    writeArchive(at("gone.sfx"), 1, entries(1));
    SonderaWindow& w = open();
    // Removed after the window has listed it, so the row is still there to be double-clicked.
    QFile::remove(at("gone.sfx"));
    doubleClick(w.hwndList(), "gone.sfx");
    EXPECT_FALSE(w.editor().session().bValidFile());
    EXPECT_TRUE(prompts.shown.isEmpty());
    // The stale row is gone without a call to FillLists here, so the window itself refreshed its
    // list when the open failed.
    EXPECT_TRUE(rows(w.hwndList()).isEmpty());
    EXPECT_EQ(folder(), root);
}

TEST_F(EditorTest, ButtonsAnswerWhenNoArchiveIsOpen) {
    SonderaWindow& w = open();
    // The clicks follow the order of the expected messages: the first two come from Play All and
    // Replace, the last from Undo.
    for (QPushButton* b : {w.hwndPlayAll(), w.hwndReplace(), w.hwndStop(), w.hwndUndo()})
        QTest::mouseClick(b, Qt::LeftButton);
    // Stop only ends play-all mode; with nothing open it has nothing to say, and Undo has nothing
    // to undo.
    EXPECT_EQ(prompts.shown,
              (QStringList{"No sfx file open", "No sfx file open", "Nothing to undo"}));
}

// The names a file dialog lists in `dir`, sorted.
QStringList listed(QFileDialog& d, const QString& dir) {
    QStringList names;
    const auto* model = d.findChild<QFileSystemModel*>();
    // Without a model the list is empty, so a caller that waits for names simply times out and
    // reports a mismatch.
    if (!model) return names;
    const QModelIndex folder = model->index(dir);
    // QFileSystemModel reads a folder in the background, so early calls may find few rows or none.
    // Callers therefore repeat the call with qWaitFor until the names match.
    for (int r = 0; r < model->rowCount(folder); ++r)
        names << model->index(r, 0, folder).data().toString();
    names.sort(Qt::CaseInsensitive);
    return names;
}

// The replacement's file dialog: the wave filter first, names matched whatever their case, the
// last choice preselected, "wav" added to a bare name.
TEST(OpenFileDialog, OffersWaveFilesInAnyCaseStartingFromTheLastChoice) {
    QTemporaryDir tmp;
    // The temporary folder may lie behind a symbolic link; the resolved path can be compared with
    // what the dialog reports.
    const QString dir = QDir(tmp.path()).canonicalPath();
    for (const char* f : {"a.wav", "B.WAV", "c.Wav", "notes.txt"})
        writeFile(dir + "/" + f, "x");
    const QList<FileFilter> filters = {{"Wave Sound Files (*.WAV)", "*.wav"},
                                       {"All Files (*.*)", "*.*"}};
    // Made without a parent, so the unique_ptr is its only owner. It is inspected without being
    // run, since a modal dialog would block the test.
    std::unique_ptr<QFileDialog> d(
        QtPrompts::makeOpenFileDialog(nullptr, dir + "/B.WAV", filters, "wav"));

    EXPECT_EQ(d->nameFilters(), (QStringList{"Wave Sound Files (*.WAV)", "All Files (*.*)"}));
    EXPECT_EQ(d->selectedNameFilter(), "Wave Sound Files (*.WAV)");
    EXPECT_EQ(d->defaultSuffix(), "wav");
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(d->directory().absolutePath(), dir);
    EXPECT_EQ(d->selectedFiles(), QStringList{dir + "/B.WAV"});
    // A label without a pattern gets it appended in brackets, while the labels above already end
    // in one and stay as they are.
    EXPECT_EQ(QtPrompts::nameFilter({"Sounds", "*.wav"}), "Sounds (*.wav)");

    const QStringList waves{"a.wav", "B.WAV", "c.Wav"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed(*d, dir) == waves; }, 10'000))
        << listed(*d, dir).join(" ").toStdString();
}

#ifdef SFX_HAVE_CONVERT
// With the conversion the replacement's file dialog has a third filter, after the described two,
// for every file it reads, matched whatever the case.
TEST_F(EditorTest, TheReplacementsFileDialogAlsoOffersAudioFiles) {
    load("a.sfx", 2, "a.txt", "s0\ns1\n");
    // Replace acts on the selected sound, so a row is chosen before the button is pressed.
    window->setCurrentRow(1);
    QTest::mouseClick(window->hwndReplace(), Qt::LeftButton); // the file dialog is cancelled
    // A reference into the fixture's prompts, not a copy: another file dialog request would change
    // it under the checks below.
    const QList<FileFilter>& filters = prompts.lastFilters;
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters[0].text, "Wave Sound Files (*.WAV)");
    EXPECT_EQ(filters[1].text, "All Files (*.*)");
    EXPECT_EQ(filters[2].text, "Audio Files (*.wav *.flac *.ogg *.opus *.mp3 *.aif *.aiff)");

    const QString dir = at("sounds");
    makeFolder("sounds");
    // Upper, lower and mixed case are spread over the extensions. The names are already in the
    // order listed() sorts them; notes.txt and h.m4a must stay out.
    const QStringList audio{"a.wav", "b.FLAC", "c.Ogg", "d.opus", "e.MP3", "f.aif", "g.AIFF"};
    for (const QString& f : audio + QStringList{"notes.txt", "h.m4a"})
        writeFile(dir + "/" + f, "x");
    std::unique_ptr<QFileDialog> d(QtPrompts::makeOpenFileDialog(nullptr, {}, filters, "wav"));
    // No last choice was passed, so the dialog has to be pointed at the folder by hand.
    d->setDirectory(dir);
    EXPECT_EQ(d->selectedNameFilter(), "Wave Sound Files (*.WAV)"); // the first, as before
    d->selectNameFilter(QtPrompts::nameFilter(filters[2]));
    EXPECT_EQ(d->selectedNameFilter(), filters[2].text);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed(*d, dir) == audio; }, 10'000))
        << listed(*d, dir).join(" ").toStdString();
}
#endif

} // namespace
