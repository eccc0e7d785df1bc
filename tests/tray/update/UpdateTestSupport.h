#pragma once
#include <exception>
#include <functional>
#include <string>

#include "core/crypto/Sha256.h"
#include "tray/update/UpdateErrors.h"
#include "tray/update/UpdateViewState.h"

namespace Tovra::Tray::Testing {

// What the user would read for the failure of action: "(ok)" when it succeeds, "(cancelled)"
// for a cancellation (which shows no text).
inline std::string FailureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const UpdateCancelled&) {
        return "(cancelled)";
    } catch (...) {
        return UpdateViewState::ExplainError(std::current_exception());
    }
    return "(ok)";
}

// A digest as sha256sum writes it.
inline std::string Hex(const Core::Crypto::Sha256Digest& digest) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : digest) out += {Digits[b >> 4], Digits[b & 15]};
    return out;
}

}  // namespace Tovra::Tray::Testing
