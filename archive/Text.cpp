/*
 * Recognises UTF-8 sequences, turns index text into UTF-8 and makes comparison keys from it.
 * name_key strips the blanks, decodes with utf8_text and folds last, because fold_case takes its
 * input as UTF-8.
 */
#include "Text.h"

#include "Encoding.h"

#include <cstdint>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace sfx {
namespace {

bool in(unsigned char c, unsigned char lo, unsigned char hi) {
    return c >= lo && c <= hi;
}

} // namespace

std::size_t utf8_length(std::string_view text, std::size_t i) {
    // Past the end this reads as 0, which is in none of the allowed ranges, so a sequence cut off
    // by the end of the text fails without a length test of its own.
    const auto at = [&](std::size_t k) -> unsigned char {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    const unsigned char lead = at(0);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none of
    // them is a lead.
    if (in(lead, 0xC2, 0xDF)) {
        n = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
        n = 3;
        // E0 before a byte under A0 would be overlong; ED before one over 9F would be a surrogate.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (in(lead, 0xF0, 0xF4)) {
        n = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (!in(at(1), lo, hi)) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (!in(at(k), 0x80, 0xBF)) return 0;
    return n;
}

std::string utf8_text(std::string_view text) {
    // The same reading as the index names get in the lists, so a name matches what is shown.
    return TextEncoding::from_environment().value_or(TextEncoding()).decode(text);
}

std::string name_key(std::string_view name) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!name.empty() && blank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && blank(name.back()))
        name.remove_suffix(1);
    return fold_case(utf8_text(name));
}

std::string fold_case(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    text.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace sfx
