#include "Prepare.h"

#include "Rewrite.h"

namespace sfx {

PreparedSound prepare_converted(const KeyedFile& file, const RECORD& old,
                                const FormatChoice& choice, Scratch& scratch,
                                const Progress& progress) {
    const WaveFormat target = entry_format(old, choice);
    check_target(target, file.path + ": sound " + std::to_string(file.number));
    FileSink sink(scratch.file(), scratch.end());
    const ConvertResult result = convert_audio(file.path, target, sink, progress);
    sink.flush();
    require_samples(result, file.path);
    // The entry's extra word is the replaced entry's own low half, as the format is the replaced
    // sound's: PCM devices ignore it.
    PreparedSound sound;
    sound.entry = ReplacedEntry(old, target, result.bytes);
    sound.bytes = scratch.added(result.bytes);
    sound.converted = true;
    sound.warnings = result.warnings;
    return sound;
}

} // namespace sfx
