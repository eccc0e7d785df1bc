#pragma once
#include <dwrite.h>

#include <map>
#include <string_view>
#include <tuple>

#include "tray/windows/ComPtr.h"

namespace Tovra::Tray::Windows {

// The DirectWrite factory of one composition or icon renderer, the tabular-digits typography and
// a cache of text formats. One thread only.
class TextFactory {
public:
    // ComError "创建 DirectWrite 工厂失败（…）" or the failing HRESULT of the typography.
    TextFactory();
    ~TextFactory() { Dispose(); }
    TextFactory(const TextFactory&) = delete;
    TextFactory& operator=(const TextFactory&) = delete;

    // Owned by the cache until Dispose; callers never release it.
    IDWriteTextFormat* Format(float size, int weight, bool display, bool wrap);
    // A new layout the caller owns. Display text gets tabular digits; trim cuts with an ellipsis.
    ComPtr<IDWriteTextLayout> Layout(std::u16string_view text, float size, int weight, bool display, float maxWidth,
                                     float maxHeight, int alignment, bool trim, bool wrap);
    // Releases every format, the typography and the factory. Repeatable.
    void Dispose() noexcept;

private:
    using Key = std::tuple<float, int, bool, bool>;
    std::map<Key, ComPtr<IDWriteTextFormat>> formats_;
    ComPtr<IDWriteFactory> factory_;
    ComPtr<IDWriteTypography> typography_;
};

// The Windows build number, read past the compatibility shims that GetVersionEx applies.
unsigned WindowsBuild() noexcept;

}  // namespace Tovra::Tray::Windows
