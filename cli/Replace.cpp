// replace: one sound of an archive swapped for a wave file, through the core's rewrite.
#include "Commands.h"
#include "Error.h"
#include "ProgressBar.h"
#include "Report.h"
#include "Rewrite.h"
#include "SoundNumber.h"
#include "Wav.h"

#include <CLI/CLI.hpp>
#include <ostream>

#ifdef SFX_HAVE_CONVERT
#include "Converting.h"
#endif

namespace sfxtool {

CLI::App* setup_replace(CLI::App& app, ReplaceOptions& options) {
    CLI::App* sub =
        app.add_subcommand("replace", "Replace one sound of an archive by a PCM wave file");
    sub->add_option("ARCHIVE", options.archive, "The archive (.sfx); changed only on success")
        ->required()
        ->type_name("");
    CLI::Option* number = add_sound_number(sub, options.number);
    CLI::Option* wave = sub->add_option("WAVE", options.wave, "The new sound: a PCM wave file")
                            ->required()
                            ->type_name("");
#ifdef SFX_HAVE_CONVERT
    sub->add_flag("--convert", options.convert,
                  "WAVE may be any audio file; it is converted to the sound's format. --rate, "
                  "--channels and --bits change that part of it and imply --convert");
    add_format_options(sub, options.format);
#endif
    add_from_options(sub, options, number, wave);
    return sub;
}

namespace {

sfx::ReplaceWave load_wave(const ReplaceOptions& options, std::ostream& err) {
#ifdef SFX_HAVE_CONVERT
    if (options.convert || options.format.any()) {
        const sfx::WaveFormat target =
            sound_format(options.archive, options.number, options.format);
        sfx::Converted converted = convert_with_progress(options.wave, target, err);
        // The entry's extra word is the replaced entry's own low half (24932 from the packer),
        // as the format is the replaced sound's: PCM devices ignore it.
        return {converted.format, true, std::move(converted.samples)};
    }
#else
    (void)err;
#endif
    try {
        // Without the extra-size field in its "fmt " chunk the entry's extra word becomes 0.
        return sfx::load_replace_wave(options.wave, {}, sfx::playable_format);
    } catch (const sfx::WaveLoadError& e) {
        throw sfx::Error(e.path() + ": " + e.what() + convert_hint(options.wave));
    }
}

} // namespace

int run_replace(const ReplaceOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.from.empty()) return run_replace_from(options, out, err);
    const sfx::ReplaceWave wave = load_wave(options, err);
    {
        ProgressBar bar(err, stderr_is_terminal(), "Replacing");
        sfx::RewriteArchive(options.archive, options.number, wave.format, wave.samples,
                            bar.rewrite_callback());
        bar.finish();
    }
    out << "Replaced sound " << options.number << " of " << options.archive << " by "
        << options.wave << " (";
#ifdef SFX_HAVE_CONVERT
    if (options.convert || options.format.any())
        out << "converted to " << sfx::describe_format(wave.format) << ", ";
#endif
    out << wave.samples.size() << " bytes)\n";
    return 0;
}

} // namespace sfxtool
