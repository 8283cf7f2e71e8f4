/*
 * Carries out the commands that handle many sounds at once: replacing from a folder, applying a
 * mod pack and exporting one. Replacing and applying take two jobs, one that plans and one that
 * writes, with the plan shown in between and the write started just when the user picks it;
 * exporting takes a single job. The jobs go through start(), which returns to Idle before it calls
 * the step that follows. state_ and the document's busy() together keep a second command out while
 * a dialog, plan or job is pending, so each dialog callback resets state_ first and then asks
 * busy() again.
 */
#include "BatchFlow.h"

#include "Features.h"
#include "File.h"
#include "PlanViews.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <memory>

using sondera::PlanChoice;
using sondera::PlanView;

namespace {

#ifdef SFX_HAVE_MODS
const sondera::FileFilter kModPackFilter{QStringLiteral("Mod Packs (*.sfxmod)"),
                                         QStringLiteral("*.sfxmod")};
#endif

} // namespace

BatchFlow::BatchFlow(Document& document, QObject* parent) : QObject(parent), doc_(document) {
    // Frees the commands when the document reports `broke` with no job running; otherwise state_
    // could stay at Choosing or Showing and mayBatch() would refuse from then on. While a job
    // runs, its completion in start() resets the state instead.
    connect(&doc_, &Document::broke, this, [this] {
        if (doc_.busy()) return;
        if (batching()) emit ended();
        state_ = State::Idle;
    });
}

// A command of many sounds needs an archive open, the one on disk, and nothing else running.
bool BatchFlow::mayBatch() {
    // Refuses without a message, unlike the check for an open archive below.
    if (state_ != State::Idle || doc_.busy()) return false;
    if (!doc_.session().bValidFile()) {
        doc_.prompts().message(QStringLiteral("No sfx file open"));
        return false;
    }
    return doc_.archiveStillLoaded();
}

// `done` runs when the job ends without an error, and it may start the next job, since state_ is
// Idle again by then.
template <typename J>
void BatchFlow::start(J* job, State state, const QString& text, void (BatchFlow::*done)(J&)) {
    // Nothing plays while the archive is planned or written: a sound's end would unlock the
    // commands behind the job.
    doc_.playback().stopNow();
    connect(job, &Job::progress, this, &BatchFlow::progress);
    state_ = state;
    // `writes` is worked out now and captured, because state_ no longer tells the kind of job once
    // the completion has reset it.
    doc_.run(job, [this, job, done, writes = state == State::Writing] {
        // The progress goes and the commands come back before anything is said or asked.
        state_ = State::Idle;
        emit ended();
        emit doc_.changed();
        // A failed write goes to the document's own handler; a failed plan or export just shows
        // its error text.
        if (job->error()) {
            if (writes)
                doc_.writeFailed(job->error());
            else
                doc_.prompts().message(Document::errorText(job->error()));
            return;
        }
        (this->*done)(*job);
    });
    // Puts the text up at 0 of 1 until the job reports progress of its own.
    emit progress(text, 0, 1);
    emit doc_.changed();
}

// A folder passed in skips the dialog; an empty one asks, beginning at the folder used last.
void BatchFlow::ReplaceFromFolder(const QString& folder) {
    doc_.guard([&] {
        if (!mayBatch()) return;
        if (!folder.isEmpty()) {
            folder_ = folder;
            planFolder();
            return;
        }
        // Set before the dialog opens, so that mayBatch() turns down another command while it is
        // up.
        state_ = State::Choosing;
        doc_.prompts().openFolder(folder_, [this](const QString& chosen) {
            // The callback has a guard of its own, as it may run after the outer one has returned.
            doc_.guard([&] {
                state_ = State::Idle;
                // Cancelling leaves folder_ as it was. busy() is asked again because other work
                // may have begun while the dialog was open.
                if (chosen.isEmpty() || doc_.busy()) return;
                folder_ = chosen;
                planFolder();
            });
        });
    });
}

void BatchFlow::planFolder() {
    // Read afresh on each call, so planning again after the boxes change uses the new settings,
    // and the job and its progress text agree.
    const bool convert = doc_.bConvertReplace(), match = doc_.bMatchLoudness();
    start(new FolderPlanJob(doc_.session().path(), folder_.toStdString(),
                            FolderPlanJob::Options{convert, match}),
          State::Planning,
          convert ? QStringLiteral("Converting the files...")
                  : QStringLiteral("Reading the files..."),
          &BatchFlow::folderPlanned);
}

