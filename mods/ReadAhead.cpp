#include "ReadAhead.h"

#include <algorithm>

namespace sfx {

void ReadAhead::read_exact_at(std::uint64_t at, std::span<std::uint8_t> out) {
    constexpr std::uint64_t kGap = 64 * 1024; // a piece this close after the last one follows it
    constexpr std::size_t kFirst = 16 * 1024; // the first read ahead, doubled each time after
    if (out.size() >= kMost) return file_->read_exact_at(at, out); // large: straight through
    const bool held = at >= buffer_at_ && at - buffer_at_ <= buffer_.size() &&
                      out.size() <= buffer_.size() - (at - buffer_at_);
    if (!held) {
        const bool follows = next_ != UINT64_MAX && at >= next_ && at - next_ <= kGap;
        ahead_ = follows ? std::min(kMost, std::max(ahead_ * 2, kFirst)) : 0;
        buffer_.resize(std::max(out.size(), ahead_));
        buffer_.resize(file_->read_at(at, buffer_));
        buffer_at_ = at;
        // Short of the piece: the file ends before it, which reading it says as always.
        if (buffer_.size() < out.size()) return file_->read_exact_at(at, out);
    }
    const auto from = std::ptrdiff_t(at - buffer_at_);
    std::copy_n(buffer_.begin() + from, out.size(), out.begin());
    next_ = at + out.size();
}

} // namespace sfx
