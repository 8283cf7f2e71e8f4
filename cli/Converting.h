// What `replace --convert` and `convert` share: the format options and a conversion with a
// progress bar. Only built with the conversion library.
#pragma once

#include "Commands.h"
#include "Convert.h"

#include <iosfwd>
#include <string>

namespace sfxtool {

// Adds --rate, --channels and --bits, bound into `options`, each checked against what a
// conversion can make.
void add_format_options(CLI::App* sub, FormatOptions& options);
sfx::FormatChoice choice_of(const FormatOptions& options);

// Converts `path` to `target` into `sink`, with a progress bar on a terminal; what the user should
// know of it (a file that ended early) goes to `err`, one line each.
sfx::ConvertResult convert_with_progress(const std::string& path, const sfx::WaveFormat& target,
                                         sfx::SampleSink& sink, std::ostream& err);

// The format sound `number` of `archive` is converted to: the entry's own, with the parts
// `options` give; checked, so a sound whose format cannot be made is refused, naming it.
sfx::WaveFormat sound_format(const std::string& archive, std::uint32_t number,
                             const FormatOptions& options);

} // namespace sfxtool
