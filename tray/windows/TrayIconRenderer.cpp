/*
 * Turns an icon appearance into a Windows icon handle. Draw allocates a top-down 32-bit DIB and
 * fills it either with the fixed 16-pixel glyphs or through DrawScalable. It then rejects an
 * all-transparent result, converts to straight alpha, builds a mask and combines both through
 * CreateIconIndirect. DrawScalable renders with Direct2D onto a cached WIC bitmap and copies its
 * pixels out. The factories and cached surfaces live in a thread-local renderer made on first use,
 * dropped after any drawing failure and rebuilt once when the device is lost.
 */
#include "tray/windows/TrayIconRenderer.h"

#include <d2d1.h>
#include <wincodec.h>

#include <algorithm>
#include <map>
#include <memory>

#include "tray/drawing/Graphics.h"
#include "tray/icons/PixelTrayIcon.h"
#include "tray/icons/TrayGlyph.h"
#include "tray/windows/Canvas.h"
#include "tray/windows/ComPtr.h"
#include "tray/windows/TextFactory.h"

namespace Tovra::Tray::Windows::TrayIconRenderer {

namespace {

// One cached drawing surface: a WIC bitmap, the render target on it and a canvas over that target.
// Members are declared so that destruction releases the canvas's brush, then the target, then the bitmap.
struct SurfaceSlot {
    ComPtr<IWICBitmap> Bitmap;
    ComPtr<ID2D1RenderTarget> Target;
    std::unique_ptr<Canvas> Surface;
};

// The renderer of one thread. Its Direct2D factory is single-threaded, so threads never share one.
class ScalableFactories {
public:
    ScalableFactories() {
        // CoCreateInstance needs COM initialised on this thread; any failure throws, and no
        // renderer is created.
        Graphics::Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IWICImagingFactory, wic_.PutVoid()),
                        "创建图标位图工厂");
        Graphics::Check(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory, nullptr,
                                          d2d_.PutVoid()),
                        "创建 Direct2D 图标工厂");
        text_ = std::make_unique<TextFactory>();
    }
    ~ScalableFactories() {
        // Surfaces hold canvases built on text_ and targets made by d2d_, so they are released
        // before the factories.
        ReleaseSurfaces();
        text_.reset();
        d2d_.Reset();
        wic_.Reset();
    }

    SurfaceSlot& AcquireSurface(int size) {
        // Surfaces are cached by pixel size.
        if (const auto found = surfaces_.find(size); found != surfaces_.end()) return found->second;
        // Example: with 20, 24, 32 and 40 cached, a request for 48 clears all four and then caches
        // 48 alone.
        if (surfaces_.size() > 3) ReleaseSurfaces();  // at most 4 sizes are kept
        SurfaceSlot slot;
        const auto side = static_cast<UINT>(size);
        Graphics::Check(wic_->CreateBitmap(side, side, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                           slot.Bitmap.Put()),
                        "创建图标位图");
        D2D1_RENDER_TARGET_PROPERTIES properties{};
        properties.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
        properties.pixelFormat = D2D1_PIXEL_FORMAT{ DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED };
        // At 96 DPI one device-independent unit is one pixel, so the scene's coordinates map
        // directly onto bitmap pixels.
        properties.dpiX = properties.dpiY = 96;
        properties.usage = D2D1_RENDER_TARGET_USAGE_NONE;
        properties.minLevel = D2D1_FEATURE_LEVEL_DEFAULT;
        Graphics::Check(d2d_->CreateWicBitmapRenderTarget(slot.Bitmap.Get(), &properties, slot.Target.Put()),
                        "创建图标渲染目标");
        slot.Surface = std::make_unique<Canvas>(slot.Target.Get(), *text_);
        // A reference into std::map stays valid until its entry is erased, which happens only in
        // ReleaseSurfaces.
        return surfaces_.emplace(size, std::move(slot)).first->second;
    }

    void ReleaseSurfaces() noexcept { surfaces_.clear(); }

private:
    ComPtr<IWICImagingFactory> wic_;
    ComPtr<ID2D1Factory> d2d_;
    std::unique_ptr<TextFactory> text_;
    std::map<int, SurfaceSlot> surfaces_;
};

// Each thread that draws gets its own renderer, destroyed when that thread ends or on
// DisposeSharedRenderer.
thread_local std::unique_ptr<ScalableFactories> shared;

ScalableFactories& Renderer() {
    if (!shared) shared = std::make_unique<ScalableFactories>();
    return *shared;
}

