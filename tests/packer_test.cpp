// Wavloom's main form and About box through their real widgets and menu actions, with the prompts
// answered from a script; one case runs the Qt prompts themselves.
#include "AboutForm.h"
#include "Main.h"
#include "QtPrompts.h"
#include "RawNames.h"
#include "Sfx.h"
#include "Wav.h"
#include "child_process.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// One prompt as the user saw it: the kind, its caption or title, and its text, filter or root.
struct Shown {
    QString kind; // "message", "error", "open", "folder"
    QString caption;
    QString text;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
    *os << '{' << s.kind.toStdString() << ", \"" << s.caption.toStdString() << "\", \""
        << s.text.toStdString() << "\"}";
}

// Answers the dialogs from a script (an empty answer cancels) and records every prompt.
class ScriptedPrompts : public wavloom::Prompts {
  public:
    std::deque<QString> answers;
    std::vector<Shown> shown;
    std::function<void()> whileMessageShows; // looks at the world while a message is up

    void ShowMessage(QWidget*, const QString& caption, const QString& text, Icon icon) override {
        shown.push_back({icon == Icon::Error ? "error" : "message", caption, text});
        if (whileMessageShows) whileMessageShows();
    }
    QString OpenFile(QWidget*, const QString& title, const QString& filter) override {
        shown.push_back({"open", title, filter});
        return Next();
    }
    QString SelectFolder(QWidget*, const QString& caption, const QString& root) override {
        shown.push_back({"folder", caption, root});
        return Next();
    }

  private:
    QString Next() {
        if (answers.empty()) return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

QStringList Items(const QListWidget* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->item(i)->text();
    return items;
}

// The widget that Tab moves to from `widget`.
QWidget* NextTabStop(QWidget* widget) {
    QWidget* next = widget->nextInFocusChain();
    while (next != widget && !(next->isVisible() && (next->focusPolicy() & Qt::TabFocus)))
        next = next->nextInFocusChain();
    return next;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Canonical waves 0000.wav ... with a different format and different samples each.
void WriteWaves(const QString& folder, int count) {
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < count; ++i) {
        std::vector<std::uint8_t> samples(100 + 37 * i);
        for (std::size_t k = 0; k < samples.size(); ++k)
            samples[k] = std::uint8_t(k * 7 + i);
        const QString name = QString::fromStdString(sfx::wave_name(std::uint32_t(i)));
        sfx::TWaveFile wave(QDir(folder).filePath(name).toStdString(),
                            sfx::TWaveFile::Mode::Create);
        wave.Write(samples.data(), std::uint32_t(samples.size()), std::uint16_t(1 + i % 2),
                   11025 * (1 + i), i % 2 ? 16 : 8);
    }
}

// Runs `check` on the modal widget once its own event loop is running, then `close`s it.
void OnModal(const std::function<void(QWidget*)>& check) {
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        check(modal);
        // Never leave a dialog open: a failed check would otherwise hang the test.
        if (QWidget* still = QApplication::activeModalWidget()) still->close();
    });
}

class PackerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // The pack output lives in the home folder; keep it inside this test's folder.
        oldHome = qgetenv("HOME");
        ASSERT_TRUE(QDir().mkpath(Path("home")));
        qputenv("HOME", Path("home").toUtf8());
        RemoveOutputOnDrive();
        form = std::make_unique<TMainForm>(prompts);
        form->show();
    }
    void TearDown() override {
        form.reset();
        qputenv("HOME", oldHome);
        RemoveOutputOnDrive();
    }
    // On Windows the archive goes to the root of drive C: (a test's own, under wine), where no
    // case may find what another left.
    static void RemoveOutputOnDrive() {
#ifdef _WIN32
        QFile::remove(PackOutput());
#endif
    }
    // The files in the output's folder that are the output or a writer's file beside it.
    static QStringList OutputFiles() {
        return QFileInfo(PackOutput()).dir().entryList({"*out.sfx*"}, QDir::Files | QDir::Hidden);
    }

    QString Path(const QString& name) const { return tmp.filePath(name); }
    static QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

    // An archive made by the core from `count` canonical waves.
    QString MakeArchive(const QString& name, int count) {
        const QString waves = Path(name + ".src");
        WriteWaves(waves, count);
        sfx::Pack(Path(name).toStdString(), (waves + '/').toStdString());
        return Path(name);
    }

    void Unpack(const QString& archive) {
        prompts.answers = {archive};
        form->IOpenNNT->trigger();
        Finish();
    }
    void Pack(const QString& folder) {
        prompts.answers = {folder};
        form->IOpenBMP->trigger();
        Finish();
    }
    // Unpack and pack run on a thread of their own; their commands come back when they end.
    void Finish() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return form->IOpenNNT->isEnabled() && form->IOpenBMP->isEnabled(); }, 60'000));
    }
    // The progress form of the work, when it shows.
    QDialog* ProgressForm() const {
        auto* shown = form->findChild<QDialog*>(QStringLiteral("ProgressForm"));
        return shown && shown->isVisible() ? shown : nullptr;
    }
    QString ProgressText() const {
        const QDialog* f = ProgressForm();
        const auto* text = f ? f->findChild<QLabel*>(QStringLiteral("Text")) : nullptr;
        return text ? text->text() : QString();
    }
