#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// SHA-256 over the platform's own crypto (CNG in the product, OpenSSL libcrypto on the host).
// Stable device ids are digests, and they are saved in the state file: both builds must agree.
namespace Tovra::Core::Crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> data);
Sha256Digest Sha256(std::string_view text);  // the text's UTF-8 bytes

// The first `bytes` bytes of the digest as upper-case hexadecimal ("unit-" and "bluetooth:" ids).
std::string Sha256HexPrefix(std::string_view text, std::size_t bytes);
std::string Sha256HexPrefix(std::span<const std::uint8_t> data, std::size_t bytes);

}  // namespace Tovra::Core::Crypto
