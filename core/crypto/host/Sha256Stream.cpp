/*
 * Implements Sha256Stream over one OpenSSL digest context kept in State. The constructor creates
 * and initialises it, Update feeds it and Finish finalises it; any failing call throws
 * std::runtime_error.
 */
#include "core/crypto/Sha256Stream.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Tovra::Core::Crypto {

struct Sha256Stream::State {
    EVP_MD_CTX* Context = nullptr;
    // Runs whenever state_ is destroyed, including when the constructor throws after state_ was
    // built, so a context created before a failed init is still freed.
    ~State() { EVP_MD_CTX_free(Context); }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    state_->Context = EVP_MD_CTX_new();
    if (!state_->Context || EVP_DigestInit_ex(state_->Context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(std::span<const std::uint8_t> data) {
    if (EVP_DigestUpdate(state_->Context, data.data(), data.size()) != 1) throw std::runtime_error("SHA-256 failed");
}

Sha256Digest Sha256Stream::Finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->Context, digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

}  // namespace Tovra::Core::Crypto