#ifndef _WIN32
    // An archive of `sounds` sounds where the pack writes (a copy of "earlier.sfx"), and another
    // program that holds the writers' lock on it until it is killed.
    std::unique_ptr<fixtures::ChildProcess> HoldOutput(int sounds) {
        QFile::copy(MakeArchive("earlier.sfx", sounds), PackOutput());
        auto holder = std::make_unique<fixtures::ChildProcess>(
            fixtures::program("lock_holder"), std::vector<std::string>{PackOutput().toStdString()});
        EXPECT_TRUE(holder->said("locked")) << holder->out();
        return holder;
    }
#endif

    QTemporaryDir tmp;
    QByteArray oldHome;
    ScriptedPrompts prompts;
    std::unique_ptr<TMainForm> form;

    const Shown openPrompt{"open", "Select SFX file", "Pliki SFX (*.SFX)"};
    const Shown errorBox{"message", "Wavloom", "Error!"};
};

TEST_F(PackerTest, FormHasTheComponentsAtTheirPlaces) {
    EXPECT_EQ(form->windowTitle(), "Korvo Wavloom");
    QWidget* client = form->centralWidget();
    EXPECT_EQ(client->size(), QSize(212, 245));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the window is not resizable";
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_GE(client->y(), form->menuBar()->height()) << "the menu bar lies above the client area";

    struct Place {
        const char* name;
        QRect rect;
    };
    for (const Place& p : {Place{"Bevel1", {0, 0, 211, 5}}, Place{"FileBox", {8, 24, 193, 89}},
                           Place{"MsgBox", {8, 136, 193, 89}}}) {
        auto* widget = client->findChild<QWidget*>(p.name);
        ASSERT_NE(widget, nullptr) << p.name;
        EXPECT_EQ(widget->geometry(), p.rect) << p.name;
    }
    // Labels grow to their text as the form's labels do; their place and least size are fixed.
    EXPECT_EQ(form->Label1->text(), "Input files:");
    EXPECT_EQ(form->Label1->pos(), QPoint(8, 8));
    EXPECT_GE(form->Label1->width(), 48);
    EXPECT_EQ(form->Label2->text(), "Output files:");
    EXPECT_EQ(form->Label2->pos(), QPoint(8, 120));
    EXPECT_GE(form->Label2->width(), 56);

    form->FileBox->addItem("x");
    EXPECT_EQ(form->FileBox->sizeHintForRow(0), 13);
    EXPECT_EQ(NextTabStop(form->FileBox), form->MsgBox);
}

TEST_F(PackerTest, MenuHasTheThreeCommands) {
    QStringList menu;
    for (QAction* top : form->menuBar()->actions()) {
        menu << top->text();
        for (QAction* item : top->menu()->actions())
            menu << "  " + item->text();
    }
    EXPECT_EQ(menu, QStringList(
                        {"Unpack", "  Open SFX file", "Pack", "  Select Dir", "About", "  About"}));
}

