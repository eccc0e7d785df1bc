#pragma once
#include <cstdint>
#include <optional>
#include <span>

// Exchanges whose acceptance test is the decoder itself: a reply the decoder does not take is
// skipped like any other traffic, and the one it takes is decoded once more for its values.
namespace Tovra::Core::Adapters {

// `exchange(accept)` runs one query with the given acceptance test and returns the accepted reply
// or nullopt; `decode(reply)` returns an optional value. The result is the decoded value, or
// nullopt when no reply was accepted.
template <typename Exchange, typename Decode>
auto QueryDecoded(Exchange&& exchange, Decode decode) -> decltype(decode(std::span<const std::uint8_t>{})) {
    const auto reply = exchange([&](std::span<const std::uint8_t> r) { return decode(r).has_value(); });
    if (!reply) return std::nullopt;
    return decode(*reply);
}

}  // namespace Tovra::Core::Adapters
