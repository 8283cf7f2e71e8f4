#include "Prepare.h"

#include "Rewrite.h"

namespace sfx {

PreparedSound prepare_converted(const KeyedFile& file, const RECORD& old,
                                const FormatChoice& choice, Scratch& scratch,
                                const Progress& progress) {
    const WaveFormat target = entry_format(old, choice);
    check_target(target, file.path + ": sound " + std::to_string(file.number));
    const Converted converted = convert_audio(file.path, target, progress);
    scratch.file().write_at(scratch.end(), converted.samples);
    // The entry's extra word is the replaced entry's own low half, as the format is the replaced
    // sound's: PCM devices ignore it.
    return {ReplacedEntry(old, converted.format, converted.samples.size()),
            scratch.added(converted.samples.size()), true};
}

} // namespace sfx