TEST_F(PackerTest, UnpackWritesNumberedWavesIntoNewWaveFolderAndLogsBothPaths) {
    const QString archive = MakeArchive("demo.sfx", 3);
    Unpack(archive);

    EXPECT_EQ(prompts.shown, std::vector<Shown>{openPrompt});
    EXPECT_EQ(Items(form->FileBox), QStringList{Native(archive)});
    EXPECT_EQ(Items(form->MsgBox), QStringList{Native(Path("Wave") + '/')});
    EXPECT_EQ(QDir(Path("Wave")).entryList(QDir::Files),
              QStringList({"0000.wav", "0001.wav", "0002.wav"}));
    for (const char* name : {"0000.wav", "0001.wav", "0002.wav"})
        EXPECT_EQ(ReadAll(Path("Wave/") + name), ReadAll(Path("demo.sfx.src/") + name)) << name;
}

TEST_F(PackerTest, SecondUnpackShowsErrorAndLogsNothing) {
    const QString archive = MakeArchive("demo.sfx", 2);
    Unpack(archive);
    const QByteArray first = ReadAll(Path("Wave/0000.wav"));
    Unpack(archive);

    EXPECT_EQ(prompts.shown, std::vector<Shown>({openPrompt, openPrompt, errorBox}));
    EXPECT_EQ(form->FileBox->count(), 1);
    EXPECT_EQ(form->MsgBox->count(), 1);
    EXPECT_EQ(ReadAll(Path("Wave/0000.wav")), first);
}

TEST_F(PackerTest, CancellingEitherDialogChangesNothing) {
    MakeArchive("demo.sfx", 1);
    for (QAction* command : {form->IOpenNNT, form->IOpenBMP}) {
        SCOPED_TRACE(command->text().toStdString());
        prompts.shown.clear();
        prompts.answers = {QString()};
        command->trigger();
        Finish();
        EXPECT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(form->FileBox->count(), 0);
        EXPECT_EQ(form->MsgBox->count(), 0);
        EXPECT_FALSE(QDir(Path("Wave")).exists());
        EXPECT_FALSE(QFile::exists(PackOutput()));
    }
}

TEST_F(PackerTest, PackLogsFolderAndOutputAndWritesTheArchive) {
    WriteWaves(Path("waves"), 3);
    Pack(Path("waves"));

    EXPECT_EQ(PackRoot(), QDir::rootPath()); // any folder can be chosen
#ifdef _WIN32
    EXPECT_EQ(PackOutput(), "C:/out.sfx");
#else
    EXPECT_EQ(PackOutput(), Path("home/out.sfx"));
#endif
    const Shown folderPrompt{"folder", "Select directory with wave files:", PackRoot()};
    EXPECT_EQ(prompts.shown, std::vector<Shown>{folderPrompt});
    EXPECT_EQ(Items(form->FileBox), QStringList{Native(Path("waves") + '/')});
    EXPECT_EQ(Items(form->MsgBox), QStringList{Native(PackOutput())});
    sfx::Pack(Path("expected.sfx").toStdString(), (Path("waves") + '/').toStdString());
    EXPECT_EQ(ReadAll(PackOutput()), ReadAll(Path("expected.sfx")));
}

#ifndef _WIN32
// An archive and a folder whose names are not UTF-8 (unzipped from a Windows archive, say): the
// dialogs hand their bytes on, the lists show them with a replacement character, and the core
// unpacks and packs them.
TEST_F(PackerTest, NamesThatAreNotUtf8AreUnpackedAndPacked) {
    const std::string archive = (Path("zvuk").toStdString() + "\xE8.sfx");
    const QString made = MakeArchive("made.sfx", 3);
    std::filesystem::rename(made.toStdString(), archive);
    Unpack(escapedName(archive));
    const QString shown = Native(Path(QString::fromUtf8("zvuk\xEF\xBF\xBD.sfx")));
    EXPECT_EQ(Items(form->FileBox), QStringList{shown});
    EXPECT_EQ(Items(form->MsgBox), QStringList{Native(Path("Wave") + '/')});
    EXPECT_TRUE(QFile::exists(Path("Wave/0002.wav")));

    const std::string folder = Path("sb").toStdString() + "\xEDrka";
    std::filesystem::rename(Path("Wave").toStdString(), folder);
    Pack(escapedName(folder));
    EXPECT_EQ(Items(form->FileBox).value(1), Native(Path(QString::fromUtf8("sb\xEF\xBF\xBDrka/"))));
    sfx::Pack(Path("again.sfx").toStdString(), folder + "/");
    EXPECT_EQ(ReadAll(PackOutput()), ReadAll(Path("again.sfx")));
    EXPECT_EQ(prompts.shown.size(), 2u);
}
#endif

