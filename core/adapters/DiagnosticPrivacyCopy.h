#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

// The one copy step of the masking rules: reply bytes `from` to `to` to the same places of the
// result. Every index is checked against both lengths, so an offset a rule computed from a device's
// own bytes can never reach outside either buffer (such a copy is skipped).
namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

inline void CopyRange(std::span<const std::uint8_t> reply, std::vector<std::uint8_t>& result, std::size_t from,
                      std::size_t to) {
    for (std::size_t i = from; i <= to && i < result.size() && i < reply.size(); ++i) result[i] = reply[i];
}

inline void CopyAt(std::span<const std::uint8_t> reply, std::vector<std::uint8_t>& result,
                   std::initializer_list<std::size_t> indexes) {
    for (const auto i : indexes) CopyRange(reply, result, i, i);
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
