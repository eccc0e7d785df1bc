/*
 * Tests TrayIconRenderer by drawing icons for every sample appearance, reading their colour and
 * mask bitmaps back and comparing them with the expected glyphs. Sixteen-pixel icons must match
 * PixelTrayIcon exactly; larger ones are checked against TrayIconLayout's glyph box and fill line,
 * and each mask bit must be set exactly where alpha is zero. Further tests count live GDI objects
 * to catch leaks, check that an invisible appearance is refused, and save 32-pixel PNGs. Each test
 * runs in the ComApartment fixture, which initialises COM per test and disposes the shared
 * renderer before COM is torn down.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <wincodec.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tray/icons/IconSamples.h"
#include "tray/drawing/Graphics.h"
#include "tray/icons/PixelTrayIcon.h"
#include "tray/icons/TrayIconLayout.h"
#include "tests/tray/windows/PngFile.h"
#include "tray/windows/ComPtr.h"
#include "tray/windows/TrayIconRenderer.h"

using namespace Tovra::Tray;
using namespace Tovra::Tray::Windows;
using Testing::IconSamples;
using Testing::IconSizes;

namespace {

class ComApartment : public testing::Test {
protected:
    // Drawing needs COM initialised on this thread.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override {
        // The shared renderer is dropped while COM is still initialised, and each test starts
        // without it.
        TrayIconRenderer::DisposeSharedRenderer();
        CoUninitialize();
    }
};

// An icon's colour and mask bitmaps read back as the shell would see them.
struct IconPixels {
    int Size = 0;
    std::vector<std::uint32_t> Color;
    std::vector<std::uint8_t> Mask;
};

// GetIconInfo hands back bitmaps that the caller must delete, done at the end.
IconPixels ReadIcon(HICON icon) {
    ICONINFO info{};
    EXPECT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    IconPixels out;
    out.Size = bitmap.bmWidth;
    const auto side = static_cast<std::size_t>(out.Size);
    out.Color.resize(side * side);
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    request.bmiHeader.biWidth = out.Size;
    // A negative height asks for top-down rows, so pixel (x, y) is at y * Size + x.
    request.bmiHeader.biHeight = -out.Size;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    const HDC dc = GetDC(nullptr);
    // GetDIBits returns the number of rows copied, which must be the whole icon.
    EXPECT_EQ(GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(out.Size), out.Color.data(), &request, DIB_RGB_COLORS),
              out.Size);
    ReleaseDC(nullptr, dc);
    // The mask has one bit per pixel in rows of RowBytes bytes.
    out.Mask.resize(static_cast<std::size_t>(TrayIconMask::RowBytes(out.Size)) * side);
    GetBitmapBits(info.hbmMask, static_cast<LONG>(out.Mask.size()), out.Mask.data());
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return out;
}

bool Near(std::uint32_t a, std::uint32_t b, std::uint32_t tolerance) {
    // Difference taken in the order that cannot wrap round for unsigned values.
    return (a > b ? a - b : b - a) <= tolerance;
}

// Every inked pixel lies in the glyph box, in DimInk above the fill line and FillInk from it down
// (straight colours; the aliased clip keeps the two apart exactly), and the fill band has solid pixels.
void ExpectGlyphPixels(const IconPixels& icon, const IconAppearance& a) {
    // The glyph box and fill line depend on the size, the device kind and the effective fill
    // percentage.
    const auto layout = TrayIconLayout::Compute(icon.Size, *a.Kind, a.EffectiveFillPercentage());
    const IconRect g = layout.Glyph;
    int solidFill = 0;
    for (int y = 0; y < icon.Size; ++y) {
        for (int x = 0; x < icon.Size; ++x) {
            const std::uint32_t p = icon.Color[static_cast<std::size_t>(y * icon.Size + x)];
            const std::uint32_t alpha = p >> 24;
            if (alpha == 0) continue;
            ASSERT_TRUE(x >= g.X && x < g.Right() && y >= g.Y && y < g.Bottom()) << x << "," << y;
            const Color& ink = y < layout.FillLine ? a.DimInk : a.FillInk;
            // One level above the ink's alpha is allowed for rounding.
            ASSERT_LE(alpha, ink.Alpha + 1u) << x << "," << y;
            // Colour is checked only from alpha 40 up, with a tolerance of 255 / alpha + 2: 8
            // levels at alpha 40, 3 at alpha 255.
            if (alpha >= 40) {
                for (int shift : { 16, 8, 0 }) {
                    ASSERT_TRUE(Near((p >> shift) & 0xFF, (ink.Rgb >> shift) & 0xFF, 255 / alpha + 2))
                        << std::hex << p << " at " << std::dec << x << "," << y;
                }
            }
            // Pixels at or below the fill line with near-full fill alpha count as solid.
            if (y >= layout.FillLine && alpha + 1 >= a.FillInk.Alpha) ++solidFill;
        }
    }
    if (layout.FillLine < g.Bottom()) {
        // More than a quarter of the fill band must be solid; a band 10 rows high in a glyph 12
        // wide needs over 30 pixels.
        EXPECT_GT(solidFill, (g.Bottom() - layout.FillLine) * g.Width / 4);
    }
}

void ExpectMaskMatchesAlpha(const IconPixels& icon) {
    const int rowBytes = TrayIconMask::RowBytes(icon.Size);
    for (int y = 0; y < icon.Size; ++y) {
        for (int x = 0; x < icon.Size; ++x) {
            const bool transparent = (icon.Color[static_cast<std::size_t>(y * icon.Size + x)] >> 24) == 0;
            // Bits run from the high bit of each byte: x = 10 is byte 1, mask 0x20.
            const bool bit = icon.Mask[static_cast<std::size_t>(y * rowBytes + x / 8)] & (0x80 >> (x % 8));
            ASSERT_EQ(bit, transparent) << x << "," << y;
        }
    }
}

// Live GDI objects of the process. Wine's GetGuiResources is a stub that answers 0, so there the
// count comes from the other side: how many more bitmaps the handle table still takes (each
// object alive takes one slot of it).
long GdiObjects() {
    // A nonzero count is used directly.
    if (const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); counted != 0) {
        return static_cast<long>(counted);
    }
    // Without a count, 1x1 bitmaps are created until creation fails or over 200000 exist, and then
    // all are deleted.
    std::vector<HBITMAP> probes;
    for (;;) {
        const HBITMAP probe = CreateBitmap(1, 1, 1, 1, nullptr);
        if (probe == nullptr || probes.size() > 200000) {
            if (probe) DeleteObject(probe);
            break;
        }
        probes.push_back(probe);
    }
    for (HBITMAP probe : probes) DeleteObject(probe);
    // Negated so more live objects still give a larger value: 1000 probes before and 999 after an
    // icon is kept give -999 > -1000.
    return -static_cast<long>(probes.size());
}

void SavePng(const std::wstring& path, std::vector<std::uint32_t> straight, int size) {
    Testing::SavePng(path, std::move(straight), static_cast<UINT>(size), static_cast<UINT>(size));
}

}  // namespace

using TrayIconRenderer_ = ComApartment;

TEST_F(TrayIconRenderer_, SixteenPixelIconsAreThePixelGlyphs) {
    for (const auto& sample : IconSamples) {
        SCOPED_TRACE(sample.Name);
        const HICON icon = TrayIconRenderer::Draw(16, sample.Appearance);
        ASSERT_NE(icon, nullptr);
        const auto pixels = ReadIcon(icon);
        // 16 × 16 pixels, all transparent before the reference glyph is drawn.
        std::vector<std::uint32_t> expected(256, 0);
        PixelTrayIcon::Draw(expected, sample.Appearance);
        // The reference is brought to straight alpha to compare with the icon's colour bitmap as
        // read back.
        PixelTrayIcon::ToStraightAlpha(expected);
        EXPECT_EQ(pixels.Color, expected);
        ExpectMaskMatchesAlpha(pixels);
        EXPECT_TRUE(DestroyIcon(icon));
    }
}

TEST_F(TrayIconRenderer_, ScalableIconsAtEverySize) {
    for (int size : IconSizes) {
        // Sixteen pixels is covered by the exact comparison above.
        if (size == 16) continue;
        for (const auto& sample : IconSamples) {
            SCOPED_TRACE(testing::Message() << sample.Name << " at " << size);
            const HICON icon = TrayIconRenderer::Draw(size, sample.Appearance);
            ASSERT_NE(icon, nullptr);
            const auto pixels = ReadIcon(icon);
            ASSERT_EQ(pixels.Size, size);
            ExpectMaskMatchesAlpha(pixels);
            // An appearance without a kind is drawn as the en dash.
            if (sample.Appearance.Kind) {
                ExpectGlyphPixels(pixels, sample.Appearance);
            } else {
                // The en dash: ink near the middle rows, in the fill colour, nothing in the corners.
                int inked = 0;
                for (int y = 0; y < size; ++y) {
                    for (int x = 0; x < size; ++x) {
                        const std::uint32_t p = pixels.Color[static_cast<std::size_t>(y * size + x)];
                        if ((p >> 24) == 0) continue;
                        ++inked;
                        EXPECT_TRUE(y > size / 4 && y < size * 3 / 4) << x << "," << y;
                        EXPECT_LE(p >> 24, 141u);
                    }
                }
                // The dash must ink more than a quarter of the side's pixel count.
                EXPECT_GT(inked, size / 4);
            }
            EXPECT_TRUE(DestroyIcon(icon));
        }
    }
}

TEST_F(TrayIconRenderer_, DrawingAndDestroyingLeaksNoGdiObjects) {
    auto drawAll = [] {
        for (int size : IconSizes) {
            for (const auto& sample : IconSamples) {
                const HICON icon = TrayIconRenderer::Draw(size, sample.Appearance);
                ASSERT_NE(icon, nullptr);
                ASSERT_TRUE(DestroyIcon(icon));
            }
        }
    };
    drawAll();  // warms the renderer's cached surfaces and the text formats
    // Baseline taken after warming, so cached objects are not counted as leaks.
    const long gdi = GdiObjects();
    // The count sees an icon left alive, so it would see one leaked by drawing.
    const HICON kept = TrayIconRenderer::Draw(24, IconSamples[0].Appearance);
    EXPECT_GT(GdiObjects(), gdi);
    DestroyIcon(kept);
    // Destroying the kept icon must bring the count back to the baseline exactly.
    EXPECT_EQ(GdiObjects(), gdi);
    // Five more full rounds must leave the count unchanged.
    for (int round = 0; round < 5; ++round) drawAll();
    EXPECT_EQ(GdiObjects(), gdi);
    TrayIconRenderer::DisposeSharedRenderer();
    drawAll();  // a new renderer after disposal works
}

TEST_F(TrayIconRenderer_, RefusesAnEmptyImage) {
    // Both inks have alpha 0, so the drawing holds no visible pixel.
    const IconAppearance invisible{ .FillInk = { 0xFFFFFF, 0 }, .Kind = Tovra::Core::DeviceKind::Mouse, .DimInk = { 0xFFFFFF, 0 } };
    const long gdi = GdiObjects();
    for (int size : { 16, 32 }) {
        try {
            // Expected to throw InvalidOperationError; returning at all is recorded as a failure.
            TrayIconRenderer::Draw(size, invisible);
            ADD_FAILURE() << "an empty icon was made";
        } catch (const InvalidOperationError& e) {
            EXPECT_STREQ(e.what(), "托盘图标为空");
        }
    }
    EXPECT_EQ(GdiObjects(), gdi);  // the DIB is deleted on the failure path too
}

// Leaves one PNG per sample at 32 pixels beside the test executable, in tray-icons/, for review.
TEST_F(TrayIconRenderer_, SavesSamplePictures) {
    // The result is ignored: an existing folder is fine.
    CreateDirectoryW(L"tray-icons", nullptr);
    for (const auto& sample : IconSamples) {
        SCOPED_TRACE(sample.Name);
        const HICON icon = TrayIconRenderer::Draw(32, sample.Appearance);
        const auto pixels = ReadIcon(icon);
        DestroyIcon(icon);
        // Each char of the sample name is copied into a wchar_t for the file name.
        std::wstring name(sample.Name, sample.Name + std::char_traits<char>::length(sample.Name));
        SavePng(L"tray-icons\\" + name + L"-32.png", pixels.Color, 32);
        EXPECT_NE(GetFileAttributesW((L"tray-icons\\" + name + L"-32.png").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}