TEST_F(PackerTest, UnpackThenPackGivesTheSameArchive) {
    const QString archive = MakeArchive("demo.sfx", 4);
    Unpack(archive);
    Pack(Path("Wave"));

    EXPECT_EQ(ReadAll(PackOutput()), ReadAll(archive));
    EXPECT_EQ(form->FileBox->count(), 2);
    EXPECT_EQ(form->MsgBox->count(), 2);
}

#ifdef SFX_HAVE_MODS
// A change of the mods of the output's folder that a kill cut short is rolled back before the
// pack writes there, with a message that says so; the pack goes on.
TEST_F(PackerTest, APackRollsBackAnInterruptedChangeOfTheModsOfItsFolderFirst) {
    const QString archive = MakeArchive("demo.sfx", 2);
    Unpack(archive);
    const QString home = QFileInfo(PackOutput()).absolutePath();
    fixtures::write_interrupted_mod_change(home.toStdString());
    Pack(Path("Wave"));

    ASSERT_EQ(prompts.shown.size(), 3u);
    EXPECT_EQ(prompts.shown[2].kind, "message");
    EXPECT_EQ(prompts.shown[2].text.toStdString(),
              "Rolled back the interrupted change of the mods of " +
                  QDir::toNativeSeparators(home).toStdString() +
                  " (mod apply door.sfxmod): nothing of it was written.");
    EXPECT_FALSE(QFileInfo::exists(home + "/.korvo-mods/journal.json"));
    EXPECT_EQ(ReadAll(PackOutput()), ReadAll(archive));
}
#endif

// An archive the core refuses (or cannot open) shows the core's message; the new "Wave" folder is
// removed again, so that unpacking the mended archive works at once.
TEST_F(PackerTest, FailedUnpackShowsCoreMessageAndLeavesNoEmptyWaveFolder) {
    struct Case {
        const char* name;
        QByteArray bytes; // empty: the file is not there
        QString message_start;
    };
    // Five entries announced, none there: the directory does not fit in the file.
    const QByteArray five_entries("\x05\0\0\0\x63\0\0\0\0\0\0\0\0\0\0\0", 16);
    for (const Case& c :
         {Case{"damaged.sfx", five_entries, ""}, Case{"missing.sfx", {}, "Cannot open file "}}) {
        SCOPED_TRACE(c.name);
        form->FileBox->clear();
        form->MsgBox->clear();
        prompts.shown.clear();
        const QString archive = Path(c.name);
        if (!c.bytes.isEmpty()) WriteBytes(archive, c.bytes);
        bool waveWhileMessage = true;
        prompts.whileMessageShows = [&] { waveWhileMessage = QDir(Path("Wave")).exists(); };
        Unpack(archive);
        prompts.whileMessageShows = {};

        ASSERT_EQ(prompts.shown.size(), 2u);
        const Shown& error = prompts.shown[1];
        EXPECT_EQ(error.kind, "error");
        EXPECT_EQ(error.caption, "Wavloom");
        EXPECT_TRUE(error.text.startsWith(c.message_start)) << error.text.toStdString();
        EXPECT_TRUE(error.text.contains(Native(archive))) << error.text.toStdString();
        EXPECT_EQ(Items(form->FileBox), QStringList{Native(archive)});
        EXPECT_FALSE(waveWhileMessage) << "the empty folder goes before the message shows";
        EXPECT_FALSE(QDir(Path("Wave")).exists());

        QFile::remove(archive);
        QFile::copy(MakeArchive(QString(c.name) + ".good", 2), archive);
        prompts.shown.clear();
        Unpack(archive);
        EXPECT_EQ(prompts.shown, std::vector<Shown>{openPrompt});
        EXPECT_EQ(QDir(Path("Wave")).entryList(QDir::Files).size(), 2);
        ASSERT_TRUE(QDir(Path("Wave")).removeRecursively());
    }
}

TEST_F(PackerTest, FailedPackShowsCoreMessageAndKeepsTheEarlierArchive) {
    WriteBytes(PackOutput(), "earlier archive");
    WriteWaves(Path("waves"), 2);
    WriteBytes(Path("waves/0001.wav"), "not a wave file at all");
    Pack(Path("waves"));

    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].kind, "error");
    EXPECT_TRUE(prompts.shown[1].text.contains("0001.wav")) << prompts.shown[1].text.toStdString();
    EXPECT_EQ(ReadAll(PackOutput()), "earlier archive");
    EXPECT_EQ(OutputFiles(), QStringList{"out.sfx"});
}

