#include "Prepare.h"

#include "Rewrite.h"

#include <memory>

namespace sfx {

PreparedSound prepare_converted(const KeyedFile& file, const RECORD& old,
                                const FormatChoice& choice, Scratch& scratch,
                                const Progress& progress, const File* archive) {
    const WaveFormat target = entry_format(old, choice);
    check_target(target, file.path + ": sound " + std::to_string(file.number));
    FileSink sink(scratch.file(), scratch.end());
    const ConvertResult result =
        archive ? convert_matched(file.path, target, measure_sound(*archive, old, file.number),
                                  sink, progress)
                : convert_audio(file.path, target, sink, progress);
    sink.flush();
    require_samples(result, file.path);
    // The entry's extra word is the replaced entry's own low half, as the format is the replaced
    // sound's: PCM devices ignore it.
    PreparedSound sound;
    sound.entry = ReplacedEntry(old, target, result.bytes);
    sound.bytes = scratch.added(result.bytes);
    sound.converted = true;
    sound.warnings = result.warnings;
    if (result.match) note_match(*result.match, file.number, file.path, sound);
    return sound;
}

Prepare converting_preparer(const std::string& archive, const FormatChoice& choice, bool match) {
    // The sounds replaced are measured where they lie in the archive, one after another.
    std::shared_ptr<const File> originals;
    if (match) originals = std::make_shared<const File>(archive, File::Mode::Read);
    return [choice, originals](const KeyedFile& f, const RECORD& old, Scratch& scratch) {
        return prepare_converted(f, old, choice, scratch, {}, originals.get());
    };
}

void note_match(const LoudnessMatch& match, std::uint32_t number, const std::string& path,
                PreparedSound& sound) {
    sound.gain_text = describe_match(match, "sound " + std::to_string(number));
    if (match.silent()) {
        sound.warnings.push_back(path + ": " + sound.gain_text);
        return;
    }
    sound.gain_db = match.gain_db;
    sound.gain_limited = match.limited;
}

} // namespace sfx
