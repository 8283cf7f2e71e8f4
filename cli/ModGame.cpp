// A game folder's stack of mod packs: mod apply PACK GAME, mod list, mod remove, mod verify and
// mod rebase. Each change of several archives is one transaction (the core's GameChange).
#include "App.h"
#include "GameMods.h"
#include "Listing.h"
#include "ModCommands.h"
#include "ProgressBar.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace sfxtool {

namespace {

// Runs the commands on a game folder and puts their outcome into words or JSON; the changes
// themselves are made in the core. Apply, remove and rebase share a path: game_options turns the
// command line into the core's options, the core gives back a plan of steps and fills a result,
// and report prints them and picks the exit code. An apply with nothing to do ends before report.
// List and verify ask the core for a view or a verification and print it themselves. Word of a
// recovery goes to err, so with --json out carries a single JSON document.
std::string from_text(const std::string& pack) {
    return pack.empty() ? "the original" : pack;
}

// The words scripts read in the JSON's "state", kept apart from step_text so that the wording for
// people can change without breaking them. The switch has no default, which lets a compiler warn
// about a kind added later; until then such a kind would read "stays".
const char* step_key(sfx::GameStepKind kind) {
    switch (kind) {
    case sfx::GameStepKind::Replace:
        return "replace";
    case sfx::GameStepKind::Applied:
        return "applied";
    case sfx::GameStepKind::Beneath:
        return "beneath";
    case sfx::GameStepKind::Changed:
        return "changed";
    case sfx::GameStepKind::Restore:
        return "restore";
    case sfx::GameStepKind::Stays:
        break;
    }
    return "stays";
}

// The state column of the table. A Restore step whose after is "Loud" and that was changed from
// outside reads "becomes Loud's (changed from outside)"; with an empty after and no outside change
// it reads "becomes the original". An empty after means the original for Stays too.
std::string step_text(const sfx::GameStep& s) {
    switch (s.kind) {
    case sfx::GameStepKind::Replace:
        return s.outside ? "to replace (changed from outside)" : "to replace";
    case sfx::GameStepKind::Applied:
        return "already applied";
    case sfx::GameStepKind::Beneath:
        return "beneath " + s.now;
    case sfx::GameStepKind::Changed:
        return "does not fit the game";
    case sfx::GameStepKind::Restore:
        return std::string("becomes ") + (s.after.empty() ? "the original" : s.after + "'s") +
               (s.outside ? " (changed from outside)" : "");
    case sfx::GameStepKind::Stays:
        break;
    }
    return s.after.empty() ? "is the original" : "stays " + s.after + "'s";
}

// Fields common to all kinds come first, then those of the kind: the steps of an apply name the
// sound they found and its replacement, a Restore says what the sound becomes. A Stays step gets
// no states at all, so a reader of the JSON must not count on "current" being there.
Json steps_json(const sfx::GamePlan& plan) {
    Json steps = Json::array();
    for (const sfx::GameStep& s : plan.steps) {
        Json j{{"archive", text_json(s.archive)},
               {"number", s.number},
               {"name", text_json(s.name)},
               {"state", step_key(s.kind)},
               {"now", text_json(s.now)},
               {"after", text_json(s.after)},
               {"outside", s.outside}};
        if (s.kind == sfx::GameStepKind::Restore || s.kind == sfx::GameStepKind::Stays) {
            if (s.kind == sfx::GameStepKind::Restore) {
                j["current"] = state_json(s.current);
                j["becomes"] = state_json(s.becomes);
            }
        } else {
            j["pack_number"] = s.pack_number;
            // Tells whether the pack's sound was matched to the game's by name or by number. The
            // two numbers can differ, which is why pack_number stands beside number.
            j["met_by"] = s.by_name ? "name" : "number";
            j["current"] = state_json(s.current);
            j["replacement"] = state_json(s.becomes);
        }
        steps.push_back(j);
    }
    return steps;
}

// One shape for apply, remove and rebase, for dry runs and for failures, so a script can read the
// same keys each time. Here reason is a single text, while problems holds the full list.
Json result_json(const ModOptions& o, const sfx::GamePlan& plan, const sfx::GameResult& result,
                 const std::string& reason) {
    Json conflicts = Json::array();
    for (const sfx::GameStep* s : plan.conflicts())
        conflicts.push_back({{"archive", text_json(s->archive)},
                             {"number", s->number},
                             {"name", text_json(s->name)},
                             {"pack", text_json(s->now)}});
    return {{"game", text_json(o.archive)},
            {"pack", text_json(plan.pack)},
            {"dry_run", o.dry_run},
            {"written", result.written},
            {"nothing_to_do", plan.nothing_to_do},
            {"archives", texts_json(result.archives)},
            {"kept", texts_json(result.kept)},
            {"recovered", text_json(result.recovered)},
            {"sounds", steps_json(plan)},
            {"conflicts", conflicts},
            {"problems", texts_json(plan.problems)},
            {"reason", text_json(reason)}};
}

// Apply has one column more, the pack each sound is from now. Rows, headings and column flags have
// to agree in length: five of each for apply, four otherwise.
void write_game_steps(const sfx::GamePlan& plan, bool apply, std::ostream& out) {
    std::vector<std::vector<std::string>> rows;
    for (const sfx::GameStep& s : plan.steps) {
        rows.push_back({printable_name(s.archive), std::to_string(s.number), printable_name(s.name),
                        printable_name(step_text(s))});
        if (apply) rows.back().push_back(printable_name(s.now));
    }
    if (apply)
        write_columns({"archive", "#", "name", "state", "now from"}, rows,
                      {true, false, true, true, true}, out);
    else
        write_columns({"archive", "#", "name", "state"}, rows, {true, false, true, true}, out);
}

// Filled by position, so the order must stay that of GameOptions. The callback comes from bar, so
// bar has to outlive the core call that is given these options.
sfx::GameOptions game_options(const ModOptions& o, ProgressBar& bar, std::ostream& err) {
    return {o.force, o.under, o.dry_run, lock_wait(o.wait, err), bar.rewrite_callback()};
}

// Goes to err, so that it can't end up in front of the JSON on out.
void tell_recovered(const sfx::GameResult& result, std::ostream& err) {
    if (!result.recovered.empty()) err << "sfxtool: " << result.recovered << '\n';
}

// What apply, remove and rebase print once the plan is made; the exit code.
int report(const ModOptions& o, const sfx::GamePlan& plan, const sfx::GameResult& result,
           bool apply, const std::string& done, std::ostream& out, std::ostream& err) {
    // The first problem stands for them all as the JSON's reason; it is empty when the plan has
    // none.
    const std::string reason = plan.problems.empty() ? "" : plan.problems.front();
    // Printed before the problems are looked at, so a failed run still gives its JSON on out, with
    // the problems as text on err besides.
    if (o.json) out << result_json(o, plan, result, reason).dump(2) << '\n';
    if (!plan.problems.empty()) {
        print_problems(plan.problems, o.archive + " was not changed", err);
        return kExitFailure;
    }
    if (o.json) return kExitOk;
    write_game_steps(plan, apply, out);
    for (const std::string& kept : result.kept)
        out << "Kept what was there from outside in " << kept << '\n';
    // A dry run counts planned steps, since nothing was written that could be counted. Apply plans
    // Replace steps, while remove and rebase plan Restore steps, so the flag picks the kind to
    // count.
    if (o.dry_run) {
        out << "Would change "
            << sounds_text(apply ? plan.count(sfx::GameStepKind::Replace)
                                 : plan.count(sfx::GameStepKind::Restore))
            << " in one change; nothing was written\n";
        return kExitOk;
    }
    // The callers build this sentence beforehand in every case; it is shown only here, after a
    // real change without problems.
    out << done << '\n';
    return kExitOk;
}

// The separator goes before each name but the first, and " and " before the last: A, B, C gives
// "A, B and C". The test for the first name comes before the test for the last, so a single name
// stands alone. No names give an empty text.
std::string archives_list(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + printable_name(names[i]);
    return text;
}

// For A.SFX and B.SFX the text ends " written in A.SFX and B.SFX, in one change". With no archives
// the "in" part is left out, as archives_list would give nothing to put after it.
std::string written_text(const sfx::GameResult& result) {
    return sounds_text(result.sounds) +
           (result.archives.empty() ? std::string(" written")
                                    : " written in " + archives_list(result.archives)) +
           ", in one change";
}

} // namespace

