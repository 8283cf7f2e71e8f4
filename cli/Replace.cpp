// replace: one sound of an archive swapped for a wave file, through the core's rewrite.
#include "Commands.h"
#include "Error.h"
#include "ProgressBar.h"
#include "Rewrite.h"
#include "SoundNumber.h"
#include "Wav.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace sfxtool {

CLI::App* setup_replace(CLI::App& app, ReplaceOptions& options) {
    CLI::App* sub =
        app.add_subcommand("replace", "Replace one sound of an archive by a PCM wave file");
    sub->add_option("ARCHIVE", options.archive, "The archive (.sfx); changed only on success")
        ->required()
        ->type_name("");
    add_sound_number(sub, options.number);
    sub->add_option("WAVE", options.wave, "The new sound: a PCM wave file")
        ->required()
        ->type_name("");
    return sub;
}

int run_replace(const ReplaceOptions& options, std::ostream& out, std::ostream& err) {
    sfx::ReplaceWave wave;
    try {
        // Without the extra-size field in its "fmt " chunk the entry's extra word becomes 0.
        // A record with no channels, bits, rate or frame size could never be played back.
        wave = sfx::load_replace_wave(options.wave, {}, [](const sfx::WaveFormat& f) {
            return f.channels != 0 && f.bits != 0 && f.rate != 0 && f.block_align != 0;
        });
    } catch (const sfx::WaveLoadError& e) {
        throw sfx::Error(e.path() + ": " + e.what());
    }
    {
        ProgressBar bar(err, stderr_is_terminal(), "Replacing");
        sfx::RewriteArchive(
            options.archive, options.number, wave.format, wave.samples,
            [&](const std::string& status, std::uint64_t done, std::uint64_t total) {
                // The step without its dots: the bar shows how far it is.
                bar.set_label(status.substr(0, status.find_last_not_of('.') + 1));
                bar.update(done, total);
            });
        bar.finish();
    }
    out << "Replaced sound " << options.number << " of " << options.archive << " by "
        << options.wave << " (" << wave.samples.size() << " bytes)\n";
    return 0;
}

} // namespace sfxtool
