/*
 * Hashes bytes with SHA-256 through OpenSSL's EVP interface, either piece by piece or for a whole
 * range of a file. The sha256_of functions read through a buffer of at most 1 MiB, so a large
 * sound is never held in memory whole. A failure of the library is thrown as an Error.
 */
#include "Sha256.h"

#include "Error.h"

#include <algorithm>
#include <openssl/evp.h>
#include <vector>

namespace sfx {

namespace {

[[noreturn]] void crypto_failure() {
    throw Error("SHA-256 is not available from the crypto library");
}

// Fetched once: looking the digest up again for each of thousands of small sounds costs more
// than hashing them.
const EVP_MD* sha256_md() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

} // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || !sha256_md() || EVP_DigestInit_ex(ctx_, sha256_md(), nullptr) != 1) {
        // The destructor does not run for an object whose constructor throws, so the context is
        // freed here; freeing null does nothing.
        EVP_MD_CTX_free(ctx_);
        crypto_failure();
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx_);
}

void Sha256::add(std::span<const std::uint8_t> bytes) {
    if (EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) crypto_failure();
}

Digest Sha256::digest() {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_, bytes, &length) != 1) crypto_failure();
    Digest d;
    // The copy below takes exactly d.bytes.size() bytes, so a digest of another length must not
    // get that far.
    if (length != d.bytes.size()) crypto_failure();
    std::copy_n(bytes, d.bytes.size(), d.bytes.begin());
    return d;
}

Digest sha256_of(const SoundBytes& bytes) {
    const SoundReader reader(bytes);
    Sha256 sha;
    std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(reader.size(), 1u << 20)));
    for (std::uint64_t at = 0; at < reader.size();) {
        // May give less than a full buffer, so `at` moves on by what came.
        const std::size_t n = reader.read_at(at, buffer);
        sha.add(std::span(buffer.data(), n));
        at += n;
    }
    return sha.digest();
}

Digest sha256_of(ReadAhead& in, std::uint64_t at, std::uint64_t length) {
    Sha256 sha;
    std::vector<std::uint8_t> buffer(std::size_t(std::min<std::uint64_t>(length, 1u << 20)));
    for (std::uint64_t done = 0; done < length;) {
        const auto n = std::size_t(std::min<std::uint64_t>(length - done, buffer.size()));
        in.read_exact_at(at + done, std::span(buffer.data(), n));
        sha.add(std::span(buffer.data(), n));
        done += n;
    }
    return sha.digest();
}

} // namespace sfx
