// mod show, mod apply to one archive (with its checks and a way back, recorded in the folder's
// mod state), and the mod command as a whole.
#include "Mod.h"

#include "App.h"
#include "GameMods.h"
#include "Journal.h"
#include "Listing.h"
#include "ModCommands.h"
#include "ProgressBar.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>

namespace sfxtool {

// Starts from the entry's own fields and adds the hash to the same object, so that apply_json can
// show the current, original and replacement states in one shape.
Json state_json(const sfx::SoundState& s) {
    Json j = entry_json(s.entry);
    j["sha256"] = s.sha256.hex();
    return j;
}

void write_pack_table(const sfx::GameManifest& m, std::ostream& out) {
    // kPackVersion marks a pack for a single archive; any other version is treated as a game's
    // pack and gets a column for the archive.
    const bool game = m.version != sfx::kPackVersion;
    // The rows are made as they are written: a pack may have tens of thousands of sounds.
    std::vector<std::pair<std::size_t, std::size_t>> at; // each row's archive and sound
    // Flattens the sounds of all archives into one list, so a single row number finds both.
    // Archives with 2 and 1 sounds give (0,0), (0,1), (1,0), and row 2 is the first sound of the
    // second archive.
    for (std::size_t k = 0; k < m.archives.size(); ++k)
        for (std::size_t i = 0; i < m.archives[k].sounds.size(); ++i)
            at.emplace_back(k, i);
    // write_columns calls this twice for each row, so it must depend on nothing that changes
    // between the calls.
    const auto row = [&](std::size_t r) {
        const sfx::Manifest& part = m.archives[at[r].first];
        const sfx::PackSound& s = part.sounds[at[r].second];
        std::vector<std::string> texts{std::to_string(s.number), printable_name(s.name),
                                       sound_text(s.original.entry),
                                       "-> " + sound_text(s.replacement.entry)};
        // The archive goes in front, so the titles and alignment flags below have a matching extra
        // first entry.
        if (game) texts.insert(texts.begin(), printable_name(part.archive));
        return texts;
    };
    if (game)
        write_columns({"archive", "#", "name", "original", "replacement"}, at.size(), row,
                      {true, false, true, true, true}, out);
    else
        write_columns({"#", "name", "original", "replacement"}, at.size(), row,
                      {false, true, true, true}, out);
}

std::string archives_text(const sfx::GameManifest& m) {
    // The first name gets no separator, the last gets " and ", those between get a comma: A, B, C
    // become "A, B and C". A lone archive counts as the first, so it gets no "and".
    std::string text;
    for (std::size_t k = 0; k < m.archives.size(); ++k)
        text += (k == 0                       ? ""
                 : k + 1 == m.archives.size() ? " and "
                                              : ", ") +
                printable_name(m.archives[k].archive);
    return text;
}

namespace {

// ARCHIVE may be a file or a folder; the parser does not tell them apart, run_apply does.
CLI::App* setup_apply(CLI::App* mod, ModOptions& o) {
    CLI::App* sub = mod->add_subcommand(
        "apply", "Apply a mod pack to an archive in one rewrite, leaving a pack that takes it "
                 "back; or to every archive of a game folder it names, in one change, on top of "
                 "the packs applied before");
    sub->add_option("PACK", o.pack, "The mod pack (.sfxmod)")->required()->type_name("");
    sub->add_option("ARCHIVE", o.archive,
                    "The archive (.sfx), or the game folder; changed only on success")
        ->required()
        ->type_name("");
    sub->add_flag("--dry-run", o.dry_run, "Show what would be done and write nothing");
    sub->add_flag("--json", o.json, "Print the plan or the result as JSON");
    sub->add_flag("--force", o.force,
                  "Apply the rest when sounds have changed since the pack was made, leaving those "
                  "as they are; for a game folder also write over sounds changed from outside "
                  "since the mods were applied, keeping them beneath the pack");
    sub->add_flag("--under", o.under,
                  "For a game folder: put the pack beneath every pack applied, so that it gets "
                  "only the sounds no other pack has");
    add_wait_options(sub, o.wait);
    return sub;
}

CLI::App* setup_show(CLI::App* mod, ModOptions& o) {
    CLI::App* sub = mod->add_subcommand("show", "List what a mod pack holds, after checking it");
    sub->add_option("PACK", o.pack, "The mod pack (.sfxmod)")->required()->type_name("");
    sub->add_flag("--json", o.json, "Print its manifest as JSON");
    return sub;
}

int run_show(const ModOptions& o, std::ostream& out) {
    const sfx::ModPack pack(o.pack);
    // Done before anything is printed. No result is looked at, so a failure has to arrive as an
    // exception, and then nothing has been written to `out`.
    pack.check_all();
    const sfx::GameManifest& m = pack.game();
    if (o.json) {
        out << sfx::manifest_json(m);
        return kExitOk;
    }
    if (m.version == sfx::kPackVersion) {
        out << o.pack << ": a mod pack for " << printable_name(pack.manifest().archive) << ", "
            << sounds_text(pack.manifest().sounds.size()) << '\n';
    } else {
        // A game's pack spreads its sounds over several archives, so the headline needs their sum.
        std::size_t sounds = 0;
        for (const sfx::Manifest& part : m.archives)
            sounds += part.sounds.size();
        // Version and author are optional and bring their own leading text, so an empty one leaves
        // no stray blank or "by".
        out << o.pack << ": " << printable_name(m.info.name)
            << (m.info.version.empty() ? "" : " " + printable_name(m.info.version))
            << (m.info.author.empty() ? "" : " by " + printable_name(m.info.author))
            << ", a mod pack for " << archives_text(m) << ", " << sounds_text(sounds) << '\n';
        if (!m.info.description.empty()) out << printable_name(m.info.description) << '\n';
    }
    write_pack_table(m, out);
    return kExitOk;
}

// Each step's key in JSON and its words in the table.
struct StepNames {
    const char* key;
    const char* text;
};
// Changed leaves the switch and shares the final return, which also gives the function a result
// for a value outside the enumeration. With no default case, compilers can warn when a new step is
// not handled.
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
    // The rows are made as they are written: a pack may have tens of thousands of sounds.
    const auto row = [&](std::size_t i) {
        // Two numberings meet here: s.sound indexes the pack's list, while s.target is the sound's
        // number in the archive. They may differ when a sound was met by its name.
        const sfx::ApplyStep& s = plan.steps[i];
        const sfx::PackSound& p = pack.manifest(plan.part).sounds[s.sound];
        return std::vector<std::string>{std::to_string(s.target), printable_name(p.name),
                                        s.by_name ? "name" : "number", names_of(s.step).text,
                                        sound_text(p.replacement.entry)};
    };
    write_columns({"#", "name", "met by", "state", "replacement"}, plan.steps.size(), row,
                  {false, true, true, true, true}, out);
}

// The plan or the result; `reason`: why nothing was written, when it was refused.
Json apply_json(const ModOptions& o, const sfx::ModPack& pack, const sfx::ApplyPlan& plan,
                const sfx::ApplyResult* result, const std::string& reason = {}) {
    // "number" is the place in the archive and "pack_number" the one recorded in the pack, so a
    // script can see where a match by name has moved a sound.
    Json steps = Json::array();
    for (const sfx::ApplyStep& s : plan.steps) {
        const sfx::PackSound& p = pack.manifest(plan.part).sounds[s.sound];
        steps.push_back({{"number", s.target},
                         {"pack_number", p.number},
                         {"name", p.name},
                         {"met_by", s.by_name ? "name" : "number"},
                         {"state", names_of(s.step).key},
                         {"current", state_json(s.current)},
                         {"original", state_json(p.original)},
                         {"replacement", state_json(p.replacement)}});
    }
    // "written" needs both a result and a way back: a dry run or a refusal passes no result, and a
    // run that had nothing to replace leaves way_back empty.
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
    // Folders leave here first, so the refusal of --under below concerns single archives only.
    if (sfx::folder_exists(o.archive)) return run_apply_game(o, out, err);
    if (o.under) throw sfx::Error("--under goes with a game folder, not " + o.archive);
    const sfx::ModPack pack(o.pack);
    // The folder's mods first, then the archive: every change of a game's mods locks so.
    std::optional<sfx::GameLock> game;
    // Declared after `game`, so it is destroyed first and the locks are released in the reverse of
    // the order they were taken.
    std::optional<sfx::ArchiveLock> lock;
    // A dry run takes no locks and recovers nothing, as it must leave the folder untouched.
    if (!o.dry_run) {
        game.emplace(folder_of(o.archive), lock_wait(o.wait, err));
        // Recovery needs the folder's lock and has to come before the plan, which would otherwise
        // describe the archive as it was before the recovery.
        const std::string recovered = sfx::recover_held(*game);
        if (!recovered.empty()) err << "sfxtool: " << recovered << '\n';
        lock.emplace(o.archive, lock_wait(o.wait, err));
    }
    // On a real run both locks are already held here and stay held until the function returns, so
    // planning and writing fall under the same locks.
    const sfx::ApplyPlan plan = sfx::plan_apply(pack, o.archive, sfx::part_for(pack, o.archive));
    // Problems end the command even with --force, which concerns only changed sounds. JSON carries
    // the first problem as its reason and the whole list under "problems".
    if (!plan.problems.empty()) {
        if (o.json)
            out << apply_json(o, pack, plan, nullptr, plan.problems.front()).dump(2) << '\n';
        print_problems(plan.problems, o.archive + " was not changed", err);
        return kExitFailure;
    }
    // These warnings go to stderr, so they do not mix with JSON on stdout.
    for (const sfx::ApplyStep& s : plan.steps)
        if (s.step == sfx::PackStep::Changed)
            err << "sfxtool: " << o.archive << ": " << sound_label(s.target, plan.names[s.target])
                << " has changed since the pack was made"
                << (o.force ? "; it is left as it is\n" : "\n");
    // With 10 sounds of which 2 have changed, this is true without --force. With it, the command
    // goes on and those 2 are left as they are.
    const bool refused = !o.force && plan.count(sfx::PackStep::Changed) > 0;
    sfx::ApplyResult result;
    if (o.dry_run) {
        // Nothing is written on this path, but the pack's checks still run, so a dry run can fail
        // on the pack itself.
        pack.check_all();
    } else {
        // The bar lives only in this block. If the rewrite throws, its destructor ends the line
        // before the error message is printed further up.
        ProgressBar bar(err, stderr_is_terminal(), "Replacing");
        try {
            result = sfx::apply_recorded(pack, plan, o.force, bar.rewrite_callback(), *lock, *game);
        } catch (const sfx::Error& e) {
            // A script reads the refusal where it reads the result; the line goes to stderr too.
            if (o.json) out << apply_json(o, pack, plan, nullptr, e.what()).dump(2) << '\n';
            // Rethrown so that the caller still sees the failure; the JSON above is only an
            // additional report.
            throw;
        }
        bar.finish();
    }
    if (o.json) {
        // A dry run passes no result, although `result` exists, so "written" comes out false.
        out << apply_json(o, pack, plan, o.dry_run ? nullptr : &result,
                          refused ? "sounds have changed since the pack was made" : "")
                   .dump(2)
            << '\n';
        return refused ? kExitFailure : kExitOk;
    }
    // The table shows the plan, not the outcome: after a successful run the sounds just replaced
    // are still listed as "to replace".
    write_steps(pack, plan, out);
    const std::size_t replace = plan.count(sfx::PackStep::Replace);
    const std::string applied =
        std::to_string(plan.count(sfx::PackStep::Applied)) + " already applied";
    // A dry run gives the exit code of a refusal when changed sounds stand in the way, so a script
    // can test a pack without writing.
    if (o.dry_run) {
        out << (refused ? "Would refuse: sounds have changed since the pack was made"
                        : "Would replace " + sounds_text(replace) + " of " + o.archive +
                              " in one rewrite; " + applied)
            << "; nothing was written\n";
        return refused ? kExitFailure : kExitOk;
    }
    // An empty way_back is the sign that no rewrite took place, for example when every sound was
    // already applied. That counts as success.
    if (result.way_back.empty()) {
        out << "Nothing to do: " << applied << "; " << o.archive << " was not changed\n";
        return kExitOk;
    }
    // The count comes from the result, not from the plan, and the line ends in a command that can
    // be run as it stands, with the way back as its pack.
    out << "Applied " << o.pack << " to " << o.archive << ": " << sounds_text(result.replaced)
        << " replaced in one rewrite; " << applied << ". To take it back: sfxtool mod apply "
        << result.way_back << ' ' << o.archive << '\n';
    return kExitOk;
}

} // namespace