#ifndef _WIN32
// A pack over an archive that another program is writing waits for it on a thread of its own: the
// window answers, the progress form says what it waits for at once, and when the other program
// is gone the pack is written and the form says what was done, until it is closed.
TEST_F(PackerTest, APackWaitsForAnotherWriterWhileTheWindowAnswers) {
    WriteWaves(Path("waves"), 3);
    const auto holder = HoldOutput(2);

    int ticks = 0; // the window's own timer, going on while the pack waits
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    prompts.answers = {Path("waves")};
    form->IOpenBMP->trigger();
    EXPECT_TRUE(prompts.shown.size() == 1u) << "nothing to say yet: the pack waits";
    const QString waiting =
        "waiting for another program that is writing " + Native(PackOutput()) + "...";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProgressText() == waiting; }, 10'000))
        << ProgressText().toStdString();
    EXPECT_FALSE(form->IOpenBMP->isEnabled()) << "no second pack while this one runs";
    EXPECT_FALSE(form->IOpenNNT->isEnabled());
    QTest::qWait(300);
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(ReadAll(PackOutput()), ReadAll(Path("earlier.sfx")));

    holder->kill();
    holder->wait();
    Finish();
    EXPECT_EQ(prompts.shown.size(), 1u) << prompts.shown.back().text.toStdString();
    sfx::Pack(Path("expected.sfx").toStdString(), (Path("waves") + '/').toStdString());
    EXPECT_EQ(ReadAll(PackOutput()), ReadAll(Path("expected.sfx")));
    EXPECT_EQ(Items(form->MsgBox), QStringList{Native(PackOutput())});
    ASSERT_NE(ProgressForm(), nullptr) << "the form stays to say what was done";
    EXPECT_EQ(ProgressText(), "Packed 3 sounds into " + Native(PackOutput()));
    auto* close = ProgressForm()->findChild<QPushButton*>(QStringLiteral("CloseButton"));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isEnabled());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProgressForm() == nullptr; }, 5'000));
    EXPECT_EQ(QDir(Path("home")).entryList(QDir::Files | QDir::Hidden), QStringList{"out.sfx"});
}

// A pack that gives up waiting says so in the program's message box, after its progress form
// said what it waited for; nothing is written and nothing is left beside the archive.
TEST_F(PackerTest, APackThatGivesUpWaitingSaysSoAndWritesNothing) {
    WriteWaves(Path("waves"), 2);
    const auto holder = HoldOutput(3);
    QString formSaid;
    QTimer watch; // what the progress form says while the pack waits
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!ProgressText().isEmpty()) formSaid = ProgressText();
    });
    watch.start(20);
    bool formUpWithMessage = true;
    prompts.whileMessageShows = [&] { formUpWithMessage = ProgressForm() != nullptr; };
    Pack(Path("waves"));

    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].kind, "error");
    EXPECT_EQ(prompts.shown[1].caption, "Wavloom");
    EXPECT_EQ(prompts.shown[1].text, Native(PackOutput()) +
                                         " is being written by another program; gave up after "
                                         "5 s, nothing was written");
    EXPECT_EQ(formSaid,
              "waiting for another program that is writing " + Native(PackOutput()) + "...");
    EXPECT_FALSE(formUpWithMessage) << "the message stands alone";
    EXPECT_EQ(ReadAll(PackOutput()), ReadAll(Path("earlier.sfx")));
    EXPECT_EQ(QDir(Path("home")).entryList(QDir::Files | QDir::Hidden), QStringList{"out.sfx"});
    holder->kill();
    holder->wait();
}
#endif

