/*
 * Reads and writes PCM wave files by two routes. TWaveFile and the header functions work on a
 * fixed 44-byte header, while read_wave_input and the replace loaders use RiffReader to find
 * chunks wherever they lie. The reader keeps one position: a successful find leaves it at the
 * chunk's data, read moves it on, and ascend must be called before the next chunk is looked for.
 * read_wave_input insists on a full 16-byte format, whereas locate_in fills the gaps of a short
 * one from a previous format.
 */
#include "Wav.h"

#include "Error.h"
#include "Le.h"

#include <algorithm>
#include <cstring>

namespace sfx {

namespace {

void put_tag(std::uint8_t* p, const std::array<char, 4>& tag) {
    std::memcpy(p, tag.data(), 4);
}
std::array<char, 4> get_tag(const std::uint8_t* p) {
    std::array<char, 4> t{};
    std::memcpy(t.data(), p, 4);
    return t;
}
std::array<char, 4> tag(std::string_view s) {
    std::array<char, 4> t{};
    // Copies 4 bytes whatever the length of s, so s must hold at least that many, as the literals
    // in make_wave_header do.
    std::memcpy(t.data(), s.data(), 4);
    return t;
}
bool is(const std::array<char, 4>& t, std::string_view s) {
    return s.size() == 4 && std::memcmp(t.data(), s.data(), 4) == 0;
}

} // namespace

// The offsets hold for a 16-byte "fmt " chunk with "data" right after it. Nothing is checked here:
// the tags are returned for the caller to judge.
WaveHeader decode_wave_header(std::span<const std::uint8_t, kWaveHeaderSize> b) {
    WaveHeader h;
    h.riff = get_tag(&b[0]);
    h.riff_size = get_u32(&b[4]);
    h.wave = get_tag(&b[8]);
    h.fmt = get_tag(&b[12]);
    h.fmt_size = get_u32(&b[16]);
    h.format = get_u16(&b[20]);
    h.channels = get_u16(&b[22]);
    h.rate = get_u32(&b[24]);
    h.byte_rate = get_u32(&b[28]);
    h.block_align = get_u16(&b[32]);
    h.bits = get_u16(&b[34]);
    h.data = get_tag(&b[36]);
    h.data_size = get_u32(&b[40]);
    return h;
}

// Uses the same offsets as decode_wave_header, so the two must change together.
WaveHeaderBytes encode_wave_header(const WaveHeader& h) {
    WaveHeaderBytes b{};
    put_tag(&b[0], h.riff);
    put_u32(&b[4], h.riff_size);
    put_tag(&b[8], h.wave);
    put_tag(&b[12], h.fmt);
    put_u32(&b[16], h.fmt_size);
    put_u16(&b[20], h.format);
    put_u16(&b[22], h.channels);
    put_u32(&b[24], h.rate);
    put_u32(&b[28], h.byte_rate);
    put_u16(&b[32], h.block_align);
    put_u16(&b[34], h.bits);
    put_tag(&b[36], h.data);
    put_u32(&b[40], h.data_size);
    return b;
}

WaveHeader make_wave_header(std::uint32_t length, std::uint16_t channels, std::int32_t rate,
                            std::int32_t bits) {
    WaveHeader h;
    h.riff = tag("RIFF");
    h.wave = tag("WAVE");
    h.fmt = tag("fmt ");
    h.data = tag("data");
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes: 1000 bytes of
    // samples give 1036.
    h.riff_size = length + 36;
    h.fmt_size = 16;
    h.format = kFormatPcm;
    h.channels = channels;
    h.rate = static_cast<std::uint32_t>(rate);
    h.bits = static_cast<std::uint16_t>(bits);
    // Each sample takes whole bytes: 12 bits take two, 4 bits one. Whole-byte depths come out as
    // they always did.
    h.block_align = static_cast<std::uint16_t>(((bits + 7) / 8) * channels);
    // Needs block_align set first. 16-bit stereo at 44100 Hz has a block align of 4 and a byte
    // rate of 176400.
    h.byte_rate = std::uint32_t(h.block_align) * static_cast<std::uint32_t>(rate);
    h.data_size = length;
    return h;
}

WaveHeader write_canonical_wave(File& out, std::span<const std::uint8_t> samples,
                                std::uint16_t channels, std::int32_t rate, std::int32_t bits) {
    const WaveHeader h = make_wave_header(std::uint32_t(samples.size()), channels, rate, bits);
    out.write_at(0, encode_wave_header(h));
    out.write_at(kWaveHeaderSize, samples);
    return h;
}

TWaveFile::TWaveFile(const std::string& path, Mode mode)
    : file_(path, mode == Mode::Create ? File::Mode::Create : File::Mode::Read) {}

void TWaveFile::ReadHeader() {
    WaveHeaderBytes b{}; // a file shorter than 44 bytes leaves the rest zero
    file_.read_at(0, b);
    header_ = decode_wave_header(b);
}

std::size_t TWaveFile::ReadData(std::uint8_t* buffer, std::size_t count) {
    // Starts right after the header on each call, so a second call reads the same bytes again. The
    // header's data size is not consulted; count is the only limit set here.
    return file_.read_at(kWaveHeaderSize, std::span(buffer, count));
}

std::size_t TWaveFile::Write(const std::uint8_t* samples, std::uint32_t length,
                             std::uint16_t channels, std::int32_t rate, std::int32_t bits) {
    header_ = write_canonical_wave(file_, std::span(samples, length), channels, rate, bits);
    return kWaveHeaderSize + length;
}

// The size is taken once, and the bounds of the later searches rest on it.
RiffReader::RiffReader(const File& file) : file_(file), size_(file.size()) {}

// Describes the chunk at pos_ without moving pos_; the find methods do that. size is what the
// chunk declares and available what lies before `end`: a chunk declaring 500 bytes with 200 left
// gets 500 and 200.
std::optional<Chunk> RiffReader::next_chunk(std::uint64_t end) {
    end = std::min(end, size_);
    if (pos_ > end || end - pos_ < 8) return std::nullopt; // clean end or a cut chunk header
    std::array<std::uint8_t, 12> head{};
    // Twelve bytes take in the id, the size and the form type of a RIFF or LIST. Near the end
    // fewer are asked for, since 8 are enough for other chunks.
    const std::size_t got = file_.read_at(
        pos_, std::span(head.data(), std::size_t(std::min<std::uint64_t>(12, end - pos_))));
    if (got < 8) return std::nullopt;
    Chunk c;
    c.id = get_tag(&head[0]);
    c.size = get_u32(&head[4]);
    c.data_offset = pos_ + 8;
    c.available = std::min<std::uint64_t>(c.size, end - c.data_offset);
    if ((is(c.id, "RIFF") || is(c.id, "LIST")) && got >= 12) c.form = get_tag(&head[8]);
    return c;
}

std::optional<Chunk> RiffReader::find_riff(std::string_view form) {
    while (auto c = next_chunk(size_)) {
        // Whatever size the form declares (streaming writers leave 0 or 0xFFFFFFFF, others forget
        // a chunk), its chunks are looked for up to the file's end.
        if (is(c->id, "RIFF") && is(c->form, form) && size_ - c->data_offset >= 4) {
            // Steps over the form type, so that the search for inner chunks starts at the first of
            // them.
            c->data_offset += 4;
            c->available = size_ - c->data_offset;
            pos_ = c->data_offset;
            return c;
        }
        ascend(*c);
    }
    return std::nullopt;
}

// Searches forward from pos_ only, so chunks must be asked for in file order. Other chunks, a LIST
// among them, are stepped over whole.
std::optional<Chunk> RiffReader::find_chunk(std::string_view id, const Chunk& parent) {
    const std::uint64_t end = parent.data_offset + parent.available;
    while (auto c = next_chunk(end)) {
        if (is(c->id, id)) {
            pos_ = c->data_offset;
            return c;
        }
        ascend(*c);
    }
    return std::nullopt;
}

void RiffReader::ascend(const Chunk& chunk) {
    // Chunks are padded to an even length and the pad byte is not in size: data at 20 with size 5
    // leads to 26. The sum is 64-bit, so a size of 0xFFFFFFFF does not wrap but ends at the file's
    // end, where next_chunk finds nothing.
    const std::uint64_t next = chunk.data_offset + std::uint64_t(chunk.size) + (chunk.size & 1u);
    pos_ = std::min(next, size_);
}

// Continues from pos_, so repeated calls walk through the chunk, and 0 is returned once its
// available bytes are used up.
std::size_t RiffReader::read(const Chunk& chunk, std::span<std::uint8_t> buf) {
    const std::uint64_t end = chunk.data_offset + chunk.available;
    if (pos_ >= end) return 0;
    const std::size_t want = std::size_t(std::min<std::uint64_t>(buf.size(), end - pos_));
    const std::size_t got = file_.read_at(pos_, buf.first(want));
    pos_ += got;
    return got;
}

DataExtent RiffReader::data_extent(const Chunk& riff, const Chunk& data) const {
    const bool unfinished_riff = riff.size == 0 || riff.size == 0xFFFFFFFFu;
    // sox, writing to a pipe, leaves this in the data size (and 36 more in the RIFF size).
    constexpr std::uint32_t kSoxUnknownLength = 0x7FFFF000u;
    // This value can also be a real size, so it counts as unknown only when the file holds fewer
    // bytes than it says.
    const bool sox_stream = data.size == kSoxUnknownLength && data.available < data.size;
    // A data size of 0 by itself is an empty chunk; it means an unknown length only when the RIFF
    // size was left unfinished too. For an unknown length, everything up to the file's end counts
    // as samples.
    if (data.size == 0xFFFFFFFFu || sox_stream || (data.size == 0 && unfinished_riff)) {
        const std::uint64_t rest = size_ - std::min(size_, data.data_offset);
        return {rest, rest, true};
    }
    return {data.available, data.size, data.available >= data.size};
}

namespace {

// KSDATAFORMAT_SUBTYPE_PCM, as it is stored: the tag 1 in the first two bytes, then a fixed tail.
constexpr std::array<std::uint8_t, 16> kPcmSubFormat = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads exactly 16 bytes and leaves extra at 0; read_wave_input sets it when the chunk is long
// enough to hold it.
WaveFormat decode_format(const std::uint8_t* p) {
    return {get_u16(p),
            get_u16(p + 2),
            get_u32(p + 4),
            get_u32(p + 8),
            get_u16(p + 12),
            get_u16(p + 14),
            0};
}

} // namespace

// Returns where the samples lie, not the samples: Pack opens the file again later and copies
// data_size bytes from data_offset.
WaveInput read_wave_input(const File& file) {
    const std::string& name = file.path();
    RiffReader r(file);
    const auto riff = r.find_riff("WAVE");
    if (!riff) throw Error(name + ": not a RIFF WAVE file");
    const auto fmt = r.find_chunk("fmt ", *riff);
    if (!fmt) throw Error(name + ": no \"fmt \" chunk");
    // size is the chunk's claim and available what the file holds; both must reach the 16 bytes
    // decode_format reads.
    if (fmt->size < 16 || fmt->available < 16)
        throw Error(name + ": the \"fmt \" chunk is shorter than 16 bytes");
    std::array<std::uint8_t, 40> f{};
    const std::size_t got = r.read(*fmt, f);
    WaveInput in;
    in.format = decode_format(f.data());
    if (got >= 18 && fmt->size >= 18) {
        in.has_extra = true;
        in.format.extra = get_u16(&f[16]);
    }
    if (in.format.format == kFormatExtensible) {
        // The sub-format fills bytes 24 to 39, so all 40 must have been read; an extra size of 22
        // is what runs from byte 18 to there.
        if (got < 40 || in.format.extra < 22 ||
            !std::equal(kPcmSubFormat.begin(), kPcmSubFormat.end(), f.begin() + 24))
            throw Error(name +
                        ": not a PCM file (an extensible format whose sub-format is not PCM)");
        // From here on the file counts as plain PCM, which lets it pass the tag test below.
        in.format.format = kFormatPcm;
    }
    if (in.format.format != kFormatPcm)
        throw Error(name + ": not a PCM file (format tag " + std::to_string(in.format.format) +
                    ")");
    if (in.format.channels == 0 || in.format.bits == 0 || in.format.rate == 0)
        throw Error(name + ": the \"fmt \" chunk gives zero channels, bits or rate");
    // At most 40 bytes were read, so a longer chunk leaves the position inside it. Without this
    // step its remaining bytes would be taken for a chunk header.
    r.ascend(*fmt);
    // "data" is searched after "fmt " only: a file that has it first is refused.
    const auto data = r.find_chunk("data", *riff);
    if (!data) throw Error(name + ": no \"data\" chunk after the \"fmt \" chunk");
    in.data_offset = data->data_offset;
    const DataExtent extent = r.data_extent(*riff, *data);
    if (!extent.complete)
        throw Error(name + ": the \"data\" chunk claims " + std::to_string(extent.claimed) +
                    " bytes but the file holds " + std::to_string(extent.size));
    in.data_size = extent.size;
    return in;
}

} // namespace sfx

