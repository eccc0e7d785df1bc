#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Tovra::Testing {

using ByteVector = std::vector<std::uint8_t>;

// Frames written in hex as a capture shows them: "51 01 40" (spaces optional). Throws on odd
// digits or a non-hex character, so a typo in a test table fails loudly.
ByteVector Bytes(std::string_view hex);

// "51 01 40": for failure messages and logs.
std::string Hex(std::span<const std::uint8_t> bytes);

// A frame of `length` bytes: the hex prefix, then zeros.
ByteVector Padded(std::string_view hex, std::size_t length);

}  // namespace Tovra::Testing
