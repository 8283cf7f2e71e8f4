// An audio file in any format libsndfile reads, opened through the core's file layer (so a FIFO or
// a folder is refused at once, as everywhere else) and read in blocks of frames.
#pragma once

#include "Error.h"
#include "File.h"

#include <cstdint>
#include <exception>
#include <span>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace sfx {

// A file the decoder cannot read: what() names the file and gives libsndfile's reason.
class DecodeError : public Error {
  public:
    using Error::Error;
};

struct AudioInfo {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0; // as the file says; an estimate for some compressed streams
    // 8, 16, 24 or 32 for integer PCM samples, which read back exactly as integers; 0 for float
    // and for every compressed encoding.
    int int_bits = 0;
};

// The bits of a libsndfile format code's integer PCM encoding (8, 16, 24, 32); 0 for the others.
int integer_pcm_bits(int sf_format);

class AudioFile {
  public:
    // Throws sfx::Error when the file cannot be opened, DecodeError when libsndfile cannot read it.
    explicit AudioFile(const std::string& path);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    const AudioInfo& info() const { return info_; }
    const std::string& path() const { return file_.path(); }

    // Read interleaved frames into `buf` (a whole number of frames); return the frames read, 0 at
    // the end. Floats are at full scale +-1; integers are left-justified in 32 bits. A file that
    // breaks off inside its stream throws DecodeError.
    std::size_t read(std::span<float> buf);
    std::size_t read(std::span<std::int32_t> buf);

  private:
    friend struct VirtualIo;
    std::size_t checked(std::int64_t got, std::size_t wanted);

    File file_;
    std::uint64_t pos_ = 0;
    std::exception_ptr io_error_; // a failed read inside libsndfile, thrown once it returns
    SNDFILE* sf_ = nullptr;
    AudioInfo info_;
};

} // namespace sfx
