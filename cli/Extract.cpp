// extract: one sound written as the canonical wave file unpack would write for it.
#include "Commands.h"
#include "Sfx.h"
#include "SoundNumber.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace sfxtool {

// The options are bound to the fields of `options` by reference and filled when the app parses, so
// `options` must outlive that parse. ARCHIVE is required, while WAVE may stay empty.
CLI::App* setup_extract(CLI::App& app, ExtractOptions& options) {
    CLI::App* sub = app.add_subcommand("extract", "Write one sound as a wave file");
    sub->add_option("ARCHIVE", options.archive, "The archive (.sfx)")->required()->type_name("");
    add_sound_number(sub, options.number);
    sub->add_option("WAVE", options.wave,
                    "The wave file to write; replaced only on success (default: NNNN.wav here)")
        ->type_name("");
    return sub;
}

// An empty WAVE means the name wave_name gives the number, in the current folder. The success line
// comes last, so an error thrown by ExtractSound leaves it unprinted.
int run_extract(const ExtractOptions& options, std::ostream& out, std::ostream& err) {
    recover_before_writing(options.archive, err);
    const std::string wave = options.wave.empty() ? sfx::wave_name(options.number) : options.wave;
    const sfx::RECORD r = sfx::ExtractSound(options.archive, options.number, wave);
    out << "Extracted sound " << options.number << " of " << options.archive << " into " << wave
        << " (" << r.length << " bytes of samples)\n";
    return 0;
}

} // namespace sfxtool
