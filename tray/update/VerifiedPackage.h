#pragma once
#include <cstdint>
#include <string>

#include "core/crypto/Sha256.h"

namespace Tovra::Tray {

// A downloaded installer that passed the size and SHA-256 checks, kept in the updates folder.
struct VerifiedPackage {
    std::string Path{};
    std::int64_t Size = 0;
    Core::Crypto::Sha256Digest Sha256{};
    bool operator==(const VerifiedPackage&) const = default;
};

}  // namespace Tovra::Tray
