// replace --from: the sounds a folder's files name, all planned before anything is written and
// then replaced in one rewrite.
#include "App.h"
#include "Commands.h"
#include "Planning.h"
#include "ProgressBar.h"
#include "Report.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>

namespace sfxtool {

namespace {

// `written` is separate from dry_run because a batch stopped by problems has written nothing
// either, though it was no dry run.
Json result_json(const ReplaceOptions& options, const sfx::Plan& plan, bool written) {
    return {{"archive", text_json(options.archive)},
            {"folder", text_json(options.from)},
            {"dry_run", options.dry_run},
            {"written", written},
            {"size_before", plan.size_before},
            {"size_after", plan.size_after},
            {"sounds", plan_json(plan)},
            {"problems", texts_json(plan.problems)}};
}

} // namespace

// Both options must already be on `sub`. They were added as required, which would refuse a command
// line with --from alone, so that is lifted here and the callback below demands them again when
// --from is not given.
void add_from_options(CLI::App* sub, ReplaceOptions& options, CLI::Option* number,
                      CLI::Option* wave) {
    number->required(false);
    wave->required(false);
    CLI::Option* from =
        sub->add_option("--from", options.from,
                        "Replace many sounds at once, in one rewrite, by the files of this folder "
                        "(in place of NUMBER and WAVE): a file whose name starts with digits and "
                        "then '_', '-', ' ' or '.' (0007.wav, '0007_door slam.wav') replaces that "
                        "sound; any other is matched with the index file's names. Any problem "
                        "stops the whole batch")
            ->type_name("DIR");
    sub->add_flag("--dry-run", options.dry_run, "With --from: show the plan and write nothing")
        ->needs(from);
    sub->add_flag("--json", options.json, "With --from: print the plan or the result as JSON")
        ->needs(from);
    // Runs during parsing, after this function has returned: `options` is held by reference and
    // must outlive the parse, while the option pointers belong to `sub`.
    sub->parse_complete_callback([&options, number, wave] {
        if (!options.from.empty()) {
            // Counts are tested rather than values, since a NUMBER of 0 looks the same as one
            // never given.
            if (number->count() > 0 || wave->count() > 0)
                throw CLI::ValidationError("--from", "give either NUMBER and WAVE or --from DIR");
            return;
        }
        if (number->count() == 0) throw CLI::RequiredError("NUMBER");
        if (wave->count() == 0) throw CLI::RequiredError("WAVE");
    });
}

int run_replace_from(const ReplaceOptions& options, std::ostream& out, std::ostream& err) {
    // A dry run writes nothing and needs no lock; a batch holds it from its plan to its rename.
    std::optional<sfx::ArchiveLock> lock;
    // The lock is taken before planning so that the records the plan is based on are still the
    // archive's when it is applied.
    if (!options.dry_run) {
        recover_before_writing(options.archive, err);
        lock.emplace(options.archive, lock_wait(options.wait, err));
    }
    // The edit is passed even when no edit option was given, so that sidecars in the folder still
    // take effect.
    const sfx::Plan plan =
        plan_with_progress(options.archive, options.from, options.converting(), options.format,
                           options.match_loudness, err, &options.edit);
    // One problem is enough to stop here, in a dry run too, before apply_plan is reached. The JSON
    // goes to `out` and the messages to `err`, so the output can still be parsed.
    if (!plan.problems.empty()) {
        if (options.json) out << result_json(options, plan, false).dump(2) << '\n';
        print_problems(plan.problems, options.archive + " was not changed", err);
        return kExitFailure;
    }
    if (!options.dry_run) {
        ProgressBar bar(err, stderr_is_terminal(), "Replacing");
        // Dereferencing the lock relies on the same dry_run test having filled it above.
        sfx::apply_plan(plan, bar.rewrite_callback(), &*lock);
        bar.finish();
    }
    if (options.json) {
        // Reached in a real run only once apply_plan has returned without throwing, so "written"
        // is true just when the rewrite went through.
        out << result_json(options, plan, !options.dry_run).dump(2) << '\n';
        return kExitOk;
    }
    write_plan(plan, out);
    out << (options.dry_run ? "Would replace " : "Replaced ") << sounds_text(plan.sounds.size())
        << " of " << options.archive << " in one rewrite (" << plan.size_before << " -> "
        << plan.size_after << " bytes)" << (options.dry_run ? "; nothing was written" : "") << '\n';
    return kExitOk;
}

} // namespace sfxtool
