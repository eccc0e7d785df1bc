#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Ordinal, culture-free comparisons that ignore case. Every map and set whose keys are compared
// ignoring case (device ids, receiver ids, slot keys) uses these, so two tables never disagree
// about whether two ids are the same.
namespace Tovra::Core {

constexpr char AsciiUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept;
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) noexcept;
std::string ToUpperInvariant(std::string_view text);

struct IgnoreCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept;
};
struct IgnoreCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return EqualsIgnoreCase(a, b); }
};
struct IgnoreCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// Upper-case hexadecimal with a fixed number of digits ("054C").
std::string Hex4(unsigned value);
std::string Hex2(unsigned value);

}  // namespace Tovra::Core
