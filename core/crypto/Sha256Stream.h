#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "core/crypto/Sha256.h"

namespace Tovra::Core::Crypto {

// SHA-256 over data that arrives in parts (an installer read from disk a buffer at a time), on
// the same platform crypto as Sha256(). Throws std::runtime_error when the platform refuses.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void Update(std::span<const std::uint8_t> data);
    // The digest of everything given; the stream cannot be used afterwards.
    Sha256Digest Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace Tovra::Core::Crypto
