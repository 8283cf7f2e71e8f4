/*
 * Does the work of the batch jobs. Planning only fills in a plan for the owner to take and show;
 * the write job is later built from that plan, locks the archive, copies what Undo needs and then
 * rewrites. Results stay in members until the job has ended, and a failure leaves by exception.
 */
#include "BatchJobs.h"

#include "Error.h"

#ifdef SFX_HAVE_CONVERT
#include "Prepare.h"
#endif

#include <new>

namespace {

// What a planning job reports: its text and the files made so far.
sfx::PlanProgress planProgress(const JobProgress& progress, const std::string& text) {
    // `text` is copied but `progress` is held by reference, so the returned function may be called
    // only while the caller's `progress` lives.
    return [&progress, text](std::size_t done, std::size_t total) { progress(text, done, total); };
}

// Keeps what a batch takes away for Undo; a step that cannot be kept does not stop the batch
// (`notKept` says why).
std::optional<EditHistory::Step> keep(const std::string& archive, const BatchJob::Undo& undo,
                                      QString& notKept) {
    // Only these two kinds of error cost just the Undo step; anything else thrown here ends the
    // job before the rewrite.
    try {
        EditHistory::Step step = EditHistory::capture(archive, undo.sounds, undo.slot);
        step.batch = undo.batch;
        return step;
    } catch (const std::bad_alloc&) {
        notKept = QStringLiteral("Not enough memory available");
    } catch (const sfx::Error& e) {
        notKept = QString::fromStdString(e.what());
    }
    return std::nullopt;
}

} // namespace

void FolderPlanJob::run(const JobProgress& progress) {
    sfx::Prepare prepare = [](const sfx::KeyedFile& f, const sfx::RECORD& old, sfx::Scratch&) {
        return sfx::prepare_wave(f, old);
    };
#ifdef SFX_HAVE_CONVERT
    // Matching alone is enough: with `convert` false and `match` true the converting preparer
    // still replaces the plain one.
    if (options_.convert || options_.match)
        prepare = sfx::converting_preparer(archive_, {}, options_.match);
#endif
    const bool converts = options_.convert || options_.match;
    plan_ = sfx::plan_folder(
        archive_, folder_, prepare,
        planProgress(progress, converts ? "Converting the files..." : "Reading the files..."));
}

#ifdef SFX_HAVE_MODS
void PackPlanJob::run(const JobProgress& progress) {
    progress("Checking the mod pack...", 0, 1);
    // The pack is kept beside its plan because writing needs both.
    pack_ = std::make_unique<sfx::ModPack>(packPath_);
    pack_->check_all();
    plan_ = sfx::plan_apply(*pack_, archive_);
    progress("Checking the mod pack...", 1, 1);
}
#endif

// `archive_` is declared before `plan_`, so it copies the path before the plan is moved from; the
// other order would read an emptied plan.
BatchJob::BatchJob(sfx::Plan plan, std::optional<sfx::FileIdentity> loaded, Undo undo)
    : archive_(plan.archive), loaded_(loaded), plan_(std::move(plan)), undo_(std::move(undo)) {}

#ifdef SFX_HAVE_MODS
BatchJob::BatchJob(std::shared_ptr<sfx::ModPack> pack, sfx::ApplyPlan plan,
                   std::optional<sfx::FileIdentity> loaded, Undo undo)
    : archive_(plan.archive), loaded_(loaded), pack_(std::move(pack)), applyPlan_(std::move(plan)),
      undo_(std::move(undo)) {}
#endif

BatchJob::~BatchJob() = default;

bool BatchJob::isPack() const {
#ifdef SFX_HAVE_MODS
    return applyPlan_.has_value();
#else
    return false;
#endif
}

void BatchJob::run(const JobProgress& progress) {
    // Cancelling is checked at each status call, so it breaks off the rewrite from inside.
    const sfx::RewriteStatus status = [this, &progress](const std::string& text, std::uint64_t done,
                                                        std::uint64_t total) {
        checkCancelled();
        progress(text, done, total);
    };
    // The lock comes before the copy for Undo and is handed on to the rewrite, so no one who
    // respects it can change the sounds between the two.
    sfx::ArchiveLock lock = lockToWrite(archive_, loaded_, progress, [this] { checkCancelled(); });
    step_ = keep(archive_, undo_, notKept_);
    // Each constructor sets one of the two plans; a folder's must return here, as `applyPlan_` is
    // then empty.
    if (plan_) {
        written_ = sfx::apply_plan(*plan_, status, &lock).records;
        replaced_ = plan_->sounds.size();
        return;
    }
#ifdef SFX_HAVE_MODS
    // Sounds changed since the pack was made were refused before the job began.
    sfx::ApplyResult result = sfx::apply_pack(*pack_, *applyPlan_, false, status, &lock);
    written_ = std::move(result.dir.records);
    replaced_ = result.replaced;
    wayBack_ = result.way_back;
#endif
}

#ifdef SFX_HAVE_MODS
void ExportJob::run(const JobProgress& progress) {
    progress("Writing the mod pack...", 0, 1);
    std::vector<sfx::OriginalSound> originals;
    for (const EditHistory::Sound& sound : originals_)
        originals.push_back({sound.number, sound.entry, sound.bytes()});
    // No progress function is passed in, so the display goes straight from 0 to 1 of 1, and stays
    // at 0 if this throws.
    made_ = sfx::create_pack(archive_, originals, pack_);
    progress("Writing the mod pack...", 1, 1);
}
#endif
