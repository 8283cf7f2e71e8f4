#include "JsonStream.h"

#include "Error.h"

#include <istream>
#include <limits>

namespace sfx {

namespace {

// Where the parser is: for each depth, whether the container there is an object and the key
// being read in it.
struct Position {
    std::vector<bool> objects;
    std::vector<std::string> keys;

    void enter(int depth, bool object) {
        objects.resize(std::size_t(depth) + 1);
        keys.resize(std::size_t(depth) + 1);
        objects[std::size_t(depth)] = object;
    }
    // Whether an element at `depth` lies in the list `path` names.
    bool in(int depth, const JsonPath& path) const {
        if (depth < 1 || std::size_t(depth) != path.size() + 1 || objects.size() < path.size() + 1)
            return false;
        const auto list = std::size_t(depth - 1);
        if (objects[list]) return false;
        for (std::size_t i = 0; i < path.size(); ++i) {
            const bool any = path[i] == "*";
            if (objects[i] == any) return false;
            if (!any && keys[i] != path[i]) return false;
        }
        return true;
    }
};

template <class Input>
TakenDocument parse_from(Input&& input, const std::vector<JsonPath>& lists, const JsonTake& take) {
    TakenDocument taken;
    Position at;
    std::vector<std::size_t> counts(lists.size());
    const Json::parser_callback_t callback = [&](int depth, Json::parse_event_t event,
                                                 Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            at.enter(depth, true);
            return true;
        case Json::parse_event_t::array_start:
            at.enter(depth, false);
            return true;
        case Json::parse_event_t::key:
            if (depth >= 1 && std::size_t(depth - 1) < at.keys.size())
                at.keys[std::size_t(depth - 1)] = parsed.get<std::string>();
            return true;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::value:
            break;
        default:
            return true;
        }
        for (std::size_t l = 0; l < lists.size(); ++l) {
            if (!at.in(depth, lists[l])) continue;
            if (!taken.fault.empty()) return false;
            try {
                take(l, counts[l]++, parsed);
            } catch (const Error& e) {
                taken.fault = e.what();
            }
            return false;
        }
        return true;
    };
    taken.document = Json::parse(std::forward<Input>(input), callback);
    return taken;
}

} // namespace

TakenDocument parse_taking(std::string_view text, const std::vector<JsonPath>& lists,
                           const JsonTake& take) {
    return parse_from(text, lists, take);
}

TakenDocument parse_taking(std::istream& in, const std::vector<JsonPath>& lists,
                           const JsonTake& take) {
    return parse_from(in, lists, take);
}

const Json& json_member(const Json& j, const char* key, const std::string& where) {
    if (!j.is_object() || !j.contains(key)) throw Error(where + std::string("no \"") + key + "\"");
    return j.at(key);
}

std::string json_text(const Json& j, const char* key, const std::string& where) {
    const Json& v = json_member(j, key, where);
    if (!v.is_string()) throw Error(where + "\"" + key + "\" is not a string");
    return v.get<std::string>();
}

std::int64_t json_integer(const Json& j, const char* key, const std::string& where,
                          std::int64_t min, std::int64_t max) {
    const Json& v = json_member(j, key, where);
    if (!v.is_number_integer()) throw Error(where + "\"" + key + "\" is not an integer");
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        throw Error(where + "\"" + key + "\" is out of range");
    const auto n = v.get<std::int64_t>();
    if (n < min || n > max) throw Error(where + "\"" + key + "\" is out of range");
    return n;
}

std::uint64_t json_unsigned(const Json& j, const char* key, const std::string& where) {
    const Json& v = json_member(j, key, where);
    if (!v.is_number_unsigned()) {
        if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return v.get<std::uint64_t>();
        throw Error(where + "\"" + key + "\" is not a number of 0 or more");
    }
    return v.get<std::uint64_t>();
}

bool is_sha256(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string json_indent(int level) {
    return std::string(std::size_t(level) * 2, ' ');
}

SoundState json_sound_state(const Json& j, const std::string& where) {
    SoundState s;
    RECORD& r = s.entry;
    r.length = json_number<std::int32_t>(j, "length", where);
    if (r.length < 0) throw Error(where + "\"length\" is negative");
    r.format = json_number<std::uint16_t>(j, "format", where);
    r.monost = json_number<std::uint16_t>(j, "channels", where);
    r.sps = json_number<std::int32_t>(j, "rate", where);
    r.abps = json_number<std::int32_t>(j, "avg_bytes_per_sec", where);
    r.blocka = json_number<std::uint16_t>(j, "block_align", where);
    r.bitps = json_number<std::uint16_t>(j, "bits", where);
    r.unk = json_number<std::int32_t>(j, "extra", where);
    const std::optional<Digest> sha = Digest::from_hex(json_text(j, "sha256", where));
    if (!sha) throw Error(where + "\"sha256\" is not 64 lower-case hex digits");
    s.sha256 = *sha;
    return s;
}

// One sound state as the document has it, its key at indentation `level`.
void append_sound_state(std::string& text, const char* key, const SoundState& s, int level) {
    const RECORD& r = s.entry;
    // Appended piece by piece: a manifest has thousands of these.
    const auto indent = [&](int at) { text.append(std::size_t(at) * 2, ' '); };
    const auto field = [&](const char* name, long long value, bool last = false) {
        indent(level + 1);
        text += '"';
        text += name;
        text += "\": ";
        text += std::to_string(value);
        text += last ? "\n" : ",\n";
    };
    indent(level);
    text += '"';
    text += key;
    text += "\": {\n";
    indent(level + 1);
    text += "\"sha256\": \"";
    text += s.sha256.hex();
    text += "\",\n";
    field("length", r.length);
    field("format", r.format);
    field("channels", r.monost);
    field("rate", r.sps);
    field("avg_bytes_per_sec", r.abps);
    field("block_align", r.blocka);
    field("bits", r.bitps);
    field("extra", r.unk, true);
    indent(level);
    text += '}';
}

std::uint64_t write_in_pieces(File& file, const PieceWriter& write) {
    constexpr std::size_t kPiece = 256u << 10; // what is held back before it is written
    std::uint64_t size = 0;
    const auto put = [&](std::string_view bytes) {
        file.write_at(
            size, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        size += bytes.size();
    };
    std::string pending;
    pending.reserve(kPiece);
    write([&](std::string_view piece) {
        if (pending.size() + piece.size() > kPiece) {
            put(pending);
            pending.clear();
        }
        if (piece.size() >= kPiece)
            put(piece);
        else
            pending += piece;
    });
    put(pending);
    return size;
}

} // namespace sfx
