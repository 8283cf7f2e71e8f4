#include "AudioFile.h"

#include "Console.h"

#include <algorithm>
#include <cstdio>
#include <sndfile.h>

namespace sfx {

// libsndfile reads through these, so every byte comes through the core's file layer. No exception
// may cross libsndfile's C code: a failed read ends the stream there and is thrown afterwards.
struct VirtualIo {
    static AudioFile& of(void* user) { return *static_cast<AudioFile*>(user); }

    static sf_count_t length(void* user) { return sf_count_t(of(user).file_.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        AudioFile& f = of(user);
        const sf_count_t base = whence == SEEK_CUR   ? sf_count_t(f.pos_)
                                : whence == SEEK_END ? sf_count_t(f.file_.size())
                                                     : 0;
        if (base + offset < 0) return -1;
        f.pos_ = std::uint64_t(base + offset);
        return sf_count_t(f.pos_);
    }
    static sf_count_t read(void* ptr, sf_count_t count, void* user) {
        AudioFile& f = of(user);
        if (count <= 0 || f.io_error_) return 0;
        try {
            const auto bytes = std::span(static_cast<std::uint8_t*>(ptr), std::size_t(count));
            const std::size_t got = f.file_.read_at(f.pos_, bytes);
            show(f, bytes.first(got));
            f.pos_ += got;
            return sf_count_t(got);
        } catch (...) {
            f.io_error_ = std::current_exception();
            return 0;
        }
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return sf_count_t(of(user).pos_); }

    // The bytes the header module says the decoder is to see otherwise (a few, all near the
    // start of the file).
    static void show(const AudioFile& f, std::span<std::uint8_t> bytes) {
        for (const auto& [at, value] : f.header_.shown)
            if (at >= f.pos_ && at - f.pos_ < bytes.size()) bytes[at - f.pos_] = value;
    }
};

namespace {

SF_VIRTUAL_IO kVirtualIo = {VirtualIo::length, VirtualIo::seek, VirtualIo::read, VirtualIo::write,
                            VirtualIo::tell};

bool is_mpeg(int format) {
    const int codec = format & SF_FORMAT_SUBMASK;
    return codec == SF_FORMAT_MPEG_LAYER_I || codec == SF_FORMAT_MPEG_LAYER_II ||
           codec == SF_FORMAT_MPEG_LAYER_III;
}

// Bytes a sample takes in the file for the encodings that have a fixed width; 0 for the others.
int sample_bytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_ULAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// The encodings a wave format tag can stand for, as libsndfile's codes.
bool tag_matches(std::uint16_t tag, int format) {
    const int codec = format & SF_FORMAT_SUBMASK;
    switch (tag) {
    case 0x0001:
        return integer_pcm_bits(format) > 0;
    case 0x0003:
        return codec == SF_FORMAT_FLOAT || codec == SF_FORMAT_DOUBLE;
    case 0x0006:
    case 0x0102:
        return codec == SF_FORMAT_ALAW;
    case 0x0007:
    case 0x0101:
        return codec == SF_FORMAT_ULAW;
    case 0x0002:
        return codec == SF_FORMAT_MS_ADPCM;
    case 0x0011:
        return codec == SF_FORMAT_IMA_ADPCM;
    case 0x0031:
        return codec == SF_FORMAT_GSM610;
    default:
        return true; // nothing known to hold against the decoder's reading
    }
}

std::string codec_name(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "another encoding";
}

std::string encoding_of(std::uint16_t tag) {
    const std::string name = wave_encoding_name(tag);
    if (name.starts_with("format tag")) return "in " + name;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unsigned(tag));
    return name + " (format tag 0x" + hex + ")";
}

// The frames a WAV, RF64, W64 or AU header's data size stands for.
std::optional<std::uint64_t> frames_of_data(const SoundHeader& h, int format, int channels) {
    if (!h.data_bytes) return std::nullopt;
    if (h.frames_per_block > 0 && h.block_align > 0)
        return (*h.data_bytes + h.block_align - 1) / h.block_align * h.frames_per_block;
    const int width = sample_bytes(format) * channels;
    if (width == 0) return std::nullopt;
    return *h.data_bytes / std::uint64_t(width);
}

} // namespace

int integer_pcm_bits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        return 0;
    }
}

