/*
 * Builds indented JSON text in out_ one call at a time. BeginObject and BeginArray push an item
 * count onto counts_, and EndObject and EndArray pop it. Key and each value call add the
 * separating comma and a new line indented two spaces per open container. afterKey_ lets the value
 * after a Key stay on the key's line. The free functions escape strings to pure ASCII and lay out
 * doubles and timestamps, throwing JsonWriteError for values that cannot be saved.
 */
#include "tray/store/JsonWriter.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tray/base/Utf8.h"

namespace Tovra::Tray {

void JsonWriter::NewLine() {
    // Lines end with CRLF; the indent follows the current nesting depth, so after a pop the
    // closing bracket lines up with its parent.
    out_ += "\r\n";
    out_.append(2 * counts_.size(), ' ');
}

void JsonWriter::BeforeValue() {
    // Key has already written the comma, line break and name, so the value follows on the same
    // line.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (counts_.empty()) return;  // the root
    // The count is bumped here, so every item but the first is preceded by a comma.
    if (counts_.back()++ > 0) out_ += ',';
    NewLine();
}

void JsonWriter::Key(std::string_view name) {
    if (counts_.back()++ > 0) out_ += ',';
    NewLine();
    out_ += '"';
    AppendEscaped(out_, name);
    out_ += "\": ";
    afterKey_ = true;
}

void JsonWriter::BeginObject() {
    BeforeValue();
    out_ += '{';
    counts_.push_back(0);
}

void JsonWriter::BeginArray() {
    BeforeValue();
    out_ += '[';
    counts_.push_back(0);
}

void JsonWriter::EndObject() {
    const int count = counts_.back();
    counts_.pop_back();
    // An empty container stays "{}" or "[]"; a filled one closes on its own line, so one member
    // gives "{", then "  "a": 1", then "}" on three lines.
    if (count > 0) NewLine();
    out_ += '}';
}

void JsonWriter::EndArray() {
    const int count = counts_.back();
    counts_.pop_back();
    if (count > 0) NewLine();
    out_ += ']';
}

void JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::Int(std::int64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::Real(double value) {
    std::string text = FormatReal(value);  // may throw: nothing half-written at this value
    BeforeValue();
    out_ += text;
}

void JsonWriter::String(std::string_view utf8) {
    BeforeValue();
    out_ += '"';
    AppendEscaped(out_, utf8);
    out_ += '"';
}

void JsonWriter::Timestamp(const Core::DateTimeOffset& value) {
    // Formatted before BeforeValue for the same reason as Real: a throw leaves the output
    // unchanged.
    std::string text = FormatTimestamp(value);
    BeforeValue();
    out_ += '"';
    AppendEscaped(out_, text);  // the offset's plus sign is escaped as in every string
    out_ += '"';
}

namespace {

void AppendUnit(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = Utf8::Next(utf8, pos);
        switch (c) {
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            case '\\': out += "\\\\"; continue;
            case '"': case '&': case '\'': case '+': case '<': case '>': case '`':
                AppendUnit(out, static_cast<unsigned>(c));
                continue;
            default: break;
        }
        if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            AppendUnit(out, static_cast<unsigned>(0xD800 + (v >> 10)));
            AppendUnit(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        } else {
            AppendUnit(out, static_cast<unsigned>(c));
        }
    }
}

std::string FormatReal(double value) {
    if (!std::isfinite(value)) throw JsonWriteError("a real number that is not finite cannot be saved");
    // Shortest round-trip digits, then laid out as .NET does: plain notation for decimal exponents
    // from -4 to 14, otherwise d[.ddd]E+XX / E-XX.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits(1, sci[0]);
    // With one significant digit to_chars writes no point, as in "1e+20", so e is 1 and no
    // fraction digits are taken.
    if (e > 1) digits.append(sci.substr(2, e - 2));  // after "d."
    const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Worked cases: 1234.5 is "1.2345e+03", digits 12345 and exponent 3, giving 1234.5; 0.001
    // gives 0.001; 1e-5 gives 1E-05; 1e20 gives 1E+20; 100 gives 100.
    if (exponent >= 15 || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        char exp[16];
        std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    } else if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
        } else {
            out.append(digits, 0, whole);
            out += '.';
            out.append(digits, whole);
        }
    }
    return out;
}

std::string FormatTimestamp(const Core::DateTimeOffset& value) {
    using namespace std::chrono;
    const Core::UtcTime local = value.Utc + duration_cast<Core::Ticks>(minutes(value.OffsetMinutes));
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const int y = static_cast<int>(date.year());
    // The year is checked on the local date, and offsets beyond 14 hours either way are refused
    // with the same error.
    if (y < 1 || y > 9999 || std::abs(value.OffsetMinutes) > 14 * 60)
        throw JsonWriteError("a timestamp outside the years 1 to 9999 cannot be saved");
    const auto ticks = (local - day).count();  // 100 ns since local midnight
    const long long seconds = ticks / 10'000'000, fraction = ticks % 10'000'000;
    char text[48];
    int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", y,
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), seconds / 3600,
                          seconds / 60 % 60, seconds % 60);
    std::string out(text, static_cast<std::size_t>(n));
    if (fraction != 0) {
        std::snprintf(text, sizeof text, ".%07lld", fraction);
        std::string f(text);
        while (f.back() == '0') f.pop_back();
        out += f;
    }
    const int offset = std::abs(value.OffsetMinutes);
    // The sign is always written: an offset of -330 minutes gives -05:30 and one of 0 gives
    // +00:00.
    n = std::snprintf(text, sizeof text, "%c%02d:%02d", value.OffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    out.append(text, static_cast<std::size_t>(n));
    return out;
}

}  // namespace Tovra::Tray
