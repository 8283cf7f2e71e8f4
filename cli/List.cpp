/*
 * Turns an archive's directory into one row per sound and prints the rows as an aligned table or
 * as a JSON array. run_list drives the rest: it reads the directory, measures loudness while the
 * file is still open, fetches the names and decodes them, then builds the rows and hands them to
 * write_table or write_json. Column widths are counted in UTF-8 characters, so names have to be
 * decoded before they reach the table. write_columns and printable_name also serve the tables of
 * the mod commands.
 */
#include "Commands.h"
#include "Encoding.h"
#include "Error.h"
#include "File.h"
#include "Index.h"
#include "Listing.h"

#ifdef SFX_HAVE_CONVERT
#include "Loudness.h"
#endif

#include <CLI/CLI.hpp>
#include <array>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace sfxtool {
namespace {

// The precision is passed through "%.*f", so 1.5 with 3 decimals gives "1.500".
std::string seconds_text(double seconds, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, seconds);
    return buf;
}

// A level in dB with `decimals` decimals (never "-0.0"); "-inf" for silence.
std::string level_text(double db, int decimals) {
    // Every value that is not finite ends here, NaN included.
    if (!std::isfinite(db)) return "-inf";
    const double unit = std::pow(10.0, decimals);
    char buf[32];
    // Rounding comes first so that the sign can be mended: -0.04 with 1 decimal rounds to -0.0,
    // and adding 0.0 turns that into plain 0.0 before it is printed.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::round(db * unit) / unit + 0.0);
    return buf;
}
// The same in JSON, where silence is null.
std::string level_json(double db) {
    // JSON has no literal for infinity, hence null.
    return std::isfinite(db) ? level_text(db, 2) : "null";
}

// Columns shown by the table; the name is the only one aligned to the left.
constexpr std::array<const char*, 9> kTitles{"#",        "name", "length", "offset",  "format",
                                             "channels", "rate", "bits",   "duration"};

// The cells must stay in the order of kTitles, since write_columns pairs them by position.
std::array<std::string, 9> table_cells(const SoundRow& row) {
    const sfx::RECORD& r = row.record;
    return {
        std::to_string(row.number), printable_name(row.name), std::to_string(r.length),
        std::to_string(r.offset),   std::to_string(r.format), std::to_string(r.monost),
        std::to_string(r.sps),      std::to_string(r.bitps),  seconds_text(duration_seconds(r), 3)};
}

// Characters on screen: UTF-8 continuation bytes take no column of their own.
std::size_t columns(const std::string& text) {
    // "é" is C3 A9: C3 is counted, A9 is masked to 0x80 and skipped, so the result is 1.
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

void write_cell(std::ostream& out, const std::string& text, std::size_t width, bool left) {
    // `width` must be at least columns(text), because the unsigned difference would otherwise wrap
    // to a huge count. write_columns ensures this by measuring the same texts first. The padding
    // is made by hand because std::setw would count bytes.
    const std::string pad(width - columns(text), ' ');
    out << (left ? text + pad : pad + text);
}

// The list may be shorter than `count`; run_list leaves the remaining sounds without a name.
std::vector<std::string> names_for(const ListOptions& options, std::uint32_t count) {
    if (!options.index.empty()) return sfx::read_index_names(options.index, count);
    return sfx::names_beside(options.archive, count);
}

// The option's code page, else the environment's, else the default.
sfx::TextEncoding index_encoding(const ListOptions& options) {
    // Dereferenced without a test because the option's check in setup_list has already refused
    // names that named() does not know.
    if (!options.index_encoding.empty()) return *sfx::TextEncoding::named(options.index_encoding);
    std::string value;
    // `value` receives the variable's text so that the error below can quote it; an unknown name
    // there stops the command instead of falling back to the default.
    if (const auto e = sfx::TextEncoding::from_environment(&value)) return *e;
    throw sfx::Error(std::string(sfx::kIndexEncodingVariable) + "=" + value +
                     " names no encoding sfxtool knows (" + sfx::TextEncoding::known() + ")");
}

} // namespace