int run_apply_game(const ModOptions& o, std::ostream& out, std::ostream& err) {
    // The pack is opened before there is a progress bar, so a pack that can't be read fails
    // without one being drawn.
    const sfx::ModPack pack(o.pack);
    sfx::GameResult result;
    sfx::GamePlan plan;
    {
        // The bar has a block of its own: it is finished and gone before other text is printed,
        // while plan and result, declared outside, live on.
        ProgressBar bar(err, stderr_is_terminal(), "Replacing");
        plan = sfx::apply_to_game(pack, o.archive, game_options(o, bar, err), result);
        bar.finish();
    }
    tell_recovered(result, err);
    // Handled ahead of report, which would print the table and a closing line about sounds
    // written. With --json the usual object is still printed, with an empty reason.
    if (plan.nothing_to_do) {
        if (o.json)
            out << result_json(o, plan, result, "").dump(2) << '\n';
        else
            out << "Nothing to do: " << o.pack << " is applied to " << o.archive << " already, as "
                << printable_name(plan.pack) << '\n';
        return kExitOk;
    }
    // A notice and not a refusal: by now the core has done its work, and the exit code doesn't
    // depend on conflicts. With --json they are in the object's "conflicts" instead.
    const auto conflicts = plan.conflicts();
    if (!o.json && !conflicts.empty()) {
        err << "sfxtool: " << conflicts.size() << " of the pack's sounds "
            << (conflicts.size() == 1 ? "is" : "are") << " another pack's now; "
            << printable_name(plan.pack) << " goes on top of them (--under puts it beneath):\n";
        for (const sfx::GameStep* s : conflicts)
            err << "sfxtool:   " << printable_name(s->archive) << " "
                << sound_label(s->number, s->name) << ": " << printable_name(s->now) << '\n';
    }
    // The pack's name is put in quotes in the command shown, as it may hold spaces and has to
    // reach mod remove as one argument.
    return report(o, plan, result, true,
                  "Applied " + o.pack + " to " + o.archive + " as " + printable_name(plan.pack) +
                      ": " + written_text(result) + ". To take it back: sfxtool mod remove \"" +
                      printable_name(plan.pack) + "\" " + o.archive,
                  out, err);
}

