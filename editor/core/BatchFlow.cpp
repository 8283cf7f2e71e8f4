#include "BatchFlow.h"

#include "File.h"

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
const QString kProblems = QStringLiteral("Nothing is written while there are problems.");

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QString soundsText(std::size_t n) {
    return n == 1 ? QStringLiteral("1 sound") : QStringLiteral("%1 sounds").arg(n);
}

QString soundText(const sfx::RECORD& r) {
    return text(sfx::sound_text(r));
}

// "+7.5 dB", "+6.0 dB, held down" (so as not to clip), "none" where one side is silent; empty
// where loudness was not matched.
QString gainCell(const sfx::PreparedSound& s) {
    if (!s.gain_db) return s.gain_text.empty() ? QString() : QStringLiteral("none");
    char cell[48];
    std::snprintf(cell, sizeof cell, "%+.1f dB%s", *s.gain_db, s.gain_limited ? ", held down" : "");
    return QString::fromLatin1(cell);
}

} // namespace

BatchFlow::BatchFlow(Document& document, QObject* parent) : QObject(parent), doc_(document) {
    connect(&doc_, &Document::broke, this, [this] {
        if (doc_.busy()) return;
        if (batching()) emit ended();
        state_ = State::Idle;
    });
}

// A command of many sounds needs an archive open, the one on disk, and nothing else running.
bool BatchFlow::mayBatch() {
    if (state_ != State::Idle || doc_.busy()) return false;
    if (!doc_.session().bValidFile()) {
        doc_.prompts().message(QStringLiteral("No sfx file open"));
        return false;
    }
    return doc_.archiveStillLoaded();
}

template <typename J>
void BatchFlow::start(J* job, State state, const QString& text, void (BatchFlow::*done)(J&)) {
    // Nothing plays while the archive is planned or written: a sound's end would unlock the
    // commands behind the job.
    doc_.playback().stopNow();
    connect(job, &Job::progress, this, &BatchFlow::progress);
    state_ = state;
    doc_.run(job, [this, job, done, writes = state == State::Writing] {
        // The progress goes and the commands come back before anything is said or asked.
        state_ = State::Idle;
        emit ended();
        emit doc_.changed();
        if (job->error()) {
            if (writes)
                doc_.writeFailed(job->error());
            else
                doc_.prompts().message(Document::errorText(job->error()));
            return;
        }
        (this->*done)(*job);
    });
    emit progress(text, 0, 1);
    emit doc_.changed();
}

void BatchFlow::ReplaceFromFolder(const QString& folder) {
    doc_.guard([&] {
        if (!mayBatch()) return;
        if (!folder.isEmpty()) {
            folder_ = folder;
            planFolder();
            return;
        }
        state_ = State::Choosing;
        doc_.prompts().openFolder(folder_, [this](const QString& chosen) {
            doc_.guard([&] {
                state_ = State::Idle;
                if (chosen.isEmpty() || doc_.busy()) return;
                folder_ = chosen;
                planFolder();
            });
        });
    });
}

void BatchFlow::planFolder() {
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
    pack_ = pack;
    start(new PackPlanJob(doc_.session().path(), pack.toStdString()), State::Planning,
          QStringLiteral("Checking the mod pack..."), &BatchFlow::packPlanned);
#else
    (void)pack;
#endif
}