namespace sfx {

namespace {

// The format bytes a chunk holds replace the same bytes of the record; the rest stay.
WaveFormat overlay_format(WaveFormat f, std::span<const std::uint8_t> b) {
    // Each threshold is the end of a field, so a field is replaced only when all its bytes are
    // there: 15 bytes replace everything up to block_align and keep the previous bits.
    if (b.size() >= 2) f.format = get_u16(&b[0]);
    if (b.size() >= 4) f.channels = get_u16(&b[2]);
    if (b.size() >= 8) f.rate = get_u32(&b[4]);
    if (b.size() >= 12) f.byte_rate = get_u32(&b[8]);
    if (b.size() >= 14) f.block_align = get_u16(&b[12]);
    if (b.size() >= 16) f.bits = get_u16(&b[14]);
    if (b.size() >= 18) f.extra = get_u16(&b[16]);
    return f;
}

File open_replace_wave(const std::string& path) {
    try {
        return File(path, File::Mode::Read);
    } catch (const Error&) {
        // An Error from opening becomes a WaveLoadError, the same type locate_in throws for bad
        // contents.
        throw WaveLoadError("Failed to open wave file", path);
    }
}

// Finds and checks the samples without loading them. The order of the checks decides which message
// a file with several faults gets, and can_play, which may be empty, is asked only about formats
// already accepted as PCM.
ReplaceWaveInfo locate_in(const File& file, const WaveFormat& previous,
                          const std::function<bool(const WaveFormat&)>& can_play) {
    auto fail = [&](const char* text) { return WaveLoadError(text, file.path()); };
    RiffReader r(file);
    const auto riff = r.find_riff("WAVE");
    if (!riff) throw fail("Not a valid wave file");
    const auto fmt = r.find_chunk("fmt ", *riff);
    if (!fmt) throw fail("Wave file appears to be corrupted");
    // Only the first 40 bytes mean anything; the rest of a longer chunk must be there all the same.
    std::array<std::uint8_t, 40> fb{};
    // A chunk under 16 bytes is no error here: it is read as far as it goes, and `previous`
    // supplies the rest.
    const std::size_t want = std::size_t(std::min<std::uint64_t>(fmt->size, fb.size()));
    const std::size_t got = r.read(*fmt, std::span(fb.data(), want));
    if (got < want || fmt->available < fmt->size) throw fail("Failed to load format chunk");
    ReplaceWaveInfo out;
    // Bytes past 18 serve only the sub-format test below.
    out.format = overlay_format(previous, std::span(fb.data(), std::min<std::size_t>(got, 18)));
    out.has_extra = got >= 18;
    if (out.format.format == kFormatExtensible && got >= 40 &&
        std::equal(kPcmSubFormat.begin(), kPcmSubFormat.end(), fb.begin() + 24))
        out.format.format = kFormatPcm;
    if (out.format.format != kFormatPcm) throw fail("Not a PCM file");
    if (can_play && !can_play(out.format)) throw fail("Can't play format");
    r.ascend(*fmt);
    const auto data = r.find_chunk("data", *riff);
    if (!data) throw fail("No data chunk");
    const DataExtent extent = r.data_extent(*riff, *data);
    // Tested before completeness. claimed is also 0 when a file of unknown length ends right at
    // its data, so that file gets this message too.
    if (extent.claimed == 0) throw fail("Chunk has no data");
    if (!extent.complete) throw fail("Failed to read chunk");
    out.data_offset = data->data_offset;
    out.data_size = extent.size;
    return out;
}

} // namespace

bool playable_format(const WaveFormat& f) {
    // block_align is tested too because the replace loaders keep the value from the file or from
    // `previous` and do not work it out from channels and bits.
    return f.channels != 0 && f.bits != 0 && f.rate != 0 && f.block_align != 0;
}

ReplaceWaveInfo locate_replace_wave(const std::string& path, const WaveFormat& previous,
                                    const std::function<bool(const WaveFormat&)>& can_play) {
    // The temporary File stays open until locate_in returns; the result holds only the format, an
    // offset and a size.
    return locate_in(open_replace_wave(path), previous, can_play);
}

ReplaceWave load_replace_wave(const std::string& path, const WaveFormat& previous,
                              const std::function<bool(const WaveFormat&)>& can_play) {
    // One open file serves both the search and the read, so the offset is used on the file it was
    // found in.
    const File file = open_replace_wave(path);
    const ReplaceWaveInfo info = locate_in(file, previous, can_play);
    auto fail = [&](const char* text) { return WaveLoadError(text, path); };
    ReplaceWave out;
    out.format = info.format;
    out.has_extra = info.has_extra;
    try {
        // locate_in has already held data_size to what the file contains, so a small file claiming
        // 4 GB is refused before memory is asked for.
        out.samples.resize(info.data_size);
    } catch (const std::bad_alloc&) {
        throw fail("Not enough memory for data chunk");
    }
    // Fewer bytes than were located means the samples are not whole, so nothing is returned.
    if (file.read_at(info.data_offset, out.samples) != out.samples.size())
        throw fail("Failed to read chunk");
    return out;
}

} // namespace sfx
