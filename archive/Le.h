// Little-endian fields, read and written byte by byte so the format code is right on any host,
// and a bounded reader that checks what is left before every read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sfx {

inline std::uint16_t get_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t get_s32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(get_u32(p));
}

inline void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void put_s32(std::uint8_t* p, std::int32_t v) {
    put_u32(p, static_cast<std::uint32_t>(v));
}

// Reads fields off a byte span; every read first checks that enough bytes remain.
class BoundedReader {
  public:
    explicit BoundedReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }
    bool has(std::size_t n) const { return remaining() >= n; }

    // Each returns false, consuming nothing, when fewer bytes remain than the field needs.
    bool u16(std::uint16_t& v) {
        return take(2, [&](const std::uint8_t* p) { v = get_u16(p); });
    }
    bool u32(std::uint32_t& v) {
        return take(4, [&](const std::uint8_t* p) { v = get_u32(p); });
    }
    bool s32(std::int32_t& v) {
        return take(4, [&](const std::uint8_t* p) { v = get_s32(p); });
    }
    bool skip(std::size_t n) {
        return take(n, [](const std::uint8_t*) {});
    }

  private:
    template <class F> bool take(std::size_t n, F&& f) {
        if (!has(n)) return false;
        f(bytes_.data() + pos_);
        pos_ += n;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

} // namespace sfx
