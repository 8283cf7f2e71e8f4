#include "Manifest.h"

#include "Error.h"
#include "Sfx.h"

#include <istream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace sfx {

namespace {

using Json = nlohmann::ordered_json;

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

namespace {

// One sound state as the document has it, at the indentation of a sound's member.
void append_state(std::string& text, const char* key, const SoundState& s) {
    const RECORD& r = s.entry;
    const auto field = [&text](const char* name, long long value, bool last = false) {
        text += "        \"";
        text += name;
        text += "\": ";
        text += std::to_string(value);
        text += last ? "\n" : ",\n";
    };
    text += "      \"";
    text += key;
    text += "\": {\n        \"sha256\": ";
    text += Json(s.sha256).dump();
    text += ",\n";
    field("length", r.length);
    field("format", r.format);
    field("channels", r.monost);
    field("rate", r.sps);
    field("avg_bytes_per_sec", r.abps);
    field("block_align", r.blocka);
    field("bits", r.bitps);
    field("extra", r.unk, true);
    text += "      }";
}

} // namespace

ManifestSource source_of(const Manifest& manifest) {
    return {manifest.archive, manifest.sounds.size(),
            [&manifest](std::size_t i) { return manifest.sounds[i]; }};
}

bool operator==(const Manifest& manifest, const ManifestSource& source) {
    if (manifest.archive != source.archive || manifest.sounds.size() != source.count) return false;
    for (std::size_t i = 0; i < source.count; ++i)
        if (!(manifest.sounds[i] == source.sound(i))) return false;
    return true;
}

void write_manifest(const ManifestSource& manifest,
                    const std::function<void(std::string_view)>& out) {
    // Written sound by sound, and the sounds by hand in the layout the document's own dump(2)
    // gives: a document of every sound at once would take far more memory than its text, for a
    // pack of thousands of sounds, and far more time.
    const Json head = {{"format", kPackFormat},
                       {"version", kPackVersion},
                       {"archive", manifest.archive},
                       {"sounds", Json::array()}};
    std::string text = head.dump(2);
    text.erase(text.rfind('['));
    text += '[';
    out(text);
    for (std::size_t i = 0; i < manifest.count; ++i) {
        const PackSound s = manifest.sound(i);
        text = i == 0 ? "\n    {\n" : ",\n    {\n";
        text += "      \"number\": " + std::to_string(s.number) + ",\n";
        text += "      \"name\": " + Json(s.name).dump() + ",\n";
        text += "      \"file\": " + Json(s.file()).dump() + ",\n";
        append_state(text, "original", s.original);
        text += ",\n";
        append_state(text, "replacement", s.replacement);
        text += "\n    }";
        out(text);
    }
    out(manifest.count == 0 ? "]\n}\n" : "\n  ]\n}\n");
}

std::string manifest_json(const Manifest& manifest) {
    std::string text;
    write_manifest(source_of(manifest), [&text](std::string_view piece) { text += piece; });
    return text;
}

namespace {

template <class Input> Manifest parse_manifest_from(Input&& input) {
    // Each sound is taken out of the document as soon as it is read, so the document never holds
    // more than one of them.
    Manifest m;
    std::set<std::uint32_t> numbers;
    std::string key;         // the top level's key being read
    std::string sound_error; // the first sound's fault, told once the top level is known good
    std::size_t read = 0;
    const Json::parser_callback_t take_sounds = [&](int depth, Json::parse_event_t event,
                                                    Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key) key = parsed.get<std::string>();
        if (depth != 2 || key != "sounds" ||
            (event != Json::parse_event_t::object_end && event != Json::parse_event_t::value))
            return true;
        if (!sound_error.empty()) return false;
        try {
            m.sounds.push_back(parse_sound(parsed, read++));
            if (!numbers.insert(m.sounds.back().number).second)
                broken("", "sound " + std::to_string(m.sounds.back().number) + " is listed twice");
        } catch (const Error& e) {
            sound_error = e.what();
        }
        return false;
    };
    Json j;
    try {
        j = Json::parse(std::forward<Input>(input), take_sounds);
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
    m.archive = text(j, "archive", "");
    if (!member(j, "sounds", "").is_array()) broken("", "\"sounds\" is not a list");
    if (!sound_error.empty()) throw Error(sound_error);
    m.sounds.shrink_to_fit();
    return m;
}

} // namespace

Manifest parse_manifest(std::string_view text) {
    return parse_manifest_from(text);
}

Manifest parse_manifest(std::istream& in) {
    return parse_manifest_from(in);
}

} // namespace sfx
