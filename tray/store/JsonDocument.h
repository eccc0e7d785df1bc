#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A strict RFC 8259 reader for the data folder's two files. Written by hand rather than taken from
// nlohmann/json because the files need rules that parser does not give: a number beyond the range
// of a double must read as an infinity (it fails the whole parse there, which would throw away a
// user's state for one overflowing learned value), a UTF-8 byte-order mark must be refused where we
// say so (it skips one silently), and nesting is capped at 64.
namespace Tovra::Tray {

// Malformed or unacceptable input. The text says what and where; the store only logs it.
class JsonParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JsonValue {
    enum class Kind { Null, False, True, Number, String, Array, Object };
    Kind Type = Kind::Null;
    std::string Text{};               // a string's value, or a number's text as written
    std::vector<JsonValue> Items{};   // array elements, or object member values
    std::vector<std::string> Names{}; // object member names, in file order (repeats kept)
};

inline constexpr int kMaxJsonDepth = 64;

// The whole text must be one value with white space around it. Nesting deeper than 64 arrays or
// objects, invalid UTF-8, unescaped control characters, comments, trailing commas and anything
// after the value are refused. A \u escape of an unpaired surrogate reads as U+FFFD.
JsonValue ParseJson(std::string_view text);

}  // namespace Tovra::Tray
