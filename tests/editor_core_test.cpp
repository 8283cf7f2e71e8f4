// Sondera's editor without a window: the open archive and its messages, the Undo history, the
// jobs, the replacement's loader, and the editor's commands answered by scripted prompts. Linked
// with QtCore and the editor's core only.
#include "ArchiveSession.h"
#include "Document.h"
#include "EditHistory.h"
#include "Editor.h"
#include "Folder.h"
#include "Index.h"
#include "Jobs.h"
#include "LoadReplace.h"
#include "Lock.h"
#include "PlaybackFormat.h"
#include "RecordingOutput.h"
#include "ScriptedPrompts.h"
#include "editor_core_fixture.h"
#include "fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace coretest;
using fixtures::Bytes;

// ---- the open archive --------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::function<void(InFolder&)> make;
    QStringList messages;
    int rows; // -1: nothing opens
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class Load : public InFolder, public ::testing::WithParamInterface<LoadCase> {};

// Opening gives the messages in the order they are shown, and the session or none.
TEST_P(Load, GivesItsMessagesAsData) {
    GetParam().make(*this);
    const auto loaded = ArchiveSession::Loadsfx(root, "a.sfx", {});
    QStringList expected;
    for (QString m : GetParam().messages)
        expected << m.replace("PATH", shownPath(path("a.sfx")));
    EXPECT_EQ(loaded.messages, expected);
    ASSERT_EQ(loaded.session.has_value(), GetParam().rows >= 0);
    if (!loaded.session) return;
    EXPECT_TRUE(loaded.session->bValidFile());
    EXPECT_EQ(loaded.session->rows().size(), GetParam().rows);
    EXPECT_EQ(int(loaded.session->records().size()), GetParam().rows);
    EXPECT_EQ(loaded.session->onDisk(), DiskState::Unchanged);
}

INSTANTIATE_TEST_SUITE_P(
    Session, Load,
    ::testing::Values(
        LoadCase{
            "Opens", [](InFolder& f) { f.archive("a.sfx", sounds(3)); }, {"3 sounds in file"}, 3},
        LoadCase{"NotThere", [](InFolder&) {}, {}, -1},
        LoadCase{"NoIndex",
                 [](InFolder& f) {
                     f.archive("a.sfx", sounds(2));
                     std::filesystem::remove(sfx::to_path(f.path("a.txt")));
                 },
                 {"2 sounds in file", "Unable to open Index File: a.txt"},
                 -1},
        LoadCase{"Short",
                 [](InFolder& f) { fixtures::write_file(f.path("a.sfx"), Bytes(10, 0)); },
                 {"PATH is not a sound archive: it has 10 bytes, fewer than its 16-byte header"},
                 -1}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32 // Windows names are UTF-16, never bytes
// A name that is not UTF-8 (an archive unzipped from Windows) is listed with a replacement
// character, keeps its bytes, and opens; so does a folder. Index names that are not UTF-8 read as
// Windows-1252 unless another code page is chosen.
TEST_F(InFolder, NamesThatAreNotUtf8AreListedAndOpen) {
    const std::string name = "zvuk\xE8.sfx", folder = "sb\xEDrka";
    archive(name, sounds(1), "Zvuk \xE8\xF8\x9E\n");
    sfx::make_folders(path(folder));
    const std::vector<FolderRow> files = dirlist::archiveRows(root);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].text, QString::fromUtf8("zvuk\xEF\xBF\xBD.sfx"));
    EXPECT_EQ(files[0].name, name);
    const std::vector<FolderRow> folders = dirlist::folderRows(root);
    EXPECT_NE(std::find(folders.begin(), folders.end(),
                        FolderRow{QString::fromUtf8("[sb\xEF\xBF\xBDrka]"), folder}),
              folders.end());

    const auto loaded = ArchiveSession::Loadsfx(root, name, {});
    ASSERT_TRUE(loaded.session);
    EXPECT_EQ(loaded.session->rows(), QStringList{QString::fromUtf8("  0. Zvuk èøž")});
    const auto czech = ArchiveSession::Loadsfx(root, name, *sfx::TextEncoding::named("cp1250"));
    EXPECT_EQ(czech.session->rows(), QStringList{QString::fromUtf8("  0. Zvuk čřž")});

    ScriptedPrompts prompts;
    RecordingOutput output;
    Editor editor(prompts, output, root);
    editor.navigation().OpenFromList(files[0]);
    EXPECT_TRUE(editor.session().bValidFile());
    EXPECT_EQ(editor.session().path(), path(name));
    editor.navigation().Navigate(FolderRow{QStringLiteral("[x]"), folder});
    EXPECT_EQ(editor.document().folder(), path(folder));
    EXPECT_EQ(editor.document().folderText(), shownPath(path(folder)));
}
#endif

