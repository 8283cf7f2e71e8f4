// replace: one sound of an archive swapped for a wave file, through the core's rewrite.
#include "Commands.h"
#include "Editing.h"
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
    add_match_option(sub, options.match_loudness, "the sound it replaces");
#endif
    add_edit_options(sub, options.edit);
    add_from_options(sub, options, number, wave);
    add_wait_options(sub, options.wait);
    return sub;
}

namespace {

sfx::ReplaceWave load_wave(const ReplaceOptions& options) {
    try {
        // Without the extra-size field in its "fmt " chunk the entry's extra word becomes 0.
        return sfx::load_replace_wave(options.wave, {}, sfx::playable_format);
    } catch (const sfx::WaveLoadError& e) {
        throw sfx::Error(e.path() + ": " + e.what() + convert_hint(options.wave));
    }
}

// Writes the new sound into the archive: `entry` is the replaced one's place with the new
// fields, `bytes` its samples.
void rewrite(const ReplaceOptions& options, sfx::ArchiveLock& lock, const sfx::RECORD& entry,
             const sfx::SoundBytes& bytes, std::ostream& err) {
    ProgressBar bar(err, stderr_is_terminal(), "Replacing");
    sfx::RewriteArchive(options.archive, options.number, entry, bytes, bar.rewrite_callback(),
                        &lock);
    bar.finish();
}

sfx::RECORD entry_of(const ReplaceOptions& options, const sfx::ArchiveLock& lock,
                     const sfx::WaveFormat& format, std::uint64_t length) {
    const sfx::Directory dir = sfx::read_directory(lock.file(), options.archive);
    if (options.number >= dir.records.size())
        throw sfx::no_such_sound(options.archive, options.number, dir);
    return sfx::ReplacedEntry(dir.records[options.number], format, length);
}

// The new sound's samples as the edits make them, against the sound they replace.
std::vector<std::uint8_t> edited(const ReplaceOptions& options, const sfx::ArchiveLock& lock,
                                 std::span<const std::uint8_t> samples,
                                 const sfx::WaveFormat& format) {
    const sfx::Directory dir = sfx::read_directory(lock.file(), options.archive);
    if (options.number >= dir.records.size())
        throw sfx::no_such_sound(options.archive, options.number, dir);
    return sfx::apply_edit(samples, format, options.edit,
                           sfx::fit_length(dir.records[options.number], format.rate), options.wave);
}

#ifdef SFX_HAVE_CONVERT
// An edited conversion is made in memory, edited there and written from there.
int replace_converted_edited(const ReplaceOptions& options, sfx::ArchiveLock& lock,
                             const sfx::WaveFormat& target,
                             const std::optional<sfx::Loudness>& match_to, std::ostream& out,
                             std::ostream& err) {
    const sfx::Converted result = convert_to_memory(options.wave, target, err, match_to);
    sfx::require_samples(result, options.wave);
    const std::vector<std::uint8_t> samples = edited(options, lock, result.samples, target);
    rewrite(options, lock, entry_of(options, lock, target, samples.size()),
            sfx::SoundBytes(samples), err);
    out << "Replaced sound " << options.number << " of " << options.archive << " by "
        << options.wave << " (converted to " << sfx::describe_format(target)
        << match_summary(result, "sound " + std::to_string(options.number)) << ", edited, "
        << samples.size() << " bytes)\n";
    return 0;
}

// The conversion goes into a scratch file beside the archive, on the same disk, so a sound of
// any length takes the same memory; the rewrite copies it from there.
int replace_converted(const ReplaceOptions& options, sfx::ArchiveLock& lock, std::ostream& out,
                      std::ostream& err) {
    const sfx::WaveFormat target = sound_format(options.archive, options.number, options.format);
    sfx::File scratch =
        sfx::File::temporary(sfx::parent_folder(sfx::resolve_link(options.archive)));
    sfx::FileSink sink(scratch, 0);
    // The entry's extra word is the replaced entry's own low half (24932 from the packer), as
    // the format is the replaced sound's: PCM devices ignore it.
    std::optional<sfx::Loudness> match_to;
    if (options.match_loudness) match_to = sound_loudness(options.archive, options.number);
    if (options.edit.any())
        return replace_converted_edited(options, lock, target, match_to, out, err);
    const sfx::ConvertResult result =
        convert_with_progress(options.wave, target, sink, err, match_to);
    sink.flush();
    sfx::require_samples(result, options.wave);
    rewrite(options, lock, entry_of(options, lock, target, result.bytes),
            sfx::SoundBytes(scratch, 0, result.bytes), err);
    out << "Replaced sound " << options.number << " of " << options.archive << " by "
        << options.wave << " (converted to " << sfx::describe_format(target)
        << match_summary(result, "sound " + std::to_string(options.number)) << ", " << result.bytes
        << " bytes)\n";
    return 0;
}
#endif

} // namespace

int run_replace(const ReplaceOptions& options, std::ostream& out, std::ostream& err) {
    if (!options.from.empty()) return run_replace_from(options, out, err);
    // Held from before the archive is first read (for the sound's format and loudness) to the
    // rename, so what another program writes meanwhile is neither lost nor overwritten.
    recover_before_writing(options.archive, err);
    sfx::ArchiveLock lock(options.archive, lock_wait(options.wait, err));
#ifdef SFX_HAVE_CONVERT
    if (options.converting()) return replace_converted(options, lock, out, err);
#endif
    const sfx::ReplaceWave wave = load_wave(options);
    if (options.edit.any()) {
        const std::vector<std::uint8_t> samples = edited(options, lock, wave.samples, wave.format);
        rewrite(options, lock, entry_of(options, lock, wave.format, samples.size()),
                sfx::SoundBytes(samples), err);
        out << "Replaced sound " << options.number << " of " << options.archive << " by "
            << options.wave << " (edited, " << samples.size() << " bytes)\n";
        return 0;
    }
    rewrite(options, lock, entry_of(options, lock, wave.format, wave.samples.size()),
            sfx::SoundBytes(wave.samples), err);
    out << "Replaced sound " << options.number << " of " << options.archive << " by "
        << options.wave << " (" << wave.samples.size() << " bytes)\n";
    return 0;
}

} // namespace sfxtool