// Work that runs for more than a second (here: any, with no delay) shows its progress form,
// which ends with what was done, until it is closed or the next command starts; short work shows
// nothing beyond its lists.
TEST_F(PackerTest, LongWorkShowsItsProgressAndSaysWhatWasDone) {
    const QString archive = MakeArchive("demo.sfx", 3);
    Unpack(archive);
    EXPECT_EQ(ProgressForm(), nullptr);
    ASSERT_TRUE(QDir(Path("Wave")).removeRecursively());

    form->SetProgressDelay(std::chrono::milliseconds(0));
    Unpack(archive);
    ASSERT_NE(ProgressForm(), nullptr);
    EXPECT_EQ(ProgressText(), "Unpacked 3 sounds into " + Native(Path("Wave") + '/'));
    EXPECT_EQ(form->Progress()->Bar->value(), form->Progress()->Bar->maximum());
    EXPECT_EQ(prompts.shown, (std::vector<Shown>{openPrompt, openPrompt}));
    EXPECT_EQ(QDir(Path("Wave")).entryList(QDir::Files).size(), 3);

    Pack(Path("Wave")); // the form of the unpack goes, the pack's comes
    ASSERT_NE(ProgressForm(), nullptr);
    EXPECT_EQ(ProgressText(), "Packed 3 sounds into " + Native(PackOutput()));
    EXPECT_EQ(ReadAll(PackOutput()), ReadAll(archive));
    QTest::keyClick(ProgressForm(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProgressForm() == nullptr; }, 5'000));
    EXPECT_EQ(Items(form->FileBox).size(), 3);
}

#ifndef _WIN32
// Closing the window while work runs waits for the work: it cannot be left halfway.
TEST_F(PackerTest, TheWindowClosesWhenItsWorkHasEnded) {
    WriteWaves(Path("waves"), 2);
    const auto holder = HoldOutput(3);
    prompts.answers = {Path("waves")};
    form->IOpenBMP->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProgressForm() != nullptr; }, 10'000));
    form->close();
    EXPECT_TRUE(form->isVisible());
    holder->kill();
    holder->wait();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 10'000));
    EXPECT_FALSE(form->Busy());
    EXPECT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(QDir(Path("home")).entryList(QDir::Files | QDir::Hidden), QStringList{"out.sfx"});
}
#endif

TEST_F(PackerTest, AboutBoxOpensAndCloses) {
    QStringList seen;
    OnModal([&](QWidget* modal) {
        auto* box = qobject_cast<TAboutBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen << box->windowTitle() << box->ProductName->text();
        for (QLabel* credit : box->Credits)
            EXPECT_FALSE(credit->text().isEmpty());
        EXPECT_EQ(box->size(), QSize(245, 190));
        EXPECT_EQ(box->Panel1->geometry(), QRect(8, 8, 225, 137));
        EXPECT_EQ(box->ProgramIcon->geometry(), QRect(8, 8, 32, 32));
        EXPECT_FALSE(box->ProgramIcon->pixmap().isNull());
        EXPECT_EQ(box->ProductName->pos(), QPoint(48, 8));
        EXPECT_EQ(box->OKButton->geometry(), QRect(79, 156, 75, 25));
        EXPECT_TRUE(box->OKButton->isDefault());
        QTest::mouseClick(box->OKButton, Qt::LeftButton);
        seen << (box->isVisible() ? "open" : "closed");
    });
    form->IAbout->trigger();

    EXPECT_EQ(seen, QStringList({"About", "Wavloom 1.0", "closed"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(prompts.shown.empty());
}

TEST(QtPromptsTest, ShowsAMessageBoxWithCaptionTextAndOk) {
    QStringList seen;
    OnModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen << box->windowTitle() << box->text();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->buttons().size(), 1);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    wavloom::QtPrompts().ShowMessage(nullptr, "Wavloom", "Cannot open file /x/y.sfx",
                                     wavloom::Prompts::Icon::Error);
    EXPECT_EQ(seen, QStringList({"Wavloom", "Cannot open file /x/y.sfx"}));
}

TEST(QtPromptsTest, OpenDialogListsArchivesWhateverTheCaseOfTheirExtension) {
    QTemporaryDir tmp;
    for (const char* name : {"a.sfx", "B.SFX", "c.Sfx", "d.wav", "e.sfx.bak"})
        WriteBytes(tmp.filePath(name), "x");
    const auto dialog =
        wavloom::QtPrompts::MakeOpenDialog(nullptr, "Select SFX file", "Pliki SFX (*.SFX)");
    EXPECT_EQ(dialog->windowTitle(), "Select SFX file");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Pliki SFX (*.SFX)"});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);

    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog->setDirectory(tmp.path());
    const auto loadedTmp = [&] {
        for (const auto& args : loaded)
            if (args.at(0).toString() == tmp.path()) return true;
        return false;
    };
    while (!loadedTmp())
        ASSERT_TRUE(loaded.wait(10000)) << "the folder was never listed";
    QStringList listed;
    const QModelIndex folder = model->index(tmp.path());
    for (int row = 0; row < model->rowCount(folder); ++row)
        listed << model->index(row, 0, folder).data().toString();
    listed.sort();
    EXPECT_EQ(listed, QStringList({"B.SFX", "a.sfx", "c.Sfx"}));
}

TEST(QtPromptsTest, FolderDialogAcceptsOnlyFoldersAtOrBelowItsRoot) {
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("root/waves")));
    const QString root = tmp.filePath("root");
    const auto dialog =
        wavloom::QtPrompts::MakeFolderDialog(nullptr, "Select directory with wave files:", root);
    EXPECT_EQ(dialog->windowTitle(), "Select directory with wave files:");
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), root);

    // QFileDialog hides accept(); the dialog's buttons reach it through QDialog.
    QDialog* asDialog = dialog.get();
    dialog->setDirectory(tmp.path()); // above the root
    asDialog->accept();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), root);

    dialog->setDirectory(tmp.filePath("root/waves"));
    asDialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->selectedFiles().value(0), tmp.filePath("root/waves"));
}

