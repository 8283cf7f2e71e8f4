// A batch's one use of the conversion: a file of a folder made into the sound it replaces.
#pragma once

#include "Batch.h"
#include "Convert.h"
#include "Sfx.h"

namespace sfx {

// Decodes `file` and converts it to the format the sound `old` takes (entry_format with `choice`),
// as the single replace with conversion does; the samples go into `scratch`. With `archive`, as
// loud as the sound it replaces there (convert_matched). Throws sfx::Error naming the file (or the
// sound, for a format a conversion cannot make).
PreparedSound prepare_converted(const KeyedFile& file, const RECORD& old,
                                const FormatChoice& choice, Scratch& scratch,
                                const Progress& progress = {}, const File* archive = nullptr);

// The Prepare of a batch that converts every file (prepare_converted with `choice`); with
// `match`, each as loud as the sound it replaces in `archive`, which stays open to be measured
// while the batch is planned.
Prepare converting_preparer(const std::string& archive, const FormatChoice& choice, bool match);

// What a conversion that matched loudness tells of it: the gain on `sound`, and a warning
// (naming `path`) where one side was silent.
void note_match(const LoudnessMatch& match, std::uint32_t number, const std::string& path,
                PreparedSound& sound);

} // namespace sfx