std::string printable_name(std::string_view name) {
    std::string out;
    // The loop header does not advance `i`; each branch moves it past the bytes it has used.
    for (std::size_t i = 0; i < name.size();) {
        const auto u = static_cast<unsigned char>(name[i]);
        if (u < 0x80) {
            out += (u < 0x20 || u == 0x7F) ? '?' : name[i];
            ++i;
            continue;
        }
        // Zero means that no valid sequence starts here. Otherwise n is its length in bytes, and
        // since name[i + 1] is read only when n is 2, the read stays inside the text.
        const std::size_t n = utf8_length(name, i);
        // U+0080..U+009F (C2 80..C2 9F) are the C1 controls, CSI among them.
        const bool c1 = n == 2 && u == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
        // An invalid byte is skipped alone, so the next byte gets its own try; a C1 control is
        // skipped whole. C2 9B 41 therefore becomes "?A".
        if (n == 0 || c1) {
            out += '?';
            i += n == 0 ? 1 : n;
        } else {
            out.append(name.substr(i, n));
            i += n;
        }
    }
    return out;
}

void write_columns(const std::vector<std::string>& titles,
                   const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& left,
                   std::ostream& out) {
    // Ready-made rows go through the callback form, so both share one layout.
    write_columns(
        titles, rows.size(), [&](std::size_t i) { return rows[i]; }, left, out);
}

void write_columns(const std::vector<std::string>& titles, std::size_t count,
                   const std::function<std::vector<std::string>(std::size_t)>& row,
                   const std::vector<bool>& left, std::ostream& out) {
    // Each row needs a cell for every title, and `left` a flag for each, as both are indexed
    // unchecked. `row` must give the same texts on both passes, or a cell could outgrow its
    // measured width.
    std::vector<std::size_t> width(titles.size());
    for (std::size_t c = 0; c < titles.size(); ++c)
        width[c] = columns(titles[c]);
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<std::string> texts = row(i);
        for (std::size_t c = 0; c < width.size(); ++c)
            width[c] = std::max(width[c], columns(texts[c]));
    }
    const auto line = [&](const std::vector<std::string>& texts) {
        for (std::size_t c = 0; c < width.size(); ++c) {
            if (c > 0) out << "  ";
            // The last column is not padded on the right, so lines carry no trailing blanks.
            if (c + 1 == width.size() && left[c])
                out << texts[c];
            else
                write_cell(out, texts[c], width[c], left[c]);
        }
        out << '\n';
    };
    line(titles);
    for (std::size_t i = 0; i < count; ++i)
        line(row(i));
}

void write_table(const std::vector<SoundRow>& rows, std::ostream& out, bool loudness) {
    std::vector<std::string> titles(kTitles.begin(), kTitles.end());
    // Titles and cells are extended under the same flag, which keeps their counts equal.
    if (loudness) titles.insert(titles.end(), {"loudness", "peak"});
    std::vector<std::vector<std::string>> cells;
    for (const SoundRow& row : rows) {
        const auto c = table_cells(row);
        cells.emplace_back(c.begin(), c.end());
        if (loudness) {
            cells.back().push_back(row.loudness ? level_text(row.loudness->lufs, 1) : "-");
            cells.back().push_back(row.loudness ? level_text(row.loudness->peak_dbfs, 1) : "-");
        }
    }
    std::vector<bool> left(titles.size(), false);
    left[1] = true; // the name
    write_columns(titles, cells, left, out);
}