void BatchFlow::ExportModPack() {
    doc_.guard([&] {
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
    std::vector<EditHistory::Sound> originals;
    for (const EditHistory::Sound* sound : history.originals())
        originals.push_back(*sound);
    start(new ExportJob(history.archive(), std::move(originals), pack.toStdString()),
          State::Exporting, QStringLiteral("Writing the mod pack..."), &BatchFlow::exported);
#else
    (void)pack;
#endif
}

void BatchFlow::folderPlanned(FolderPlanJob& job) {
    auto plan = std::make_shared<sfx::Plan>(std::move(*job.plan()));
    PlanView view;
    view.title = QStringLiteral("Replace Sounds from Folder");
    view.source = folder_;
    const bool gains = std::any_of(plan->sounds.begin(), plan->sounds.end(),
                                   [](const auto& s) { return !s.sound.gain_text.empty(); });
    view.columns = QStringList{"#", "Name", "Old", "New"};
    if (gains) view.columns << "Gain";
    view.columns << "File";
    for (const sfx::PlannedSound& s : plan->sounds) {
        QStringList row{QString::number(s.number), doc_.sounds().name(int(s.number)),
                        soundText(s.old_entry), soundText(s.sound.entry)};
        if (gains) row << gainCell(s.sound);
        row << shownPath(sfx::file_name(s.source));
        view.rows << row;
        for (const std::string& warning : s.sound.warnings)
            view.notes << text(warning);
    }
    for (const std::string& problem : plan->problems)
        view.problems << text(problem);
    view.canWrite = plan->problems.empty() && !plan->sounds.empty();
    view.summary = !view.canWrite ? kProblems
                                  : QStringLiteral("%1 to replace in one rewrite: %2 → %3 bytes.")
                                        .arg(soundsText(plan->sounds.size()))
                                        .arg(plan->size_before)
                                        .arg(plan->size_after);
    view.action = QStringLiteral("Replace");
    view.boxes = Document::hasConversion();
    view.convert = doc_.bConvertReplace();
    view.match = doc_.bMatchLoudness();
    state_ = State::Showing;
    doc_.prompts().showPlan(view, [this, plan, canWrite = view.canWrite](const PlanChoice& c) {
        doc_.guard([&] {
            state_ = State::Idle;
            if (c.action == PlanChoice::Again) {
                doc_.setConvertBoxes(c.convert || c.match, c.match);
                if (!doc_.busy()) planFolder();
                return;
            }
            if (c.action != PlanChoice::Write || !canWrite || doc_.busy() ||
                !doc_.archiveStillLoaded())
                return;
            BatchJob::Undo undo;
            for (const sfx::PlannedSound& s : plan->sounds)
                undo.sounds.push_back({s.number, doc_.sounds().name(int(s.number))});
            undo.batch = QStringLiteral("%1 from the folder %2")
                             .arg(soundsText(plan->sounds.size()), QFileInfo(folder_).fileName());
            doc_.forgetStaleHistory();
            undo.slot = doc_.history().slot();
            write(new BatchJob(std::move(*plan), doc_.session().identity(), std::move(undo)));
        });
    });
    emit doc_.changed();
}

void BatchFlow::write(BatchJob* job) {
    start(job, State::Writing, QStringLiteral("Correcting and saving header."),
          &BatchFlow::written);
}

void BatchFlow::written(BatchJob& job) {
    doc_.wrote(job.archive(), std::move(job.written()));
    QString message;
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
    std::shared_ptr<sfx::ModPack> pack = std::move(job.pack());
    const sfx::Manifest& manifest = pack->manifest();
    PlanView view;
    view.title = QStringLiteral("Apply Mod Pack");
    view.source = pack_;
    view.columns = QStringList{"#", "Name", "State", "Now", "In the pack"};
    for (const sfx::ApplyStep& s : plan->steps) {
        const QString state = s.step == sfx::PackStep::Replace   ? QStringLiteral("to replace")
                              : s.step == sfx::PackStep::Applied ? QStringLiteral("already applied")
                                                                 : QStringLiteral("changed");
        view.rows << QStringList{QString::number(s.target), doc_.sounds().name(int(s.target)),
                                 state, soundText(s.current.entry),
                                 soundText(manifest.sounds[s.sound].replacement.entry)};
        if (s.step == sfx::PackStep::Changed)
            view.problems
                << QStringLiteral("Sound %1 has changed since the pack was made.").arg(s.target);
    }
    for (const std::string& problem : plan->problems)
        view.problems << text(problem);
    const std::size_t replace = plan->count(sfx::PackStep::Replace);
    const std::size_t applied = plan->count(sfx::PackStep::Applied);
    view.canWrite = view.problems.isEmpty() && replace > 0;
    view.summary = !view.problems.isEmpty() ? kProblems
                   : replace == 0
                       ? QStringLiteral("Every sound of the pack is already applied.")
                       : QStringLiteral("%1 to replace in one rewrite, %2 already applied; a pack "
                                        "that takes it back is written beside the archive.")
                             .arg(soundsText(replace))
                             .arg(applied);
    view.action = QStringLiteral("Apply");
    state_ = State::Showing;
    doc_.prompts().showPlan(view, [this, plan, pack, replace,
                                   canWrite = view.canWrite](const PlanChoice& c) {
        doc_.guard([&] {
            state_ = State::Idle;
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
    for (const std::string& note : job.made().notes)
        message += QLatin1Char('\n') + text(note);
    doc_.prompts().message(message);
}
#endif