CLI::App* setup_list(CLI::App* mod, ModOptions& o) {
    CLI::App* sub = mod->add_subcommand(
        "list", "List the packs applied to a game folder, in order, and where each sound they "
                "replace comes from now");
    sub->add_option("GAME", o.archive, "The game folder")->required()->type_name("");
    sub->add_flag("--json", o.json, "Print the packs and the sounds as JSON");
    add_wait_options(sub, o.wait);
    return sub;
}

int run_list(const ModOptions& o, std::ostream& out, std::ostream& err) {
    // Taken under the same waiting rule as the changes, from the --wait options. The rest of the
    // function reads this one view, so packs and sounds belong to the same moment.
    const sfx::GameView view = sfx::view_game(o.archive, lock_wait(o.wait, err));
    if (!view.recovered.empty()) err << "sfxtool: " << view.recovered << '\n';
    const auto& packs = view.state.packs;
    const auto archives_of = [](const sfx::AppliedPack& p) {
        std::vector<std::string> names;
        for (const sfx::Manifest& part : p.manifest.archives)
            names.push_back(part.archive);
        return names;
    };
    if (o.json) {
        Json list = Json::array(), sounds = Json::array();
        for (std::size_t i = 0; i < packs.size(); ++i) {
            const sfx::AppliedPack& p = packs[i];
            // Places count from 1 in the order of application, so the highest place is the pack on
            // top.
            list.push_back({{"place", i + 1},
                            {"name", text_json(p.info.name)},
                            {"version", text_json(p.info.version)},
                            {"author", text_json(p.info.author)},
                            {"description", text_json(p.info.description)},
                            {"file", text_json(p.file)},
                            {"outside", p.outside},
                            {"archives", texts_json(archives_of(p))},
                            {"sounds", p.sound_count()}});
        }
        // The last pack of a sound is where it comes from now, and the ones before it lie beneath,
        // lowest first: A, B, C gives from C and beneath A, B. Both back() and end() - 1 need each
        // sound to have at least one pack.
        for (const sfx::SoundSource& s : view.sounds)
            sounds.push_back({{"archive", text_json(s.archive)},
                              {"number", s.number},
                              {"name", text_json(s.name)},
                              {"from", text_json(s.packs.back())},
                              {"beneath", texts_json({s.packs.begin(), s.packs.end() - 1})}});
        out << Json{{"game", text_json(o.archive)}, {"packs", list}, {"sounds", sounds}}.dump(2)
            << '\n';
        return kExitOk;
    }
    // The text form stops here, while the JSON above gives a list of no packs in the same case.
    if (packs.empty()) {
        out << o.archive << ": no pack is applied\n";
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < packs.size(); ++i)
        rows.push_back({std::to_string(i + 1), printable_name(packs[i].info.name),
                        printable_name(packs[i].info.version), archives_list(archives_of(packs[i])),
                        std::to_string(packs[i].sound_count())});
    out << o.archive << ": " << packs.size() << (packs.size() == 1 ? " pack" : " packs")
        << " applied, the last on top\n";
    write_columns({"#", "name", "version", "archives", "sounds"}, rows,
                  {false, true, true, true, false}, out);
    // The same vector serves the second table, so the rows of the first have to go.
    rows.clear();
    for (const sfx::SoundSource& s : view.sounds) {
        std::string beneath;
        // Walks down from just below the top, so the table lists the nearest pack first, unlike
        // the JSON. With A, B, C the index starts at 2, is lowered before each use, and gives "B,
        // A". With one pack it starts at 0 and the loop doesn't run. Counting this way keeps the
        // unsigned index from going below zero.
        for (std::size_t i = s.packs.size() - 1; i-- > 0;)
            beneath += (beneath.empty() ? "" : ", ") + printable_name(s.packs[i]);
        rows.push_back({printable_name(s.archive), std::to_string(s.number), printable_name(s.name),
                        printable_name(s.packs.back()), beneath});
    }
    out << '\n';
    write_columns({"archive", "#", "name", "from", "beneath"}, rows,
                  {true, false, true, true, true}, out);
    return kExitOk;
}

