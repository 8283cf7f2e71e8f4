/*
 * Reads sound numbers strictly and adds the NUMBER argument that uses the same parser twice: first
 * as a check that turns bad text into a usage error, then to store the value.
 */
#include "SoundNumber.h"

#include <CLI/CLI.hpp>
#include <charconv>

namespace sfxtool {

std::optional<std::uint32_t> parse_sound_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, 10);
    // Digits alone may still be too large: "4294967295" is accepted, "4294967296" is out of range
    // and gives nothing.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return n;
}

CLI::Option* add_sound_number(CLI::App* sub, std::uint32_t& number, const std::string& help) {
    const CLI::Validator decimal(
        [](std::string& text) -> std::string {
            if (parse_sound_number(text)) return {};
            return "'" + text + "' is not a sound number (decimal digits, from 0)";
        },
        "", "sound number");
    return sub
        ->add_option_function<std::string>(
            "NUMBER", [&number](const std::string& text) { number = *parse_sound_number(text); },
            help)
        ->check(decimal)
        ->required()
        ->type_name("");
}

} // namespace sfxtool
