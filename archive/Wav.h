// Unit Wav: the canonical 44-byte wave header with TWaveFile, and a RIFF chunk reader.
#pragma once

#include "Error.h"
#include "File.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfx {

inline constexpr std::size_t kWaveHeaderSize = 44;

// The canonical header: "RIFF" size "WAVE" "fmt " 16 <format record> "data" size.
struct WaveHeader {
    std::array<char, 4> riff{};
    std::uint32_t riff_size = 0;
    std::array<char, 4> wave{};
    std::array<char, 4> fmt{};
    std::uint32_t fmt_size = 0;
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
    std::array<char, 4> data{};
    std::uint32_t data_size = 0;

    bool operator==(const WaveHeader&) const = default;
};

using WaveHeaderBytes = std::array<std::uint8_t, kWaveHeaderSize>;
static_assert(sizeof(WaveHeaderBytes) == 44, "the canonical wave header is 44 bytes on disk");

WaveHeader decode_wave_header(std::span<const std::uint8_t, kWaveHeaderSize> bytes);
WaveHeaderBytes encode_wave_header(const WaveHeader& h);
// The header Write puts before `length` sample bytes: format 1, block align channels times the
// bytes a sample takes (bits rounded up to whole bytes), kept to 16 bits, byte rate block align *
// rate.
WaveHeader make_wave_header(std::uint32_t length, std::uint16_t channels, std::int32_t rate,
                            std::int32_t bits);
// Writes `samples` into `out` as a canonical wave file: make_wave_header's header at offset 0, the
// samples after it. Returns the header.
WaveHeader write_canonical_wave(File& out, std::span<const std::uint8_t> samples,
                                std::uint16_t channels, std::int32_t rate, std::int32_t bits);

// One canonical wave file, read or written at fixed offsets.
class TWaveFile {
  public:
    enum class Mode { Create, Open };
    TWaveFile(const std::string& path, Mode mode);

    void ReadHeader(); // the first 44 bytes, taken as they are
    std::size_t ReadData(std::uint8_t* buffer, std::size_t count); // from offset 44
    // Writes the header and the samples; returns the bytes written (44 + length).
    std::size_t Write(const std::uint8_t* samples, std::uint32_t length, std::uint16_t channels,
                      std::int32_t rate, std::int32_t bits);

    const WaveHeader& header() const { return header_; }
    File& file() { return file_; }

  private:
    File file_;
    WaveHeader header_;
};

// A chunk as the RIFF reader sees it (the counterpart of the platform's chunk-info record).
struct Chunk {
    std::array<char, 4> id{};      // "RIFF", "fmt ", "data", ...
    std::uint32_t size = 0;        // as the file says
    std::array<char, 4> form{};    // form type of a RIFF or LIST chunk
    std::uint64_t data_offset = 0; // first byte after the chunk header (after the form type)
    std::uint64_t available = 0;   // bytes of the body that the file really holds
};

// The sample bytes a "data" chunk stands for: `size` is what the file gives (all of them when it
// is `complete`), `claimed` what the chunk says.
struct DataExtent {
    std::uint64_t size = 0;
    std::uint64_t claimed = 0;
    bool complete = true;
};

// Walks the chunks of a RIFF file. Sizes are never trusted past the end of the file; odd-sized
// chunks are followed by a pad byte, which is skipped. The chunks inside a RIFF form are looked for
// up to the end of the file, not only up to the size the form declares: writers that add a chunk
// and forget to count it are common, and every other reader takes their files.
class RiffReader {
  public:
    explicit RiffReader(const File& file);

    // Finds the RIFF chunk with the given form type, searching from the current position at the
    // top level, and enters it. Returns nothing when there is none.
    std::optional<Chunk> find_riff(std::string_view form);
    // Finds the sub-chunk with the given id inside `parent`, searching onward from the current
    // position, and enters it. Returns nothing when the parent ends first or a header is cut.
    std::optional<Chunk> find_chunk(std::string_view id, const Chunk& parent);
    // Leaves `chunk`: the position moves past its body and pad byte (clamped to the file's end).
    void ascend(const Chunk& chunk);
    // Reads from the current position inside `chunk`; returns the bytes read (never past it).
    std::size_t read(const Chunk& chunk, std::span<std::uint8_t> buf);
    // Where the samples of `data` (a chunk of `riff`) end. Writers that stream cannot come back
    // to fill the sizes in: they leave 0xFFFFFFFF, 0 in both sizes, or (sox) 0x7FFFF000 in a file
    // that holds less; the samples then run to the end of the file. A 0 under a finished RIFF
    // size is an empty sound (chunks may follow it).
    DataExtent data_extent(const Chunk& riff, const Chunk& data) const;

    std::uint64_t position() const { return pos_; }
    std::uint64_t file_size() const { return size_; }

  private:
    std::optional<Chunk> next_chunk(std::uint64_t end);
    const File& file_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
};

// The 18-byte wave format record (the platform's WAVEFORMATEX).
struct WaveFormat {
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
    std::uint16_t extra = 0; // cbSize

    bool operator==(const WaveFormat&) const = default;
};

inline constexpr std::uint16_t kFormatPcm = 1;
inline constexpr std::uint16_t kFormatFloat = 3;
inline constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// A wave file's format and where its samples lie, found by walking its chunks.
struct WaveInput {
    WaveFormat format;
    bool has_extra = false;        // the "fmt " chunk carried the extra-size field
    std::uint64_t data_offset = 0; // first sample byte in the file
    std::uint64_t data_size = 0;   // sample bytes
};

// Reads a PCM wave file for packing. A canonical 44-byte file gives exactly the values at the fixed
// offsets (also an inconsistent byte rate or block align). Files from ordinary editors (chunks
// before or after "data", an 18- or 40-byte "fmt ", an odd size with its pad byte) give their true
// fields; WAVE_FORMAT_EXTENSIBLE with a PCM sub-format counts as PCM and is reported as tag 1.
// Anything else is an error naming the file.
WaveInput read_wave_input(const File& file);

} // namespace sfx

namespace sfx {

// A replacement sound as the editor loads it: its format record and its samples.
struct ReplaceWave {
    WaveFormat format;
    bool has_extra = false; // the "fmt " chunk carried the extra-size field
    std::vector<std::uint8_t> samples;
};

// Why a replacement could not be loaded: what() is the editor's own text ("Not a PCM file", ...),
// path() the file it is about.
class WaveLoadError : public Error {
  public:
    WaveLoadError(const std::string& text, std::string path)
        : Error(text), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Where a replacement wave's samples lie, found as load_replace_wave finds them (with its checks
// and texts) without reading them: a batch of replacements is copied straight from the files.
struct ReplaceWaveInfo {
    WaveFormat format;
    bool has_extra = false;
    std::uint64_t data_offset = 0; // first sample byte in the file
    std::uint64_t data_size = 0;   // sample bytes
};
// Whether a device could ever play a record: it has channels, bits, a rate and a frame size. The
// command line refuses other replacements with "Can't play format", as the editor's device does.
bool playable_format(const WaveFormat& f);

ReplaceWaveInfo locate_replace_wave(const std::string& path, const WaveFormat& previous = {},
                                    const std::function<bool(const WaveFormat&)>& can_play = {});

// Loads a replacement wave by walking its chunks: the RIFF "WAVE" form, its "fmt " chunk, then the
// "data" chunk searched onward from there (so a "data" chunk before "fmt " is not found). The
// format bytes the chunk holds are laid over `previous`: a 16-byte chunk leaves its extra size as
// it was. WAVE_FORMAT_EXTENSIBLE with a PCM sub-format counts as PCM and comes back as tag 1.
// `can_play`, when given, is asked after the PCM check ("Can't play format" when it says no).
// Throws WaveLoadError with the editor's texts; nothing is allocated from a size the file does not
// back.
ReplaceWave load_replace_wave(const std::string& path, const WaveFormat& previous = {},
                              const std::function<bool(const WaveFormat&)>& can_play = {});

} // namespace sfx