void BatchFlow::ApplyModPack(const QString& pack) {
    doc_.guard([&] {
        if (!mayBatch()) return;
#ifdef SFX_HAVE_MODS
        if (!pack.isEmpty()) {
            planPack(pack);
            return;
        }
        state_ = State::Choosing;
        doc_.prompts().openFile(
            pack_, {kModPackFilter, {QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")}},
            QStringLiteral("sfxmod"), [this](const QString& chosen) {
                doc_.guard([&] {
                    state_ = State::Idle;
                    if (!chosen.isEmpty() && !doc_.busy()) planPack(chosen);
                });
            });
#else
        (void)pack;
        doc_.prompts().message(QStringLiteral("This Sondera was built without mod packs."));
#endif
    });
}

void BatchFlow::planPack(const QString& pack) {
#ifdef SFX_HAVE_MODS
    // Kept beyond this job: the plan view, the undo text and the closing message name the pack
    // from it, and the next dialog starts there.
    pack_ = pack;
    start(new PackPlanJob(doc_.session().path(), pack.toStdString()), State::Planning,
          QStringLiteral("Checking the mod pack..."), &BatchFlow::packPlanned);
#else
    (void)pack;
#endif
}

void BatchFlow::ExportModPack() {
    doc_.guard([&] {
        // mayBatch() is not used here, since an export depends on the edit history; the checks
        // below compare that with the open archive and with the disk.
        if (state_ != State::Idle || doc_.busy()) return;
#ifdef SFX_HAVE_MODS
        const EditHistory& history = doc_.history();
        if (!doc_.session().bValidFile() || history.empty() ||
            history.archive() != doc_.session().path()) {
            doc_.prompts().message(QStringLiteral("No sound has been replaced in this window, so "
                                                  "there is nothing to export."));
            return;
        }
        if (history.onDisk() != DiskState::Unchanged) {
            doc_.prompts().message(QStringLiteral("%1 has changed on disk since this window wrote "
                                                  "it, so no pack was written.")
                                       .arg(doc_.archiveText(history.archive())));
            return;
        }
        const std::string archive = history.archive();
        // Suggests a name beside the archive: a stem of "door" gives "door-mod.sfxmod".
        const std::string suggested = sfx::join_path(
            sfx::parent_folder(archive), sfx::stem_of(sfx::file_name(archive)) + "-mod.sfxmod");
        state_ = State::Choosing;
        doc_.prompts().saveFile(shownPath(suggested), {kModPackFilter}, QStringLiteral("sfxmod"),
                                [this](const QString& chosen) {
                                    doc_.guard([&] {
                                        state_ = State::Idle;
                                        if (!chosen.isEmpty() && !doc_.busy()) exportTo(chosen);
                                    });
                                });
#else
        doc_.prompts().message(QStringLiteral("This Sondera was built without mod packs."));
#endif
    });
}

void BatchFlow::exportTo(const QString& pack) {
#ifdef SFX_HAVE_MODS
    // The history may have gone while the dialog was up.
    const EditHistory& history = doc_.history();
    if (history.empty()) return;
    // The sounds are copied out of the history, so the job does not depend on it while it runs.
    std::vector<EditHistory::Sound> originals;
    for (const EditHistory::Sound* sound : history.originals())
        originals.push_back(*sound);
    // Runs as Exporting, not Writing, so a failure is reported as a plain message and not as a
    // failed archive write.
    start(new ExportJob(history.archive(), std::move(originals), pack.toStdString()),
          State::Exporting, QStringLiteral("Writing the mod pack..."), &BatchFlow::exported);
#else
    (void)pack;
#endif
}

void BatchFlow::folderPlanned(FolderPlanJob& job) {
    // Moved out of the job and shared, because the callback below needs the plan after this
    // function has returned.
    auto plan = std::make_shared<sfx::Plan>(std::move(*job.plan()));
    const PlanView view = folderPlanView(*plan, folder_, doc_.sounds(), hasConversion(),
                                         doc_.bConvertReplace(), doc_.bMatchLoudness());
    state_ = State::Showing;
    doc_.prompts().showPlan(view, [this, plan, canWrite = view.canWrite](const PlanChoice& c) {
        doc_.guard([&] {
            state_ = State::Idle;
            if (c.action == PlanChoice::Again) {
                // Matching loudness brings conversion with it: match ticked and convert not ticked
                // still sets both. The plan shown is dropped and a new one made from the new
                // settings.
                doc_.setConvertBoxes(c.convert || c.match, c.match);
                if (!doc_.busy()) planFolder();
                return;
            }
            // The view's own canWrite is checked again here, so a Write answer to a plan that
            // cannot be written does nothing. The archive is checked last, just before the write.
            if (c.action != PlanChoice::Write || !canWrite || doc_.busy() ||
                !doc_.archiveStillLoaded())
                return;
            // The names are collected before the write, while the document still holds those from
            // before it, and before the plan is moved into the job.
            BatchJob::Undo undo;
            for (const sfx::PlannedSound& s : plan->sounds)
                undo.sounds.push_back({s.number, doc_.sounds().name(int(s.number))});
            undo.batch = QStringLiteral("%1 from the folder %2")
                             .arg(soundsText(plan->sounds.size()), QFileInfo(folder_).fileName());
            // Comes before slot() is read, so the slot belongs to the history as it stands once
            // stale steps are gone.
            doc_.forgetStaleHistory();
            undo.slot = doc_.history().slot();
            write(new BatchJob(std::move(*plan), doc_.session().identity(), std::move(undo)));
        });
    });
    emit doc_.changed();
}

// Folder and pack writes both pass through here, so both run as Writing and a failure of either
// reaches writeFailed().
void BatchFlow::write(BatchJob* job) {
    start(job, State::Writing, QStringLiteral("Correcting and saving header."),
          &BatchFlow::written);
}

void BatchFlow::written(BatchJob& job) {
    // The document gets the new directory first, before the undo step is pushed or the history
    // dropped.
    doc_.wrote(job.archive(), std::move(job.written()));
    QString message;
    // No step means the job could not keep what undo needs; the reason is held back and shown
    // last, after the pack's own message.
    if (job.step()) {
        doc_.pushStep(std::move(*job.step()));
    } else {
        // Older steps cannot be undone past one that was not kept.
        doc_.forgetHistory();
        message = QStringLiteral("The sounds were replaced, but this cannot be undone: %1")
                      .arg(job.notKept());
    }
    emit doc_.changed();
    if (job.isPack())
        doc_.prompts().message(QStringLiteral("Applied %1: %2 replaced in one rewrite. The pack "
                                              "that takes it back is %3.")
                                   .arg(QFileInfo(pack_).fileName(), soundsText(job.replaced()),
                                        shownPath(job.wayBack())));
    if (!message.isEmpty()) doc_.prompts().message(message);
}

#ifdef SFX_HAVE_MODS
void BatchFlow::packPlanned(PackPlanJob& job) {
    auto plan = std::make_shared<sfx::ApplyPlan>(std::move(*job.plan()));
    // Shared because it is used twice: for the view now, and by the write job if the user goes
    // ahead.
    std::shared_ptr<sfx::ModPack> pack = std::move(job.pack());
    const PlanView view = packPlanView(*plan, *pack, pack_, doc_.sounds());
    const std::size_t replace = plan->count(sfx::PackStep::Replace);
    state_ = State::Showing;
    doc_.prompts().showPlan(view, [this, plan, pack, replace,
                                   canWrite = view.canWrite](const PlanChoice& c) {
        doc_.guard([&] {
            state_ = State::Idle;
            // There is no planning again for a pack: an answer other than Write drops the plan.
            if (c.action != PlanChoice::Write || !canWrite || doc_.busy() ||
                !doc_.archiveStillLoaded())
                return;
            BatchJob::Undo undo;
            for (const sfx::ApplyStep& s : plan->steps)
                if (s.step == sfx::PackStep::Replace)
                    undo.sounds.push_back({s.target, doc_.sounds().name(int(s.target))});
            undo.batch = QStringLiteral("%1 by the mod pack %2")
                             .arg(soundsText(replace), QFileInfo(pack_).fileName());
            doc_.forgetStaleHistory();
            undo.slot = doc_.history().slot();
            write(new BatchJob(pack, std::move(*plan), doc_.session().identity(), std::move(undo)));
        });
    });
    emit doc_.changed();
}

void BatchFlow::exported(ExportJob& job) {
    QString message =
        QStringLiteral("Wrote %1: %2.")
            .arg(shownPath(job.pack()), soundsText(job.made().manifest.sounds.size()));
    // Each note from the job follows on a line of its own, within the same message.
    for (const std::string& note : job.made().notes)
        message += QLatin1Char('\n') + QString::fromStdString(note);
    doc_.prompts().message(message);
}
#endif
