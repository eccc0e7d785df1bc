#include "core/diagnostics/DiagnosticLogMask.h"

#include <algorithm>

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

}  // namespace

std::string MaskLogLine(std::string_view line, std::span<const std::string> secrets) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (IsSpace(line[i])) {
            out += ' ';
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && !IsSpace(line[end])) ++end;
        const auto word = line.substr(i, end - i);
        out += word.find_first_of("\\/@") == std::string_view::npos ? word : kMasked;
        i = end;
    }
    // Longest first, so a computer name that contains the user's name is masked whole.
    std::vector<std::string_view> ordered(secrets.begin(), secrets.end());
    std::sort(ordered.begin(), ordered.end(), [](auto a, auto b) { return a.size() > b.size(); });
    for (const auto secret : ordered) ReplaceSecret(out, secret);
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
