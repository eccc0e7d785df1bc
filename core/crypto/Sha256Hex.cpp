/*
 * Builds the text overloads and the hex-prefix helper on top of the platform's Sha256(span). Text
 * is hashed as its raw bytes, with no conversion, so text in any other encoding gives a different
 * digest.
 */
#include <algorithm>

#include "core/crypto/Sha256.h"

namespace Tovra::Core::Crypto {

Sha256Digest Sha256(std::string_view text) {
    return Sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string Sha256HexPrefix(std::span<const std::uint8_t> data, std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto digest = Sha256(data);
    std::string out;
    // The count is clamped to the 32-byte digest, so at most 64 characters come out and a count of
    // 0 gives an empty string; a first byte of 0xA3 gives "A3".
    for (std::size_t i = 0; i < std::min(bytes, digest.size()); ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 0xF];
    }
    return out;
}

std::string Sha256HexPrefix(std::string_view text, std::size_t bytes) {
    return Sha256HexPrefix(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), bytes);
}

}  // namespace Tovra::Core::Crypto
