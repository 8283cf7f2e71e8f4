// The editor's state, navigation, loading and playback commands; the replace flow is in
// EditorReplace.cpp, Undo and Save Sound As in EditorUndo.cpp.
#include "Editor.h"

#include "Error.h"
#include "File.h"

#include <exception>
#include <new>
#include <utility>

Editor::Editor(Prompts& prompts, QObject* parent)
    : QObject(parent), prompts_(prompts), playback_(session_) {
    std::string value;
    if (const auto e = sfx::TextEncoding::from_environment(&value))
        encoding_ = *e;
    else
        badEncoding_ =
            QStringLiteral("%1=%2 names no code page Sondera knows (%3); names are read as UTF-8, "
                           "else as windows-1252.")
                .arg(QString::fromLatin1(sfx::kIndexEncodingVariable),
                     QString::fromStdString(value),
                     QString::fromStdString(sfx::TextEncoding::known()));
    connect(&playback_, &PlaybackController::stateChanged, this, &Editor::changed);
    connect(&playback_, &PlaybackController::rowStarted, this, &Editor::rowSelected);
    connect(&playback_, &PlaybackController::failed, this,
            [this](const QString& message) { guard([&] { prompts_.message(message); }); });
    connect(&playback_, &PlaybackController::archiveChanged, this,
            [this] { guard([&] { archiveStillLoaded(); }); });
    connect(&runner_, &JobRunner::finished, this, [this](Job* job) { jobFinished(job); });
    connect(&runner_, &JobRunner::progress, this,
            [this](const QString& text, quint64 done, quint64 total) {
                if (batch_ != Batch::None) {
                    emit batchProgress(text, done, total);
                } else if (converting_) {
                    emit convertProgress(done, total);
                } else if (replace_.open) {
                    replace_.status = text;
                    emit writeProgress(done, total);
                    emit replaceStatus(text);
                } else {
                    emit undoProgress(text, done, total);
                }
            });
    folderText_ = shownPath(sfx::current_folder());
    FillLists();
}

Editor::~Editor() {
    playback_.stopNow();
}

