/*
 * Computes a one-shot SHA-256 through OpenSSL's EVP_Digest and throws std::runtime_error when the
 * call fails or reports a length other than 32 bytes.
 */
#include "core/crypto/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Tovra::Core::Crypto {

Sha256Digest Sha256(std::span<const std::uint8_t> data) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

}  // namespace Tovra::Core::Crypto
