#include "App.h"

#include "Commands.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <functional>
#include <ostream>

namespace sfxtool {
namespace {

// Messages from the core or from CLI11 may span lines; ours are always one line.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string usage_message(const CLI::App*, const CLI::Error& e) {
    std::string text = one_line(e.what());
    if (!text.empty() && text.back() != '.') text += '.';
    return "sfxtool: " + text + " Run with --help for more information.\n";
}

// Output lost to a full disk or a closed pipe must not look like success to a script.
int written(int code, std::ostream& out, std::ostream& err) {
    if (out.flush()) return code;
    err << "sfxtool: Cannot write the output\n";
    return kExitFailure;
}

struct Command {
    CLI::App* app;
    std::function<int(std::ostream&, std::ostream&)> run;
};

} // namespace

int run_sfxtool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"Lists, unpacks, packs, checks and edits Korvo sound archives (.sfx).", "sfxtool"};
    app.set_version_flag("--version", std::string("sfxtool ") + kVersion);
    app.require_subcommand(1);
    app.failure_message(usage_message);
    // CLI11 takes "/x" for an option on Windows by default; here it is always a path.
    app.allow_windows_style_options(false);
    app.footer("Run 'sfxtool SUBCOMMAND --help' for the arguments of one subcommand.");

    ListOptions list;
    UnpackOptions unpack;
    PackOptions pack;
    CheckOptions check;
    ReplaceOptions replace;
    ExtractOptions extract;
#ifdef SFX_HAVE_CONVERT
    ConvertOptions convert;
#endif
#ifdef SFX_HAVE_MODS
    ModOptions mod;
    CLI::App* mod_app = nullptr; // its subcommands say which job to run
#endif
    // A new subcommand is one more options struct and one more row here.
    const std::vector<Command> commands{
        {setup_list(app, list), [&](auto& o, auto& e) { return run_list(list, o, e); }},
        {setup_unpack(app, unpack), [&](auto& o, auto& e) { return run_unpack(unpack, o, e); }},
        {setup_pack(app, pack), [&](auto& o, auto& e) { return run_pack(pack, o, e); }},
        {setup_check(app, check), [&](auto& o, auto& e) { return run_check(check, o, e); }},
        {setup_replace(app, replace), [&](auto& o, auto& e) { return run_replace(replace, o, e); }},
        {setup_extract(app, extract), [&](auto& o, auto& e) { return run_extract(extract, o, e); }},
#ifdef SFX_HAVE_CONVERT
        {setup_convert(app, convert), [&](auto& o, auto& e) { return run_convert(convert, o, e); }},
#endif
#ifdef SFX_HAVE_MODS
        {mod_app = setup_mod(app, mod),
         [&](auto& o, auto& e) { return run_mod(*mod_app, mod, o, e); }},
#endif
    };

    for (const Command& command : commands)
        command.app->footer(""); // the hint above is for the top level only

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // --help and --version come here too, with exit code 0.
        return written(app.exit(e, out, err) == 0 ? kExitOk : kExitUsage, out, err);
    }
    int code = kExitUsage; // stays so only if CLI11 let no subcommand through
    try {
        for (const Command& command : commands)
            if (*command.app) code = command.run(out, err);
    } catch (const std::exception& e) {
        err << "sfxtool: " << one_line(e.what()) << '\n';
        return kExitFailure;
    }
    return written(code, out, err);
}

} // namespace sfxtool
