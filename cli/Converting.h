// What `replace --convert` and `convert` share: the format options and a conversion with a
// progress bar. Only built with the conversion library.
#pragma once

#include "Commands.h"
#include "Convert.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace sfxtool {

// Adds --rate, --channels and --bits, bound into `options`, each checked against what a
// conversion can make.
void add_format_options(CLI::App* sub, FormatOptions& options);
sfx::FormatChoice choice_of(const FormatOptions& options);
// Adds --match-loudness, bound into `match`, with `what` saying what the sound is matched to.
CLI::Option* add_match_option(CLI::App* sub, bool& match, const std::string& what);

// Converts `path` to `target` into `sink`, with a progress bar on a terminal; what the user should
// know of it (a file that ended early) goes to `err`, one line each.
// With `match_to`, as loud as a sound of that loudness (and a warning where one side is silent).
sfx::ConvertResult convert_with_progress(const std::string& path, const sfx::WaveFormat& target,
                                         sfx::SampleSink& sink, std::ostream& err,
                                         const std::optional<sfx::Loudness>& match_to = {});

// The same conversion into memory, for a sound that is edited before it is written.
sfx::Converted convert_to_memory(const std::string& path, const sfx::WaveFormat& target,
                                 std::ostream& err,
                                 const std::optional<sfx::Loudness>& match_to = {});

// The loudness of sound `number` of `archive`, to match a replacement to.
sfx::Loudness sound_loudness(const std::string& archive, std::uint32_t number);

// ", louder by 7.5 dB to match sound 3" for the summary line of a conversion that matched
// loudness; empty for one that did not.
std::string match_summary(const sfx::ConvertResult& result, const std::string& sound);

// The format sound `number` of `archive` is converted to: the entry's own, with the parts
// `options` give; checked, so a sound whose format cannot be made is refused, naming it.
sfx::WaveFormat sound_format(const std::string& archive, std::uint32_t number,
                             const FormatOptions& options);

} // namespace sfxtool
