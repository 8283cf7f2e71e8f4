#include "SoundHeader.h"

#include "Le.h"
#include "Wav.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string_view>

namespace sfx {

namespace {

std::uint32_t get_u32_be(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint64_t get_u64(const std::uint8_t* p) {
    return std::uint64_t(get_u32(p)) | std::uint64_t(get_u32(p + 4)) << 32;
}

bool starts(const std::uint8_t* p, std::string_view tag) {
    return std::equal(tag.begin(), tag.end(), p,
                      [](char c, std::uint8_t b) { return std::uint8_t(c) == b; });
}

// The chunk layouts of the containers: RIFF and RF64 (4-byte id, little-endian 32-bit size that
// leaves the header out, even alignment), AIFF (the same, big-endian) and Sony's W64 (16-byte
// GUID, 64-bit size that counts its own 24-byte header, 8-byte alignment).
enum class Style { Riff, Aiff, W64 };

struct RawChunk {
    std::array<std::uint8_t, 16> id{};
    std::uint64_t body = 0;      // file offset of the body
    std::uint64_t size = 0;      // what the header says the body takes
    std::uint64_t available = 0; // what the file holds of it
};

// Calls `each` for every chunk from `pos` to the end of the file until it returns false. Sizes
// are never trusted past the end of the file.
void walk(const File& file, std::uint64_t pos, Style style,
          const std::function<bool(const RawChunk&)>& each) {
    const std::uint64_t end = file.size();
    const std::size_t id_size = style == Style::W64 ? 16 : 4;
    const std::size_t head = style == Style::W64 ? 24 : 8;
    const std::uint64_t align = style == Style::W64 ? 8 : 2;
    for (int guard = 0; guard < 4096 && pos < end && end - pos >= head; ++guard) {
        std::array<std::uint8_t, 24> h{};
        if (file.read_at(pos, std::span(h.data(), head)) < head) return;
        RawChunk c;
        std::copy_n(h.begin(), id_size, c.id.begin());
        c.body = pos + head;
        if (style == Style::W64) {
            const std::uint64_t whole = get_u64(&h[16]);
            c.size = whole < head ? 0 : whole - head;
        } else {
            c.size = style == Style::Riff ? get_u32(&h[4]) : get_u32_be(&h[4]);
        }
        c.available = std::min(c.size, end - c.body);
        if (!each(c)) return;
        const std::uint64_t next = c.body + c.available;
        pos = next + (align - next % align) % align;
    }
}

// The "fmt " record of a WAV, RF64 or W64 file.
void read_fmt(const File& file, const RawChunk& c, SoundHeader& h, bool w64 = false) {
    std::array<std::uint8_t, 40> f{};
    const std::size_t got = file.read_at(
        c.body, std::span(f.data(), std::size_t(std::min<std::uint64_t>(40, c.available))));
    if (got < 16) return;
    std::uint16_t tag = get_u16(&f[0]);
    h.channels = get_u16(&f[2]);
    h.block_align = get_u16(&f[12]);
    h.bits = get_u16(&f[14]);
    if (tag == kFormatExtensible && got >= 26) {
        tag = get_u16(&f[24]);
        if (w64) {
            h.shown.emplace_back(c.body, std::uint8_t(tag));
            h.shown.emplace_back(c.body + 1, std::uint8_t(tag >> 8));
        }
    }
    h.tag = tag;
    if (tag == 0x0002 || tag == 0x0011) {
        if (got >= 20) h.frames_per_block = get_u16(&f[18]);
    } else if (tag == 0x0031) {
        h.frames_per_block = 320; // GSM 6.10 as WAV stores it: 65-byte blocks of 320 samples
    }
}

void read_riff(const File& file, std::uint32_t riff_size, SoundHeader& h, bool rf64) {
    std::optional<std::uint64_t> ds64_data;
    walk(file, 12, Style::Riff, [&](const RawChunk& c) {
        if (starts(c.id.data(), "ds64") && c.available >= 16) {
            std::array<std::uint8_t, 16> d{};
            file.read_at(c.body, d);
            ds64_data = get_u64(&d[8]);
        } else if (starts(c.id.data(), "fmt ")) {
            read_fmt(file, c, h);
        } else if (starts(c.id.data(), "data")) {
            if (rf64 && c.size == 0xFFFFFFFFu) {
                h.data_available = file.size() - c.body;
                h.data_bytes = ds64_data;
            } else {
                // The rules a replacement wave is read by: writers that stream leave the size
                // open, and the samples then run to the end of the file.
                Chunk riff, data;
                riff.size = riff_size;
                data.size = std::uint32_t(c.size);
                data.data_offset = c.body;
                data.available = c.available;
                const DataExtent extent = RiffReader(file).data_extent(riff, data);
                h.data_available = extent.size;
                h.data_bytes = extent.claimed;
            }
            return false;
        }
        return true;
    });
}

// W64's chunk GUIDs begin with the lower-case RIFF ids ("riff", "wave", "fmt ", "data").
void read_w64(const File& file, SoundHeader& h) {
    walk(file, 40, Style::W64, [&](const RawChunk& c) {
        if (starts(c.id.data(), "fmt ")) {
            read_fmt(file, c, h, true);
        } else if (starts(c.id.data(), "data")) {
            h.data_available = c.available;
            h.data_bytes = c.size;
            return false;
        }
        return true;
    });
}

void read_aiff(const File& file, SoundHeader& h) {
    walk(file, 12, Style::Aiff, [&](const RawChunk& c) {
        if (starts(c.id.data(), "COMM") && c.available >= 6) {
            std::array<std::uint8_t, 6> b{};
            file.read_at(c.body, b);
            h.frames = get_u32_be(&b[2]);
        } else if (starts(c.id.data(), "SSND") && c.available >= 8) {
            h.data_available = c.available - 8;
            h.data_bytes = c.size - std::min<std::uint64_t>(c.size, 8);
        }
        return true;
    });
}

// Sun's .snd: a data offset and a data size (all ones when the writer did not know it).
void read_au(const File& file, SoundHeader& h) {
    std::array<std::uint8_t, 24> b{};
    if (file.read_at(0, b) < b.size()) return;
    const std::uint32_t offset = get_u32_be(&b[4]), size = get_u32_be(&b[8]);
    h.channels = std::uint16_t(get_u32_be(&b[20]));
    if (offset > file.size()) return;
    h.data_available = file.size() - offset;
    if (size != 0xFFFFFFFFu) h.data_bytes = size;
}

// An ID3v2 tag before the stream: "ID3", version, flags, then its size in four 7-bit bytes.
std::uint64_t id3_end(const std::array<std::uint8_t, 16>& b) {
    if (!starts(b.data(), "ID3")) return 0;
    const std::uint64_t size = std::uint64_t(b[6] & 0x7f) << 21 | std::uint64_t(b[7] & 0x7f) << 14 |
                               std::uint64_t(b[8] & 0x7f) << 7 | (b[9] & 0x7f);
    return 10 + size + ((b[5] & 0x10) ? 10 : 0); // a footer doubles the header
}

void read_flac(const File& file, std::uint64_t at, SoundHeader& h) {
    // "fLaC", a metadata block header whose type is STREAMINFO (0), then its 34 bytes.
    std::array<std::uint8_t, 26> b{};
    if (file.read_at(at, b) < b.size() || (b[4] & 0x7f) != 0) return;
    const std::uint64_t count = std::uint64_t(b[21] & 0x0f) << 32 | get_u32_be(&b[22]);
    if (count > 0) h.frames = count;
    h.shown.emplace_back(at + 21, std::uint8_t(b[21] & 0xf0));
    for (std::uint64_t i = 22; i < 26; ++i)
        h.shown.emplace_back(at + i, std::uint8_t(0));
}

// An MP3 whose first frame is a Xing or Info frame (LAME, ffmpeg) or carries a VBRI header
// (Fraunhofer) states its frame count, so the decoder's length is the stream's own and not an
// estimate from the file's size.
void read_mp3(const File& file, std::uint64_t at, SoundHeader& h) {
    std::array<std::uint8_t, 64> b{};
    const std::size_t got = file.read_at(at, b);
    if (got < 40 || b[0] != 0xff || (b[1] & 0xe0) != 0xe0) return;
    for (std::size_t i = 4; i + 4 <= got; ++i)
        if (starts(&b[i], "Xing") || starts(&b[i], "Info") || (i == 36 && starts(&b[i], "VBRI")))
            h.mp3_counted = true;
}

} // namespace

SoundHeader read_sound_header(const File& file) {
    SoundHeader h;
    try {
        std::array<std::uint8_t, 16> b{};
        if (file.read_at(0, b) < 12) return h;
        if (starts(b.data(), "RIFF") && starts(&b[8], "WAVE")) {
            h.container = Container::Wav;
            read_riff(file, get_u32(&b[4]), h, false);
        } else if ((starts(b.data(), "RF64") || starts(b.data(), "BW64")) &&
                   starts(&b[8], "WAVE")) {
            h.container = Container::Rf64;
            read_riff(file, get_u32(&b[4]), h, true);
        } else if (starts(b.data(), "riff") && file.size() >= 40) {
            h.container = Container::W64;
            read_w64(file, h);
        } else if (starts(b.data(), "FORM") && (starts(&b[8], "AIFF") || starts(&b[8], "AIFC"))) {
            h.container = Container::Aiff;
            read_aiff(file, h);
        } else if (starts(b.data(), ".snd")) {
            h.container = Container::Au;
            read_au(file, h);
        } else {
            const std::uint64_t at = id3_end(b);
            std::array<std::uint8_t, 4> m{};
            if (file.read_at(at, m) == 4 && starts(m.data(), "fLaC")) {
                h.container = Container::Flac;
                read_flac(file, at, h);
            } else if (m[0] == 0xff && (m[1] & 0xe0) == 0xe0) {
                h.container = Container::Mp3;
                read_mp3(file, at, h);
            }
        }
    } catch (const Error&) {
        // A file that cannot be read is the decoder's to report.
    }
    return h;
}

std::string wave_encoding_name(std::uint16_t tag) {
    switch (tag) {
    case 0x0001:
        return "PCM";
    case 0x0002:
        return "MS ADPCM";
    case 0x0003:
        return "IEEE float";
    case 0x0006:
        return "A-law";
    case 0x0007:
        return "mu-law";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0014:
    case 0x0042:
        return "G.723 ADPCM";
    case 0x0031:
        return "GSM 6.10";
    case 0x0040:
        return "G.721 ADPCM";
    case 0x0045:
    case 0x0064:
    case 0x0085:
        return "G.726 ADPCM";
    case 0x0050:
        return "MPEG audio (MP1 or MP2)";
    case 0x0055:
        return "MP3";
    case 0x0065:
    case 0x028f:
        return "G.722 ADPCM";
    case 0x0092:
    case 0x2000:
        return "AC-3";
    case 0x00ff:
    case 0x1600:
    case 0x1610:
    case 0x706d:
        return "AAC";
    case 0x0160:
    case 0x0161:
    case 0x0162:
    case 0x0163:
        return "Windows Media Audio";
    case 0x2001:
        return "DTS";
    case 0x566f:
        return "Vorbis";
    case 0xf1ac:
        return "FLAC";
    default:
        break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "format tag 0x%04X", unsigned(tag));
    return text;
}

bool decoder_reads_wave_tag(std::uint16_t tag) {
    switch (tag) {
    case 0x0001:
    case 0x0002:
    case 0x0003:
    case 0x0006:
    case 0x0007:
    case 0x0011:
    case 0x0031:
    case 0x0040:
    case 0x0055:
    case 0x0101:
    case 0x0102:
    case 0x0017:
    case kFormatExtensible:
        return true;
    default:
        return false;
    }
}

} // namespace sfx
