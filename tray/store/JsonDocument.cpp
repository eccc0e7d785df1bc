/*
 * Reads JSON text into a JsonValue tree with a recursive-descent parser that moves one cursor
 * through the text. ParseDocument takes one root value between optional white space. ParseValue
 * dispatches on the next character to literals, strings, numbers or containers. Arrays and objects
 * share ParseContainer for brackets, commas and the depth limit. Any error throws JsonParseError
 * with the cursor's byte offset at that moment, so no partial tree is returned; strings come out
 * as UTF-8 with escapes resolved, and numbers keep their source text.
 */
#include "tray/store/JsonDocument.h"

#include "tray/base/Utf8.h"

namespace Tovra::Tray {
namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    JsonValue ParseDocument() {
        SkipSpace();
        // Empty or all-white-space input is refused with its own message.
        if (AtEnd()) Fail("empty input");
        JsonValue root = ParseValue(0);
        SkipSpace();
        if (!AtEnd()) Fail("content after the root value");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw JsonParseError("invalid JSON at byte " + std::to_string(pos_) + ": " + what);
    }
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    void SkipSpace() {
        // Only the four JSON white-space characters are skipped, so a byte-order mark at the start
        // stops here and then fails in ParseValue as an unexpected character.
        while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    void Expect(std::string_view literal) {
        if (text_.substr(pos_, literal.size()) != literal) Fail("unexpected character");
        pos_ += literal.size();
    }

    JsonValue ParseValue(int depth) {
        JsonValue v;
        switch (Peek()) {
            case 'n': Expect("null"); v.Type = JsonValue::Kind::Null; break;
            case 't': Expect("true"); v.Type = JsonValue::Kind::True; break;
            case 'f': Expect("false"); v.Type = JsonValue::Kind::False; break;
            case '"': v.Type = JsonValue::Kind::String; v.Text = ParseString(); break;
            // Containers get depth + 1 and pass that same depth to their items, so the root array
            // is level 1 and the 65th nested level fails in ParseContainer.
            case '[': ParseArray(v, depth + 1); break;
            case '{': ParseObject(v, depth + 1); break;
            default:
                if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) {
                    v.Type = JsonValue::Kind::Number;
                    v.Text = ParseNumber();
                } else {
                    Fail(AtEnd() ? "unexpected end" : "unexpected character");
                }
        }
        return v;
    }

    void ParseArray(JsonValue& v, int depth) {
        v.Type = JsonValue::Kind::Array;
        ParseContainer(depth, ']', [&] { v.Items.push_back(ParseValue(depth)); });
    }

    void ParseObject(JsonValue& v, int depth) {
        v.Type = JsonValue::Kind::Object;
        ParseContainer(depth, '}', [&] {
            if (Peek() != '"') Fail("expected a member name");
            // Names and Items grow together, so Names[i] is the name of Items[i]; a repeated name
            // simply adds another pair.
            v.Names.push_back(ParseString());
            SkipSpace();
            if (Peek() != ':') Fail("expected ':'");
            ++pos_;
            SkipSpace();
            v.Items.push_back(ParseValue(depth));
        });
    }

    // The opening bracket is at pos_; items are separated by commas, with no comma before the close.
    template <typename F>
    void ParseContainer(int depth, char close, F parseItem) {
        // Checked before the bracket is consumed, so the error offset points at the bracket that
        // goes too deep.
        if (depth > kMaxJsonDepth) Fail("nesting deeper than 64 levels");
        ++pos_;
        SkipSpace();
        if (Peek() == close) {
            ++pos_;
            return;
        }
        for (;;) {
            SkipSpace();
            // A trailing comma leaves the closing bracket for parseItem, which fails on it: "[1,]"
            // is refused as an unexpected character.
            parseItem();
            SkipSpace();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            if (Peek() == close) {
                ++pos_;
                return;
            }
            Fail(std::string("expected ',' or '") + close + "'");
        }
    }

    std::string ParseNumber() {
        const std::size_t start = pos_;
        const auto digits = [&] {
            const std::size_t from = pos_;
            while (!AtEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            if (pos_ == from) Fail("expected a digit");
        };
        if (Peek() == '-') ++pos_;
        // A leading zero is taken alone, so "01" reads as 0 with "1" left over, which then fails
        // as a missing comma or as content after the root value.
        if (Peek() == '0') ++pos_;
        else digits();
        if (Peek() == '.') {
            ++pos_;
            digits();
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos_;
            if (Peek() == '+' || Peek() == '-') ++pos_;
            digits();
        }
        // Returned exactly as written with no conversion, so range and precision are left to
        // whoever reads the text.
        return std::string(text_.substr(start, pos_ - start));
    }

    unsigned Hex4() {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i, ++pos_) {
            const char c = Peek();
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
            else Fail("bad \\u escape");
        }
        return value;
    }

    std::string ParseString() {
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            if (AtEnd()) Fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c < 0x20) Fail("control character in a string");
            if (c == '\\') {
                ++pos_;
                const char e = Peek();
                ++pos_;
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        char32_t unit = Hex4();
                        if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
                            const std::size_t save = pos_;
                            pos_ += 2;
                            const unsigned low = Hex4();
                            if (low >= 0xDC00 && low <= 0xDFFF) unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                            else pos_ = save;  // the next escape stands on its own
                        }
                        Utf8::Append(out, unit);  // an unpaired surrogate becomes U+FFFD
                        break;
                    }
                    // The cursor steps back so the error offset points at the escape letter.
                    default: --pos_; Fail("bad escape");
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++pos_;
                continue;
            }
            const std::size_t start = pos_;
            std::string canonical;
            Utf8::Append(canonical, Utf8::Next(text_, pos_));
            const std::string_view raw = text_.substr(start, pos_ - start);
            // A multi-byte sequence is accepted only when re-encoding the code point Utf8::Next
            // decoded gives back the same bytes; anything else fails with the cursor at the
            // sequence's first byte.
            if (raw != canonical) {
                pos_ = start;
                Fail("invalid UTF-8");
            }
            out += raw;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

JsonValue ParseJson(std::string_view text) { return Parser(text).ParseDocument(); }

}  // namespace Tovra::Tray