AudioFile::AudioFile(const std::string& path)
    : file_(path, File::Mode::Read), header_(read_sound_header(file_)) {
    SF_INFO info{};
    {
        const QuietStderr quiet; // libmpg123 talks while libsndfile tries the formats
        sf_ = sf_open_virtual(&kVirtualIo, SFM_READ, &info, this);
    }
    if (io_error_) {
        if (sf_) sf_close(sf_);
        std::rethrow_exception(io_error_);
    }
    if (!sf_) {
        if (header_.tag && !decoder_reads_wave_tag(*header_.tag))
            throw DecodeError(path + ": its samples are " + encoding_of(*header_.tag) +
                              ", which the decoder does not read");
        std::string reason = sf_strerror(nullptr);
        // The decoder's words for a file it found nothing in; this one is there and regular.
        if (reason.starts_with("File does not exist")) reason = "no sound found in it";
        throw DecodeError(path + ": not an audio file the decoder can read (" + reason + ")");
    }
    if (info.channels <= 0 || info.channels > 0xffff || info.samplerate <= 0) {
        sf_close(sf_);
        throw DecodeError(path + ": the decoder reports " + std::to_string(info.channels) +
                          " channels at " + std::to_string(info.samplerate) + " Hz");
    }
    info_.rate = std::uint32_t(info.samplerate);
    info_.channels = std::uint16_t(info.channels);
    info_.int_bits = integer_pcm_bits(info.format);
    try {
        check_encoding(info.format);
    } catch (...) {
        sf_close(sf_);
        throw;
    }
    quiet_ = is_mpeg(info.format);

    // What the file was meant to hold: its header's count where it gives one, else the stream's.
    const bool counted = info.frames > 0 && info.frames != SF_COUNT_MAX;
    switch (header_.container) {
    case Container::Wav:
    case Container::Rf64:
    case Container::W64:
    case Container::Au:
        claimed_ = frames_of_data(header_, info.format, info.channels);
        break;
    case Container::Aiff:
    case Container::Flac:
        claimed_ = header_.frames;
        break;
    case Container::Mp3:
        if (header_.mp3_counted && counted) claimed_ = std::uint64_t(info.frames);
        break;
    case Container::Unknown:
        break;
    }
    info_.frames = claimed_ ? *claimed_ : counted ? std::uint64_t(info.frames) : 0;

    // A block codec reads no more blocks than the header counts (the pad byte after an odd-sized
    // "data" chunk is not the start of another, which would decode as noise), and of a file cut
    // inside a block only the whole blocks: the cut one would decode from what is missing.
    const SoundHeader& h = header_;
    if (h.frames_per_block > 0 && h.block_align > 0) {
        limit_ = claimed_;
        if (h.data_bytes && h.data_available < *h.data_bytes &&
            h.data_available % h.block_align != 0)
            limit_ = h.data_available / h.block_align * h.frames_per_block;
    }
}

AudioFile::~AudioFile() {
    if (sf_) sf_close(sf_);
}

// Samples read in another encoding than the one they are in are noise at full scale: where the
// decoder's reading disagrees with the header, nothing is converted.
void AudioFile::check_encoding(int format) {
    if (!header_.tag || tag_matches(*header_.tag, format)) return;
    throw DecodeError(path() + ": its header says its samples are " + encoding_of(*header_.tag) +
                      " but the decoder would read them as " + codec_name(format) +
                      "; it is not converted, so that no wrong samples are written");
}

std::size_t AudioFile::wanted(std::size_t frames) const {
    if (!stopped_.empty()) return 0;
    if (limit_) return std::size_t(std::min<std::uint64_t>(frames, *limit_ - read_));
    return frames;
}

std::size_t AudioFile::checked(std::int64_t got, std::size_t wanted) {
    if (io_error_) std::rethrow_exception(io_error_);
    const bool broke = got < 0 || (std::size_t(got) < wanted && sf_error(sf_) != SF_ERR_NO_ERROR);
    const std::size_t n = got > 0 ? std::size_t(got) : 0;
    if (broke) {
        // Nothing at all is a file the decoder cannot read; a break later on ends the stream
        // there, and what came before it is the sound.
        if (read_ + n == 0)
            throw DecodeError(path() + ": the decoder stopped inside the file (" +
                              sf_strerror(sf_) + ")");
        stopped_ = sf_strerror(sf_);
        // A decoder that had read the whole file and wanted more found it cut, not damaged.
        cut_ = pos_ >= file_.size();
    }
    read_ += n;
    return n;
}

std::size_t AudioFile::read(std::span<float> buf) {
    const std::size_t frames = wanted(buf.size() / info_.channels);
    if (frames == 0) return 0;
    std::optional<QuietStderr> quiet;
    if (quiet_) quiet.emplace();
    return checked(sf_readf_float(sf_, buf.data(), sf_count_t(frames)), frames);
}

std::size_t AudioFile::read(std::span<std::int32_t> buf) {
    const std::size_t frames = wanted(buf.size() / info_.channels);
    if (frames == 0) return 0;
    std::optional<QuietStderr> quiet;
    if (quiet_) quiet.emplace();
    return checked(sf_readf_int(sf_, buf.data(), sf_count_t(frames)), frames);
}

std::optional<std::string> AudioFile::ends_early() const {
    const std::string of = claimed_ ? " of the " + std::to_string(*claimed_) + " frames" : "";
    if (!stopped_.empty() && cut_)
        return path() + ": the file ends early, inside a frame: " + std::to_string(read_) +
               (claimed_ ? of + " its header gives" : " frames") + " came before; converted those";
    if (!stopped_.empty())
        return path() + ": the decoder stopped after " + std::to_string(read_) +
               (claimed_ ? of : " frames") + " (" + stopped_ + "); converted what came before";
    if (claimed_ && read_ < *claimed_ && pos_ < file_.size() && !limit_)
        return path() + ": the decoder found no more after " + std::to_string(read_) + of +
               " its header gives, before the end of the file (is it damaged?); converted those";
    if (claimed_ && read_ < *claimed_)
        return path() + ": the file ends early: " + std::to_string(read_) + of +
               " its header gives are there; converted those";
    return std::nullopt;
}

} // namespace sfx
