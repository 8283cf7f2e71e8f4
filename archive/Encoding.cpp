/*
 * Turns 8-bit names into UTF-8. A TextEncoding is a choice held in two fields: fallback_ has
 * decode judge each text by itself, and upper_ points to the code page table for bytes from 0x80
 * up. named and from_environment make the choice, and decode applies it.
 */
#include "Encoding.h"

#include "Text.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace sfx {

namespace {

struct CodePage {
    const char* number;
    // 128 entries, indexed by the byte minus 0x80.
    const char16_t* upper;
};

const std::array<CodePage, 9> kCodePages{{
    {"1250", detail::kWindows1250},
    {"1251", detail::kWindows1251},
    {"1252", detail::kWindows1252},
    {"1253", detail::kWindows1253},
    {"1254", detail::kWindows1254},
    {"1255", detail::kWindows1255},
    {"1256", detail::kWindows1256},
    {"1257", detail::kWindows1257},
    {"1258", detail::kWindows1258},
}};

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

// Writes at most three bytes, so `c` must not exceed 0xFFFF, which holds for the char16_t tables
// and U+FFFD. U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = utf8_length(text, i);
        // No valid sequence starts here, and one such place settles it for the whole text.
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::optional<TextEncoding> TextEncoding::named(std::string_view name) {
    const std::string n = lower(name);
    // Starts out as "auto"; the other choices must clear fallback_, or decode would ignore upper_.
    TextEncoding e;
    if (n == "auto") return e;
    if (n == "utf-8" || n == "utf8") {
        e.name_ = "utf-8";
        e.fallback_ = false;
        return e;
    }
    for (const CodePage& cp : kCodePages) {
        const std::string number = cp.number;
        if (n == number || n == "cp" + number || n == "windows-" + number) {
            e.name_ = "windows-" + number;
            e.upper_ = cp.upper;
            e.fallback_ = false;
            return e;
        }
    }
    return std::nullopt;
}

std::string TextEncoding::known() {
    std::string out = "auto, utf-8";
    for (const CodePage& cp : kCodePages)
        out += std::string(", windows-") + cp.number;
    return out;
}

std::optional<TextEncoding> TextEncoding::from_environment(std::string* value) {
    const char* set = std::getenv(kIndexEncodingVariable);
    // Unset or empty is a valid choice, the default; an empty optional is kept for a name that is
    // not known.
    if (!set || !*set) return TextEncoding();
    // Set for a known name too, so a filled `value` alone does not mean failure.
    if (value) *value = set;
    return named(set);
}

std::string TextEncoding::decode(std::string_view raw) const {
    // Decided once for the whole text, so a name never mixes two readings. In auto, "caf" and the
    // byte E9 is not UTF-8 and is read as Windows-1252, "café"; with C3 A9 at its end it is kept
    // as it is.
    const bool asUtf8 = fallback_ ? is_utf8(raw) : upper_ == nullptr;
    // Null for a chosen utf-8, where asUtf8 is true and the table is not touched.
    const char16_t* upper = fallback_ ? detail::kWindows1252 : upper_;
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c < 0x80) {
            out += raw[i++];
        } else if (!asUtf8) {
            append_utf8(out, upper[c - 0x80]);
            ++i;
        } else if (const std::size_t n = utf8_length(raw, i); n > 0) {
            out.append(raw.substr(i, n));
            i += n;
        } else {
            // Reached only when utf-8 was chosen by name, since auto has checked the whole text.
            // Moving on by one byte gives one U+FFFD per bad byte and picks up the next valid
            // character.
            append_utf8(out, 0xFFFD);
            ++i;
        }
    }
    return out;
}

} // namespace sfx