CLI::App* setup_remove(CLI::App* mod, ModOptions& o) {
    CLI::App* sub = mod->add_subcommand(
        "remove", "Take back a pack applied to a game folder, whatever its place: each of its "
                  "sounds becomes what the next pack beneath has, or the original");
    // Neither PACK nor GAME is marked required, since --all changes how many are needed; the
    // callback below does that check.
    sub->add_option("PACK", o.pack, "The pack: the name mod list shows, or the pack's file")
        ->type_name("");
    sub->add_option("GAME", o.archive, "The game folder")->type_name("");
    sub->add_flag("--all", o.all,
                  "Take back every pack: every archive as it was before the first apply");
    sub->add_flag("--dry-run", o.dry_run, "Show what would be done and write nothing");
    sub->add_flag("--json", o.json, "Print the plan or the result as JSON");
    sub->add_flag("--force", o.force,
                  "Write over sounds changed from outside since the mods were applied, keeping "
                  "each as a wave file in the folder's mod state first");
    add_wait_options(sub, o.wait);
    sub->parse_complete_callback([&o] {
        // Positional arguments fill PACK first, so "remove --all GAME" leaves the folder in o.pack
        // and o.archive empty; the swap puts it right. It has to come before the next test, which
        // would otherwise take the folder for a PACK given along with --all.
        if (o.all && o.archive.empty()) std::swap(o.pack, o.archive);
        if (o.all && !o.pack.empty())
            throw CLI::ValidationError("--all", "give either PACK or --all");
        // Covers both forms: with --all only the folder can be lacking, without it a single
        // argument has gone to PACK and GAME is still empty.
        if (o.archive.empty()) throw CLI::RequiredError(o.all ? "GAME" : "PACK and GAME");
    });
    return sub;
}

int run_remove(const ModOptions& o, std::ostream& out, std::ostream& err) {
    sfx::GameResult result;
    sfx::GamePlan plan;
    {
        ProgressBar bar(err, stderr_is_terminal(), "Replacing");
        // With --all the core is given an empty pack name.
        plan = sfx::remove_from_game(o.all ? std::string() : o.pack, o.archive,
                                     game_options(o, bar, err), result);
        bar.finish();
    }
    tell_recovered(result, err);
    // The name comes from the plan and not from the command line, where PACK may have been given
    // as a file.
    return report(o, plan, result, false,
                  "Removed " + printable_name(plan.pack) + " from " + o.archive + ": " +
                      written_text(result),
                  out, err);
}

CLI::App* setup_verify(CLI::App* mod, ModOptions& o) {
    CLI::App* sub = mod->add_subcommand(
        "verify", "List every sound of a game folder that is not what its packs say (changed from "
                  "outside), archives replaced as a whole, and damage to the mod state; exit "
                  "status 0 when there is none");
    sub->add_option("GAME", o.archive, "The game folder")->required()->type_name("");
    sub->add_flag("--json", o.json, "Print what differs as JSON");
    add_wait_options(sub, o.wait);
    return sub;
}

