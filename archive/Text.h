// 8-bit text as the index files hold it: in whatever code page they were written in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sfx {

// Length of the well-formed UTF-8 sequence starting at text[i] (lead byte >= 0x80), or 0 when
// the bytes there are not one (overlong forms, surrogates and code points past U+10FFFF are not).
std::size_t utf8_length(std::string_view text, std::size_t i);

// The text as valid UTF-8, read as the index names are (TextEncoding: valid UTF-8 as it is, any
// other text in Windows-1252 or the code page SFX_INDEX_ENCODING names), so a name written in an
// old 8-bit code page reads as itself and matches what the lists show.
std::string utf8_text(std::string_view text);

// UTF-8 text in Unicode's full case folding (ICU's): the form in which case no longer counts for
// any script ("KÄFER" and "käfer" fold alike, "STRASSE" and "Straße", "ΟΔΌΣ" and "οδός").
std::string fold_case(std::string_view utf8);

// The form in which names are compared: UTF-8 (as utf8_text), without the blanks around it, and
// case-folded (fold_case).
std::string name_key(std::string_view name);

} // namespace sfx