// "Select Dir" starts at the root of the file system, so a folder outside the home folder (the
// temporary folder here) can be chosen; it used to be refused without a word.
TEST(QtPromptsTest, SelectDirCanChooseAnyFolder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("waves")));
    const QString waves = QDir(tmp.filePath("waves")).canonicalPath();
#ifndef _WIN32 // where the temporary folder is in the home folder (wine's is), it shows less
    ASSERT_FALSE(waves.startsWith(QDir::homePath() + '/')) << waves.toStdString();
#endif
    const auto dialog = wavloom::QtPrompts::MakeFolderDialog(
        nullptr, "Select directory with wave files:", PackRoot());
    QDialog* asDialog = dialog.get();
    dialog->setDirectory(waves);
    asDialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(QDir(dialog->selectedFiles().value(0)).canonicalPath(), waves);
}

#ifndef _WIN32
// The dialogs list, under their own list, the entries Qt leaves out because their names are not
// UTF-8 (archives for the open dialog, folders for the folder dialog); a double click chooses one,
// with its bytes.
TEST(QtPromptsTest, DialogsOfferNamesThatAreNotUtf8) {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    for (const char* name : {"zvuk\xE8.SFX", "pozn\xE1mka.txt", "plain.sfx"})
        std::ofstream(dir + "/" + name) << "x";
    std::filesystem::create_directory(dir + "/sb\xEDrka");

    const auto open =
        wavloom::QtPrompts::MakeOpenDialog(nullptr, "Select SFX file", "Pliki SFX (*.SFX)");
    open->setDirectory(tmp.path());
    open->show();
    auto* others = open->findChild<QListWidget*>("OtherNames");
    ASSERT_NE(others, nullptr);
    ASSERT_EQ(others->count(), 1);
    EXPECT_EQ(others->item(0)->text(), QString::fromUtf8("zvuk\xEF\xBF\xBD.SFX"));
    emit others->itemActivated(others->item(0));
    EXPECT_EQ(open->result(), QDialog::Accepted);
    EXPECT_EQ(rawPath(open->property("otherChoice").toString()), dir + "/zvuk\xE8.SFX");

    const auto folder = wavloom::QtPrompts::MakeFolderDialog(
        nullptr, "Select directory with wave files:", tmp.path());
    auto* folders = folder->findChild<QListWidget*>("OtherNames");
    ASSERT_NE(folders, nullptr);
    ASSERT_EQ(folders->count(), 1);
    EXPECT_EQ(folders->item(0)->text(), QString::fromUtf8("sb\xEF\xBF\xBDrka"));
    EXPECT_EQ(rawPath(folders->item(0)->data(Qt::UserRole).toString()), dir + "/sb\xEDrka");

    EXPECT_EQ(rawPath(escapedName("a\xE8/b\xC3\xA9")), "a\xE8/b\xC3\xA9");
    EXPECT_EQ(shownName(escapedName("a\xE8")), QString::fromUtf8("a\xEF\xBF\xBD"));
}
#endif

} // namespace