// ---- the Undo history
// ----------------------------------------------------------------------------

// Large steps share one scratch file: however many there are, the history holds one descriptor,
// and each step's bytes come back as they were.
TEST_F(InFolder, LargeStepsShareOneScratchFile) {
    const std::size_t big = EditHistory::kInMemory + 1000;
    archive("a.sfx", sounds(3, big));
    const Bytes sound1 = fixtures::samples(big, 2);
    const auto descriptors = [] {
#ifdef _WIN32
        // What a Windows program holds open are its handles (wine's own descriptors are not).
        DWORD n = 0;
        GetProcessHandleCount(GetCurrentProcess(), &n);
        return std::size_t(n);
#else
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
#endif
    };
    const std::size_t before = descriptors();
    EditHistory history;
    for (int k = 0; k < 6; ++k)
        history.push(
            EditHistory::capture(path("a.sfx"), 1, QStringLiteral("bell"), history.slot()));
    EXPECT_EQ(history.size(), 6u);
    EXPECT_LE(descriptors(), before + 1);
    const sfx::SoundBytes kept = history.newest()->sounds.front().bytes();
    ASSERT_NE(kept.file, nullptr);
    EXPECT_EQ(kept.offset, 5 * big);
    Bytes back(kept.length);
    kept.file->read_exact_at(kept.offset, back);
    EXPECT_EQ(back, sound1);
    // A step dropped makes room for the next at its place.
    history.dropNewest();
    EXPECT_EQ(history.slot().at, 5 * big);
    history.forget();
    EXPECT_LE(descriptors(), before);
}

TEST_F(InFolder, TheHistoryTellsAChangedArchiveFromADeletedOne) {
    archive("a.sfx", sounds(2));
    EditHistory history;
    history.wrote(path("a.sfx"));
    EXPECT_EQ(history.onDisk(), DiskState::Unchanged);
    Bytes more = bytes("a.sfx");
    more.push_back(0);
    fixtures::write_file(path("a.sfx"), more);
    EXPECT_EQ(history.onDisk(), DiskState::Changed);
    std::filesystem::remove(sfx::to_path(path("a.sfx")));
    EXPECT_EQ(history.onDisk(), DiskState::Deleted);
}

// ---- jobs --------------------------------------------------------------------------------------

class Steps : public Job {
  public:
    explicit Steps(std::function<void(const JobProgress&)> body) : body_(std::move(body)) {}
    Qt::HANDLE thread = nullptr;

  protected:
    void run(const JobProgress& progress) override {
        thread = QThread::currentThreadId();
        body_(progress);
    }

  private:
    std::function<void(const JobProgress&)> body_;
};

