// How the 8-bit text of index files (and of file names that are not UTF-8) is read. Index files
// come from Windows, written in the system's ANSI code page; today's tools write UTF-8. By
// default a name that is valid UTF-8 is taken as such and any other as Windows-1252, the code
// page most old archives were named in. A user whose names are in another code page chooses it
// (sfxtool's --index-encoding, or SFX_INDEX_ENCODING for every program).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sfx {

class TextEncoding {
  public:
    // Valid UTF-8 as it is, anything else as Windows-1252.
    TextEncoding() = default;
    // "auto", "utf-8" (also "utf8"), "windows-1250" ... "windows-1258" (also "cp1250", "1250"),
    // in any case; nothing for any other name.
    static std::optional<TextEncoding> named(std::string_view name);
    // The names `named` takes, for messages: "auto, utf-8, windows-1250, ..., windows-1258".
    static std::string known();
    // The choice SFX_INDEX_ENCODING makes; the default when it is unset or empty. Nothing, with
    // the value in `value`, when it names no encoding.
    static std::optional<TextEncoding> from_environment(std::string* value = nullptr);

    // `raw` as UTF-8. In utf-8, bytes that are not part of valid UTF-8 become U+FFFD.
    std::string decode(std::string_view raw) const;
    const std::string& name() const { return name_; }

  private:
    std::string name_ = "auto";
    const char16_t* upper_ = nullptr; // a code page's bytes 0x80..0xFF; null: UTF-8
    bool fallback_ = true;            // auto: what is not UTF-8 is read in `upper_`
};

// Whether `text` is valid UTF-8 throughout (see utf8_length in Text.h).
bool is_utf8(std::string_view text);

// The environment variable that chooses the code page of index names.
inline constexpr const char* kIndexEncodingVariable = "SFX_INDEX_ENCODING";

namespace detail {
extern const char16_t kWindows1250[128], kWindows1251[128], kWindows1252[128], kWindows1253[128],
    kWindows1254[128], kWindows1255[128], kWindows1256[128], kWindows1257[128], kWindows1258[128];
} // namespace detail

} // namespace sfx
