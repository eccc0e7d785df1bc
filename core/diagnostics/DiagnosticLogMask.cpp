#include "core/diagnostics/DiagnosticLogMask.h"

#include <algorithm>

#include "core/diagnostics/DiagnosticPrivacyText.h"

namespace Tovra::Core::Diagnostics::DiagnosticPrivacy {

namespace {

constexpr std::string_view kMasked = "[已遮蔽]";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Replaces every occurrence of `secret` ignoring ASCII case. Masks never contain a secret of
// their own, so one pass per secret is enough.
void ReplaceSecret(std::string& text, std::string_view secret) {
    if (secret.size() < 2) return;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const bool hit = i + secret.size() <= text.size() &&
                         std::equal(secret.begin(), secret.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                                    [](char a, char b) { return Lower(a) == Lower(b); });
        if (hit) {
            out += kMasked;
            i += secret.size();
        } else {
            out += text[i++];
        }
    }
    text = std::move(out);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool IsAsciiLetterOrDigit(char c) { return IsDigit(c) || IsUpper(c) || IsLowerLetter(c); }
bool IsHexLetter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A run of ASCII letters and digits shaped like a serial number or a unit id: at least 8
// characters, at least 2 letters and 2 digits, in upper case or made of hexadecimal digits only.
// Model names ("G502", "Cloud3S") are shorter or mixed case; native codes ("0xC0110010") hold an "x".
bool IsSerialShaped(std::string_view run) {
    if (run.size() < 8) return false;
    const auto digits = std::count_if(run.begin(), run.end(), IsDigit);
    const auto letters = static_cast<std::ptrdiff_t>(run.size()) - digits;
    if (digits < 2 || letters < 2) return false;
    const bool upper = std::none_of(run.begin(), run.end(), IsLowerLetter);
    const bool hex = std::all_of(run.begin(), run.end(), [](char c) { return IsDigit(c) || IsHexLetter(c); });
    return upper || hex;
}

void MaskHardwareAddresses(std::string& text) {
    std::string out;
    std::size_t copied = 0;
    while (const auto found = FindHardwareAddress(text, copied)) {
        out.append(text, copied, found->first - copied);
        out += kMasked;
        copied = found->first + found->second;
    }
    out.append(text, copied);
    text = std::move(out);
}

void MaskSerials(std::string& text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!IsAsciiLetterOrDigit(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && IsAsciiLetterOrDigit(text[end])) ++end;
        const std::string_view run(text.data() + i, end - i);
        if (IsSerialShaped(run)) out += kMasked;
        else out += run;
        i = end;
    }
    text = std::move(out);
}

// A Windows device path or instance id written with "#" in place of "\" (HID#VID_046D&PID_C539#...).
// A bare number ("#2") is not one.
bool IsHashPath(std::string_view word) {
    return word.find('#') != std::string_view::npos &&
           std::any_of(word.begin(), word.end(), [](char c) { return IsUpper(c) || IsLowerLetter(c) || c == '&' || c == '{'; });
}

}  // namespace

std::string MaskLogLine(std::string_view line, std::span<const std::string> secrets) {
    // The secrets go first, on the raw line: a user name with a blank inside a path is still whole
    // here. Longest first, so a computer name that contains the user's name is masked whole.
    std::string text(line);
    std::vector<std::string_view> ordered(secrets.begin(), secrets.end());
    std::sort(ordered.begin(), ordered.end(), [](auto a, auto b) { return a.size() > b.size(); });
    for (const auto secret : ordered) ReplaceSecret(text, secret);
    MaskHardwareAddresses(text);
    MaskSerials(text);

    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsSpace(text[i])) {
            out += ' ';
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !IsSpace(text[end])) ++end;
        const std::string_view word(text.data() + i, end - i);
        out += HoldsPathMark(word) || IsHashPath(word) ? kMasked : word;
        i = end;
    }
    return out;
}

std::string MaskLogTail(std::string_view tail, std::span<const std::string> secrets) {
    std::string out;
    std::size_t start = 0;
    while (start <= tail.size()) {
        auto end = tail.find('\n', start);
        if (end == std::string_view::npos) end = tail.size();
        auto line = tail.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (start > 0) out += "\r\n";
        out += MaskLogLine(line, secrets);
        if (end == tail.size()) break;
        start = end + 1;
    }
    return out;
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticPrivacy
