// What an audio file's own header says, read beside the decoder: the decoder's answer about the
// encoding is checked against it, it names encodings the decoder does not read, and it tells how
// long the file was meant to be, so a file that ends early can be said to.
#pragma once

#include "File.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sfx {

enum class Container { Unknown, Wav, Rf64, W64, Aiff, Au, Flac, Mp3 };

struct SoundHeader {
    Container container = Container::Unknown;
    // WAV, RF64 and W64: the "fmt " record's format tag, an extensible one resolved through the
    // first two bytes of its sub-format; its block align and bits; for IMA and MS ADPCM and GSM
    // 6.10 the frames one block holds.
    std::optional<std::uint16_t> tag;
    std::uint16_t channels = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
    std::uint32_t frames_per_block = 0;
    // The bytes of samples the header gives (none for a writer that streamed and left the size
    // open) and those the file really holds after the start of the samples.
    std::optional<std::uint64_t> data_bytes;
    std::uint64_t data_available = 0;
    // The frames the header gives outright: AIFF's COMM, FLAC's STREAMINFO (none when it says 0,
    // "unknown"), and whether an MP3 carries a Xing, Info or VBRI frame that counts its frames.
    std::optional<std::uint64_t> frames;
    bool mp3_counted = false;
    // Bytes the decoder is shown otherwise than the file has them, each at its offset:
    // - FLAC's STREAMINFO count of samples reads as 0, "unknown". The decoder stops a stream at
    //   that count, and writers get it wrong (too small) or leave it 0 when they stream; shown
    //   0, the decoder reads every frame there is.
    // - W64's extensible "fmt " shows the tag of its sub-format. libsndfile takes such a record
    //   by its bit width alone, so float samples (as ffmpeg writes them) would come back as
    //   32-bit integers, noise at full scale, and 64-bit ones not at all.
    std::vector<std::pair<std::uint64_t, std::uint8_t>> shown;
};

// Never throws for what the file holds: a header it cannot make out leaves the fields empty.
SoundHeader read_sound_header(const File& file);

// What a wave format tag stands for ("G.726 ADPCM", "AAC", ...), for messages; "format tag
// 0x0045" style for tags without a name here.
std::string wave_encoding_name(std::uint16_t tag);

// The wave format tags the decoder reads (PCM, float, A-law, mu-law, IMA and MS ADPCM, GSM 6.10,
// G.721/G.723, extensible).
bool decoder_reads_wave_tag(std::uint16_t tag);

} // namespace sfx