void write_json(const std::vector<SoundRow>& rows, std::ostream& out, bool loudness) {
    // Without this, an empty list would print its brackets on two lines.
    if (rows.empty()) {
        out << "[]\n";
        return;
    }
    out << "[\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const sfx::RECORD& r = rows[i].record;
        out << "  {\"number\": " << rows[i].number << ", \"name\": " << json_string(rows[i].name)
            << ", \"length\": " << r.length << ", \"offset\": " << r.offset
            << ", \"format\": " << r.format << ", \"channels\": " << r.monost
            << ", \"rate\": " << r.sps << ", \"avg_bytes_per_sec\": " << r.abps
            << ", \"block_align\": " << r.blocka << ", \"bits\": " << r.bitps
            << ", \"extra\": " << r.unk
            << ", \"duration\": " << seconds_text(duration_seconds(r), 6);
        if (loudness) {
            const auto& l = rows[i].loudness;
            out << ", \"loudness\": " << (l ? level_json(l->lufs) : "null")
                << ", \"peak\": " << (l ? level_json(l->peak_dbfs) : "null");
        }
        // JSON allows no trailing comma: of three rows, the first two end in a comma and the third
        // does not.
        out << '}' << (i + 1 < rows.size() ? ",\n" : "\n");
    }
    out << "]\n";
}

CLI::App* setup_list(CLI::App& app, ListOptions& options) {
    CLI::App* sub =
        app.add_subcommand("list", "List the sounds of an archive with names and formats");
    sub->add_option("ARCHIVE", options.archive, "The archive (.sfx)")->required()->type_name("");
    sub->add_option("--index", options.index,
                    "Names, one a line (default: ARCHIVE's name with .txt, beside it)")
        ->type_name("FILE");
    sub->add_option("--index-encoding", options.index_encoding,
                    "Code page of the names: " + sfx::TextEncoding::known() +
                        " (default: $SFX_INDEX_ENCODING, else auto: UTF-8, else windows-1252)")
        ->type_name("NAME")
        ->check([](const std::string& name) {
            // CLI11 takes an empty string as valid and any other text as the error message.
            return sfx::TextEncoding::named(name)
                       ? std::string()
                       : "unknown encoding " + name + "; known: " + sfx::TextEncoding::known();
        });
    sub->add_flag("--json", options.json, "Print a JSON array instead of a table");
#ifdef SFX_HAVE_CONVERT
    sub->add_flag("--loudness", options.loudness,
                  "Add each sound's loudness (LUFS: its loudest 400 ms) and sample peak (dBFS); "
                  "JSON keys loudness and peak");
#endif
    return sub;
}

int run_list(const ListOptions& options, std::ostream& out, std::ostream& err) {
    // Done before the archive is opened, so the directory is read only afterwards.
    recover_before_writing(options.archive, err);
    sfx::File file(options.archive, sfx::File::Mode::Read);
    const sfx::Directory dir = sfx::read_directory(file, options.archive);
#ifdef SFX_HAVE_CONVERT
    std::vector<std::optional<sfx::Loudness>> measured;
    // Measuring reads the sounds themselves, so it must come before the file is closed.
    if (options.loudness) measured = sfx::measure_sounds(file, dir.records);
#endif
    file.close();
    const auto count = static_cast<std::uint32_t>(dir.records.size());
    const sfx::TextEncoding encoding = index_encoding(options);
    std::vector<std::string> names = names_for(options, count);
    for (std::string& name : names)
        name = encoding.decode(name);

    std::vector<SoundRow> rows;
    rows.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // `names` can be shorter than the directory, so the index is tested first.
        rows.push_back({i, i < names.size() ? names[i] : std::string(), dir.records[i], {}});
#ifdef SFX_HAVE_CONVERT
        // `measured` stays empty without the flag, so the flag must be tested before indexing.
        if (options.loudness && measured[i])
            rows.back().loudness = LoudnessCells{measured[i]->lufs, measured[i]->peak_dbfs()};
#endif
    }
    if (options.json)
        write_json(rows, out, options.loudness);
    else
        write_table(rows, out, options.loudness);
    return 0;
}

} // namespace sfxtool
