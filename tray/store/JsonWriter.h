#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Time.h"

// The exact byte form of the data folder's files: two-space indent, CR LF, pure ASCII with
// upper-case \uXXXX escapes, shortest round-trip reals, ISO 8601 timestamps with offset.
namespace Tovra::Tray {

// A value that has no text form in the file: a real that is not finite, or a timestamp outside
// the years 1 to 9999. Nothing is written when this is thrown.
class JsonWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The next value is the member with this name (escaped as any string).
    void Key(std::string_view name);

    void Null();
    void Bool(bool value);
    void Int(std::int64_t value);
    void Real(double value);
    void String(std::string_view utf8);
    void Timestamp(const Core::DateTimeOffset& value);

    std::string Take() { return std::move(out_); }

private:
    void BeforeValue();
    void NewLine();

    std::string out_{};
    std::vector<int> counts_{};  // members written so far at each open level
    bool afterKey_ = false;
};

// JSON string content: printable ASCII except " & ' + < > ` and \ as itself, b t n f r escapes,
// everything else as \uXXXX of its UTF-16 units. Ill-formed UTF-8 (an unpaired surrogate from a
// Windows name, say) is written as U+FFFD, so the file always reads back.
void AppendEscaped(std::string& out, std::string_view utf8);
// Shortest text that reads back to the same double: "12", "0.1", "1E-05", "1.5E+20".
std::string FormatReal(double value);
// "2024-05-01T08:30:00.5+00:00" in the value's own offset; seven fraction digits, trailing zeros dropped.
std::string FormatTimestamp(const Core::DateTimeOffset& value);

}  // namespace Tovra::Tray