int run_verify(const ModOptions& o, std::ostream& out, std::ostream& err) {
    const sfx::Verification v = sfx::verify_game(o.archive, lock_wait(o.wait, err));
    if (!v.recovered.empty()) err << "sfxtool: " << v.recovered << '\n';
    // In this form the problems go into the object and not to err. Both forms end in the same exit
    // code, taken from ok().
    if (o.json) {
        Json differences = Json::array();
        for (const sfx::Difference& d : v.differences)
            differences.push_back({{"archive", text_json(d.archive)},
                                   {"number", d.number},
                                   {"name", text_json(d.name)},
                                   {"pack", text_json(d.pack)},
                                   {"expected", state_json(d.expected)},
                                   {"found", state_json(d.found)}});
        out << Json{{"game", text_json(o.archive)},
                    {"ok", v.ok()},
                    {"differences", differences},
                    {"problems", texts_json(v.problems)}}
                   .dump(2)
            << '\n';
        return v.ok() ? kExitOk : kExitFailure;
    }
    // Problems and differences can occur together, so neither part returns early: the first go to
    // err, the second as a table to out.
    for (const std::string& p : v.problems)
        err << "sfxtool: " << printable_name(p) << '\n';
    if (!v.differences.empty()) {
        std::vector<std::vector<std::string>> rows;
        // "should be" names the pack the sound ought to come from, or the original where pack is
        // empty; the last two columns set the expected sound against the one found.
        for (const sfx::Difference& d : v.differences)
            rows.push_back({printable_name(d.archive), std::to_string(d.number),
                            printable_name(d.name), printable_name(from_text(d.pack)),
                            sound_text(d.expected.entry), sound_text(d.found.entry)});
        write_columns({"archive", "#", "name", "should be", "that is", "but is"}, rows,
                      {true, false, true, true, true, true}, out);
        out << o.archive << ": " << sounds_text(v.differences.size())
            << (v.differences.size() == 1 ? " is" : " are")
            << " not what the mods say; apply and remove write over such a sound only with "
               "--force, keeping it first\n";
    }
    if (v.ok()) out << o.archive << ": every sound is what the mods say\n";
    return v.ok() ? kExitOk : kExitFailure;
}

CLI::App* setup_rebase(CLI::App* mod, ModOptions& o) {
    CLI::App* sub = mod->add_subcommand(
        "rebase", "Make an archive of a game folder that was replaced (a game update) the new "
                  "base: the packs that still fit it are applied to it again, the others taken "
                  "off it");
    sub->add_option("GAME", o.archive, "The game folder")->required()->type_name("");
    // The archive's name is kept in o.modded, the field mod create uses for MODDED; run_rebase
    // reads it from there.
    sub->add_option("ARCHIVE", o.modded, "The archive's file name in the game folder")
        ->required()
        ->type_name("");
    sub->add_flag("--dry-run", o.dry_run, "Show what would be done and write nothing");
    sub->add_flag("--json", o.json, "Print the plan or the result as JSON");
    add_wait_options(sub, o.wait);
    return sub;
}

int run_rebase(const ModOptions& o, std::ostream& out, std::ostream& err) {
    sfx::GameResult result;
    sfx::RebasePlan rebase;
    {
        ProgressBar bar(err, stderr_is_terminal(), "Replacing");
        // A rebase gives more than a plan: also which packs were kept and which dropped for this
        // archive. The plan inside it is what report prints.
        rebase = sfx::rebase_archive(o.archive, o.modded, game_options(o, bar, err), result);
        bar.finish();
    }
    tell_recovered(result, err);
    // archives_list serves for pack names here. It gives an empty text for an empty list, so that
    // case gets words of its own.
    const std::string again = rebase.kept.empty() ? "no pack" : archives_list(rebase.kept);
    // For a rebase plan.pack holds the archive's name, not a pack's, and the sentence is built
    // around that.
    std::string done = "Made " + printable_name(rebase.plan.pack) + " of " + o.archive +
                       " the new base: applied again " + again + "; " + written_text(result);
    if (!rebase.dropped.empty())
        done += ". Taken off it, as their sounds there are not the ones they were made for: " +
                archives_list(rebase.dropped);
    // Passing false gives the table without "now from" and makes a dry run count Restore steps, as
    // for remove.
    return report(o, rebase.plan, result, false, done, out, err);
}

} // namespace sfxtool
