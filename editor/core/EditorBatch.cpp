// Many sounds at once: a folder's files and mod packs planned, shown and written in one rewrite
// that one Undo takes back; a pack exported from the Undo history; what a drop on the window
// does; and the tips of the sound list's rows.
#include "BatchJobs.h"
#include "Editor.h"
#include "Error.h"
#include "File.h"

#ifdef SFX_HAVE_CONVERT
#include "Loudness.h"
#endif

#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace {

#ifdef SFX_HAVE_MODS
const FileFilter kModPackFilter{QStringLiteral("Mod Packs (*.sfxmod)"), QStringLiteral("*.sfxmod")};
#endif
const QString kProblems = QStringLiteral("Nothing is written while there are problems.");

// Qt reads the bytes as UTF-8 here.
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
    // No gain but a text means that matching was tried and gave no number; neither means that it
    // was not asked for.
    if (!s.gain_db) return s.gain_text.empty() ? QString() : QStringLiteral("none");
    char cell[48];
    // The plus flag writes a sign for gains too: 7.46 becomes "+7.5 dB", -3 becomes "-3.0 dB".
    std::snprintf(cell, sizeof cell, "%+.1f dB%s", *s.gain_db, s.gain_limited ? ", held down" : "");
    return QString::fromLatin1(cell);
}

} // namespace

bool Editor::hasModPacks() {
#ifdef SFX_HAVE_MODS
    return true;
#else
    return false;
#endif
}

bool Editor::hasConversion() {
#ifdef SFX_HAVE_CONVERT
    return true;
#else
    return false;
#endif
}

// Decides from the path alone, in an order that matters: a folder counts as a folder even if its
// name ends in .sfxmod, and a path that is neither folder nor file gives None.
Editor::DropAction Editor::dropAction(const QString& path, bool onRow) {
    const QFileInfo info(path);
    if (info.isDir()) return DropAction::Folder;
    if (!info.isFile()) return DropAction::None;
    // A pack is recognised before the row is looked at, so one dropped on a row is not taken for a
    // sound, not even in a build without mod packs.
    if (info.suffix().compare(QStringLiteral("sfxmod"), Qt::CaseInsensitive) == 0)
        return hasModPacks() ? DropAction::ModPack : DropAction::None;
    return onRow ? DropAction::Sound : DropAction::None;
}

// A command of many sounds needs an archive open, the one on disk.
bool Editor::mayBatch() {
    if (!session_.bValidFile()) {
        prompts_.message(QStringLiteral("No sfx file open"));
        return false;
    }
    return archiveStillLoaded();
}

void Editor::startBatch(std::unique_ptr<Job> job, Batch kind, const QString& status) {
    // Nothing plays while the archive is planned or written: a sound's end would unlock the
    // commands behind the job.
    playback_.stopNow();
    // Set before the signals below, so that whoever answers them already finds the batch under
    // way.
    batch_ = kind;
    runner_.start(std::move(job));
    emit batchProgress(status, 0, 1);
    emit changed();
}

void Editor::ReplaceFromFolder(const QString& folder) {
    guard([&] {
        if (locked() || !mayBatch()) return;
        // A folder given by the caller skips the dialog; an empty one opens it at the folder used
        // last. Cancelling leaves folder_ as it was.
        const QString chosen = folder.isEmpty() ? prompts_.openFolder(folder_) : folder;
        if (chosen.isEmpty()) return;
        // Kept beyond this call, because planFolder() may run again for the same folder and
        // folderPlanned() names it in the plan and in Undo's text.
        folder_ = chosen;
        planFolder();
    });
}

void Editor::planFolder() {
    // The options are those of this moment, so a changed choice needs a new plan; folderPlanned()
    // comes back here for that.
    startBatch(
        std::make_unique<FolderPlanJob>(session_.path(), folder_.toStdString(),
                                        FolderPlanJob::Options{bConvertReplace_, bMatchLoudness_}),
        Batch::Planning,
        bConvertReplace_ ? QStringLiteral("Converting the files...")
                         : QStringLiteral("Reading the files..."));
}