void DrawOnce(std::span<std::uint8_t> pixels, int size, const IconAppearance& appearance) {
    SurfaceSlot& slot = Renderer().AcquireSurface(size);
    try {
        ID2D1RenderTarget* target = slot.Target.Get();
        target->BeginDraw();
        const D2D1_COLOR_F transparent{ 0, 0, 0, 0 };
        bool drawn = false;
        try {
            target->Clear(&transparent);
            TrayGlyph::DrawScalableIcon(*slot.Surface, size, appearance);
            drawn = true;
        } catch (...) {
            target->EndDraw(nullptr, nullptr);  // always paired with BeginDraw; the first failure wins
            throw;
        }
        // Direct2D reports errors such as device loss from EndDraw, so its result is checked here.
        const HRESULT ended = target->EndDraw(nullptr, nullptr);
        if (drawn) Graphics::Check(ended, "绘制托盘图标");
        // Example: size 32 gives 128-byte rows. Passing the buffer's length lets CopyPixels refuse
        // a buffer that is too short.
        const auto stride = static_cast<UINT>(size) * 4;
        Graphics::Check(slot.Bitmap->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data()),
                        "复制托盘图标像素");
    } catch (...) {
        // After any failure the cached targets are not reused; the next draw builds fresh ones.
        Renderer().ReleaseSurfaces();
        throw;
    }
}

// Deletes the GDI handle when the scope ends, including when an exception unwinds it.
struct GdiObject {
    HGDIOBJ Handle = nullptr;
    ~GdiObject() {
        if (Handle != nullptr) DeleteObject(Handle);
    }
};

}  // namespace

void DrawScalable(std::span<std::uint8_t> pixels, int size, const IconAppearance& appearance) {
    // Example: size 24 needs at least 24 × 24 × 4 = 2304 bytes.
    if (size <= 0 || pixels.size() < static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4) {
        throw ArgumentError("pixels", "像素缓冲长度不足");
    }
    try {
        DrawOnce(pixels, size, appearance);
    } catch (const std::exception& error) {
        // Only device loss is retried, and only once; a second failure, or any other error,
        // propagates.
        if (!Graphics::IsDeviceLost(error)) throw;
        DisposeSharedRenderer();
        DrawOnce(pixels, size, appearance);
    }
}

HICON Draw(int size, const IconAppearance& appearance) {
    // Sizes from 8 to 256 inclusive are accepted.
    if (size < 8 || size > 256) throw ArgumentError("size", "托盘图标尺寸超出范围");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    GdiObject color{ CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0) };
    if (color.Handle == nullptr || bits == nullptr) throw InvalidOperationError("无法分配托盘图标位图");

    const auto count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    const std::span<std::uint32_t> pixels(static_cast<std::uint32_t*>(bits), count);
    // Zero-filling first makes the all-zero test below mean that nothing was drawn.
    std::fill(pixels.begin(), pixels.end(), 0u);
    // Both paths write the same DIB memory, one as 32-bit pixels and the other as bytes.
    if (size == 16) {
        PixelTrayIcon::Draw(pixels, appearance);
    } else {
        DrawScalable(std::span<std::uint8_t>(static_cast<std::uint8_t*>(bits), count * 4), size, appearance);
    }
    // Pending GDI work must finish before the DIB bits are read directly.
    GdiFlush();
    if (std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p == 0; })) {
        throw InvalidOperationError("托盘图标为空");
    }
    // Drawing is premultiplied; an icon's colour bitmap is straight alpha.
    PixelTrayIcon::ToStraightAlpha(pixels);
    const auto maskBits = TrayIconMask::Build(pixels, size);
    // A 1-bit monochrome bitmap of size × size built from the mask bits.
    GdiObject mask{ CreateBitmap(size, size, 1, 1, maskBits.data()) };
    if (mask.Handle == nullptr) throw InvalidOperationError("无法分配托盘图标掩码");

    ICONINFO iconInfo{};
    iconInfo.fIcon = TRUE;
    iconInfo.hbmMask = static_cast<HBITMAP>(mask.Handle);
    iconInfo.hbmColor = static_cast<HBITMAP>(color.Handle);
    const HICON icon = CreateIconIndirect(&iconInfo);  // copies both bitmaps; ours are deleted on return
    if (icon == nullptr) throw InvalidOperationError("无法创建托盘图标句柄");
    return icon;
}

// The next draw on this thread builds new factories.
void DisposeSharedRenderer() noexcept { shared.reset(); }

}  // namespace Tovra::Tray::Windows::TrayIconRenderer
