/*
 * Implements Sha256Stream over CNG. Each stream opens its own algorithm provider and hash handle
 * in the constructor, and State's destructor releases them.
 */
#include "core/crypto/Sha256Stream.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace Tovra::Core::Crypto {

struct Sha256Stream::State {
    BCRYPT_ALG_HANDLE Provider = nullptr;
    BCRYPT_HASH_HANDLE Hash = nullptr;
    // Each handle is checked because the constructor may throw before one exists; the hash is
    // destroyed before the provider it was created from.
    ~State() {
        if (Hash) BCryptDestroyHash(Hash);
        if (Provider) BCryptCloseAlgorithmProvider(Provider, 0);
    }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    // The hash object lives in memory the provider allocates itself (no object buffer given).
    if (BCryptOpenAlgorithmProvider(&state_->Provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        BCryptCreateHash(state_->Provider, &state_->Hash, nullptr, 0, nullptr, 0, 0) < 0) {
        throw std::runtime_error("SHA-256 failed");
    }
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(std::span<const std::uint8_t> data) {
    // The span's size is narrowed to ULONG, so each Update call takes one buffer at a time rather
    // than the whole input.
    if (BCryptHashData(state_->Hash, const_cast<PUCHAR>(data.data()), static_cast<ULONG>(data.size()), 0) < 0) {
        throw std::runtime_error("SHA-256 failed");
    }
}

Sha256Digest Sha256Stream::Finish() {
    Sha256Digest digest{};
    if (BCryptFinishHash(state_->Hash, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

}  // namespace Tovra::Core::Crypto
