// Small pieces of one file read through a buffer that is filled a larger piece at a time once they
// are seen to follow one another: the thousands of small sounds of an archive, one after the
// other, then cost a few reads rather than one each. Pieces asked for out of order are read as
// they are asked for.
#pragma once

#include "File.h"

#include <cstdint>
#include <span>
#include <vector>

namespace sfx {

class ReadAhead {
  public:
    static constexpr std::size_t kMost = 256 * 1024; // read ahead at most this much
    explicit ReadAhead(const File& file) : file_(&file) {}

    const File& file() const { return *file_; }
    // Exactly out.size() bytes from `at`, or File::read_exact_at's error.
    void read_exact_at(std::uint64_t at, std::span<std::uint8_t> out);

  private:
    const File* file_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t buffer_at_ = 0;
    std::uint64_t next_ = UINT64_MAX; // where the last piece ended
    std::size_t ahead_ = 0;           // how far the last fill read
};

} // namespace sfx
