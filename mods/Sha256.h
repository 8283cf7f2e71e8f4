// SHA-256 of a sound's samples, as a mod pack's manifest records it (64 lower-case hex digits).
#pragma once

#include "Rewrite.h"

#include <cstdint>
#include <span>
#include <string>

struct evp_md_ctx_st;

namespace sfx {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::span<const std::uint8_t> bytes);
    // The digest of everything added, in hex; the object is done with after this.
    std::string hex();

  private:
    evp_md_ctx_st* ctx_;
};

// The SHA-256 of the bytes `bytes` stands for, read in pieces.
std::string sha256_of(const SoundBytes& bytes);

} // namespace sfx
