#include "Manifest.h"

#include "Error.h"
#include "Sfx.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace sfx {

namespace {

using Json = nlohmann::ordered_json;

Json state_json(const SoundState& s) {
    const RECORD& r = s.entry;
    return {{"sha256", s.sha256},      {"length", r.length}, {"format", r.format},
            {"channels", r.monost},    {"rate", r.sps},      {"avg_bytes_per_sec", r.abps},
            {"block_align", r.blocka}, {"bits", r.bitps},    {"extra", r.unk}};
}

[[noreturn]] void broken(const std::string& where, const std::string& what) {
    throw Error("manifest.json: " + where + what);
}

const Json& member(const Json& j, const char* key, const std::string& where) {
    if (!j.is_object() || !j.contains(key)) broken(where, std::string("no \"") + key + "\"");
    return j.at(key);
}

template <class T> T integer(const Json& j, const char* key, const std::string& where) {
    const Json& v = member(j, key, where);
    if (!v.is_number_integer()) broken(where, std::string("\"") + key + "\" is not an integer");
    const auto n = v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        broken(where, std::string("\"") + key + "\" is out of range");
    if (n < std::int64_t(std::numeric_limits<T>::min()) ||
        n > std::int64_t(std::numeric_limits<T>::max()))
        broken(where, std::string("\"") + key + "\" is out of range");
    return T(n);
}

std::string text(const Json& j, const char* key, const std::string& where) {
    const Json& v = member(j, key, where);
    if (!v.is_string()) broken(where, std::string("\"") + key + "\" is not a string");
    return v.get<std::string>();
}

bool is_sha256(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

SoundState parse_state(const Json& j, const std::string& where) {
    SoundState s;
    RECORD& r = s.entry;
    r.length = integer<std::int32_t>(j, "length", where);
    if (r.length < 0) broken(where, "\"length\" is negative");
    r.format = integer<std::uint16_t>(j, "format", where);
    r.monost = integer<std::uint16_t>(j, "channels", where);
    r.sps = integer<std::int32_t>(j, "rate", where);
    r.abps = integer<std::int32_t>(j, "avg_bytes_per_sec", where);
    r.blocka = integer<std::uint16_t>(j, "block_align", where);
    r.bitps = integer<std::uint16_t>(j, "bits", where);
    r.unk = integer<std::int32_t>(j, "extra", where);
    s.sha256 = text(j, "sha256", where);
    if (!is_sha256(s.sha256)) broken(where, "\"sha256\" is not 64 lower-case hex digits");
    return s;
}

PackSound parse_sound(const Json& j, std::size_t i) {
    std::string where = "sound " + std::to_string(i) + ": ";
    PackSound s;
    s.number = integer<std::uint32_t>(j, "number", where);
    where = "sound " + std::to_string(s.number) + ": ";
    s.name = text(j, "name", where);
    const std::string file = text(j, "file", where);
    if (file != s.file())
        broken(where, "\"file\" must be \"" + s.file() + "\", not \"" + file + "\"");
    s.original = parse_state(member(j, "original", where), where + "original: ");
    s.replacement = parse_state(member(j, "replacement", where), where + "replacement: ");
    return s;
}

} // namespace

SoundState state_of(const RECORD& entry, std::string sha256) {
    SoundState s{entry, std::move(sha256)};
    s.entry.offset = 0;
    return s;
}

std::string PackSound::file() const {
    return "sounds/" + wave_name(number);
}

std::string manifest_json(const Manifest& manifest) {
    Json sounds = Json::array();
    for (const PackSound& s : manifest.sounds)
        sounds.push_back({{"number", s.number},
                          {"name", s.name},
                          {"file", s.file()},
                          {"original", state_json(s.original)},
                          {"replacement", state_json(s.replacement)}});
    const Json j = {{"format", kPackFormat},
                    {"version", kPackVersion},
                    {"archive", manifest.archive},
                    {"sounds", sounds}};
    return j.dump(2) + "\n";
}

Manifest parse_manifest(std::string_view text_in) {
    Json j;
    try {
        j = Json::parse(text_in);
    } catch (const Json::exception& e) {
        broken("", std::string("not valid JSON (") + e.what() + ")");
    }
    if (!j.is_object() || !j.contains("format") || j["format"] != kPackFormat)
        broken("", std::string("not the manifest of a mod pack (no \"format\": \"") + kPackFormat +
                       "\")");
    const auto version = integer<std::int64_t>(j, "version", "");
    if (version != kPackVersion)
        broken("", "version " + std::to_string(version) +
                       " is not known; this sfxtool reads version " + std::to_string(kPackVersion));
    Manifest m;
    m.archive = text(j, "archive", "");
    const Json& sounds = member(j, "sounds", "");
    if (!sounds.is_array()) broken("", "\"sounds\" is not a list");
    std::set<std::uint32_t> numbers;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        m.sounds.push_back(parse_sound(sounds[i], i));
        if (!numbers.insert(m.sounds.back().number).second)
            broken("", "sound " + std::to_string(m.sounds.back().number) + " is listed twice");
    }
    return m;
}

} // namespace sfx