// A job runs on a worker thread of its own; every step of its status arrives on this thread, the
// last report too, and what it throws comes back as its error instead of ending the program. The
// document's gate runs one job at a time.
TEST_F(InFolder, JobsRunOnAWorkerOneAtATimeAndReportEveryStep) {
    ScriptedPrompts prompts;
    RecordingOutput output;
    Document doc(prompts, output, root);
    QStringList shown;
    std::exception_ptr error;
    Qt::HANDLE ranOn = nullptr;
    bool ended = false;
    const auto run = [&](Steps* job) {
        ended = false;
        shown.clear();
        QObject::connect(job, &Job::progress,
                         [&](const QString& text, quint64, quint64) { shown << text; });
        return doc.run(job, [&, job] {
            error = job->error();
            ranOn = job->thread;
            ended = true;
        });
    };
    ASSERT_TRUE(run(new Steps([](const JobProgress& progress) {
        progress("Saving prior data", 0, 3);
        for (int dot = 1; dot <= 50; ++dot)
            progress("Saving prior data" + std::string(std::size_t(dot), '.'), 1, 3);
        progress("Saving new data.", 2, 3);
        throw std::runtime_error("the disk went away");
    })));
    EXPECT_TRUE(doc.busy());
    bool secondRan = false;
    EXPECT_FALSE(doc.run(new Steps([](const JobProgress&) {}), [&] { secondRan = true; }));
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_FALSE(doc.busy());
    EXPECT_FALSE(secondRan);
    EXPECT_NE(ranOn, QThread::currentThreadId());
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
    // Both steps, in order; the dots of the first as far as they were taken, growing.
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.front(), "Saving prior data");
    EXPECT_EQ(shown.back(), "Saving new data.");
    for (qsizetype k = 1; k + 1 < shown.size(); ++k)
        EXPECT_TRUE(shown[k].startsWith(shown[k - 1])) << shown.join(" | ").toStdString();
    // The last report of a job is shown, also when it is only a dot more.
    ASSERT_TRUE(run(new Steps([](const JobProgress& progress) {
        for (int dot = 0; dot <= 50; ++dot)
            progress("Saving post data" + std::string(std::size_t(dot), '.'), dot, 50);
    })));
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_FALSE(error);
    EXPECT_EQ(shown.back(), "Saving post data" + QString(50, u'.'));
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names = sfx::list_folder(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// A rewrite cancelled while it copies, or while it waits for another writer's lock, ends as
// cancelled: the archive is byte for byte as it was and nothing is left beside it.
TEST_F(InFolder, ACancelledRewriteLeavesTheArchiveAsItWasAndNothingBesideIt) {
    archive("a.sfx", sounds(3, 64u << 20));
    const Bytes before = bytes("a.sfx");
    const auto identity = sfx::file_identity(path("a.sfx"));
    const std::vector<std::string> names = namesIn(root);
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "waiting for the lock" : "copying");
        std::optional<sfx::ArchiveLock> other;
        if (locked) other.emplace(path("a.sfx")); // another writer, on another descriptor
        auto* job = new RewriteJob(
            path("a.sfx"), identity, 0,
            {LoadedSound{sfx::WaveFormat{1, 1, 8000, 8000, 1, 8, 0}, QByteArray(10, char(0x80))},
             QStringLiteral("door"),
             {}});
        bool ended = false;
        QObject::connect(job, &Job::progress, [job, locked](const QString& text) {
            if (text.startsWith(locked ? "waiting for another program" : "Saving post data"))
                job->cancel();
        });
        QObject::connect(job, &Job::finished, [&] { ended = true; });
        job->start();
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        EXPECT_TRUE(job->cancelled());
        delete job;
        EXPECT_EQ(bytes("a.sfx"), before);
        EXPECT_EQ(namesIn(root), names);
    }
}

// ---- the replacement's loader -------------------------------------------------------------------

// Every input is an argument: a 16-byte "fmt " chunk takes the extra size of the format given as
// the one played last; without a sound output a good wave loads, unheard; a format the output
// refuses, or no output could take, is "Can't play format".
TEST_F(InFolder, TheLoaderTakesEverythingItDependsOnAsArguments) {
    fixtures::write_file(path("w.wav"),
                         fixtures::canonical_wave(fixtures::samples(100, 3), 2, 22050, 16));
    fixtures::write_file(
        path("twelve.wav"),
        fixtures::riff_wave({fixtures::chunk("fmt ", fixtures::fmt_body(1, 1, 22050, 12)),
                             fixtures::chunk("data", Bytes(100, 0))}));
    sfx::WaveFormat previous{};
    previous.extra = 24932;
    const auto answer = [](Playable p) { return [p](const sfx::WaveFormat&) { return p; }; };
    const ReplaceRequest wave{path("w.wav"), false, {}, "a.sfx: sound 1", previous};

    const ReplaceLoad heard = LoadReplace(wave, answer(Playable::Yes));
    ASSERT_TRUE(heard.replacement);
    EXPECT_FALSE(heard.unheard);
    EXPECT_EQ(heard.replacement->format, (sfx::WaveFormat{1, 2, 22050, 88200, 4, 16, 24932}));
    EXPECT_EQ(heard.replacement->samples.size(), 100);

    const ReplaceLoad unheard = LoadReplace(wave, answer(Playable::NoOutput));
    ASSERT_TRUE(unheard.replacement);
    EXPECT_TRUE(unheard.unheard);

    EXPECT_EQ(LoadReplace(wave, answer(Playable::Refused)).message, "Can't play format");
    const ReplaceRequest twelve{path("twelve.wav"), false, {}, "a.sfx: sound 1", previous};
    // No output takes 12-bit samples: the device format is refused before any output is asked.
    const auto device = [](const sfx::WaveFormat& f) {
        return toDeviceFormat(f) ? Playable::Yes : Playable::BadRecord;
    };
    EXPECT_EQ(LoadReplace(twelve, device).message, "Can't play format");
}

