// SHA-256 of a sound's samples, as a mod pack's manifest records it.
#pragma once

#include "Manifest.h"
#include "ReadAhead.h"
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
    // The digest of everything added; the object is done with after this.
    Digest digest();
    // The same in hex.
    std::string hex() { return digest().hex(); }

  private:
    evp_md_ctx_st* ctx_;
};

// The SHA-256 of the bytes `bytes` stands for, read in pieces.
Digest sha256_of(const SoundBytes& bytes);
// The SHA-256 of [at, at + length) of the file `in` reads.
Digest sha256_of(ReadAhead& in, std::uint64_t at, std::uint64_t length);

} // namespace sfx
