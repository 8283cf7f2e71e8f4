// Sondera's document: the state every flow of the editor shares. The current folder (the
// program's own, not the process's) with its two lists, the open archive (`bValidFile`, `szFile`,
// `records`, `numwavs`) and its sounds as a model, the Undo history, what plays, and the gate:
// one job at a time, and while it runs every command that would change what it uses is refused,
// whatever the widgets show. It has no widgets and never waits for an answer: it asks through the
// Prompts and goes on when they answer.
#pragma once

#include "ArchiveSession.h"
#include "AudioOutput.h"
#include "EditHistory.h"
#include "Encoding.h"
#include "Folder.h"
#include "Jobs.h"
#include "PlaybackController.h"
#include "Prompts.h"
#include "SoundModel.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Document : public QObject {
    Q_OBJECT

  public:
    // `folder`: the folder the lists start in.
    Document(sondera::Prompts& prompts, AudioOutput& output, std::string folder,
             QObject* parent = nullptr);
    ~Document() override;

    sondera::Prompts& prompts() { return prompts_; }
    const ArchiveSession& session() const { return session_; }
    const EditHistory& history() const { return history_; }
    SoundModel& sounds() { return sounds_; }
    PlaybackController& playback() { return playback_; }
    const PlaybackController& playback() const { return playback_; }
    AudioOutput& output() { return output_; }

    // The current folder (the system's bytes), what the status line shows, and its two lists.
    const std::string& folder() const { return folder_; }
    const QString& folderText() const { return folderText_; }
    const std::vector<FolderRow>& archiveRows() const { return archiveRows_; }
    const std::vector<FolderRow>& folderRows() const { return folderRows_; }
    // Makes `folder` the current one and fills both lists for it; the status line shows `text`.
    void setFolder(std::string folder);
    void setFolderText(QString text);
    void FillLists();

    // Loads the archive `szFile` of `folder`. Its messages come first, in order, while the window
    // still shows what it showed; then the sounds show the new archive, or none if it did not
    // open. The Undo history goes only when another archive opens.
    void load(const std::string& folder, const std::string& szFile);
    // No archive is open any more; the rows stay on show, but nothing acts on them.
    void close();
    // Before anything acts on the archive: it must be the one loaded. If not, says so and loads
    // it again.
    bool archiveStillLoaded();
    // For a command that reads or writes sound `l` (none: no row is selected): an archive open,
    // a sound selected, and the archive on disk still the one loaded; each said if not.
    bool mayActOn(const std::optional<int>& l);
    // A job that writes the archive ended in `error`: says so, and loads the archive again when
    // another program changed it.
    void writeFailed(std::exception_ptr error);
    // The steps of the history undo replaces of the archive as this editor wrote it; one changed
    // on disk since makes them meaningless (said once).
    void forgetStaleHistory();
    // A job wrote `archive`, whose directory is now `written`: the session, the history's stamp
    // and the sounds follow.
    void wrote(const std::string& archive, std::vector<sfx::RECORD> written);
    void pushStep(EditHistory::Step step);
    void dropNewestStep();
    void forgetHistory();
    // Whether the row of sound `l` is marked: replaced here, and not undone.
    bool marked(int l) const;
    QString archiveText(const std::string& path) const { return shownPath(path); }

    // The replace dialog's two boxes ("Convert to the original sound's format", "Match the
    // original sound's loudness"), which a folder's plan follows too; matching converts.
    bool bConvertReplace() const { return bConvertReplace_; }
    bool bMatchLoudness() const { return bMatchLoudness_; }
    void setConvertBoxes(bool convert, bool match) {
        bConvertReplace_ = convert || match;
        bMatchLoudness_ = match;
    }

    // The gate. While a job runs, busy() holds and nothing else starts.
    bool busy() const { return job_ != nullptr; }
    Job* job() const { return job_; }
    // Starts `job` (the document takes it) unless one runs: `ended` runs once it has finished,
    // with the gate open again and before the job is deleted. False when busy.
    bool run(Job* job, std::function<void()> ended);
    // Asks the running job to stop, where it can.
    void cancelJob();

    // Runs `command` as the window's commands run: whatever it throws is reported, and every
    // flow goes back to a consistent state (`broke`).
    void guard(const std::function<void()>& command);
    static QString errorText(std::exception_ptr error);

  signals:
    void changed();      // any state the window shows
    void listsChanged(); // the archive list and the folder list
    // A command broke off with an error: flows that are not waiting for a job go back to idle.
    void broke();

  private:
    void report(const QString& text);
    void reloadChanged(DiskState state);
    void markRows();

    sondera::Prompts& prompts_;
    AudioOutput& output_;
    sfx::TextEncoding encoding_;
    QString badEncoding_; // what SFX_INDEX_ENCODING says when it names no code page; told once
    ArchiveSession session_;
    SoundModel sounds_;
    PlaybackController playback_;
    EditHistory history_;
    std::string folder_;
    QString folderText_;
    std::vector<FolderRow> archiveRows_, folderRows_;
    Job* job_ = nullptr;
    bool bConvertReplace_ = false;
    bool bMatchLoudness_ = false;
};
