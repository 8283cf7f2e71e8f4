// An audio file in any format libsndfile reads, opened through the core's file layer (so a FIFO or
// a folder is refused at once, as everywhere else) and read in blocks of frames. The file's own
// header is read beside the decoder: where the two would disagree about the encoding the header
// is shown to the decoder as it means it, or the file is refused; a stream is read to its end
// whatever length the header gives, and a file that ends early is read as far as it goes and says
// so.
#pragma once

#include "Error.h"
#include "File.h"
#include "SoundHeader.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace sfx {

// A file the decoder cannot read: what() names the file and gives the reason.
class DecodeError : public Error {
  public:
    using Error::Error;
};

struct AudioInfo {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    // The frames the file was meant to hold, as its header or its stream says; 0 when it does
    // not say (a stream written to a pipe). Reading goes on to the real end all the same.
    std::uint64_t frames = 0;
    // 8, 16, 24 or 32 for integer PCM samples, which read back exactly as integers; 0 for float
    // and for every compressed encoding.
    int int_bits = 0;
};

// The bits of a libsndfile format code's integer PCM encoding (8, 16, 24, 32); 0 for the others.
int integer_pcm_bits(int sf_format);

class AudioFile {
  public:
    // Throws sfx::Error when the file cannot be opened, DecodeError when libsndfile cannot read it
    // or would read it wrongly.
    explicit AudioFile(const std::string& path);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    const AudioInfo& info() const { return info_; }
    const std::string& path() const { return file_.path(); }

    // Read interleaved frames into `buf` (a whole number of frames); return the frames read, 0 at
    // the end. Floats are at full scale +-1; integers are left-justified in 32 bits. A decoder
    // that breaks off inside the stream ends it there (see ends_early); one that cannot read the
    // first frame throws DecodeError.
    std::size_t read(std::span<float> buf);
    std::size_t read(std::span<std::int32_t> buf);

    std::uint64_t frames_read() const { return read_; }
    // Once read to its end: what to tell the user when the file held less than it was meant to
    // ("... ends early: 1200 of the 22050 frames its header gives are there"), else nothing.
    std::optional<std::string> ends_early() const;

  private:
    friend struct VirtualIo;
    void check_encoding(int sf_format);
    std::size_t wanted(std::size_t frames) const;
    std::size_t checked(std::int64_t got, std::size_t wanted);

    File file_;
    SoundHeader header_;
    std::uint64_t pos_ = 0;
    std::exception_ptr io_error_; // a failed read inside libsndfile, thrown once it returns
    SNDFILE* sf_ = nullptr;
    AudioInfo info_;
    std::optional<std::uint64_t> claimed_; // the frames the header or the stream's count gives
    std::optional<std::uint64_t> limit_;   // frames past which a cut block would be decoded
    bool quiet_ = false;                   // the decoder prints notes of its own
    std::uint64_t read_ = 0;
    std::string stopped_; // why the decoder broke off inside the stream
    bool cut_ = false;    // it did so at the end of the file
};

} // namespace sfx
