#include "core/crypto/Sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace Tovra::Core::Crypto {
namespace {

// One provider for the process, opened on first use and never closed: algorithm handles are
// thread-safe for BCryptHash and cost a registry lookup to open.
BCRYPT_ALG_HANDLE Provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE{};
        return handle;
    }();
    return provider;
}

}  // namespace

Sha256Digest Sha256(std::span<const std::uint8_t> data) {
    Sha256Digest digest{};
    const auto provider = Provider();
    if (!provider ||
        BCryptHash(provider, nullptr, 0, const_cast<PUCHAR>(data.data()), static_cast<ULONG>(data.size()),
                   digest.data(), static_cast<ULONG>(digest.size())) < 0) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

}  // namespace Tovra::Core::Crypto
