// mod create, apply and show: mod packs made from two archives or a folder, applied with their
// checks and a way back, and listed.
#include "Mod.h"

#include "App.h"
#include "Commands.h"
#include "Index.h"
#include "Listing.h"
#include "Outputs.h"
#include "Planning.h"
#include "ProgressBar.h"
#include "Report.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>

#ifdef SFX_HAVE_CONVERT
#include "Converting.h"
#endif

namespace sfxtool {

namespace {

Json state_json(const sfx::SoundState& s) {
    Json j = entry_json(s.entry);
    j["sha256"] = s.sha256;
    return j;
}

void write_pack_table(const sfx::Manifest& m, std::ostream& out) {
    std::vector<std::vector<std::string>> rows;
    for (const sfx::PackSound& s : m.sounds)
        rows.push_back({std::to_string(s.number), printable_name(s.name),
                        sound_text(s.original.entry), "-> " + sound_text(s.replacement.entry)});
    write_columns({"#", "name", "original", "replacement"}, rows, {false, true, true, true}, out);
}

CLI::App* setup_create(CLI::App* mod, ModOptions& o) {
    CLI::App* sub = mod->add_subcommand(
        "create", "Make a mod pack of every sound MODDED changes in ORIGINAL, or of the files of a "
                  "folder (--from)");
    sub->add_option("ORIGINAL", o.archive,
                    "The archive as it is (with --from: the archive the files are for)")
        ->required()
        ->type_name("");
    CLI::Option* modded =
        sub->add_option("MODDED", o.modded, "The same archive with sounds replaced")->type_name("");
    CLI::Option* from = sub->add_option("--from", o.from,
                                        "The files of this folder instead of MODDED, keyed (and "
                                        "converted) as replace --from does it")
                            ->type_name("DIR")
                            ->excludes(modded);
#ifdef SFX_HAVE_CONVERT
    sub->add_flag("--convert", o.convert, "With --from: as replace --from --convert")->needs(from);
    add_format_options(sub, o.format);
    add_match_option(sub, o.match_loudness, "the sound it replaces (with --from)")->needs(from);
#endif
    sub->add_option("-o,--output", o.pack,
                    "The pack to write (.sfxmod); replaced if it exists, but never one of the "
                    "inputs")
        ->required()
        ->type_name("PACK");
    sub->add_flag("--force", o.force,
                  "Write PACK even where it is a sound archive or a wave file, which the pack "
                  "then replaces");
    sub->parse_complete_callback([&o] {
        if (o.modded.empty() && o.from.empty()) throw CLI::RequiredError("MODDED or --from DIR");
        if (o.from.empty() && o.converting())
            throw CLI::ValidationError("--convert", "conversion options go with --from");
    });
    return sub;
}

CLI::App* setup_apply(CLI::App* mod, ModOptions& o) {
    CLI::App* sub = mod->add_subcommand(
        "apply",
        "Apply a mod pack to an archive in one rewrite, leaving a pack that takes it back");
    sub->add_option("PACK", o.pack, "The mod pack (.sfxmod)")->required()->type_name("");
    sub->add_option("ARCHIVE", o.archive, "The archive (.sfx); changed only on success")
        ->required()
        ->type_name("");
    sub->add_flag("--dry-run", o.dry_run, "Show what would be done and write nothing");
    sub->add_flag("--json", o.json, "Print the plan or the result as JSON");
    sub->add_flag("--force", o.force,
                  "Apply the rest when sounds have changed since the pack was made, leaving those "
                  "as they are");
    add_wait_options(sub, o.wait);
    return sub;
}

CLI::App* setup_show(CLI::App* mod, ModOptions& o) {
    CLI::App* sub = mod->add_subcommand("show", "List what a mod pack holds, after checking it");
    sub->add_option("PACK", o.pack, "The mod pack (.sfxmod)")->required()->type_name("");
    sub->add_flag("--json", o.json, "Print its manifest as JSON");
    return sub;
}

// A pack written over one of its own inputs would take away the sounds it was made of (a pack
// keeps only the hashes of the originals): never. Over another archive or wave: only with --force.
void refuse_output(const ModOptions& o) {
    if (!sfx::file_exists(o.pack)) return;
    std::vector<std::string> inputs{o.archive};
    if (!o.modded.empty()) inputs.push_back(o.modded);
    if (const auto index = sfx::find_index_file(folder_of(o.archive), sfx::file_name(o.archive)))
        inputs.push_back(*index);
    if (!o.from.empty())
        for (const std::string& name : sfx::list_folder(o.from))
            inputs.push_back(sfx::join_path(o.from, name));
    for (const std::string& input : inputs)
        if (same_file(input, o.pack))
            throw sfx::Error(o.pack + " is " + (input == o.pack ? "" : input + ", ") +
                             "one of the files the pack is made from; the pack would replace it. "
                             "Give another -o");
    if (o.force) return;
    if (const auto sounds = sounds_in_archive(o.pack))
        throw sfx::Error(o.pack + " is a sound archive of " + std::to_string(*sounds) +
                         " sounds; the pack would replace it. Give another -o, or --force to "
                         "replace it all the same");
    if (is_wave_file(o.pack))
        throw sfx::Error(o.pack + " is a wave file; the pack would replace it. Give another -o, or "
                                  "--force to replace it all the same");
}

int run_create(const ModOptions& o, std::ostream& out, std::ostream& err) {
    refuse_output(o);
    sfx::MadePack made;
    if (!o.from.empty()) {
        const sfx::Plan plan =
            plan_with_progress(o.archive, o.from, o.converting(), o.format, o.match_loudness, err);
        if (!plan.problems.empty()) {
            print_problems(plan.problems, "no pack was written", err);
            return kExitFailure;
        }
        made = sfx::create_pack(plan, o.pack);
    } else {
        made = sfx::create_pack(o.archive, o.modded, o.pack);
    }
    for (const std::string& note : made.notes)
        err << "sfxtool: note: " << printable_name(note) << '\n';
    write_pack_table(made.manifest, out);
    out << "Wrote " << o.pack << ": " << sounds_text(made.manifest.sounds.size()) << " for "
        << printable_name(made.manifest.archive) << '\n';
    return kExitOk;
}

int run_show(const ModOptions& o, std::ostream& out) {
    const sfx::ModPack pack(o.pack);
    pack.check_all();
    if (o.json) {
        out << sfx::manifest_json(pack.manifest());
        return kExitOk;
    }
    out << o.pack << ": a mod pack for " << printable_name(pack.manifest().archive) << ", "
        << sounds_text(pack.manifest().sounds.size()) << '\n';
    write_pack_table(pack.manifest(), out);
    return kExitOk;
}

// Each step's key in JSON and its words in the table.
struct StepNames {
    const char* key;
    const char* text;
};
StepNames names_of(sfx::PackStep step) {
    switch (step) {
    case sfx::PackStep::Replace:
        return {"replace", "to replace"};
    case sfx::PackStep::Applied:
        return {"applied", "already applied"};
    case sfx::PackStep::Changed:
        break;
    }
    return {"changed", "changed since the pack was made"};
}

void write_steps(const sfx::ModPack& pack, const sfx::ApplyPlan& plan, std::ostream& out) {
    std::vector<std::vector<std::string>> rows;
    for (const sfx::ApplyStep& s : plan.steps) {
        const sfx::PackSound& p = pack.manifest().sounds[s.sound];
        rows.push_back({std::to_string(s.target), printable_name(p.name),
                        s.by_name ? "name" : "number", names_of(s.step).text,
                        sound_text(p.replacement.entry)});
    }
    write_columns({"#", "name", "met by", "state", "replacement"}, rows,
                  {false, true, true, true, true}, out);
}

// The plan or the result; `reason`: why nothing was written, when it was refused.
Json apply_json(const ModOptions& o, const sfx::ModPack& pack, const sfx::ApplyPlan& plan,
                const sfx::ApplyResult* result, const std::string& reason = {}) {
    Json steps = Json::array();
    for (const sfx::ApplyStep& s : plan.steps) {
        const sfx::PackSound& p = pack.manifest().sounds[s.sound];
        steps.push_back({{"number", s.target},
                         {"pack_number", p.number},
                         {"name", p.name},
                         {"met_by", s.by_name ? "name" : "number"},
                         {"state", names_of(s.step).key},
                         {"current", state_json(s.current)},
                         {"original", state_json(p.original)},
                         {"replacement", state_json(p.replacement)}});
    }
    return {{"pack", text_json(o.pack)},
            {"archive", text_json(o.archive)},
            {"dry_run", o.dry_run},
            {"written", result && !result->way_back.empty()},
            {"way_back", text_json(result ? result->way_back : std::string())},
            {"sounds", steps},
            {"problems", texts_json(plan.problems)},
            {"reason", text_json(reason)}};
}

int run_apply(const ModOptions& o, std::ostream& out, std::ostream& err) {
    const sfx::ModPack pack(o.pack);
    std::optional<sfx::ArchiveLock> lock;
    if (!o.dry_run) lock.emplace(o.archive, lock_wait(o.wait, err));
    const sfx::ApplyPlan plan = sfx::plan_apply(pack, o.archive);
    if (!plan.problems.empty()) {
        if (o.json)
            out << apply_json(o, pack, plan, nullptr, plan.problems.front()).dump(2) << '\n';
        print_problems(plan.problems, o.archive + " was not changed", err);
        return kExitFailure;
    }
    for (const sfx::ApplyStep& s : plan.steps)
        if (s.step == sfx::PackStep::Changed)
            err << "sfxtool: " << o.archive << ": " << sound_label(s.target, plan.names[s.target])
                << " has changed since the pack was made"
                << (o.force ? "; it is left as it is\n" : "\n");
    const bool refused = !o.force && plan.count(sfx::PackStep::Changed) > 0;
    sfx::ApplyResult result;
    if (o.dry_run) {
        pack.check_all();
    } else {
        ProgressBar bar(err, stderr_is_terminal(), "Replacing");
        try {
            result = sfx::apply_pack(pack, plan, o.force, bar.rewrite_callback(), &*lock);
        } catch (const sfx::Error& e) {
            // A script reads the refusal where it reads the result; the line goes to stderr too.
            if (o.json) out << apply_json(o, pack, plan, nullptr, e.what()).dump(2) << '\n';
            throw;
        }
        bar.finish();
    }
    if (o.json) {
        out << apply_json(o, pack, plan, o.dry_run ? nullptr : &result,
                          refused ? "sounds have changed since the pack was made" : "")
                   .dump(2)
            << '\n';
        return refused ? kExitFailure : kExitOk;
    }
    write_steps(pack, plan, out);
    const std::size_t replace = plan.count(sfx::PackStep::Replace);
    const std::string applied =
        std::to_string(plan.count(sfx::PackStep::Applied)) + " already applied";
    if (o.dry_run) {
        out << (refused ? "Would refuse: sounds have changed since the pack was made"
                        : "Would replace " + sounds_text(replace) + " of " + o.archive +
                              " in one rewrite; " + applied)
            << "; nothing was written\n";
        return refused ? kExitFailure : kExitOk;
    }
    if (result.way_back.empty()) {
        out << "Nothing to do: " << applied << "; " << o.archive << " was not changed\n";
        return kExitOk;
    }
    out << "Applied " << o.pack << " to " << o.archive << ": " << sounds_text(result.replaced)
        << " replaced in one rewrite; " << applied << ". To take it back: sfxtool mod apply "
        << result.way_back << ' ' << o.archive << '\n';
    return kExitOk;
}

} // namespace

CLI::App* setup_mod(CLI::App& app, ModOptions& options) {
    CLI::App* mod = app.add_subcommand(
        "mod", "Mod packs (.sfxmod): sounds that travel, check what they are applied to and can "
               "be taken back");
    mod->require_subcommand(1);
    for (CLI::App* sub :
         {setup_create(mod, options), setup_apply(mod, options), setup_show(mod, options)})
        sub->footer("");
    return mod;
}

int run_mod(const CLI::App& mod, const ModOptions& options, std::ostream& out, std::ostream& err) {
    if (mod.got_subcommand("create")) return run_create(options, out, err);
    if (mod.got_subcommand("apply")) return run_apply(options, out, err);
    return run_show(options, out);
}

} // namespace sfxtool
