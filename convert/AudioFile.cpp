#include "AudioFile.h"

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
            const std::size_t got =
                f.file_.read_at(f.pos_, std::span(static_cast<std::uint8_t*>(ptr), count));
            f.pos_ += got;
            return sf_count_t(got);
        } catch (...) {
            f.io_error_ = std::current_exception();
            return 0;
        }
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return sf_count_t(of(user).pos_); }
};

namespace {

SF_VIRTUAL_IO kVirtualIo = {VirtualIo::length, VirtualIo::seek, VirtualIo::read, VirtualIo::write,
                            VirtualIo::tell};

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

AudioFile::AudioFile(const std::string& path) : file_(path, File::Mode::Read) {
    SF_INFO info{};
    sf_ = sf_open_virtual(&kVirtualIo, SFM_READ, &info, this);
    if (io_error_) {
        if (sf_) sf_close(sf_);
        std::rethrow_exception(io_error_);
    }
    if (!sf_)
        throw DecodeError(path + ": not an audio file the decoder can read (" +
                          sf_strerror(nullptr) + ")");
    if (info.channels <= 0 || info.channels > 0xffff || info.samplerate <= 0) {
        sf_close(sf_);
        throw DecodeError(path + ": the decoder reports " + std::to_string(info.channels) +
                          " channels at " + std::to_string(info.samplerate) + " Hz");
    }
    info_.rate = std::uint32_t(info.samplerate);
    info_.channels = std::uint16_t(info.channels);
    info_.frames = info.frames > 0 ? std::uint64_t(info.frames) : 0;
    info_.int_bits = integer_pcm_bits(info.format);
}

AudioFile::~AudioFile() {
    if (sf_) sf_close(sf_);
}

std::size_t AudioFile::checked(std::int64_t got, std::size_t wanted) {
    if (io_error_) std::rethrow_exception(io_error_);
    if (got < 0 || (std::size_t(got) < wanted && sf_error(sf_) != SF_ERR_NO_ERROR))
        throw DecodeError(path() + ": the decoder stopped inside the file (" + sf_strerror(sf_) +
                          ")");
    return std::size_t(got);
}

std::size_t AudioFile::read(std::span<float> buf) {
    const std::size_t frames = buf.size() / info_.channels;
    return checked(sf_readf_float(sf_, buf.data(), sf_count_t(frames)), frames);
}

std::size_t AudioFile::read(std::span<std::int32_t> buf) {
    const std::size_t frames = buf.size() / info_.channels;
    return checked(sf_readf_int(sf_, buf.data(), sf_count_t(frames)), frames);
}

} // namespace sfx
