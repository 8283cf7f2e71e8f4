// Sondera's editor: the open archive, what plays, the replacement in the replace dialog, the
// Undo history and the jobs that rewrite the archive, with the commands of the window and of the
// dialog. It has no widgets: the window and the dialog show its state and forward the user's
// commands to it; it answers through the Prompts and tells them of every change by signals on the
// GUI thread. Every command reports whatever goes wrong in it and leaves a consistent state.
// Commands of many sounds at once (a folder, a mod pack) are in EditorBatch.cpp.
#pragma once

#include "ArchiveSession.h"
#include "EditHistory.h"
#include "Encoding.h"
#include "Folder.h"
#include "Jobs.h"
#include "PlaybackController.h"
#include "Prompts.h"
#include "Replacement.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class Editor : public QObject {
    Q_OBJECT

  public:
    // Which controls of the main window can be used now.
    struct Controls {
        bool playAll = true, replace = true, stop = true, undo = true;
        bool lists = true; // the three lists
        // The sound list's commands of many sounds (a folder, a mod pack, and what is dropped on
        // the window), which rewrite the archive as Replace does; exporting a pack and finding a
        // row, which do not.
        bool batch = true, exportPack = true, find = true;
    };
    // The replace dialog as it is to be shown.
    struct ReplaceView {
        bool open = false;
        int i = -1;           // the selected row when it opened
        int l = 0;            // the sound that row names
        QString status;       // its status line
        bool convert = false; // "Convert to the original sound's format"
        bool match = false;   // "Match the original sound's loudness"
        bool buttons = false; // "Play Original Sound", "REPLACE" and "Play New Sound" usable
        bool locked = false;  // every command waits for a job
    };

    // The file dialogs' entry for wave files, first in the replace dialog's list and alone in
    // Save Sound As.
    static const FileFilter kWaveFileFilter;

    explicit Editor(Prompts& prompts, QObject* parent = nullptr);
    ~Editor() override;

    const ArchiveSession& session() const { return session_; }
    PlaybackController& playback() { return playback_; }
    const PlaybackController& playback() const { return playback_; }
    Prompts& prompts() { return prompts_; }

    // Navigation: the status line's text and the two lists of the current folder.
    const QString& folderText() const { return folderText_; }
    const std::vector<FolderRow>& archiveRows() const { return archiveRows_; }
    const std::vector<FolderRow>& folderRows() const { return folderRows_; }
    void FillLists();
    void OpenFromList(const FolderRow& row);
    // An archive named on the command line: its folder becomes the current one and it loads as a
    // double click on it in the archive list loads it. A path that names no file says so.
    void OpenArchive(const std::string& path);
    void Navigate(const FolderRow& row);

    // The sound list's and the buttons' commands; `row` is the selected row's text, if any.
    void PlaySelected(const std::optional<QString>& row);
    void PlayAll();
    void Stop();
    void Undo();
    void SaveSoundAs(const std::optional<QString>& row);
    // Asks for the replacement of the sound `row` names (at `index` in the list) and loads and
    // previews it. True when the dialog is to open; it stays until replaceEnded.
    // With `file`, that file is the one chosen, and no dialog asks (a file dropped on the row).
    bool Replace(const std::optional<QString>& row, int index, const QString& file = {});

    // Many sounds in one rewrite, each planned and shown before anything is written, and undone
    // in one step: the files of a folder (asked for when not given), keyed as the command line
    // keys them, and a mod pack (asked for when not given).
    void ReplaceFromFolder(const QString& folder = {});
    void ApplyModPack(const QString& pack = {});
    // A mod pack of the sounds replaced in this window and not undone, their originals taken from
    // the Undo history.
    void ExportModPack();
    // What a file or folder dropped on the window does: a folder replaces sounds from it, a mod
    // pack is applied, and any other file dropped on a row replaces that row's sound.
    enum class DropAction { None, Folder, ModPack, Sound };
    static DropAction dropAction(const QString& path, bool onRow);
    // Whether this build has mod packs and the conversion.
    static bool hasModPacks();
    static bool hasConversion();
    // The tip of sound `l`'s row: its format, duration and loudness, and "replaced" when the row
    // is marked.
    QString soundTip(int l);

    // The dialog's commands.
    void PlayOriginal();
    void PlayNew();
    void ReplaceConfirmed(); // REPLACE
    void CancelReplace();    // CANCEL, the close box, Escape
    void setConvert(bool on);
    // "Match the original sound's loudness", which converts: ticking it ticks the convert box, and
    // unticking that unticks it.
    void setMatchLoudness(bool on);
    // Whether the program may close now; while a job runs it asks to wait.
    bool mayClose();

    Controls controls() const;
    ReplaceView replaceView() const;
    bool bValidReplace() const { return replace_.open; }
    bool bConvertReplace() const { return bConvertReplace_; }
    bool bMatchLoudness() const { return bMatchLoudness_; }
    const QString& pstrReplaceFile() const { return pstrReplaceFile_; }
    bool writing() const { return writing_; }
    bool converting() const { return converting_; }
    // A job of many sounds runs: a plan being made, a batch written, a pack exported.
    bool batching() const { return batch_ != Batch::None; }
    // Whether the row of sound `l` is marked: replaced here, and not undone.
    bool marked(int l) const;

    // Runs `command` as the window's commands run: whatever it throws is reported and leaves a
    // consistent state (for code of the window that runs between the editor's commands).
    void guard(const std::function<void()>& command);

  signals:
    void changed();       // any state the window or the dialog shows
    void listsChanged();  // the archive list and the folder list
    void soundsChanged(); // the sound list's rows
    void rowSelected(int row);
    // The replace dialog: its status line, a conversion's and a rewrite's progress, its end.
    void replaceStatus(const QString& text);
    void convertProgress(quint64 done, quint64 total);
    void convertEnded();
    void writeProgress(quint64 done, quint64 total);
    void replaceEnded();
    // Undo's rewrite: its progress, and its end (before any message about it).
    void undoProgress(const QString& text, quint64 done, quint64 total);
    void undoEnded();
    // The same for a job of many sounds: planning, writing, exporting.
    void batchProgress(const QString& text, quint64 done, quint64 total);
    void batchEnded();

  private:
    enum class After { Preview, Write };
    enum class Batch { None, Planning, Writing, Exporting };

    void load(const std::string& folder, const std::string& szFile);
    bool archiveStillLoaded();
    void reloadChanged(DiskState state);
    void writeFailed(std::exception_ptr error);
    std::optional<int> soundToActOn(const std::optional<QString>& row);
    void loadReplacement(After after);
    void preview();
    void DoReplace();
    void forgetStaleHistory();
    void startRewrite(Replacement replacement);
    void startConvert(const sfx::WaveFormat& target, After after);
    void jobFinished(Job* job);
    void rewriteFinished(RewriteJob& job);
    void convertFinished(ConvertJob& job);
    bool locked() const { return writing_ || converting_ || batch_ != Batch::None; }
    bool mayBatch();
    void planFolder();
    void startBatch(std::unique_ptr<Job> job, Batch kind, const QString& text);
    bool batchFinished(Job* job);
    void folderPlanned(Job& job);
    void packPlanned(Job& job);
    void batchWritten(Job& job);
    void exported(Job& job);
    void endReplace();
    void report(const QString& text);
    void recover();
    QString errorText(std::exception_ptr error) const;
    QString archiveText(const std::string& path) const;

    Prompts& prompts_;
    sfx::TextEncoding encoding_;
    QString badEncoding_; // what SFX_INDEX_ENCODING says when it names no code page; told once
    ArchiveSession session_;
    PlaybackController playback_;
    EditHistory history_;
    JobRunner runner_;
    QString folderText_;
    std::vector<FolderRow> archiveRows_, folderRows_;

    ReplaceView replace_;
    QString pstrReplaceFile_; // the last file chosen; the file dialog starts there
    bool bConvertReplace_ = false;
    bool bMatchLoudness_ = false;
    QString gain_;                      // what the last conversion that matched loudness gave
    std::optional<Replacement> loaded_; // the replacement the dialog previews
    bool unheard_ = false;              // it loaded, but there is no sound output to preview it
    After afterConvert_ = After::Preview;
    bool writing_ = false, converting_ = false;
    Batch batch_ = Batch::None;
    QString folder_, pack_;           // the last folder and pack chosen; their dialogs start there
    std::map<int, QString> loudness_; // the rows' tips' loudness, measured when first shown
};
