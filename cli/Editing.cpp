/*
 * Reads the edits asked for a new sound and applies them while a replacement is prepared. The same
 * option definitions serve the command line and the sidecar file beside a sound, so both take the
 * same syntax. The preparer built here runs another preparer first, picks the sidecar's edits or
 * else the common ones, and puts the edited bytes into the scratch in place of the sound it was
 * given.
 */
#include "Editing.h"

#include "Error.h"
#include "File.h"
#include "Path.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <sstream>

namespace sfxtool {

void add_edit_options(CLI::App* sub, sfx::SoundEdit& edit) {
    sub->add_option_function<std::string>(
           "--trim",
           [&edit](const std::string& text) {
               // The check below has refused text that does not parse before this runs, so `range`
               // is used without a test.
               const auto range = sfx::parse_trim(text);
               edit.trim_start = range->start;
               edit.trim_end = range->end;
           },
           "Keep only START to END of the new sound, in seconds; either may be left out "
           "(0.5: keeps all from 0.5 s on)")
        ->check([](const std::string& text) -> std::string {
            return sfx::parse_trim(text) ? "" : "--trim takes START:END in seconds";
        })
        ->type_name("START:END");
    sub->add_option("--fade-in", edit.fade_in, "Fade the new sound in over S seconds")
        ->check(CLI::NonNegativeNumber)
        ->type_name("S");
    sub->add_option("--fade-out", edit.fade_out, "Fade the new sound out over S seconds")
        ->check(CLI::NonNegativeNumber)
        ->type_name("S");
    // Unlike the fades, the gain has no check for negative numbers, since below 0 means quieter.
    sub->add_option("--gain", edit.gain_db,
                    "Make the new sound louder (or, below 0, quieter) by DB decibels; samples "
                    "that would pass full scale are clipped")
        ->type_name("DB");
    sub->add_flag("--fit", edit.fit,
                  "Fit the new sound to the length of the sound it replaces: cut, with a short "
                  "fade where it cuts, or padded with silence");
}

// The ending is added to the full name, so "a.wav" and "a.flac" have separate sidecars.
std::string sidecar_of(const std::string& path) {
    return path + ".edit";
}

// No sidecar gives nullopt, while an empty one gives a SoundEdit with nothing set, which still
// overrides the common edits.
std::optional<sfx::SoundEdit> read_sidecar(const std::string& path) {
    const std::string sidecar = sidecar_of(path);
    if (!sfx::file_exists(sidecar)) return std::nullopt;
    std::ifstream in(sfx::to_path(sidecar), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) throw sfx::Error(sidecar + ": cannot be read");
    std::string options = text.str();
    // Options may stand on separate lines; the parser gets them as one line.
    for (char& c : options)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    sfx::SoundEdit edit;
    CLI::App app{"edits", sidecar};
    app.allow_windows_style_options(false);
    add_edit_options(&app, edit);
    try {
        // False says that the text does not begin with a program name.
        app.parse(options, false);
    } catch (const CLI::ParseError& e) {
        throw sfx::Error(sidecar + ": " + e.what());
    }
    return edit;
}

// "a.wav.edit" counts only while "a.wav" exists beside it; a bare ".edit" has no base name and is
// refused.
bool is_sidecar(const std::string& folder, const std::string& file_name) {
    static const std::string kEnd = ".edit";
    if (file_name.size() <= kEnd.size() || !file_name.ends_with(kEnd)) return false;
    const std::string base = file_name.substr(0, file_name.size() - kEnd.size());
    return sfx::file_exists(sfx::join_path(folder, base));
}

// The lambda owns `inner` and a copy of `all`, so it can outlive this call.
sfx::Prepare editing_preparer(sfx::Prepare inner, const sfx::SoundEdit& all) {
    return [inner = std::move(inner), all](const sfx::KeyedFile& file, const sfx::RECORD& old,
                                           sfx::Scratch& scratch) {
        sfx::PreparedSound sound = inner(file, old, scratch);
        const std::optional<sfx::SoundEdit> own = read_sidecar(file.path);
        // The sidecar replaces the common edits whole; with --gain 3 and a sidecar of "--fade-in
        // 1", only the fade is made.
        const sfx::SoundEdit& edit = own ? *own : all;
        if (!edit.any()) return sound;
        scratch.flush(); // a converted sound may still be held back
        std::vector<std::uint8_t> bytes(std::size_t(sound.bytes.size()));
        sfx::SoundReader(sound.bytes).read_at(0, bytes);
        const std::vector<std::uint8_t> edited = sfx::apply_edit(
            bytes, sfx::entry_wave_format(sound.entry), edit, sfx::entry_frames(old), file.path);
        scratch.append(edited);
        sound.bytes = scratch.added(edited.size());
        scratch.flush();
        // The entry must give the edited length, or it would describe the sound as it was before
        // the edit.
        sound.entry.length = std::int32_t(edited.size());
        return sound;
    };
}

} // namespace sfxtool
