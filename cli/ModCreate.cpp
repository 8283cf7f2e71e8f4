// mod create: a pack of every sound MODDED changes in ORIGINAL, or of the files of a folder; of
// one archive, or of every archive of a game folder that changes.
#include "App.h"
#include "Game.h"
#include "GameMods.h"
#include "Index.h"
#include "Listing.h"
#include "Mod.h"
#include "ModCommands.h"
#include "Outputs.h"
#include "Planning.h"

#include <CLI/CLI.hpp>
#include <ostream>

#ifdef SFX_HAVE_CONVERT
#include "Converting.h"
#endif

namespace sfxtool {

// Declares the command's options and carries it out: two inputs are compared, or the files of a
// folder are planned, and the outcome is one pack file and a table of its sounds. run_create first
// has refuse_output check the -o path against what inputs_of lists, then goes by whether ORIGINAL
// is a folder: create_for_game handles a game, its own body one archive. With --from, problems in
// a plan end the run before a pack is written. Notes and problems go to err, the table and the
// closing line to out.
CLI::App* setup_create(CLI::App* mod, ModOptions& o) {
    CLI::App* sub = mod->add_subcommand(
        "create", "Make a mod pack of every sound MODDED changes in ORIGINAL, or of the files of a "
                  "folder (--from); of one archive, or of every archive of a game folder");
    sub->add_option("ORIGINAL", o.archive,
                    "The archive as it is (with --from: the archive the files are for), or a game "
                    "folder")
        ->required()
        ->type_name("");
    CLI::Option* modded = sub->add_option("MODDED", o.modded,
                                          "The same archive with sounds replaced, or the same "
                                          "game folder (archives matched by name, case aside)")
                              ->type_name("");
    CLI::Option* from =
        sub->add_option("--from", o.from,
                        "The files of this folder instead of MODDED, keyed (and converted) as "
                        "replace --from does it; for a game folder, a subfolder per archive named "
                        "after it (as unpack GAME DIR --names writes them), and files that hold "
                        "their sound's samples are left out")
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
    sub->add_option("--name", o.name,
                    "What the pack is called (mod show, mod list; a game's pack: PACK's stem "
                    "when not given)")
        ->type_name("TEXT");
    sub->add_option("--version", o.version, "The pack's own version")->type_name("TEXT");
    sub->add_option("--author", o.author, "Who made the pack")->type_name("TEXT");
    sub->add_option("--description", o.description, "What the pack does")->type_name("TEXT");
    // Runs once the subcommand's arguments are parsed, so both rules fail as usage errors before
    // run_create. MODDED can't simply be required(), since --from takes its place; excludes()
    // above covers the case of both being given.
    sub->parse_complete_callback([&o] {
        if (o.modded.empty() && o.from.empty()) throw CLI::RequiredError("MODDED or --from DIR");
        if (o.from.empty() && o.converting())
            throw CLI::ValidationError("--convert", "conversion options go with --from");
    });
    return sub;
}

namespace {

// The files a pack would be written over and must never be: the archives and index files it is
// made of, and the files of --from.
std::vector<std::string> inputs_of(const ModOptions& o) {
    std::vector<std::string> inputs;
    // The index file is optional: an archive without one adds just itself.
    const auto add_archive = [&](const std::string& archive) {
        inputs.push_back(archive);
        if (const auto index = sfx::find_index_file(folder_of(archive), sfx::file_name(archive)))
            inputs.push_back(*index);
    };
    const auto add_folder = [&](const std::string& folder) {
        for (const std::string& name : sfx::list_folder(folder))
            inputs.push_back(sfx::join_path(folder, name));
    };
    // The same test run_create branches on, so the list fits the mode that will run.
    if (sfx::folder_exists(o.archive)) {
        // MODDED may be empty (with --from) or not a folder at this point, as create_for_game
        // checks it later; the test below passes over it then.
        for (const std::string& game : {o.archive, o.modded})
            if (sfx::folder_exists(game))
                for (const std::string& name : sfx::archives_in(game))
                    add_archive(sfx::join_path(game, name));
        if (!o.from.empty())
            for (const std::string& sub : sfx::list_folder(o.from))
                if (sfx::folder_exists(sfx::join_path(o.from, sub)))
                    add_folder(sfx::join_path(o.from, sub));
    } else {
        add_archive(o.archive);
        if (!o.modded.empty()) inputs.push_back(o.modded);
    }
    // For a game this adds what lies directly in DIR to the subfolders' files added above; for one
    // archive it is the whole of --from.
    if (!o.from.empty()) add_folder(o.from);
    return inputs;
}

// A pack written over one of its own inputs would take away the sounds it was made of (a pack
// keeps only the hashes of the originals): never. Over another archive or wave: only with --force.
void refuse_output(const ModOptions& o) {
    // With no file at the path nothing can be lost, so the inputs need not be listed.
    if (!sfx::file_exists(o.pack)) return;
    // Compared as files on disk, not as text, so another spelling of the same path is caught too.
    // With -o ./A.SFX and the input A.SFX the message opens "./A.SFX is A.SFX, one of the files";
    // where the spelling is equal the input's name is dropped.
    for (const std::string& input : inputs_of(o))
        if (same_file(input, o.pack))
            throw sfx::Error(o.pack + " is " + (input == o.pack ? "" : input + ", ") +
                             "one of the files the pack is made from; the pack would replace it. "
                             "Give another -o");
    // This comes after the loop over the inputs, so --force lifts the two checks below but not the
    // refusal above.
    if (o.force) return;
    // An archive of 0 sounds is refused as well: the test is whether a count came back, not how
    // large it is.
    if (const auto sounds = sounds_in_archive(o.pack))
        throw sfx::Error(o.pack + " is a sound archive of " + std::to_string(*sounds) +
                         " sounds; the pack would replace it. Give another -o, or --force to "
                         "replace it all the same");
    if (is_wave_file(o.pack))
        throw sfx::Error(o.pack + " is a wave file; the pack would replace it. Give another -o, or "
                                  "--force to replace it all the same");
}

// The values go in by position, so their order here has to be that of PackInfo's fields; as they
// are all text, a swap would still compile.
sfx::PackInfo info_of(const ModOptions& o) {
    return {o.name, o.version, o.author, o.description};
}

void write_notes(const std::vector<std::string>& notes, std::ostream& err) {
    for (const std::string& note : notes)
        err << "sfxtool: note: " << printable_name(note) << '\n';
}

// The parts of a game's pack from a folder of sounds with a subfolder per archive, planned into
// `plans` (whose scratch files hold converted sounds: they must outlive the parts); nothing when
// there are problems, which are printed.
std::optional<std::vector<sfx::PackPart>>
parts_from(const ModOptions& o, std::vector<sfx::Plan>& plans, std::ostream& err) {
    // Gathered from the matching of folders and from each plan, so that one run reports them
    // together instead of stopping at the first archive.
    std::vector<std::string> problems;
    const auto folders = sfx::folders_for_archives(o.archive, o.from, problems);
    for (const sfx::ArchiveFolder& f : folders) {
        plans.push_back(plan_with_progress(f.archive, f.folder, o.converting(), o.format,
                                           o.match_loudness, err));
        problems.insert(problems.end(), plans.back().problems.begin(), plans.back().problems.end());
    }
    if (!problems.empty()) {
        print_problems(problems, "no pack was written", err);
        return std::nullopt;
    }
    std::vector<sfx::PackPart> parts;
    // Summed over the archives: 2 files left out of one part and 3 out of another give a single
    // note that 5 files hold the samples already.
    std::size_t same = 0;
    for (const sfx::Plan& plan : plans) {
        parts.push_back(sfx::plan_part(plan, true));
        same += parts.back().left_out;
    }
    if (same > 0)
        err << "sfxtool: note: " << same << (same == 1 ? " file holds" : " files hold")
            << " the samples its sound has already; left out\n";
    return parts;
}

// mod create for a whole game: two game folders, or a game folder and a folder of sounds.
int create_for_game(const ModOptions& o, std::ostream& out, std::ostream& err) {
    sfx::PackInfo info = info_of(o);
    // With -o mods/Loud.sfxmod and no --name the pack is called Loud. A pack of one archive gets
    // no such default.
    if (info.name.empty()) info.name = sfx::stem_of(sfx::file_name(o.pack));
    sfx::MadeGamePack made;
    // Owned here and not in parts_from, whose return would otherwise end the plans before
    // write_game_pack has used the parts. It stays empty when two game folders are compared.
    std::vector<sfx::Plan> plans;
    if (!o.from.empty()) {
        auto parts = parts_from(o, plans, err);
        // parts_from has printed the problems already, so only the exit code is left to give.
        if (!parts) return kExitFailure;
        made = sfx::write_game_pack(std::move(*parts), info, o.pack);
    } else {
        if (!sfx::folder_exists(o.modded))
            throw sfx::Error(o.modded + ": not a folder; a game folder is compared with another");
        made = sfx::create_game_pack(o.archive, o.modded, info, o.pack);
    }
    write_notes(made.notes, err);
    write_pack_table(made.manifest, out);
    std::size_t sounds = 0;
    for (const sfx::Manifest& part : made.manifest.archives)
        sounds += part.sounds.size();
    out << "Wrote " << o.pack << ": " << printable_name(info.name) << ", " << sounds_text(sounds)
        << " for " << archives_text(made.manifest) << '\n';
    return kExitOk;
}

} // namespace

// The output is checked before any planning or converting, so a refused -o costs no work and
// leaves the file there as it was. The refusal is thrown, not returned as an exit code.
int run_create(const ModOptions& o, std::ostream& out, std::ostream& err) {
    refuse_output(o);
    if (sfx::folder_exists(o.archive)) return create_for_game(o, out, err);
    const sfx::PackInfo info = info_of(o);
    // Null when described() is false. The pointer refers to the local info above, so it is good
    // for this call only.
    const sfx::PackInfo* described = o.described() ? &info : nullptr;
    sfx::MadePack made;
    if (!o.from.empty()) {
        // The plan has to live until create_pack returns, as its scratch files may hold the
        // converted sounds.
        const sfx::Plan plan =
            plan_with_progress(o.archive, o.from, o.converting(), o.format, o.match_loudness, err);
        if (!plan.problems.empty()) {
            print_problems(plan.problems, "no pack was written", err);
            return kExitFailure;
        }
        made = sfx::create_pack(plan, o.pack, described);
    } else {
        made = sfx::create_pack(o.archive, o.modded, o.pack, described);
    }
    write_notes(made.notes, err);
    // The one manifest is wrapped as a list of one archive, so the table code for a game's pack
    // serves here too. The version follows the same test that decided whether create_pack got the
    // info.
    write_pack_table({described ? sfx::kGamePackVersion : sfx::kPackVersion, info, {made.manifest}},
                     out);
    out << "Wrote " << o.pack << ": " << sounds_text(made.manifest.sounds.size()) << " for "
        << printable_name(made.manifest.archive) << '\n';
    return kExitOk;
}

} // namespace sfxtool
