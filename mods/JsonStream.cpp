/*
 * Parses JSON through nlohmann's SAX interface, so that elements of chosen lists reach a callback
 * one by one while the rest builds up as an ordinary document. parse_from feeds the parser's
 * events to a Taker, whose stack of frames knows where the next value belongs: in the document, or
 * in an element of its own that is handed over once complete. The json_ readers check single
 * members and report what is wrong as sfx::Error behind the caller's prefix. For writing,
 * append_sound_state produces the members json_sound_state reads, and write_in_pieces gathers
 * small pieces into larger file writes.
 */
#include "JsonStream.h"

#include "Error.h"

#include <istream>
#include <limits>
#include <memory>
#include <optional>

namespace sfx {

namespace {

// Builds the document as the parser reads it, except for the elements of the lists: each of those
// is built on its own, handed to `take` once read and then let go.
class Taker {
  public:
    Taker(const std::vector<JsonPath>& lists, const JsonTake& take, TakenDocument& taken)
        : lists_(lists), take_(take), taken_(taken), counts_(lists.size()) {}

    // Each handler returns true, since false would make the parser stop early.
    bool null() { return value(nullptr); }
    bool boolean(bool b) { return value(b); }
    bool number_integer(Json::number_integer_t n) { return value(n); }
    bool number_unsigned(Json::number_unsigned_t n) { return value(n); }
    bool number_float(Json::number_float_t x, const Json::string_t&) { return value(x); }
    bool string(Json::string_t& text) { return value(std::move(text)); }
    bool binary(Json::binary_t& bytes) { return value(Json::binary(std::move(bytes))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t& key) {
        Frame& f = frames_.back();
        // A new key starts as null; a repeated one finds its old member, so the last value wins.
        // ordered_json keeps members in a vector, so adding a key may move the others: the pointer
        // holds only until the next key of this object, which comes after this value is complete.
        f.member = &(*f.json)[key];
        if (f.named) f.key = key;
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& e) {
        // Thrown with its own type, so a number out of range stays distinct from a syntax error.
        throw e;
    }

  private:
    // A container being read, and which lists the keys leading to it may still lead to (a bit
    // for each).
    struct Frame {
        Json* json = nullptr;
        Json* member = nullptr; // in an object: where the value of the last key goes
        std::string key;        // that key, where a list's path names one here
        std::uint32_t reach = 0;
        bool named = false;
        bool element = false; // an element of the list `list`, built on its own
        std::size_t list = 0;
    };

    // The list whose element a value read now is, if any.
    std::optional<std::size_t> list_here() const {
        // For {"archives", "*", "sounds"} the open frames are root, archives, one archive and
        // sounds: 4, the path's 3 steps plus the root. If two paths are equal, the first one gets
        // the elements.
        if (frames_.empty() || !frames_.back().json->is_array()) return std::nullopt;
        const Frame& f = frames_.back();
        for (std::size_t l = 0; l < lists_.size(); ++l)
            if ((f.reach >> l & 1) && lists_[l].size() + 1 == frames_.size()) return l;
        return std::nullopt;
    }
    // The lists a container read now inside the current one may still lead to.
    std::uint32_t reach_inside() const {
        // The outermost value may lead to every list: two lists give binary 11. The shift must
        // stay below the mask's 32 bits, so there can be at most 31 lists.
        if (frames_.empty()) return (std::uint32_t(1) << lists_.size()) - 1;
        const Frame& f = frames_.back();
        const std::size_t depth = frames_.size() - 1;
        std::uint32_t reach = 0;
        for (std::size_t l = 0; l < lists_.size(); ++l) {
            if (!(f.reach >> l & 1) || depth >= lists_[l].size()) continue;
            const std::string& step = lists_[l][depth];
            // The key is known here: a frame whose reach still needs a key at this depth was
            // opened with `named` set.
            if (step == "*" ? f.json->is_array() : f.json->is_object() && f.key == step)
                reach |= std::uint32_t(1) << l;
        }
        return reach;
    }
    // Whether a list's path names a key in an object at `depth` reached with `reach`.
    bool names_keys(std::size_t depth, std::uint32_t reach) const {
        for (std::size_t l = 0; l < lists_.size(); ++l)
            if ((reach >> l & 1) && depth < lists_[l].size() && lists_[l][depth] != "*")
                return true;
        return false;
    }
    // Where a value read now goes in the document.
    Json* slot() {
        if (frames_.empty()) return &taken_.document;
        Frame& f = frames_.back();
        // Growing the array may move its earlier elements, but those are closed and no frame
        // points into them.
        if (f.json->is_array()) return &f.json->emplace_back();
        return f.member;
    }
    void hand(std::size_t list, Json& element) {
        // The count belongs to the path and is not reset for a new array: archives with 3 and 2
        // sounds give indexes 0 to 4.
        const std::size_t index = counts_[list]++;
        if (!taken_.fault.empty()) return; // nothing more is taken after a fault
        // Only sfx::Error is held back; other exceptions end the parse. Reading goes on after a
        // fault, so a syntax error further on is thrown instead of the fault being returned.
        try {
            take_(list, index, element);
        } catch (const Error& e) {
            taken_.fault = e.what();
        }
    }
    template <class V> bool value(V&& v) {
        if (const auto list = list_here()) {
            // Parentheses matter: nlohmann may take braces as a list and build an array around the
            // value.
            Json element(std::forward<V>(v));
            hand(*list, element);
        } else {
            *slot() = Json(std::forward<V>(v));
        }
        return true;
    }
    bool open(Json container) {
        Frame f;
        f.reach = reach_inside();
        // The new frame is not pushed yet, so the stack's size is its depth.
        f.named = container.is_object() && names_keys(frames_.size(), f.reach);
        if (const auto list = list_here()) {
            // Held by pointer so that the frame's address of it survives when elements_ grows.
            elements_.push_back(std::make_unique<Json>(std::move(container)));
            f.json = elements_.back().get();
            f.element = true;
            f.list = *list;
        } else {
            f.json = slot();
            *f.json = std::move(container);
        }
        frames_.push_back(std::move(f));
        return true;
    }
    bool close() {
        const Frame f = std::move(frames_.back());
        frames_.pop_back();
        // With the lists {"a"} and {"a", "*", "b"}, the elements of b are handed over first, and
        // the element of a that held them follows with b empty.
        if (f.element) {
            hand(f.list, *f.json);
            elements_.pop_back();
        }
        return true;
    }

    const std::vector<JsonPath>& lists_;
    const JsonTake& take_;
    TakenDocument& taken_;
    std::vector<std::size_t> counts_;
    std::vector<Frame> frames_;
    std::vector<std::unique_ptr<Json>> elements_; // the list elements being read, inner last
};

template <class Input>
TakenDocument parse_from(Input&& input, const std::vector<JsonPath>& lists, const JsonTake& take) {
    TakenDocument taken;
    Taker taker(lists, take, taken);
    // The result can be dropped because errors leave as exceptions. Text after the end of the
    // document is an error too.
    Json::sax_parse(std::forward<Input>(input), &taker);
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
    // `where` is put in front as it stands, so it must bring its own separator: "x.json: " gives
    // x.json: no "length".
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
    // Checked before the conversion, which would turn 18446744073709551615 into -1 and let it pass
    // a range that includes -1.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        throw Error(where + "\"" + key + "\" is out of range");
    const auto n = v.get<std::int64_t>();
    if (n < min || n > max) throw Error(where + "\"" + key + "\" is out of range");
    return n;
}

std::uint64_t json_unsigned(const Json& j, const char* key, const std::string& where) {
    const Json& v = json_member(j, key, where);
    if (!v.is_number_unsigned()) {
        // The parser stores 5 as unsigned, but a value built from an int in code is signed and is
        // accepted here.
        if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return v.get<std::uint64_t>();
        throw Error(where + "\"" + key + "\" is not a number of 0 or more");
    }
    return v.get<std::uint64_t>();
}

bool is_sha256(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string json_indent(int level) {
    // `level` must not be negative: converted to size_t it would ask for an enormous string.
    return std::string(std::size_t(level) * 2, ' ');
}

SoundState json_sound_state(const Json& j, const std::string& where) {
    SoundState s;
    RECORD& r = s.entry;
    // The field's type sets the range, so a negative "format" already fails there. "length" is
    // signed and needs its own check below; the other signed fields may be negative.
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
    // `key` is written without escaping, so it must hold no quotes, backslashes or control
    // characters. A member added here needs its counterpart in json_sound_state.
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
        file.write_at(size,
                      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        size += bytes.size();
    };
    std::string pending;
    pending.reserve(kPiece);
    write([&](std::string_view piece) {
        // What is pending goes out first to keep the order. With 200000 bytes pending, a piece of
        // 100000 would pass 262144, so the 200000 are written at offset 0 and the piece becomes
        // the new pending text.
        if (pending.size() + piece.size() > kPiece) {
            put(pending);
            pending.clear();
        }
        // A piece this large finds nothing pending, as any held bytes would have passed the limit
        // above, so it can be written directly without a copy.
        if (piece.size() >= kPiece)
            put(piece);
        else
            pending += piece;
    });
    // The rest, often less than a full piece; without this the end of the text would be lost.
    put(pending);
    return size;
}

} // namespace sfx
