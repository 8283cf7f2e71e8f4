/*
 * Plans a folder's files as one batch against an archive and shows the plan as a table or as JSON.
 * plan_with_progress picks how a file becomes a sound (read as a wave or converted, then edited if
 * asked) and hands that function to sfx::plan_folder, which reports back to a progress bar. The
 * finished plan goes to write_plan or plan_json, which only read it. An empty gain_text marks a
 * sound without a gain to show, and both writers go by it.
 */
#include "Planning.h"

#include "Editing.h"
#include "Listing.h"
#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#ifdef SFX_HAVE_CONVERT
#include "Prepare.h"
#endif

namespace sfxtool {

namespace {

// Either flag alone selects the converting preparer, so match_loudness converts even when
// `convert` is false. Built without SFX_HAVE_CONVERT, the flags and the format have no effect and
// files go through prepare_wave.
sfx::Prepare preparer(const std::string& archive, bool convert, const FormatOptions& format,
                      bool match_loudness) {
#ifdef SFX_HAVE_CONVERT
    if (convert || match_loudness)
        return sfx::converting_preparer(
            archive, sfx::FormatChoice{format.rate, format.channels, format.bits}, match_loudness);
#else
    (void)archive, (void)convert, (void)format, (void)match_loudness;
#endif
    return [](const sfx::KeyedFile& f, const sfx::RECORD& old, sfx::Scratch&) {
        try {
            return sfx::prepare_wave(f, old);
        } catch (const sfx::Error& e) {
            // The hint is empty unless the decoder could take the file, so the message may pass on
            // unchanged. The new exception is a plain sfx::Error, whatever derived type was
            // caught.
            throw sfx::Error(e.what() + convert_hint(f.path));
        }
    };
}

} // namespace

sfx::Plan plan_with_progress(const std::string& archive, const std::string& folder, bool convert,
                             const FormatOptions& format, bool match_loudness, std::ostream& err,
                             const sfx::SoundEdit* edit) {
    ProgressBar bar(err, stderr_is_terminal(), convert ? "Converting" : "Reading");
    sfx::Prepare prepare = preparer(archive, convert, format, match_loudness);
    sfx::PassedBy sidecars;
    // A null `edit` leaves the preparer as it is and sidecars unrecognised. A pointer to an edit
    // that changes nothing still matters: sidecars are then looked for and passed by.
    if (edit) {
        // Wrapping comes after the choice of preparer, so edits work on samples that are already
        // converted and matched in loudness.
        prepare = editing_preparer(std::move(prepare), *edit);
        sidecars = [folder](const std::string& name) { return is_sidecar(folder, name); };
    }
    sfx::Plan plan = sfx::plan_folder(
        archive, folder, prepare,
        [&](std::size_t done, std::size_t total) { bar.update(done, total); }, sidecars);
    // The bar's line has to end before the warnings, which go to the same stream and would
    // otherwise continue it.
    bar.finish();
    for (const sfx::PlannedSound& s : plan.sounds)
        for (const std::string& warning : s.sound.warnings)
            err << "sfxtool: warning: " << printable_name(warning) << '\n';
    return plan;
}

namespace {

// "+7.5 dB", "-4.0 dB", "+6.0 dB, held down" (so as not to clip), "none" for silence.
std::string gain_cell(const sfx::PreparedSound& s) {
    // No text means no gain was worked out and leaves the cell blank; a text without a figure is
    // the "none" case.
    if (!s.gain_db) return s.gain_text.empty() ? "" : "none";
    char text[48];
    std::snprintf(text, sizeof text, "%+.1f dB%s", *s.gain_db, s.gain_limited ? ", held down" : "");
    return text;
}

} // namespace

void write_plan(const sfx::Plan& plan, std::ostream& out) {
    const bool gains =
        std::any_of(plan.sounds.begin(), plan.sounds.end(),
                    [](const sfx::PlannedSound& s) { return !s.sound.gain_text.empty(); });
    std::vector<std::vector<std::string>> rows;
    for (const sfx::PlannedSound& s : plan.sounds) {
        rows.push_back({std::to_string(s.number), printable_name(s.name), sound_text(s.old_entry),
                        "-> " + sound_text(s.sound.entry), printable_name(s.source)});
        // Goes in before the last cell, so five cells become six with the gain between "new" and
        // "file". Once one sound has a gain, each row gets the cell, even a blank one, to match
        // the six headings below.
        if (gains) rows.back().insert(rows.back().end() - 1, gain_cell(s.sound));
    }
    if (gains)
        write_columns({"#", "name", "old", "new", "gain", "file"}, rows,
                      {false, true, true, true, false, true}, out);
    else
        write_columns({"#", "name", "old", "new", "file"}, rows, {false, true, true, true, true},
                      out);
}

Json plan_json(const sfx::Plan& plan) {
    Json sounds = Json::array();
    for (const sfx::PlannedSound& s : plan.sounds) {
        sounds.push_back({{"number", s.number},
                          {"name", text_json(s.name)},
                          {"file", text_json(s.source)},
                          {"converted", s.sound.converted},
                          {"old", entry_json(s.old_entry)},
                          {"new", entry_json(s.sound.entry)}});
        // Decided for each sound, unlike the table's column: without a gain text the three keys
        // are absent, and with a text but no figure gain_db is null.
        if (!s.sound.gain_text.empty()) {
            Json& sound = sounds.back();
            sound["gain"] = text_json(s.sound.gain_text);
            sound["gain_db"] = s.sound.gain_db ? Json(*s.sound.gain_db) : Json(nullptr);
            sound["gain_limited"] = s.sound.gain_limited;
        }
    }
    return sounds;
}

} // namespace sfxtool