// ---- the editor's commands ----------------------------------------------------------------------

// A failed open of another archive shows no archive at all (not the name of one with the rows of
// another), and keeps the Undo history of the first, which opens again with it.
TEST_F(EditorTest, AFailedOpenShowsNoArchiveAndKeepsTheHistory) {
    archive("a.sfx", sounds(3));
    const Bytes before = bytes("a.sfx");
    editor.navigation().OpenFromList(row("a.sfx"));
    replace(1, 10);
    ASSERT_NE(bytes("a.sfx"), before);
    fixtures::write_file(path("b.sfx"), Bytes(10, 0));
    fixtures::write_file(path("c.sfx"), fixtures::packed_archive(sounds(2), 1, 8000, 8));
    for (const char* other : {"b.sfx", "c.sfx"}) { // cut short; no index file
        SCOPED_TRACE(other);
        editor.navigation().OpenFromList(row(other));
        EXPECT_FALSE(editor.session().bValidFile());
        EXPECT_TRUE(editor.session().rows().isEmpty());
        EXPECT_TRUE(editor.session().records().empty());
        editor.navigation().OpenFromList(row("a.sfx"));
        EXPECT_TRUE(editor.document().marked(1));
    }
    prompts.shown.clear();
    undo();
    EXPECT_EQ(prompts.shown.value(0), "Undo the replacement of sound 1 (bell)?");
    EXPECT_EQ(bytes("a.sfx"), before);
}