CLI::App* setup_mod(CLI::App& app, ModOptions& options) {
    CLI::App* mod = app.add_subcommand(
        "mod", "Mod packs (.sfxmod): sounds that travel, check what they are applied to and can "
               "be taken back; a game folder's packs stacked, any one taken back");
    mod->require_subcommand(1);
    // CLI11 subcommands inherit the parent's footer when they are created, so it is cleared after
    // each has been added. The order of this list is also the order in which they are added.
    for (CLI::App* sub :
         {setup_create(mod, options), setup_apply(mod, options), setup_show(mod, options),
          setup_list(mod, options), setup_remove(mod, options), setup_verify(mod, options),
          setup_rebase(mod, options)})
        sub->footer("");
    return mod;
}

// require_subcommand(1) ensures that a subcommand was given, so what is left at the end is "show".
// A new subcommand needs its own line here, or it would run as "show".
int run_mod(const CLI::App& mod, const ModOptions& options, std::ostream& out, std::ostream& err) {
    if (mod.got_subcommand("create")) return run_create(options, out, err);
    if (mod.got_subcommand("apply")) return run_apply(options, out, err);
    if (mod.got_subcommand("list")) return run_list(options, out, err);
    if (mod.got_subcommand("remove")) return run_remove(options, out, err);
    if (mod.got_subcommand("verify")) return run_verify(options, out, err);
    if (mod.got_subcommand("rebase")) return run_rebase(options, out, err);
    return run_show(options, out);
}

} // namespace sfxtool
