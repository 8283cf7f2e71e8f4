// convert: any audio file the decoder reads made into a canonical PCM wave of a chosen format,
// for scripts and for checking a conversion by ear before it goes into an archive.
#include "Converting.h"
#include "Editing.h"
#include "Error.h"
#include "File.h"
#include "Outputs.h"
#include "Path.h"
#include "ProgressBar.h"
#include "Record.h"
#include "SoundNumber.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <optional>
#include <ostream>

namespace sfxtool {

// Each option binds to a std::optional, so a part left out stays empty and FormatOptions::any()
// can tell it from a given value. The checks here cover one value at a time; the whole format is
// passed to sfx::check_target once the open parts are filled in.
void add_format_options(CLI::App* sub, FormatOptions& options) {
    sub->add_option("--rate", options.rate, "Samples per second to convert to")
        ->check(CLI::Range(sfx::kMinConvertRate, sfx::kMaxConvertRate))
        ->type_name("R");
    // The upper limit is cast to int because both ends of CLI::Range must have the same type.
    sub->add_option("--channels", options.channels,
                    "Channels to convert to: more are averaged down to one, one is copied up")
        ->check(CLI::Range(1, int(sfx::kMaxConvertChannels)))
        ->type_name("C");
    sub->add_option("--bits", options.bits,
                    "Bits per sample to convert to: 8 (unsigned), 16, 24 or 32; 16 and 8 are "
                    "dithered")
        ->check(CLI::IsMember({8, 16, 24, 32}))
        ->type_name("B");
}

// The flag only sets `match`. That it implies --convert comes from converting() in the options
// struct, which counts match_loudness as a reason to convert.
CLI::Option* add_match_option(CLI::App* sub, bool& match, const std::string& what) {
    return sub->add_flag("--match-loudness", match,
                         "Make the converted sound as loud as " + what +
                             " (its loudest 400 ms), held down where a sample would clip; "
                             "implies --convert");
}

// The fields are filled by position: rate, channels, bits. Parts not given stay empty, which
// leaves them to the entry's own format in sound_format.
sfx::FormatChoice choice_of(const FormatOptions& options) {
    return {options.rate, options.channels, options.bits};
}

namespace {

// What the user should know of a conversion that went through.
void tell_conversion(const sfx::ConvertResult& result, const std::string& path, std::ostream& err) {
    for (const std::string& warning : result.warnings)
        err << "sfxtool: warning: " << warning << '\n';
    // A conversion without matching has no result.match, so that is tested before its silence is.
    if (result.match && result.match->silent())
        err << "sfxtool: warning: " << path << ": "
            << sfx::describe_match(*result.match, "the sound it replaces") << '\n';
}

} // namespace

// The samples stream into `sink`, which is not flushed here; the caller does that, as run_convert
// does. The bar and the warnings share `err`, so the bar is finished before tell_conversion writes
// its lines.
sfx::ConvertResult convert_with_progress(const std::string& path, const sfx::WaveFormat& target,
                                         sfx::SampleSink& sink, std::ostream& err,
                                         const std::optional<sfx::Loudness>& match_to) {
    ProgressBar bar(err, stderr_is_terminal(),
                    match_to ? "Measuring and converting" : "Converting");
    sfx::ConvertResult result =
        match_to ? sfx::convert_matched(path, target, *match_to, sink, bar.callback())
                 : sfx::convert_audio(path, target, sink, bar.callback());
    bar.finish();
    tell_conversion(result, path, err);
    return result;
}

sfx::Converted convert_to_memory(const std::string& path, const sfx::WaveFormat& target,
                                 std::ostream& err, const std::optional<sfx::Loudness>& match_to) {
    ProgressBar bar(err, stderr_is_terminal(),
                    match_to ? "Measuring and converting" : "Converting");
    // `match_to` is passed on as an optional, set or empty, so this needs no choice between two
    // calls as in convert_with_progress.
    sfx::Converted result = sfx::convert_matched(path, target, match_to, bar.callback());
    bar.finish();
    tell_conversion(result, path, err);
    return result;
}

sfx::Loudness sound_loudness(const std::string& archive, std::uint32_t number) {
    sfx::File file(archive, sfx::File::Mode::Read);
    const sfx::Directory dir = sfx::read_directory(file, archive);
    // Sound numbers are indexes from 0: an archive of 3 sounds takes 0 to 2, and 3 is refused here
    // before it could index past the records.
    if (number >= dir.records.size()) throw sfx::no_such_sound(archive, number, dir);
    return sfx::measure_sound(file, dir.records[number], number);
}

// The text starts with a comma because it is appended directly after the format in the summary's
// brackets.
std::string match_summary(const sfx::ConvertResult& result, const std::string& sound) {
    return result.match ? ", " + sfx::describe_match(*result.match, sound) : std::string();
}

sfx::WaveFormat sound_format(const std::string& archive, std::uint32_t number,
                             const FormatOptions& options) {
    sfx::File file(archive, sfx::File::Mode::Read);
    sfx::Directory dir;
    try {
        dir = sfx::read_directory(file, archive);
    } catch (const sfx::Error& e) {
        // A wave or some other file given where an archive belongs: say that first, then what the
        // directory check found.
        std::string why = e.what();
        // The new message already begins with the archive's path, so a leading "PATH: " is cut
        // from the inner one; the 2 is the length of ": ". For example, "a.wav: bad header"
        // becomes "a.wav is not a sound archive, or a damaged one (bad header)".
        if (why.starts_with(archive + ": ")) why.erase(0, archive.size() + 2);
        throw sfx::Error(archive + " is not a sound archive, or a damaged one (" + why + ")");
    }
    // This stands outside the try block, so a wrong number in a good archive is not reported as a
    // damaged archive.
    if (number >= dir.records.size()) throw sfx::no_such_sound(archive, number, dir);
    const sfx::WaveFormat target = sfx::entry_format(dir.records[number], choice_of(options));
    sfx::check_target(target, archive + ": sound " + std::to_string(number));
    return target;
}

namespace {

// "ARCHIVE:NUMBER", split at the last colon (a Windows path has one of its own); the number is
// read as sound numbers always are.
std::optional<std::pair<std::string, std::uint32_t>> parse_like(const std::string& text) {
    // In "C:\a.sfx:3" the last colon is at index 8, which gives the path "C:\a.sfx" and the number
    // 3. A colon at index 0 would leave no path and is refused. Empty text has no colon and gives
    // nullopt, which is how the callers learn that --like was not given.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    const auto number = parse_sound_number(std::string_view(text).substr(colon + 1));
    if (!number) return std::nullopt;
    return std::make_pair(text.substr(0, colon), *number);
}

// Without --like, what the options leave open comes from the input: its rate and channels, and
// its integer depth (16 bits for float and compressed input).
sfx::WaveFormat input_format(const ConvertOptions& options) {
    // The input is opened here only for its properties; the conversion is later given the path,
    // not this object.
    const sfx::AudioFile in(options.input);
    const sfx::AudioInfo& info = in.info();
    // Each part is settled on its own: --rate 22050 with a 44100 Hz stereo input of 24 bits gives
    // 22050 Hz, 2 channels and 24 bits. An int_bits of 0 means there is no integer depth to keep,
    // hence the 16.
    const sfx::WaveFormat target = sfx::pcm_format(
        options.format.channels.value_or(info.channels), options.format.rate.value_or(info.rate),
        options.format.bits.value_or(std::uint16_t(info.int_bits > 0 ? info.int_bits : 16)));
    sfx::check_target(target, options.input);
    return target;
}

} // namespace

CLI::App* setup_convert(CLI::App& app, ConvertOptions& options) {
    CLI::App* sub = app.add_subcommand(
        "convert", "Convert any audio file to a PCM wave, in the format of an archive's sound or "
                   "one given");
    sub->add_option("IN", options.input,
                    "The audio file: WAV in any encoding, W64, RF64, AIFF, FLAC, Ogg Vorbis, "
                    "Opus, MP3")
        ->required()
        ->type_name("");
    sub->add_option("OUT", options.output, "The wave file to write (replaced if it exists)")
        ->required()
        ->type_name("");
    sub->add_option("--like", options.like,
                    "Take the format of sound NUMBER of ARCHIVE; --rate, --channels and --bits "
                    "change parts of it. Without --like what they leave open comes from IN (16 "
                    "bits for float and compressed input)")
        ->check([](const std::string& text) -> std::string {
            // An empty string tells CLI11 that the value is good. Since bad text stops here, a
            // non-empty `like` can be parsed again later without a second error message.
            return parse_like(text) ? "" : "--like takes ARCHIVE:NUMBER, with NUMBER in digits";
        })
        ->type_name("ARCHIVE:NUMBER");
    add_format_options(sub, options.format);
    sub->add_flag("--force", options.force,
                  "Write OUT even where it is a sound archive, which the wave then replaces");
    add_match_option(sub, options.match_loudness, "the --like sound");
    add_edit_options(sub, options.edit);
    add_wait_options(sub, options.wait);
    // These rules join several options, so they are tested only after the whole subcommand is
    // parsed. The callback keeps a reference to `options`, which must therefore outlive the parse;
    // run_sfxtool holds the struct in its own frame. A ValidationError thrown here ends as a usage
    // error, not a failed job.
    sub->parse_complete_callback([&options] {
        if (options.like.empty() && !options.format.any())
            throw CLI::ValidationError("convert", "give --like ARCHIVE:NUMBER or at least one of "
                                                  "--rate, --channels, --bits");
        if (options.like.empty() && options.match_loudness)
            throw CLI::ValidationError("--match-loudness", "--match-loudness needs --like");
        if (options.like.empty() && options.edit.fit)
            throw CLI::ValidationError("--fit", "--fit needs --like");
    });
    return sub;
}

namespace {

// A wave written over a sound archive would take every sound of it away: only with --force.
void refuse_archive_output(const ConvertOptions& options) {
    // --force skips both tests below, the one for the --like archive included.
    if (options.force || !sfx::file_exists(options.output)) return;
    // The --like archive is tested first because its message says more than the general one, and
    // does not suggest --force.
    const auto like = parse_like(options.like);
    if (like && same_file(like->first, options.output))
        throw sfx::Error(options.output + " is the archive --like takes the format from; the wave "
                                          "would replace it. Give another OUT");
    // An archive with 0 sounds passes, as there is no sound in it to lose.
    if (const auto sounds = sounds_in_archive(options.output); sounds && *sounds > 0)
        throw sfx::Error(options.output + " is a sound archive of " + std::to_string(*sounds) +
                         " sounds; the wave would replace it. Give another OUT, or --force to "
                         "replace it all the same");
}

// The length of the --like sound, for --fit, in frames at `rate`.
std::uint64_t like_length(const std::string& archive, std::uint32_t number, std::uint32_t rate) {
    // The length is wanted at the target's rate because the edit works on samples already
    // converted: a sound of one second counts as 44100 frames when the target is 44100 Hz,
    // whatever its own rate.
    sfx::File file(archive, sfx::File::Mode::Read);
    const sfx::Directory dir = sfx::read_directory(file, archive);
    if (number >= dir.records.size()) throw sfx::no_such_sound(archive, number, dir);
    return sfx::fit_length(dir.records[number], rate);
}

// The conversion goes through memory, where the edits are made before the wave is written.
sfx::ConvertResult convert_edited(const ConvertOptions& options, const sfx::WaveFormat& target,
                                  const std::optional<sfx::Loudness>& match_to,
                                  sfx::SampleSink& sink, std::ostream& err) {
    // Stays empty without --fit, so the --like archive is not opened again for a length nobody
    // needs.
    std::optional<std::uint64_t> original;
    if (const auto like = parse_like(options.like); like && options.edit.fit)
        original = like_length(like->first, like->second, target.rate);
    sfx::Converted converted = convert_to_memory(options.input, target, err, match_to);
    const std::vector<std::uint8_t> edited =
        sfx::apply_edit(converted.samples, target, options.edit, original, options.input);
    sink.write(edited);
    // Keeps what the summary needs from the conversion, such as the loudness match, then corrects
    // what the edit changed. `bytes` becomes the length in the wave header: 2 s of 16-bit mono at
    // 44100 Hz is 176400 bytes, but trimmed to 0.5 s it must say 44100. `exact` is cleared so that
    // the summary does not claim an exact copy.
    sfx::ConvertResult result = std::move(converted);
    result.bytes = edited.size();
    result.exact = false;
    return result;
}

} // namespace

// Everything that can be refused from the arguments and the --like archive is settled before the
// output is opened: first the target format and loudness, then the check on OUT, then the lock.
int run_convert(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
    sfx::WaveFormat target;
    std::optional<sfx::Loudness> match_to;
    std::string sound;
    if (const auto like = parse_like(options.like)) {
        target = sound_format(like->first, like->second, options.format);
        if (options.match_loudness) match_to = sound_loudness(like->first, like->second);
        sound = "sound " + std::to_string(like->second) + " of " + like->first;
    } else {
        target = input_format(options);
    }
    refuse_archive_output(options);
    // An archive that --force replaces is another program's to finish writing first.
    std::optional<sfx::ArchiveLock> lock;
    // The lock is taken only where OUT is already an archive; a new file or a plain wave needs
    // none. Recovery comes first, so an interrupted change of the folder's mods is settled before
    // this write begins.
    if (sfx::file_exists(options.output) && sounds_in_archive(options.output)) {
        recover_before_writing(options.output, err);
        lock.emplace(options.output, lock_wait(options.wait, err));
    }
    // `lock` is declared before `file`, so it is destroyed after it and the pointer handed over
    // stays valid for the file's whole life.
    sfx::AtomicFile file(options.output, lock ? &*lock : nullptr);
    // The samples go in behind the canonical header, which is written once their length is known.
    sfx::FileSink sink(file.file(), sfx::kWaveHeaderSize);
    const sfx::ConvertResult result =
        options.edit.any() ? convert_edited(options, target, match_to, sink, err)
                           : convert_with_progress(options.input, target, sink, err, match_to);
    // Samples still held in the sink must reach the file before the header is written and the file
    // committed.
    sink.flush();
    const auto length = std::uint32_t(result.bytes);
    file.file().write_at(0, sfx::encode_wave_header(sfx::make_wave_header(
                                length, target.channels, std::int32_t(target.rate), target.bits)));
    // Commit comes last, after samples and header; an exception in any step above leaves it
    // uncalled.
    file.commit();
    out << "Converted " << options.input << " to " << options.output << " ("
        << sfx::describe_format(target) << match_summary(result, sound) << ", " << length
        << " bytes" << (result.exact ? ", samples copied exactly" : "")
        << (options.edit.any() ? ", edited" : "") << ")\n";
    return 0;
}

} // namespace sfxtool