// A prompt that fails with an exception the editor does not know (here: scripted to throw) is
// reported, and every command leaves a consistent state: no dialog left open, nothing locked.
TEST_F(EditorTest, AnUnexpectedExceptionIsReportedAndLeavesAConsistentState) {
    archive("a.sfx", sounds(3));
    editor.navigation().OpenFromList(row("a.sfx"));
    const struct {
        const char* prompt;
        std::function<void()> command;
    } cases[] = {
        {"open file: ",
         [&] {
             editor.replace().Replace(1, 1);
             EXPECT_FALSE(editor.replace().bValidReplace());
         }},
        {"save file: ", [&] { editor.saveSound().SaveSoundAs(1); }},
        {"Are you sure",
         [&] {
             fixtures::write_file(path("w.wav"),
                                  fixtures::canonical_wave(Bytes(8, 128), 1, 8000, 8));
             prompts.files.push_back(QString::fromStdString(path("w.wav")));
             editor.replace().Replace(1, 1);
             ASSERT_TRUE(editor.replace().bValidReplace());
             ASSERT_TRUE(waitUntil([&] { return editor.replace().view().buttons; }));
             editor.replace().ReplaceConfirmed();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        bool thrown = false;
        prompts.whenShown = [&](const QString& text) {
            if (!thrown && text.startsWith(c.prompt)) {
                thrown = true;
                throw std::runtime_error("the dialog broke");
            }
        };
        prompts.shown.clear();
        c.command();
        EXPECT_TRUE(thrown);
        EXPECT_EQ(prompts.shown.back(), "Unexpected error: the dialog broke");
        EXPECT_FALSE(editor.replace().bValidReplace());
        EXPECT_FALSE(editor.writing());
        const Editor::Controls controls = editor.controls();
        EXPECT_TRUE(controls.playAll && controls.replace && controls.undo && controls.lists);
    }
    prompts.whenShown = {};
    replace(2, 20); // and the editor goes on
    EXPECT_TRUE(editor.document().marked(2));
}

// A replace that finds the history's archive changed on disk since this editor wrote it says that
// the earlier replaces can no longer be undone.
TEST_F(EditorTest, AReplaceSaysItForgetsAHistoryChangedOnDisk) {
    archive("a.sfx", sounds(3));
    editor.navigation().OpenFromList(row("a.sfx"));
    replace(0, 30);
    Bytes changed = bytes("a.sfx");
    changed.push_back(5);
    fixtures::write_file(path("a.sfx"), changed);
    editor.navigation().OpenFromList(row("a.sfx")); // the same archive: its history stays
    prompts.shown.clear();
    replace(1, 31);
    EXPECT_TRUE(prompts.shown.contains(shownPath(path("a.sfx")) +
                                       " has changed on disk since this window wrote it, so the "
                                       "replaces before this one can no longer be undone."))
        << prompts.shown.join(" | ").toStdString();
    EXPECT_FALSE(editor.document().marked(0));
    EXPECT_TRUE(editor.document().marked(1));
}

// Before anything plays from or is saved out of the archive, it must be the one loaded; otherwise
// the editor says so and loads it again. Undo on an archive that was deleted says so.
TEST_F(EditorTest, AnArchiveChangedOnDiskIsLoadedAgainBeforeAnythingActsOnIt) {
    archive("a.sfx", sounds(3));
    archive("b.sfx", sounds(2), "one\ntwo\n");
    editor.navigation().OpenFromList(row("a.sfx"));
    const std::string changed =
        shownPath(path("a.sfx")).toStdString() +
        " has changed on disk since it was loaded, so nothing was done; it is loaded again.";
    const struct {
        const char* name;
        std::function<void()> command;
    } cases[] = {
        {"play", [&] { editor.PlaySelected(1); }},
        {"play all", [&] { editor.PlayAll(); }},
        {"replace",
         [&] {
             editor.replace().Replace(1, 1);
             EXPECT_FALSE(editor.replace().bValidReplace());
         }},
        {"save", [&] { editor.saveSound().SaveSoundAs(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::write_file(path("a.sfx"), fixtures::read_file(path("b.sfx")));
        prompts.shown.clear();
        c.command();
        EXPECT_EQ(prompts.shown,
                  (QStringList{QString::fromStdString(changed), "2 sounds in file"}));
        EXPECT_EQ(editor.session().records().size(), 2u);
        EXPECT_FALSE(editor.playback().output().busy());
        archive("a.sfx", sounds(3));
        editor.navigation().OpenFromList(row("a.sfx"));
    }
    replace(1, 40);
    std::filesystem::remove(sfx::to_path(path("a.sfx")));
    prompts.shown.clear();
    editor.undo().Undo();
    EXPECT_EQ(prompts.shown, QStringList{shownPath(path("a.sfx")) +
                                         " has been deleted since this window wrote it, so nothing "
                                         "was undone; its undo history is forgotten."});
}

// Save Sound As suggests the sound's name as a file name in the current folder: never hidden,
// never in another folder.
TEST_F(EditorTest, SaveSoundAsSuggestsAPlainFileName) {
    archive("a.sfx", sounds(4), "../escape\n.hidden\n/etc/passwd\n . .\n");
    editor.navigation().OpenFromList(row("a.sfx"));
    const QString here = shownPath(root) + QDir::separator();
    const QStringList expected = {"escape.wav", "hidden.wav", "etc_passwd.wav", "0003.wav"};
    for (int l = 0; l < 4; ++l) {
        prompts.shown.clear();
        editor.saveSound().SaveSoundAs(l);
        EXPECT_EQ(prompts.shown, QStringList{"save file: " + here + expected[l]});
    }
}

} // namespace

// An archive named on the command line opens as a double click on it would, from whatever folder
// the program started in: its folder is the current one, its sounds are listed under their names.
// A path that names no archive says so and leaves the program where it started.
TEST_F(EditorTest, AnArchiveNamedOnTheCommandLineOpensInItsFolder) {
    std::filesystem::create_directories(sfx::to_path(path("game")));
    archive("game/a.sfx", sounds(3));
    editor.navigation().OpenArchive(path("nothing.sfx"));
    EXPECT_EQ(prompts.shown.value(0),
              QString::fromStdString(path("nothing.sfx")) + ": there is no such archive.");
    EXPECT_EQ(editor.document().folder(), root);
    EXPECT_FALSE(editor.session().bValidFile());

    editor.navigation().OpenArchive(path("game/a.sfx"));
    EXPECT_EQ(editor.document().folder(), path("game"));
    ASSERT_TRUE(editor.session().bValidFile());
    EXPECT_EQ(editor.session().rows().value(1), SoundRow(1, "bell"));
    EXPECT_TRUE(std::any_of(editor.document().archiveRows().begin(),
                            editor.document().archiveRows().end(),
                            [](const FolderRow& r) { return r.name == "a.sfx"; }));
    EXPECT_EQ(editor.document().folderText(),
              QDir::toNativeSeparators(QString::fromStdString(path("game/a.sfx"))));
}

// Closing while a replace rewrites the archive asks whether to wait or to cancel: waiting closes
// once the archive is written; cancelling closes once the rewrite has stopped, the archive as it
// was and nothing beside it. Closing the question does neither, and the window stays.
TEST_F(EditorTest, ClosingDuringARewriteAsksToWaitOrCancel) {
    archive("a.sfx", sounds(3, 64u << 20));
    editor.navigation().OpenFromList(row("a.sfx"));
    const Bytes before = bytes("a.sfx");
    fixtures::write_file(path("w.wav"), fixtures::canonical_wave(Bytes(8, 128), 1, 8000, 8));
    const std::vector<std::string> names = namesIn(root);
    const struct {
        const char* what;
        std::deque<int> choices; // -1: the box closed; 0: Wait; 1: Cancel
        bool written;
    } cases[] = {{"closed", {-1}, true}, {"wait", {0}, true}, {"cancel", {1}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        archive("a.sfx", sounds(3, 64u << 20));
        editor.navigation().OpenFromList(row("a.sfx"));
        prompts.files.push_back(QString::fromStdString(path("w.wav")));
        prompts.answers.push_back(true);
        editor.replace().Replace(0, 0);
        ASSERT_TRUE(waitUntil([&] { return editor.replace().view().buttons; }));
        editor.replace().ReplaceConfirmed();
        ASSERT_TRUE(editor.writing());
        bool closes = false;
        const auto connection =
            QObject::connect(&editor, &Editor::mayCloseNow, [&] { closes = true; });
        prompts.choices = c.choices;
        prompts.shown.clear();
        EXPECT_FALSE(editor.mayClose());
        EXPECT_EQ(prompts.shown,
                  QStringList{shownPath(path("a.sfx")) +
                              " is being written. Wait until it is written, or cancel and leave "
                              "it as it was? [Wait|Cancel]"});
        ASSERT_TRUE(waitUntil([&] { return !editor.writing(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(closes, c.choices.front() >= 0);
        QObject::disconnect(connection);
        EXPECT_EQ(bytes("a.sfx") != before, c.written);
        EXPECT_EQ(editor.document().marked(0), c.written);
        EXPECT_FALSE(editor.replace().bValidReplace());
        EXPECT_EQ(namesIn(root), names);
        EXPECT_TRUE(editor.mayClose());
    }
}

// What a view of one sound builds on: the model gives each sound's format and duration, the
// playback says which sound is heard, and a sound plays from a frame on (whole frames; one past
// its end plays nothing of it).
TEST_F(EditorTest, ASoundPlaysFromAFrameAndSaysWhichSoundIsHeard) {
    archive("a.sfx", sounds(3)); // 8000 Hz mono 8-bit: 40, 50 and 60 bytes
    editor.navigation().OpenFromList(row("a.sfx"));
    prompts.shown.clear();
    const SoundModel& model = editor.sounds();
    EXPECT_DOUBLE_EQ(model.index(2).data(SoundModel::DurationRole).toDouble(), 60 / 8000.0);
    EXPECT_TRUE(model.index(2).data(SoundModel::FormatRole).toString().startsWith("8000 Hz"));
    EXPECT_EQ(model.index(2).data(SoundModel::NumberRole).toInt(), 2);
    EXPECT_EQ(model.index(2).data(SoundModel::NameRole).toString(), "wind");
    std::vector<int> heard;
    QObject::connect(&editor.playback(), &PlaybackController::soundStarted,
                     [&](int l) { heard.push_back(l); });
    const struct {
        int l;
        std::uint32_t frame;
        qsizetype bytes;
    } table[] = {{2, 0, 60}, {2, 10, 50}, {1, 49, 1}, {1, 1000, 0}};
    for (const auto& c : table) {
        output.played.clear();
        editor.playback().PlayFrom(c.l, c.frame);
        ASSERT_TRUE(waitUntil([&] { return !output.busy(); }));
        ASSERT_EQ(output.played.size(), 1u) << c.l << " from " << c.frame;
        EXPECT_EQ(output.played[0].bytes, c.bytes) << c.l << " from " << c.frame;
        EXPECT_EQ(heard.back(), c.l);
    }
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(" | ").toStdString();
}

namespace coretest {

// The replace dialog's edit: Play New Sound plays the sound as edited, REPLACE writes it so (the
// core's edit of the file's samples, against the sound replaced), Undo puts the original back;
// a part of a sound plays alone; the next replace starts without an edit.
TEST_F(EditorTest, TheNewSoundIsPlayedAndWrittenAsEditedAndUndoTakesItBack) {
    archive("a.sfx", sounds(3)); // 8000 Hz mono 8-bit: 40, 50 and 60 bytes
    editor.navigation().OpenFromList(row("a.sfx"));
    const Bytes before = bytes("a.sfx");
    const Bytes samples = fixtures::samples(90, 77);
    fixtures::write_file(path("new.wav"), fixtures::canonical_wave(samples, 1, 8000, 8));
    const sfx::SoundEdit edit = [] {
        sfx::SoundEdit e;
        e.trim_start = 0.001; // 8 frames
        e.fade_out = 0.002;
        e.gain_db = -2;
        e.fit = true;
        return e;
    }();
    const Bytes edited = sfx::apply_edit(samples, {1, 1, 8000, 8000, 1, 8, 0}, edit, 50, "s");
    prompts.files.push_back(QString::fromStdString(path("new.wav")));
    prompts.answers.push_back(true);
    editor.replace().Replace(1, 1);
    ASSERT_TRUE(waitUntil([&] { return editor.replace().view().buttons; }));
    EXPECT_EQ(output.played.back().bytes, 90); // the preview, before any edit
    editor.replace().setEdit(edit);
    EXPECT_FALSE(editor.replace().newSound().longer());
    editor.replace().PlayNew();
    ASSERT_TRUE(waitUntil([&] { return editor.replace().view().buttons; }));
    EXPECT_EQ(output.played.back().bytes, qsizetype(edited.size()));
    editor.playback().PlayPart(1, 10, 20, true);
    ASSERT_TRUE(waitUntil([&] { return editor.replace().view().buttons; }));
    EXPECT_EQ(output.played.back().bytes, 10);
    editor.replace().ReplaceConfirmed();
    ASSERT_TRUE(waitUntil([&] { return !editor.writing() && !editor.replace().bValidReplace(); }));
    const sfx::RECORD r = editor.session().records()[1];
    const Bytes now = bytes("a.sfx");
    EXPECT_EQ(Bytes(now.begin() + r.offset, now.begin() + r.offset + r.length), edited);
    undo();
    EXPECT_EQ(bytes("a.sfx"), before);
    prompts.files.push_back(QString::fromStdString(path("new.wav")));
    editor.replace().Replace(1, 1);
    EXPECT_FALSE(editor.replace().newSound().edit().any());
    editor.replace().CancelReplace();
}

} // namespace coretest

#ifdef SFX_HAVE_MODS
// A change of a folder's mods that a kill cut short is rolled back as Sondera opens the folder,
// before it lists anything, and the window says so.
TEST_F(InFolder, AnInterruptedChangeOfTheModsIsRolledBackAsTheFolderOpens) {
    archive("SOUNDS.SFX", sounds(3));
    const Bytes before = bytes("SOUNDS.SFX");
    fixtures::write_interrupted_mod_change(root);
    ScriptedPrompts prompts;
    RecordingOutput output;
    Editor editor{prompts, output, root};
    ASSERT_EQ(prompts.shown.size(), 1) << prompts.shown.join(u'|').toStdString();
    EXPECT_EQ(prompts.shown[0],
              QString::fromStdString("Rolled back the interrupted change of the mods of " + root +
                                     " (mod apply door.sfxmod): nothing of it was written."));
    EXPECT_EQ(fixtures::names_in(path(".korvo-mods/packs")), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(sfx::to_path(path(".korvo-mods/journal.json"))));
    EXPECT_EQ(bytes("SOUNDS.SFX"), before);
    // Once mended, the folder opens again without a word.
    editor.navigation().OpenArchive(path("SOUNDS.SFX"));
    EXPECT_EQ(prompts.shown.mid(1), QStringList{QStringLiteral("3 sounds in file")});
}
#endif
