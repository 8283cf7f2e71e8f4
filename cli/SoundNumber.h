// Sound numbers on the command line: decimal digits only. "0010" is sound 10, as unpack names its
// file 0010.wav; a sign, a blank, a base prefix or an empty argument is a usage error, never some
// sound that happens to parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace sfxtool {

// The number `text` names, or nothing when it is not all decimal digits or does not fit 32 bits.
std::optional<std::uint32_t> parse_sound_number(std::string_view text);

// Adds the positional NUMBER to `sub`, parsed into `number` by the rule above.
CLI::Option*
add_sound_number(CLI::App* sub, std::uint32_t& number,
                 const std::string& help =
                     "The sound's number, decimal from 0 (as `list` shows it; 0010 is 10)");

} // namespace sfxtool