void Editor::ApplyModPack(const QString& pack) {
    guard([&] {
        if (locked() || !mayBatch()) return;
#ifdef SFX_HAVE_MODS
        const QString chosen =
            pack.isEmpty()
                ? prompts_.openFile(
                      pack_,
                      {kModPackFilter, {QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")}},
                      QStringLiteral("sfxmod"))
                : pack;
        if (chosen.isEmpty()) return;
        // packPlanned() takes the source and the pack's name from here once the job has ended, and
        // batchWritten() names the pack in its message.
        pack_ = chosen;
        startBatch(std::make_unique<PackPlanJob>(session_.path(), chosen.toStdString()),
                   Batch::Planning, QStringLiteral("Checking the mod pack..."));
#else
        (void)pack;
        prompts_.message(QStringLiteral("This Sondera was built without mod packs."));
#endif
    });
}

void Editor::ExportModPack() {
    guard([&] {
        if (locked()) return;
#ifdef SFX_HAVE_MODS
        // The history may belong to another archive than the one now open; its steps say nothing
        // about this one.
        if (!session_.bValidFile() || history_.empty() || history_.archive() != session_.path()) {
            prompts_.message(QStringLiteral("No sound has been replaced in this window, so there "
                                            "is nothing to export."));
            return;
        }
        // The pack sets the kept originals against what the archive holds now, so a change made by
        // another program would be taken for the user's own replaces.
        if (history_.onDisk() != DiskState::Unchanged) {
            prompts_.message(QStringLiteral("%1 has changed on disk since this window wrote it, "
                                            "so no pack was written.")
                                 .arg(archiveText(history_.archive())));
            return;
        }
        const std::string archive = history_.archive();
        const std::string suggested = sfx::join_path(
            sfx::parent_folder(archive), sfx::stem_of(sfx::file_name(archive)) + "-mod.sfxmod");
        const QString chosen =
            prompts_.saveFile(shownPath(suggested), {kModPackFilter}, QStringLiteral("sfxmod"));
        if (chosen.isEmpty()) return;
        std::vector<EditHistory::Sound> originals;
        // originals() gives pointers into the history's steps. The job gets copies, so that it
        // does not depend on those steps staying there. A sound replaced twice appears once, as it
        // was before the first replace.
        for (const EditHistory::Sound* sound : history_.originals())
            originals.push_back(*sound);
        startBatch(std::make_unique<ExportJob>(archive, std::move(originals), chosen.toStdString()),
                   Batch::Exporting, QStringLiteral("Writing the mod pack..."));
#else
        prompts_.message(QStringLiteral("This Sondera was built without mod packs."));
#endif
    });
}

bool Editor::batchFinished(Job* job) {
    // The job's type tells what has ended. For a job of another kind the answer is false and
    // nothing here has been touched.
    const bool planned = dynamic_cast<FolderPlanJob*>(job) != nullptr;
    const bool written = dynamic_cast<BatchJob*>(job) != nullptr;
#ifdef SFX_HAVE_MODS
    const bool packed = dynamic_cast<PackPlanJob*>(job) != nullptr;
    const bool exportedPack = dynamic_cast<ExportJob*>(job) != nullptr;
#else
    const bool packed = false, exportedPack = false;
#endif
    if (!planned && !written && !packed && !exportedPack) return false;
    // The progress goes and the commands come back before anything is said or asked.
    batch_ = Batch::None;
    emit batchEnded();
    emit changed();
    if (job->error()) {
        // Only a failed rewrite concerns the archive itself and goes to writeFailed(); a failed
        // plan or export just gives its message.
        if (written)
            writeFailed(job->error());
        else
            prompts_.message(errorText(job->error()));
        return true;
    }
    // The two plan handlers may start the next job, and startBatch() then sets batch_ anew. That
    // is why it is cleared above and not after them.
    if (planned) folderPlanned(*job);
    if (packed) packPlanned(*job);
    if (written) batchWritten(*job);
    if (exportedPack) exported(*job);
    return true;
}

void Editor::folderPlanned(Job& done) {
    // A reference into the finished job: the plan is shown from there and moved into the writing
    // job only if the user agrees.
    sfx::Plan& plan = *static_cast<FolderPlanJob&>(done).plan();
    PlanView view;
    view.title = QStringLiteral("Replace Sounds from Folder");
    view.source = folder_;
    // One sound with a gain text is enough for the column. Header and rows use the same test, so
    // both have six cells with it and five without.
    const bool gains = std::any_of(plan.sounds.begin(), plan.sounds.end(),
                                   [](const auto& s) { return !s.sound.gain_text.empty(); });
    view.columns = QStringList{"#", "Name", "Old", "New"};
    if (gains) view.columns << "Gain";
    view.columns << "File";
    for (const sfx::PlannedSound& s : plan.sounds) {
        QStringList row{QString::number(s.number), session_.soundName(int(s.number)),
                        soundText(s.old_entry), soundText(s.sound.entry)};
        if (gains) row << gainCell(s.sound);
        row << shownPath(sfx::file_name(s.source));
        view.rows << row;
        for (const std::string& warning : s.sound.warnings)
            view.notes << text(warning);
    }
    for (const std::string& problem : plan.problems)
        view.problems << text(problem);
    view.canWrite = plan.problems.empty() && !plan.sounds.empty();
    view.summary = !view.canWrite ? kProblems
                                  : QStringLiteral("%1 to replace in one rewrite: %2 → %3 bytes.")
                                        .arg(soundsText(plan.sounds.size()))
                                        .arg(plan.size_before)
                                        .arg(plan.size_after);
    view.action = QStringLiteral("Replace");
    view.boxes = hasConversion();
    view.convert = bConvertReplace_;
    view.match = bMatchLoudness_;

    const PlanChoice choice = prompts_.showPlan(view);
    // The boxes were changed: this plan is given up and a new one made, whose end leads back into
    // this method.
    if (choice.action == PlanChoice::Again) {
        bMatchLoudness_ = choice.match;
        // Matching works on converted sound, so match ticked without convert turns both on.
        bConvertReplace_ = choice.convert || choice.match;
        planFolder();
        return;
    }
    // The archive is checked again because it may have changed on disk while the plan was being
    // read.
    if (choice.action != PlanChoice::Write || !view.canWrite || !archiveStillLoaded()) return;
    BatchJob::Undo undo;
    // Names and count are taken here, before the plan is moved into the job below.
    for (const sfx::PlannedSound& s : plan.sounds)
        undo.sounds.push_back({s.number, session_.soundName(int(s.number))});
    undo.batch = QStringLiteral("%1 from the folder %2")
                     .arg(soundsText(plan.sounds.size()), QFileInfo(folder_).fileName());
    // Must come before slot(). Forgetting the history lets go of the scratch file, and a slot
    // taken earlier would still name that file and an offset behind the dropped steps.
    forgetStaleHistory();
    undo.slot = history_.slot();
    startBatch(std::make_unique<BatchJob>(std::move(plan), session_.identity(), std::move(undo)),
               Batch::Writing, QStringLiteral("Correcting and saving header."));
}

void Editor::packPlanned(Job& done) {
#ifdef SFX_HAVE_MODS
    auto& job = static_cast<PackPlanJob&>(done);
    sfx::ApplyPlan& plan = *job.plan();
    const sfx::Manifest& manifest = job.pack()->manifest();
    const QString packName = QFileInfo(pack_).fileName();
    PlanView view;
    view.title = QStringLiteral("Apply Mod Pack");
    view.source = pack_;
    view.columns = QStringList{"#", "Name", "State", "Now", "In the pack"};
    for (const sfx::ApplyStep& s : plan.steps) {
        // Two numberings meet in a step: target is the sound's number in the open archive, while
        // s.sound is its index in the pack's manifest. Swapping them would show the wrong sound.
        const QString name = session_.soundName(int(s.target));
        const QString state = s.step == sfx::PackStep::Replace   ? QStringLiteral("to replace")
                              : s.step == sfx::PackStep::Applied ? QStringLiteral("already applied")
                                                                 : QStringLiteral("changed");
        view.rows << QStringList{QString::number(s.target), name, state, soundText(s.current.entry),
                                 soundText(manifest.sounds[s.sound].replacement.entry)};
        // One changed sound is listed as a problem and so holds back the whole pack, including the
        // sounds that could be replaced.
        if (s.step == sfx::PackStep::Changed)
            view.problems
                << QStringLiteral("Sound %1 has changed since the pack was made.").arg(s.target);
    }
    for (const std::string& problem : plan.problems)
        view.problems << text(problem);
    const std::size_t replace = plan.count(sfx::PackStep::Replace);
    const std::size_t applied = plan.count(sfx::PackStep::Applied);
    // Tests the view's problems, not the plan's, since the changed sounds were added only to the
    // view.
    view.canWrite = view.problems.isEmpty() && replace > 0;
    // With three sounds to replace and one applied this reads "3 sounds to replace in one rewrite,
    // 1 already applied". With nothing left to replace there is no error, only nothing to write.
    view.summary = !view.problems.isEmpty() ? kProblems
                   : replace == 0
                       ? QStringLiteral("Every sound of the pack is already applied.")
                       : QStringLiteral("%1 to replace in one rewrite, %2 already applied; a pack "
                                        "that takes it back is written beside the archive.")
                             .arg(soundsText(replace))
                             .arg(applied);
    view.action = QStringLiteral("Apply");

    if (prompts_.showPlan(view).action != PlanChoice::Write || !view.canWrite ||
        !archiveStillLoaded())
        return;
    BatchJob::Undo undo;
    // Sounds already applied are not rewritten, so Undo keeps nothing for them; the sounds listed
    // here match the count in undo.batch.
    for (const sfx::ApplyStep& s : plan.steps)
        if (s.step == sfx::PackStep::Replace)
            undo.sounds.push_back({s.target, session_.soundName(int(s.target))});
    undo.batch = QStringLiteral("%1 by the mod pack %2").arg(soundsText(replace), packName);
    // As for a folder, stale steps go before the slot is taken.
    forgetStaleHistory();
    undo.slot = history_.slot();
    // The pack goes to the new job together with the plan. The manifest above refers into that
    // pack and must not be used from here on.
    startBatch(std::make_unique<BatchJob>(std::move(job.pack()), std::move(plan),
                                          session_.identity(), std::move(undo)),
               Batch::Writing, QStringLiteral("Correcting and saving header."));
#else
    (void)done;
#endif
}

void Editor::batchWritten(Job& done) {
    auto& job = static_cast<BatchJob&>(done);
    // The session takes over the new directory only if it still shows the archive that was
    // written; the history follows the written archive either way.
    if (job.archive() == session_.path()) session_.rewritten(std::move(job.written()));
    // The cached values are held by sound number and were measured from the old bytes.
    loudness_.clear();
    // Stamps the file as this rewrite left it. Without the new stamp the next check would take our
    // own rewrite for a foreign change and drop the steps. It precedes forget(), which clears
    // archive and stamp again.
    history_.wrote(job.archive());
    QString message;
    if (job.step()) {
        history_.push(std::move(*job.step()));
    } else {
        // Older steps cannot be undone past one that was not kept.
        history_.forget();
        message = QStringLiteral("The sounds were replaced, but this cannot be undone: %1")
                      .arg(job.notKept());
    }
    emit changed();
    if (job.isPack())
        prompts_.message(QStringLiteral("Applied %1: %2 replaced in one rewrite. The pack that "
                                        "takes it back is %3.")
                             .arg(QFileInfo(pack_).fileName(), soundsText(job.replaced()),
                                  shownPath(job.wayBack())));
    // Comes after the pack's message, so the user first hears that the sounds were replaced and
    // then that Undo is gone.
    if (!message.isEmpty()) prompts_.message(message);
}

void Editor::exported(Job& done) {
#ifdef SFX_HAVE_MODS
    const auto& job = static_cast<const ExportJob&>(done);
    QString message =
        QStringLiteral("Wrote %1: %2.")
            .arg(shownPath(job.pack()), soundsText(job.made().manifest.sounds.size()));
    // Each note goes on a line of its own in the same message box.
    for (const std::string& note : job.made().notes)
        message += QLatin1Char('\n') + text(note);
    prompts_.message(message);
#else
    (void)done;
#endif
}

QString Editor::soundTip(int l) {
    const auto& records = session_.records();
    // A row number from the view may be negative or past the end; either gives an empty tip.
    if (!session_.bValidFile() || l < 0 || std::size_t(l) >= records.size()) return {};
    const sfx::RECORD& r = records[std::size_t(l)];
    QString tip = soundText(r);
#ifdef SFX_HAVE_CONVERT
    // Measured when first asked for, from the archive as loaded; never under a job that writes.
    if (!locked() && session_.onDisk() == DiskState::Unchanged) {
        // Measuring opens the archive and reads the sound during this call, so each sound is
        // measured once and its text kept until a rewrite clears the cache.
        auto it = loudness_.find(l);
        if (it == loudness_.end()) {
            QString measured;
            try {
                const sfx::File archive(session_.path(), sfx::File::Mode::Read);
                const sfx::Loudness loud = sfx::measure_sound(archive, r, std::uint32_t(l));
                // One decimal is shown: -14.26 becomes "loudness -14.3 LUFS". Silence gets a word,
                // having no useful number.
                measured = loud.silent()
                               ? QStringLiteral("silent")
                               : QStringLiteral("loudness %1 LUFS").arg(loud.lufs, 0, 'f', 1);
            } catch (const std::exception&) {
                // Not PCM a loudness can be measured of: the tip goes without it.
            }
            // Stored after a failure too, as an empty text, so a sound that cannot be measured is
            // not read again each time its tip is shown.
            it = loudness_.emplace(l, measured).first;
        }
        if (!it->second.isEmpty()) tip += QLatin1Char('\n') + it->second;
    }
#endif
    // Added outside the measuring block, so the mark appears even while a job runs or in a build
    // without conversion.
    if (marked(l)) tip += QStringLiteral("\nreplaced");
    return tip;
}
