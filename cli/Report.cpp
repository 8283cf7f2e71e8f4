/*
 * Turns sounds, texts and lists of problems into the wording and JSON that commands print. Names
 * and problems meant for people pass through printable_name, and texts meant for JSON through
 * sfx::utf8_text.
 */
#include "Report.h"

#include "Listing.h"
#include "Text.h"

#include <ostream>

#ifdef SFX_HAVE_CONVERT
#include "Convert.h"
#endif

namespace sfxtool {

std::string sound_label(std::uint32_t number, const std::string& name) {
    const std::string shown = printable_name(name);
    // Emptiness is tested on the printable form, so that empty brackets are never shown.
    return "sound " + std::to_string(number) + (shown.empty() ? "" : " (" + shown + ")");
}

// The fields are copied as the entry holds them; only the duration is worked out from them.
Json entry_json(const sfx::RECORD& r) {
    return {{"length", r.length},
            {"format", r.format},
            {"channels", r.monost},
            {"rate", r.sps},
            {"avg_bytes_per_sec", r.abps},
            {"block_align", r.blocka},
            {"bits", r.bitps},
            {"extra", r.unk},
            {"duration", duration_seconds(r)}};
}

Json text_json(const std::string& text) {
    return sfx::utf8_text(text);
}

Json texts_json(const std::vector<std::string>& texts) {
    // Starting from an array makes an empty list come out as [] and not as null.
    Json list = Json::array();
    for (const std::string& t : texts)
        list.push_back(text_json(t));
    return list;
}

std::string sounds_text(std::size_t n) {
    // Zero takes the plural: "0 sounds".
    return std::to_string(n) + (n == 1 ? " sound" : " sounds");
}

std::string convert_hint(const std::string& path) {
#ifdef SFX_HAVE_CONVERT
    if (sfx::can_decode(path)) return "; --convert would take it";
#else
    (void)path;
#endif
    // Empty rather than an error, so callers can append the result without testing it.
    return {};
}

void print_problems(const std::vector<std::string>& problems, const std::string& outcome,
                    std::ostream& err) {
    for (const std::string& p : problems)
        err << "sfxtool: " << printable_name(p) << '\n';
    err << "sfxtool: " << problems.size() << (problems.size() == 1 ? " problem; " : " problems; ")
        << outcome << '\n';
}

} // namespace sfxtool
