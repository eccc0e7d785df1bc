#include "tray/base/UnicodeText.h"

#include <windows.h>

#include <cstdint>
#include <mutex>

#include "tray/base/UnicodeFallback.h"

namespace Tovra::Tray::UnicodeText {
namespace {

// Windows 10 1703 and later ship ICU as icuuc.dll with unversioned C exports. We declare the four
// calls we use ourselves rather than carry ICU's headers; the signatures are ICU's stable C API.
using UBreakIterator = void;
using IsWhiteSpaceFn = std::int8_t(__cdecl*)(std::int32_t c);
using BreakOpenFn = UBreakIterator*(__cdecl*)(int type, const char* locale, const char16_t* text, std::int32_t length,
                                              int* status);
using BreakNextFn = std::int32_t(__cdecl*)(UBreakIterator* bi);
using BreakCloseFn = void(__cdecl*)(UBreakIterator* bi);
constexpr int kUbrkCharacter = 0;
constexpr std::int32_t kUbrkDone = -1;

struct Icu {
    IsWhiteSpaceFn IsWhiteSpace = nullptr;
    BreakOpenFn Open = nullptr;
    BreakNextFn Next = nullptr;
    BreakCloseFn Close = nullptr;
    bool Loaded() const { return IsWhiteSpace && Open && Next && Close; }
};

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Icu& LoadIcu() {
    static Icu icu;
    static std::once_flag once;
    std::call_once(once, [] {
        // Only from System32: a DLL of that name beside the exe or in the current folder is never used.
        HMODULE module = LoadLibraryExW(L"icuuc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) return;
        Icu found{Lookup<IsWhiteSpaceFn>(module, "u_isUWhiteSpace"), Lookup<BreakOpenFn>(module, "ubrk_open"),
                  Lookup<BreakNextFn>(module, "ubrk_next"), Lookup<BreakCloseFn>(module, "ubrk_close")};
        if (found.Loaded()) icu = found;  // the module stays loaded for the process's life
        else FreeLibrary(module);
    });
    return icu;
}

}  // namespace

bool HasIcu() { return LoadIcu().Loaded(); }

bool IsWhiteSpace(char32_t c) {
    const Icu& icu = LoadIcu();
    return icu.Loaded() ? icu.IsWhiteSpace(static_cast<std::int32_t>(c)) != 0 : FallbackIsWhiteSpace(c);
}

std::vector<std::size_t> GraphemeClusterEnds(std::string_view utf8) {
    if (utf8.empty()) return {};
    const Icu& icu = LoadIcu();
    if (!icu.Loaded()) return FallbackGraphemeClusterEnds(utf8);
    const Utf16Text text = ToUtf16(utf8);
    int status = 0;
    UBreakIterator* it =
        icu.Open(kUbrkCharacter, "", text.Units.data(), static_cast<std::int32_t>(text.Units.size()), &status);
    if (it == nullptr || status > 0) {
        if (it != nullptr) icu.Close(it);
        return FallbackGraphemeClusterEnds(utf8);
    }
    std::vector<std::size_t> ends;
    for (std::int32_t b = icu.Next(it); b != kUbrkDone; b = icu.Next(it))
        ends.push_back(text.ByteOffsets[static_cast<std::size_t>(b)]);
    icu.Close(it);
    return ends;
}

}  // namespace Tovra::Tray::UnicodeText
