#include "Planning.h"

#include "Listing.h"
#include "Report.h"

#include <ostream>

#ifdef SFX_HAVE_CONVERT
#include "Prepare.h"
#endif

namespace sfxtool {

namespace {

sfx::Prepare preparer(bool convert, const FormatOptions& format) {
#ifdef SFX_HAVE_CONVERT
    if (convert)
        return [choice = sfx::FormatChoice{format.rate, format.channels, format.bits}](
                   const sfx::KeyedFile& f, const sfx::RECORD& old, sfx::Scratch& scratch) {
            return sfx::prepare_converted(f, old, choice, scratch);
        };
#else
    (void)convert, (void)format;
#endif
    return [](const sfx::KeyedFile& f, const sfx::RECORD& old, sfx::Scratch&) {
        try {
            return sfx::prepare_wave(f, old);
        } catch (const sfx::Error& e) {
            throw sfx::Error(e.what() + convert_hint(f.path));
        }
    };
}

} // namespace

sfx::Plan plan_with_progress(const std::string& archive, const std::string& folder, bool convert,
                             const FormatOptions& format, std::ostream& err) {
    ProgressBar bar(err, stderr_is_terminal(), convert ? "Converting" : "Reading");
    sfx::Plan plan =
        sfx::plan_folder(archive, folder, preparer(convert, format),
                         [&](std::size_t done, std::size_t total) { bar.update(done, total); });
    bar.finish();
    for (const sfx::PlannedSound& s : plan.sounds)
        for (const std::string& warning : s.sound.warnings)
            err << "sfxtool: warning: " << printable_name(warning) << '\n';
    return plan;
}

void write_plan(const sfx::Plan& plan, std::ostream& out) {
    std::vector<std::vector<std::string>> rows;
    for (const sfx::PlannedSound& s : plan.sounds)
        rows.push_back({std::to_string(s.number), printable_name(s.name), sound_text(s.old_entry),
                        "-> " + sound_text(s.sound.entry), printable_name(s.source)});
    write_columns({"#", "name", "old", "new", "file"}, rows, {false, true, true, true, true}, out);
}

Json plan_json(const sfx::Plan& plan) {
    Json sounds = Json::array();
    for (const sfx::PlannedSound& s : plan.sounds)
        sounds.push_back({{"number", s.number},
                          {"name", text_json(s.name)},
                          {"file", text_json(s.source)},
                          {"converted", s.sound.converted},
                          {"old", entry_json(s.old_entry)},
                          {"new", entry_json(s.sound.entry)}});
    return sounds;
}

} // namespace sfxtool
