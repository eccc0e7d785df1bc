/*
 * Wraps DirectWrite for the tray's text. It creates one shared factory and a typography object
 * with tabular figures. It caches text formats by size, weight, display and wrap, and builds a new
 * layout for each Layout call from the cached format. Font families are resolved against the
 * installed fonts with fallbacks. Dispose releases everything, after which Format and Layout
 * throw. WindowsBuild reads the OS build number once and feeds the family choice.
 */
#include "tray/windows/TextFactory.h"

#include <windows.h>

#include <iterator>
#include <string>

#include "tray/drawing/Graphics.h"
#include "tray/drawing/TextFormats.h"

namespace Tovra::Tray::Windows {

namespace {
// char16_t and WCHAR are both 16-bit on Windows. The result has no terminator, so callers always
// pass the length with it.
const WCHAR* WideChars(std::u16string_view text) { return reinterpret_cast<const WCHAR*>(text.data()); }

// False when the system collection cannot be obtained or the lookup fails.
bool Installed(IDWriteFactory* factory, const std::wstring& family) {
    ComPtr<IDWriteFontCollection> fonts;
    if (FAILED(factory->GetSystemFontCollection(fonts.Put(), FALSE)) || !fonts) return false;
    UINT32 index = 0;
    BOOL exists = FALSE;
    return SUCCEEDED(fonts->FindFamilyName(family.c_str(), &index, &exists)) && exists;
}

// The family to ask DirectWrite for. A family that is not installed makes DirectWrite fail every
// layout's GetMetrics on Wine (E_FAIL; it has no Segoe UI and lists only the host's fonts), so fall
// back to Segoe UI, the system's message font, and last to any installed family.
std::wstring InstalledFamily(IDWriteFactory* factory, bool display) {
    const auto wanted = TextFormats::FontFamily(display, WindowsBuild());
    std::wstring family(WideChars(wanted), wanted.size());
    if (Installed(factory, family)) return family;
    if (family != L"Segoe UI" && Installed(factory, L"Segoe UI")) return L"Segoe UI";
    // The message font's face name is tried third, and only if DirectWrite finds it installed.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) &&
        Installed(factory, metrics.lfMessageFont.lfFaceName)) {
        return metrics.lfMessageFont.lfFaceName;
    }
    // The last resort is the first localized name of the collection's first family. When even that
    // fails, the wanted family is returned although it is not installed.
    ComPtr<IDWriteFontCollection> fonts;
    ComPtr<IDWriteFontFamily> first;
    ComPtr<IDWriteLocalizedStrings> names;
    WCHAR name[LF_FACESIZE * 2]{};
    if (SUCCEEDED(factory->GetSystemFontCollection(fonts.Put(), FALSE)) && fonts && fonts->GetFontFamilyCount() > 0 &&
        SUCCEEDED(fonts->GetFontFamily(0, first.Put())) && SUCCEEDED(first->GetFamilyNames(names.Put())) &&
        SUCCEEDED(names->GetString(0, name, static_cast<UINT32>(std::size(name))))) {
        return name;
    }
    return family;
}
}  // namespace

unsigned WindowsBuild() noexcept {
    // RtlGetVersion is not subject to the manifest-based version lie of GetVersionEx.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    // Computed once, with thread-safe initialization of the local static. It is 0 when ntdll or
    // RtlGetVersion cannot be found or the call reports a nonzero status.
    static const unsigned build = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr) return 0u;
        const auto rtlGetVersion =
            reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) return 0u;
        return static_cast<unsigned>(info.dwBuildNumber);
    }();
    return build;
}

TextFactory::TextFactory() {
    // A constructor that throws runs no destructor, so the partly built objects are released here
    // before rethrowing.
    try {
        Graphics::Check(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                            reinterpret_cast<IUnknown**>(factory_.Put())),
                        "创建 DirectWrite 工厂");
        Graphics::Check(factory_->CreateTypography(typography_.Put()), "创建数字排版");
        // The value 1 turns the tabular-figures feature on.
        const DWRITE_FONT_FEATURE tabular{ DWRITE_FONT_FEATURE_TAG_TABULAR_FIGURES, 1 };
        Graphics::Check(typography_->AddFontFeature(tabular), "设置等宽数字");
    } catch (...) {
        Dispose();
        throw;
    }
}

void TextFactory::Dispose() noexcept {
    // Cached formats are released before the factory that created them.
    formats_.clear();
    typography_.Reset();
    factory_.Reset();
}

IDWriteTextFormat* TextFactory::Format(float size, int weight, bool display, bool wrap) {
    // Dispose nulls factory_, so any call after it throws.
    if (!factory_) throw ObjectDisposedError("TextFactory");
    const Key key{ size, weight, display, wrap };
    // Cached formats stay owned by the map; the returned pointer is valid until Dispose clears it.
    if (const auto found = formats_.find(key); found != formats_.end()) return found->second.Get();
    // The font lookup runs on each cache miss, not once per factory.
    const std::wstring family = InstalledFamily(factory_.Get(), display);
    ComPtr<IDWriteTextFormat> format;
    // Every format is created with the zh-CN locale.
    Graphics::Check(factory_->CreateTextFormat(family.c_str(), nullptr, static_cast<DWRITE_FONT_WEIGHT>(weight),
                                               DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, size, L"zh-CN",
                                               format.Put()),
                    "创建文本格式");
    Graphics::Check(format->SetWordWrapping(static_cast<DWRITE_WORD_WRAPPING>(TextFormats::WordWrapping(wrap))),
                    "设置文本换行");
    Graphics::Check(format->SetParagraphAlignment(
                        static_cast<DWRITE_PARAGRAPH_ALIGNMENT>(TextFormats::ParagraphAlignment(wrap))),
                    "设置段落对齐");
    // Cache the new format under its key and return a pointer to the cached copy.
    return formats_.emplace(key, std::move(format)).first->second.Get();
}

ComPtr<IDWriteTextLayout> TextFactory::Layout(std::u16string_view text, float size, int weight, bool display,
                                              float maxWidth, float maxHeight, int alignment, bool trim, bool wrap) {
    // Format throws once disposed, so factory_ is non-null for the rest of this method.
    IDWriteTextFormat* format = Format(size, weight, display, wrap);
    ComPtr<IDWriteTextLayout> layout;
    Graphics::Check(factory_->CreateTextLayout(WideChars(text), static_cast<UINT32>(text.size()), format, maxWidth,
                                               maxHeight, layout.Put()),
                    "创建文本布局");
    // alignment is cast directly to the DWRITE_TEXT_ALIGNMENT enum, so callers pass its values.
    Graphics::Check(layout->SetTextAlignment(static_cast<DWRITE_TEXT_ALIGNMENT>(alignment)), "设置文本对齐");
    const DWRITE_TEXT_RANGE all{ 0, static_cast<UINT32>(text.size()) };
    // Only display text gets tabular figures, so its digits share one advance width and changing
    // numbers do not shift.
    if (display) Graphics::Check(layout->SetTypography(typography_.Get(), all), "设置等宽数字");
    if (trim) {
        ComPtr<IDWriteInlineObject> sign;
        Graphics::Check(factory_->CreateEllipsisTrimmingSign(format, sign.Put()), "创建省略号");
        // Trimming is per character, with no delimiter.
        const DWRITE_TRIMMING trimming{ DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0 };
        Graphics::Check(layout->SetTrimming(&trimming, sign.Get()), "设置文本截断");
    }
    return layout;
}

}  // namespace Tovra::Tray::Windows
