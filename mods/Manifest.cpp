/*
 * Turns the manifest of a pack into JSON text and back, checking what it reads. Reading goes
 * through parse_from, which takes the sounds out of the document one by one, gathers them for each
 * archive and has checked_part finish the list. The format and version are judged only after the
 * text has been read, so until then a sound is sorted by the list it stood in. Writing goes
 * through write_manifest, which gets each sound from a ManifestSource when it is due and hands the
 * text on in pieces; manifest_json only joins those pieces.
 */
#include "Manifest.h"

#include "Error.h"
#include "JsonStream.h"
#include "Sfx.h"
#include "Text.h"

#include <istream>
#include <limits>
#include <set>

namespace sfx {

namespace {

// The manifest's name goes in front here, and parse_from looks for that same start to tell an
// error already named from one still bare.
[[noreturn]] void broken(const std::string& what) {
    throw Error(std::string(kManifestName) + ": " + what);
}

// The sounds of one archive as they are read, and the files the manifest names for them where
// those are not the ones the version, the archive's place in the list and their numbers give:
// checked once the archive is read whole.
struct ReadPart {
    std::vector<PackSound> sounds;
    // Added as the sounds are read, so the places only rise; checked_part relies on that order.
    std::vector<std::pair<std::size_t, std::string>> wrong_files; // by place in sounds
};

// What a fault of the manifest's sound `number` of the archive at `part` is told after: "archive
// 1: sound 7: " ("sound 7: " in a version 1 pack).
std::string sound_where(int version, std::size_t part, std::uint32_t number) {
    return (version == kPackVersion ? "" : "archive " + std::to_string(part) + ": ") + "sound " +
           std::to_string(number) + ": ";
}

void parse_sound(const Json& j, std::size_t i, int version, std::size_t part, ReadPart& read) {
    const std::string in_part =
        version == kPackVersion ? "" : "archive " + std::to_string(part) + ": ";
    // Until its number is read a sound is told by its place in the list: a third sound numbered 40
    // is "sound 2: " while the number is looked up and "sound 40: " for the fields after it.
    std::string where = in_part + "sound " + std::to_string(i) + ": ";
    PackSound s;
    s.number = json_number<std::uint32_t>(j, "number", where);
    where = in_part + "sound " + std::to_string(s.number) + ": ";
    s.name = json_text(j, "name", where);
    std::string file = json_text(j, "file", where);
    s.original = json_sound_state(json_member(j, "original", where), where + "original: ");
    s.replacement = json_sound_state(json_member(j, "replacement", where), where + "replacement: ");
    // This must come before the push_back below, while the size of the list is still the place
    // this sound is about to take. Only a name that differs is kept, so a manifest with the
    // expected names stores no extra strings.
    if (file != pack_file(version, part, s.number))
        read.wrong_files.emplace_back(read.sounds.size(), std::move(file));
    read.sounds.push_back(std::move(s));
}

// An archive's name in a version 2 pack is looked up in a game folder: a plain file name.
bool plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The cast matters where char is signed: without it the bytes of a UTF-8 letter, 0x80 and up,
    // would be negative and pass for control characters.
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// The sounds of one archive, checked: each file as the version names it, no number twice.
Manifest checked_part(std::string archive, ReadPart& read, int version, std::size_t part) {
    Manifest m{std::move(archive), {}};
    std::set<std::uint32_t> numbers;
    // Only the first entry is ever compared, since reaching it throws. A number listed twice
    // before that place is told first.
    auto wrong = read.wrong_files.begin();
    for (std::size_t i = 0; i < read.sounds.size(); ++i) {
        const std::uint32_t number = read.sounds[i].number;
        if (wrong != read.wrong_files.end() && wrong->first == i)
            throw Error(sound_where(version, part, number) + "\"file\" must be \"" +
                        pack_file(version, part, number) + "\", not \"" + wrong->second + "\"");
        if (!numbers.insert(number).second)
            throw Error((version == 1 ? "" : "archive " + m.archive + ": ") + "sound " +
                        std::to_string(number) + " is listed twice");
    }
    // Taken over whole rather than copied: thousands of sounds.
    m.sounds = std::move(read.sounds);
    // Empties wrong_files as well and leaves the list of sounds without capacity, so the next
    // archive starts from nothing and make_room reserves for it afresh.
    read = {};
    // make_room may have reserved far more than this archive used. Of 1000 sounds up to 125 spare
    // places are let stand; with 200 spare the list is cut to size, at the price of moving it
    // once.
    if (m.sounds.capacity() - m.sounds.size() > m.sounds.size() / 8) m.sounds.shrink_to_fit();
    return m;
}

PackInfo parse_info(const Json& j) {
    const std::string where = "\"mod\": ";
    if (!j.is_object()) broken("\"mod\" is not an object");
    return {json_text(j, "name", where), json_text(j, "version", where),
            json_text(j, "author", where), json_text(j, "description", where)};
}

// `most` is 0 where the number of sounds is not known; it only sizes the lists.
template <class Input> GameManifest parse_from(Input&& input, std::size_t most = 0) {
    // Each sound is taken out of the document as soon as it is read, so the document never holds
    // more than one of them.
    enum List { V1Sounds, V2Sounds, V2Archives };
    // In the order of List, since take compares the place of a path here with those names. It also
    // counts on the sounds of an archive arriving before the archive itself, which then claims
    // them from pending.
    const std::vector<JsonPath> lists{{"sounds"}, {"archives", "*", "sounds"}, {"archives"}};
    GameManifest m;
    ReadPart v1, pending; // pending: the sounds of the archive being read
    std::size_t read = 0; // sounds read
    const auto make_room = [&](ReadPart& part) {
        // Reserves once for each archive, at its first sound. With `most` 100 and 30 sounds read
        // for earlier archives, the next one gets room for 70. With `most` 0 the list simply
        // grows.
        if (part.sounds.capacity() == 0 && most > read) part.sounds.reserve(most - read);
        ++read;
    };
    const auto take = [&](std::size_t list, std::size_t index, Json& j) {
        if (list == V1Sounds) {
            make_room(v1);
            // The version may stand after the sounds in the text, so it is not known yet: a list
            // at the top is read by the rules of version 1, one inside an archive by those of
            // version 2.
            parse_sound(j, index, kPackVersion, 0, v1);
            return;
        }
        if (list == V2Sounds) {
            make_room(pending);
            // The archive being read is not in m.archives yet, so the size is the place it will
            // have.
            parse_sound(j, index, kGamePackVersion, m.archives.size(), pending);
            return;
        }
        const std::string where = "archive " + std::to_string(index) + ": ";
        std::string name = json_text(j, "archive", where);
        if (!plain_file_name(name))
            throw Error(where + "\"" + name + "\" is not the name of a file in a game folder");
        // The items have been taken already, but the member itself must still be a list: a missing
        // or misshapen one must not count as an archive without sounds.
        if (!json_member(j, "sounds", where).is_array())
            throw Error(where + "\"sounds\" is not a list");
        for (const Manifest& a : m.archives)
            if (name_key(a.archive) == name_key(name))
                throw Error("the archives " + a.archive + " and " + name +
                            " are one, case aside; a pack names each archive once");
        m.archives.push_back(checked_part(std::move(name), pending, kGamePackVersion, index));
    };
    TakenDocument taken;
    try {
        taken = parse_taking(std::forward<Input>(input), lists, take);
    } catch (const Json::exception& e) {
        broken(std::string("not valid JSON (") + e.what() + ")");
    }
    const Json& j = taken.document;
    // The order of the tests matters: the value is looked up only in an object that is known to
    // have the key.
    if (!j.is_object() || !j.contains("format") || j["format"] != kPackFormat)
        broken(std::string("not the manifest of a mod pack (no \"format\": \"") + kPackFormat +
               "\")");
    try {
        // The whole 32-bit range is let through, so that a version such as 7 or -1 gets the
        // message below rather than one about its range.
        m.version = int(json_integer(j, "version", "", INT32_MIN, INT32_MAX));
    } catch (const Error& e) {
        broken(e.what());
    }
    if (m.version != kPackVersion && m.version != kGamePackVersion)
        broken("version " + std::to_string(m.version) +
               " is not known; this sfxtool reads versions 1 and 2");
    try {
        if (m.version == kPackVersion) {
            std::string archive = json_text(j, "archive", "");
            if (!json_member(j, "sounds", "").is_array()) throw Error("\"sounds\" is not a list");
            // A fault met while the sounds were taken waits until here, so that a document of
            // another format or an unknown version is told as that first.
            if (!taken.fault.empty()) throw Error(taken.fault);
            // A version 1 document can also have an "archives" list, whose entries take has added
            // by now; they must not stay beside the one archive made here.
            m.archives.clear();
            m.archives.push_back(checked_part(std::move(archive), v1, kPackVersion, 0));
        } else {
            m.info = parse_info(json_member(j, "mod", ""));
            if (!json_member(j, "archives", "").is_array())
                throw Error("\"archives\" is not a list");
            if (!taken.fault.empty()) throw Error(taken.fault);
            if (m.archives.empty()) throw Error("\"archives\" is empty: the pack changes nothing");
        }
    } catch (const Error& e) {
        const std::string what = e.what();
        // parse_info reports through broken, which has named the manifest already; a second time
        // would double the name.
        if (what.rfind(kManifestName, 0) == 0) throw;
        broken(what);
    }
    return m;
}

Manifest one_archive(GameManifest m) {
    if (m.archives.size() != 1)
        broken("a manifest of " + std::to_string(m.archives.size()) +
               " archives where one was wanted");
    return std::move(m.archives.front());
}

} // namespace

std::string Digest::hex() const {
    static const char digits[] = "0123456789abcdef";
    std::string text(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The high half of a byte comes first: 0x3f gives '3', then 'f'.
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

std::optional<Digest> Digest::from_hex(std::string_view text) {
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        // Capitals are refused, so a digest has just one text.
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Digest d;
    // Beyond refusing other lengths, this keeps the indices in the loop within the text.
    if (text.size() != d.bytes.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < d.bytes.size(); ++i) {
        const int high = value(text[2 * i]), low = value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "a7" this is 10 << 4 | 7, which is 167.
        d.bytes[i] = std::uint8_t(high << 4 | low);
    }
    return d;
}

SoundState state_of(const RECORD& entry, const Digest& sha256) {
    SoundState s{entry, sha256};
    // Where a sound lies is no part of its state: one that only moved because a sound before it
    // grew still compares equal.
    s.entry.offset = 0;
    return s;
}

SoundState state_of(const RECORD& entry, std::string_view sha256) {
    const std::optional<Digest> digest = Digest::from_hex(sha256);
    if (!digest) throw Error("\"" + std::string(sha256) + "\" is not 64 lower-case hex digits");
    return state_of(entry, *digest);
}

std::string PackSound::file() const {
    return pack_file(kPackVersion, 0, number);
}

std::string pack_file(int version, std::size_t part, std::uint32_t number) {
    if (version == kPackVersion) return "sounds/" + wave_name(number);
    // `part` counts from 0, so the files of the second archive are under "sounds/1/"; version 1
    // ignores it.
    return "sounds/" + std::to_string(part) + "/" + wave_name(number);
}

namespace {

// A sound's object, its braces at indentation `level`.
void append_sound(std::string& text, const PackSound& s, const std::string& file, int level) {
    const std::string inner = json_indent(level + 1);
    text += json_indent(level) + "{\n";
    text += inner + "\"number\": " + std::to_string(s.number) + ",\n";
    // Texts go through Json's own dump, so that quotes and control characters in a name come out
    // escaped.
    text += inner + "\"name\": " + Json(s.name).dump() + ",\n";
    text += inner + "\"file\": " + Json(file).dump() + ",\n";
    append_sound_state(text, "original", s.original, level + 1);
    text += ",\n";
    append_sound_state(text, "replacement", s.replacement, level + 1);
    // No comma or line end follows the brace: write_sounds puts them in front of the next sound.
    text += "\n" + json_indent(level) + "}";
}

// The document's head in its own layout, up to the list that follows it (left open).
std::string head_of(const Json& head) {
    std::string text = head.dump(2);
    // The list must be the last member and empty: all from the last '[' on is cut, the closing
    // brackets with it, and the '[' put back. An earlier '[' inside a name does no harm.
    text.erase(text.rfind('['));
    return text + '[';
}

// The sounds of one archive as the items of a list at indentation `level`, and its closing bracket.
void write_sounds(const ManifestSource& part, int version, std::size_t index, int level,
                  const std::function<void(std::string_view)>& out) {
    std::string text;
    for (std::size_t i = 0; i < part.count; ++i) {
        const PackSound s = part.sound(i);
        text = i == 0 ? "\n" : ",\n";
        append_sound(text, s, pack_file(version, index, s.number), level);
        out(text);
    }
    // An empty list closes on its own line, as "[]", which is how dump(2) writes it.
    out(part.count == 0 ? "]" : "\n" + json_indent(level - 1) + "]");
}

} // namespace

ManifestSource source_of(const Manifest& manifest) {
    // Each call copies one sound out of the manifest, which must outlive the source: one made from
    // a temporary would be left with a dangling reference.
    return {manifest.archive, manifest.sounds.size(),
            [&manifest](std::size_t i) { return manifest.sounds[i]; }};
}

GameManifestSource source_of(const GameManifest& manifest) {
    GameManifestSource source{manifest.version, manifest.info, {}};
    // Each source refers to an element of manifest.archives, so that list must not be resized
    // while the sources are in use.
    for (const Manifest& part : manifest.archives)
        source.archives.push_back(source_of(part));
    return source;
}

bool operator==(const Manifest& manifest, const ManifestSource& source) {
    // The name and the count go first, since each sound of the source has to be made before it can
    // be compared.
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
    out(head_of({{"format", kPackFormat},
                 {"version", kPackVersion},
                 {"archive", manifest.archive},
                 {"sounds", Json::array()}}));
    // The document's members are at level 1, so the items of its list are at 2.
    write_sounds(manifest, kPackVersion, 0, 2, out);
    out("\n}\n");
}

void write_manifest(const GameManifestSource& manifest,
                    const std::function<void(std::string_view)>& out) {
    if (manifest.version == kPackVersion) {
        if (manifest.archives.size() != 1)
            throw Error("a version 1 manifest is of exactly one archive");
        write_manifest(manifest.archives.front(), out);
        return;
    }
    const PackInfo& info = manifest.info;
    out(head_of({{"format", kPackFormat},
                 {"version", kGamePackVersion},
                 {"mod",
                  {{"name", info.name},
                   {"version", info.version},
                   {"author", info.author},
                   {"description", info.description}}},
                 {"archives", Json::array()}}));
    for (std::size_t k = 0; k < manifest.archives.size(); ++k) {
        const ManifestSource& part = manifest.archives[k];
        out((k == 0 ? "\n" : ",\n") + json_indent(2) + "{\n" + json_indent(3) +
            "\"archive\": " + Json(part.archive).dump() + ",\n" + json_indent(3) + "\"sounds\": [");
        // An archive's braces are at level 2 and its members at 3, which puts its sounds at 4.
        write_sounds(part, kGamePackVersion, k, 4, out);
        out("\n");
        out(json_indent(2) + "}");
    }
    out(manifest.archives.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

std::string manifest_json(const Manifest& manifest) {
    std::string text;
    write_manifest(source_of(manifest), [&text](std::string_view piece) { text += piece; });
    return text;
}

std::string manifest_json(const GameManifest& manifest) {
    std::string text;
    write_manifest(source_of(manifest), [&text](std::string_view piece) { text += piece; });
    return text;
}

GameManifest parse_pack_manifest(std::string_view text) {
    return parse_from(text);
}

GameManifest parse_pack_manifest(std::istream& in, std::size_t sounds) {
    return parse_from(in, sounds);
}

Manifest parse_manifest(std::string_view text) {
    return one_archive(parse_pack_manifest(text));
}

Manifest parse_manifest(std::istream& in) {
    return one_archive(parse_pack_manifest(in));
}

} // namespace sfx
