/*
 * Draws through the Canvas onto an offscreen 64 × 64 WIC bitmap and checks the resulting pixels,
 * so fill rules, clips, bitmap drawing and text are tested without a window. SetUp creates COM,
 * the WIC and Direct2D factories, the bitmap, a render target on it and the canvas. Render clears,
 * draws and copies the pixels out, and TearDown releases everything in reverse before COM is
 * uninitialised. Text format caching and disposal are checked on the TextFactory directly.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <d2d1.h>
#include <objbase.h>
#include <wincodec.h>

#include <vector>

#include "tray/drawing/Graphics.h"
#include "tray/windows/Canvas.h"
#include "tray/windows/ComPtr.h"
#include "tray/windows/TextFactory.h"

using namespace Tovra::Tray;
using namespace Tovra::Tray::Windows;

namespace {

// A 64 × 64 premultiplied WIC bitmap with a Direct2D target and a canvas on it.
class Direct2DCanvas : public testing::Test {
protected:
    static constexpr int Side = 64;

    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IWICImagingFactory, wic.PutVoid())));
        ASSERT_TRUE(SUCCEEDED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory, nullptr,
                                                d2d.PutVoid())));
        ASSERT_TRUE(SUCCEEDED(
            wic->CreateBitmap(Side, Side, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, bitmap.Put())));
        // Premultiplied BGRA at 96 DPI, so one device-independent unit is one pixel and the tests'
        // coordinates are pixel indices.
        D2D1_RENDER_TARGET_PROPERTIES properties{};
        properties.pixelFormat = D2D1_PIXEL_FORMAT{ DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED };
        properties.dpiX = properties.dpiY = 96;
        ASSERT_TRUE(SUCCEEDED(d2d->CreateWicBitmapRenderTarget(bitmap.Get(), &properties, target.Put())));
        text = std::make_unique<TextFactory>();
        // The canvas keeps the target pointer and a reference to the text factory, so TearDown
        // must reset it before either of them.
        canvas = std::make_unique<Canvas>(target.Get(), *text);
    }
    void TearDown() override {
        canvas.reset();
        text.reset();
        target.Reset();
        bitmap.Reset();
        d2d.Reset();
        wic.Reset();
        // Every COM object above is released first, since none may outlive the apartment.
        CoUninitialize();
    }

    template <typename Draw>
    std::vector<std::uint32_t> Render(Draw draw) {
        target->BeginDraw();
        // A transparent clear makes every untouched pixel read 0.
        const D2D1_COLOR_F clear{ 0, 0, 0, 0 };
        target->Clear(&clear);
        draw(*canvas);
        EXPECT_TRUE(SUCCEEDED(target->EndDraw(nullptr, nullptr)));
        std::vector<std::uint32_t> pixels(Side * Side);
        // The stride is Side × 4 bytes per row, and the buffer holds exactly Side × Side pixels.
        EXPECT_TRUE(SUCCEEDED(bitmap->CopyPixels(nullptr, Side * 4, Side * Side * 4,
                                                 reinterpret_cast<BYTE*>(pixels.data()))));
        return pixels;
    }
    // Row-major index. On little-endian x86, the BGRA bytes of a pixel read as 0xAARRGGBB.
    static std::uint32_t At(const std::vector<std::uint32_t>& pixels, int x, int y) {
        return pixels[static_cast<std::size_t>(y * Side + x)];
    }

    ComPtr<IWICImagingFactory> wic;
    ComPtr<ID2D1Factory> d2d;
    ComPtr<IWICBitmap> bitmap;
    ComPtr<ID2D1RenderTarget> target;
    std::unique_ptr<TextFactory> text;
    std::unique_ptr<Canvas> canvas;
};

const Color Red{ 0xFF0000, 255 };

}  // namespace

TEST_F(Direct2DCanvas, FillRulesCutHolesOrNot) {
    // The inner square winds the same way as the outer one. Even-odd counts two crossings at the
    // centre and leaves a hole, while non-zero counts a winding of 2 and fills it.
    const std::vector<Contour> square{ { { 8, 8 }, { 56, 8 }, { 56, 56 }, { 8, 56 } },
                                       { { 24, 24 }, { 40, 24 }, { 40, 40 }, { 24, 40 } } };
    const auto evenOdd = Render([&](ICanvas& c) { c.FillPolygons(square, FillRule::EvenOdd, Red); });
    EXPECT_EQ(At(evenOdd, 12, 12), 0xFFFF0000u);
    EXPECT_EQ(At(evenOdd, 32, 32), 0u);  // the hole
    EXPECT_EQ(At(evenOdd, 2, 2), 0u);
    const auto nonZero = Render([&](ICanvas& c) { c.FillPolygons(square, FillRule::NonZero, Red); });
    EXPECT_EQ(At(nonZero, 32, 32), 0xFFFF0000u);  // same winding: no hole
}

TEST_F(Direct2DCanvas, ClipsAreAliasedAndPopped) {
    const auto pixels = Render([&](ICanvas& c) {
        {
            // The clip covers rows 0 to 19 only and ends with its scope, so the later fill is
            // drawn unclipped.
            ClipScope clip(c, PanelRect{ 0, 0, 64, 20 });
            c.Fill(0, 0, 64, 64, 0, Red);
        }
        c.Fill(0, 40, 64, 24, 0, Color{ 0x0000FF, 0x80 });
    });
    EXPECT_EQ(At(pixels, 30, 19), 0xFFFF0000u);
    EXPECT_EQ(At(pixels, 30, 20), 0u);          // a sharp cut at the clip edge
    // Blue at alpha 0x80 premultiplies to blue 0x80, so the pixel reads 0x80000080.
    EXPECT_EQ(At(pixels, 30, 50), 0x80000080u);  // straight ink, premultiplied in the target
}

TEST_F(Direct2DCanvas, BitmapsDrawFromAWholeBuffer) {
    std::vector<std::uint8_t> source(64 * 64 * 4, 0);
    for (std::size_t i = 0; i < source.size(); i += 4) {
        // Byte 1 of each BGRA pixel is green and byte 3 is alpha.
        source[i + 1] = 0xFF;  // green
        source[i + 3] = 0xFF;
    }
    // The whole 64 × 64 source is drawn into a 32 × 32 destination, so pixel (40, 40) stays empty.
    const auto pixels = Render([&](ICanvas& c) { c.Bitmap(source, 64, 64, 0, 0, 32, 32, 0); });
    EXPECT_EQ(At(pixels, 10, 10), 0xFF00FF00u);
    EXPECT_EQ(At(pixels, 40, 40), 0u);
    // One byte short of width × height × 4 is rejected with ArgumentError instead of reading past
    // the buffer.
    source.pop_back();
    EXPECT_THROW(Render([&](ICanvas& c) { c.Bitmap(source, 64, 64, 0, 0, 32, 32, 0); }), ArgumentError);
}

TEST_F(Direct2DCanvas, TextIsMeasuredAndDrawn) {
    // Two spaces alone must still measure wider than zero.
    EXPECT_GT(canvas->Measure("  ", 14, 400, false), 0.0f);  // trailing white space counts
    EXPECT_GT(canvas->Measure("电量 80%", 14, 400, false), canvas->Measure("电量", 14, 400, false));
    const float line = canvas->MeasureWrappedHeight("a", 64, 14, 400);
    EXPECT_GT(line, 0.0f);
    // Wrapped text grows downwards. (Breaking inside a too-long word is left to DirectWrite's
    // emergency break, which Wine 8 does not do; the format's setting is checked below.)
    EXPECT_GT(canvas->MeasureWrappedHeight("WWWW WWWW WWWW WWWW", 40, 14, 400), line * 2.5f);
    float width = 0;
    const auto pixels = Render([&](ICanvas& c) { width = c.Text("88", 0, 0, 64, 64, 24, Red, 700, true, 2, false); });
    EXPECT_GT(width, 0.0f);
    int inked = 0;
    // Counts every pixel the text touched. More than 20 shows glyphs were drawn, not just a box.
    for (auto p : pixels) inked += p != 0;
    EXPECT_GT(inked, 20);
}

TEST_F(Direct2DCanvas, TextFormatsAreCachedPerKey) {
    // Formats are cached by their arguments. The same four values return the same object, and one
    // changed flag returns another.
    IDWriteTextFormat* first = text->Format(14, 400, true, false);
    EXPECT_EQ(text->Format(14, 400, true, false), first);
    EXPECT_NE(text->Format(14, 400, false, false), first);
    // The last flag selects emergency word breaking.
    EXPECT_EQ(text->Format(14, 400, true, true)->GetWordWrapping(), DWRITE_WORD_WRAPPING_EMERGENCY_BREAK);
    EXPECT_EQ(first->GetParagraphAlignment(), DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    text->Dispose();
    text->Dispose();  // repeatable
    // After disposal the cache refuses new requests instead of recreating formats.
    EXPECT_THROW(text->Format(14, 400, true, false), ObjectDisposedError);
}
