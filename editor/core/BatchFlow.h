// Many sounds at once: a folder's files and mod packs planned, shown and written in one rewrite
// that one Undo takes back, and a mod pack exported from the Undo history. Each plan is shown
// through the prompts before anything is written.
#pragma once

#include "BatchJobs.h"
#include "Document.h"

#include <QObject>
#include <QString>

class BatchFlow : public QObject {
    Q_OBJECT

  public:
    enum class State {
        Idle,
        Choosing,  // the folder or file dialog is up
        Planning,  // a plan is made
        Showing,   // the plan's dialog is up
        Writing,   // the plan is written (it can be cancelled)
        Exporting, // a mod pack is written
    };

    explicit BatchFlow(Document& document, QObject* parent = nullptr);
    State state() const { return state_; }
    // A job of many sounds runs, or its plan is shown.
    bool batching() const { return state_ != State::Idle && state_ != State::Choosing; }

    // The files of a folder (asked for when not given), keyed as the command line keys them.
    void ReplaceFromFolder(const QString& folder = {});
    // A mod pack (asked for when not given).
    void ApplyModPack(const QString& pack = {});
    // A mod pack of the sounds replaced in this window and not undone, their originals taken from
    // the Undo history.
    void ExportModPack();

  signals:
    // Planning, writing, exporting: the progress, and its end (before anything is said).
    void progress(const QString& text, quint64 done, quint64 total);
    void ended();

  private:
    bool mayBatch();
    void planFolder();
    void planPack(const QString& pack);
    void exportTo(const QString& pack);
    // Runs `job`, with `text` as its first progress; `done` takes it once it has ended well.
    template <typename J>
    void start(J* job, State state, const QString& text, void (BatchFlow::*done)(J&));
    void folderPlanned(FolderPlanJob& job);
    void write(BatchJob* job);
    void written(BatchJob& job);
#ifdef SFX_HAVE_MODS
    void packPlanned(PackPlanJob& job);
    void exported(ExportJob& job);
#endif

    Document& doc_;
    State state_ = State::Idle;
    QString folder_, pack_; // the last folder and pack chosen; their dialogs start there
};