void Editor::guard(const std::function<void()>& command) {
    try {
        command();
        return;
    } catch (const std::bad_alloc&) {
        report(QStringLiteral("Not enough memory available"));
    } catch (const sfx::Error& e) {
        report(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        report(QStringLiteral("Unexpected error: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        report(QStringLiteral("Unexpected error"));
    }
    recover();
}

void Editor::report(const QString& text) {
    try {
        prompts_.message(text);
    } catch (...) {
        // Nothing more can be told; the state is made consistent all the same.
    }
}

// After a command that broke off: nothing may be left half-way. A job that runs ends as jobs do;
// otherwise the dialog ends, and a sound that is not playing leaves no playing state behind.
void Editor::recover() {
    if (!runner_.busy()) {
        writing_ = converting_ = false;
        if (batch_ != Batch::None) {
            batch_ = Batch::None;
            emit batchEnded();
        }
        if (replace_.open) endReplace();
    }
    if (!playback_.player()->busy()) playback_.stopNow();
    emit changed();
}

Editor::Controls Editor::controls() const {
    Controls c;
    const bool jobs = writing_ || batch_ != Batch::None;
    c.lists = c.stop = c.find = c.exportPack = !jobs;
    // What a playing sound locks: "Play All", "Replace", and Undo and the commands of many
    // sounds, which would rewrite the archive under it.
    c.playAll = c.replace = c.undo = c.batch = !jobs && !playback_.mainBusy();
    return c;
}

void Editor::FillLists() {
    const std::string here = sfx::current_folder();
    archiveRows_ = dirlist::archiveRows(here);
    folderRows_ = dirlist::folderRows(here);
    emit listsChanged();
}

void Editor::OpenFromList(const FolderRow& row) {
    guard([&] {
        // Play All walks the directory loaded now: it must not go on into another archive's
        // bytes (the load's message boxes let the playing sound end meanwhile). That sound plays
        // out.
        playback_.endPlayAll();
        const std::string here = sfx::current_folder();
        const std::string path = sfx::join_path(here, row.name);
        if (sfx::file_exists(path)) {
            folderText_ = shownPath(path);
            emit changed();
            load(here, row.name);
            return;
        }
        // A bracketed folder row; a folder that cannot be entered leaves the lists showing
        // wherever we are. The rows of the archive open before stay, but nothing acts on them.
        session_.close();
        sfx::change_folder(row.name);
        folderText_ = shownPath(sfx::current_folder());
        FillLists();
        emit changed();
    });
}

void Editor::OpenArchive(const std::string& path) {
    guard([&] {
        if (!sfx::file_exists(path)) {
            prompts_.message(
                QStringLiteral("%1: there is no such archive.").arg(archiveText(path)));
            return;
        }
        if (!sfx::change_folder(sfx::parent_folder(path))) {
            prompts_.message(
                QStringLiteral("%1: its folder cannot be opened.").arg(archiveText(path)));
            return;
        }
        FillLists();
        const std::string here = sfx::current_folder();
        const std::string name = sfx::file_name(path);
        folderText_ = shownPath(sfx::join_path(here, name));
        emit changed();
        load(here, name);
    });
}

void Editor::Navigate(const FolderRow& row) {
    guard([&] {
        if (row.name.empty() || !sfx::change_folder(row.name)) {
            // A drive row such as "[-c-]": its third character names the drive.
            const QString& text = row.text;
            if (text.size() >= 5) {
                const std::string folder = dirlist::driveFolder(text.at(2));
                if (!folder.empty()) sfx::change_folder(folder);
            }
        }
        folderText_ = shownPath(sfx::current_folder());
        FillLists();
        emit changed();
    });
}

// Loads the archive `szFile` of `folder`. Its messages come first, in order, while the window still
// shows what it showed; then the window shows the new archive, or none if it did not open. The
// Undo history goes only when another archive opens.
void Editor::load(const std::string& folder, const std::string& szFile) {
    if (!badEncoding_.isEmpty()) prompts_.message(std::exchange(badEncoding_, QString()));
    ArchiveSession::Loaded loaded = ArchiveSession::Loadsfx(folder, szFile, encoding_);
    for (const QString& message : loaded.messages)
        prompts_.message(message);
    if (loaded.session) {
        if (loaded.session->path() != history_.archive()) history_.forget();
        session_ = std::move(*loaded.session);
    } else {
        session_ = ArchiveSession();
    }
    loudness_.clear();
    emit soundsChanged();
    emit changed();
}

// Before anything acts on the archive: it must be the one loaded. If not, says so and loads it
// again.
bool Editor::archiveStillLoaded() {
    const DiskState state = session_.onDisk();
    if (state == DiskState::Unchanged) return true;
    reloadChanged(state);
    return false;
}

// Says that the archive is no longer the one loaded, and loads it again.
void Editor::reloadChanged(DiskState state) {
    playback_.endPlayAll();
    const QString name = archiveText(session_.path());
    prompts_.message(state == DiskState::Deleted
                         ? QStringLiteral("%1 is no longer there, so nothing was done.").arg(name)
                         : QStringLiteral("%1 has changed on disk since it was loaded, so nothing "
                                          "was done; it is loaded again.")
                               .arg(name));
    load(sfx::parent_folder(session_.path()), session_.szFile());
}

// A job that writes the archive ended in `error`. One that found the archive changed by another
// program (when it took the lock, or at its rename) wrote nothing, and the archive is loaded
// again as for a change found before acting; the steps of the Undo history that no longer match
// the archive are forgotten. Anything else (the lock held elsewhere past the wait among it) is
// said as it stands, and nothing has changed.
void Editor::writeFailed(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const sfx::ArchiveChanged&) {
        forgetStaleHistory();
        const DiskState state = session_.onDisk();
        reloadChanged(state == DiskState::Unchanged ? DiskState::Changed : state);
        return;
    } catch (...) {
    }
    prompts_.message(errorText(error));
}

// The sound the selected row names, for a command that reads or writes the archive: with an
// archive open, a row selected, and the archive on disk still the one loaded (each said if not).
std::optional<int> Editor::soundToActOn(const std::optional<QString>& row) {
    if (!session_.bValidFile()) {
        prompts_.message(QStringLiteral("No sfx file open"));
        return std::nullopt;
    }
    if (!row) {
        prompts_.message(QStringLiteral("No sound selected"));
        return std::nullopt;
    }
    if (!archiveStillLoaded()) return std::nullopt;
    return SoundNumber(*row);
}

QString Editor::archiveText(const std::string& path) const {
    return shownPath(path);
}

void Editor::PlaySelected(const std::optional<QString>& row) {
    guard([&] {
        if (!session_.bValidFile()) {
            prompts_.message(QStringLiteral("No sfx file open"));
            return;
        }
        if (!row) return;
        playback_.PlaySelected(SoundNumber(*row));
    });
}

void Editor::PlayAll() {
    guard([&] {
        if (!session_.bValidFile()) {
            prompts_.message(QStringLiteral("No sfx file open"));
            return;
        }
        playback_.PlayAll();
    });
}

// The playing sound finishes; play-all mode ends at its end.
void Editor::Stop() {
    guard([&] { playback_.Stop(); });
}

bool Editor::marked(int l) const {
    return session_.bValidFile() && history_.archive() == session_.path() && !history_.empty() &&
           history_.replaced(std::uint32_t(l));
}

bool Editor::mayClose() {
    if (!locked()) return true;
    guard([&] {
        prompts_.message(converting_ ? QStringLiteral("Please wait until the sound is converted.")
                         : batch_ == Batch::Planning
                             ? QStringLiteral("Please wait until the plan is made.")
                         : batch_ == Batch::Exporting
                             ? QStringLiteral("Please wait until the pack is written.")
                             : QStringLiteral("Please wait until the archive is written."));
    });
    return false;
}
