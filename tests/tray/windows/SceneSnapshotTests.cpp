/*
 * Draws the tray's scenes into WIC bitmaps through the real Canvas and writes them as PNG files.
 * Snapshot renders each scene twice per palette and scale, once normally and once through
 * TextlessCanvas, and counts the differing pixels as text pixels. A picture is written only when
 * that count reaches a minimum scaled to the picture's area and Chinese glyphs are found to draw.
 * Panel pages are first laid out on a recording composition and then replayed layer by layer with
 * ReplayTree. SetUp must run before any rendering: it starts COM and makes the WIC, Direct2D and
 * text factories that Render uses.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <d2d1.h>
#include <objbase.h>
#include <wincodec.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/Utf16Text.h"
#include "tests/tray/panel/PanelSamples.h"
#include "tests/tray/panel/SceneSamples.h"
#include "tests/tray/windows/PngFile.h"
#include "tray/drawing/Glyphs.h"
#include "tray/drawing/Graphics.h"
#include "tray/panel/GameBannerScene.h"
#include "tray/drawing/MotionCurve.h"
#include "tray/drawing/RecordingComposition.h"
#include "tray/panel/HoverCardScene.h"
#include "tray/panel/TrayMenu.h"
#include "tray/panel/PopupPanelRules.h"
#include "tray/panel/PopupScene.h"
#include "tray/panel/SettingsPanel.h"
#include "tray/update/UpdateViewState.h"
#include "tray/windows/Canvas.h"
#include "tray/windows/ComPtr.h"
#include "tray/windows/TextFactory.h"

// Pictures of the composited windows, which cannot appear under Wine (no DirectComposition): each
// scene is drawn with the real Direct2D and DirectWrite canvas into a WIC bitmap and written as a
// PNG to docs/screens/ (light and dark, 100 % and 150 %). The test fails when a picture lacks its
// text: DirectWrite draws nothing, without an error, for a font family it cannot find.
namespace Tovra::Tray::Windows {
namespace {

// The repository's root, four folders above this file (Wine maps the Unix root to drive Z:).
std::wstring RepositoryRoot() {
    std::string path = __FILE__;
    // Each pass cuts at the last slash or backslash: the first drops the file name, the next three
    // drop windows, tray and tests; with no separator left the string stays whole.
    for (int up = 0; up < 4; ++up) path = path.substr(0, path.find_last_of("/\\"));
    // Only an absolute Unix path starts with '/'; a Windows path already has its drive.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    // The path is converted as UTF-8 so folder names outside ASCII survive.
    const auto units = Core::Utf8ToUtf16(path);
    return std::wstring(units.begin(), units.end());
}

// docs\screens of the repository, or TOVRA_SCREENS_DIR when set.
std::wstring ScreensFolder() {
    // An empty variable counts as unset.
    if (const wchar_t* set = _wgetenv(L"TOVRA_SCREENS_DIR"); set != nullptr && *set != 0) return set;
    return RepositoryRoot() + L"\\docs\\screens";
}

std::vector<std::uint8_t> Logo() {
    // Reads the whole file as raw bytes; a missing file gives an empty vector, which HoverCards
    // and PanelPages catch by comparing its size with Glyphs::LogoBytes.
    std::ifstream in(std::filesystem::path(RepositoryRoot() + L"\\app\\PanelIcon.bgra"), std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Draws through the real canvas but keeps text out, to tell the text's pixels from the rest.
class TextlessCanvas final : public ICanvas {
public:
    explicit TextlessCanvas(ICanvas& inner) : inner_(inner) {}
    void Fill(float x, float y, float w, float h, float r, Color c) override { inner_.Fill(x, y, w, h, r, c); }
    void Stroke(float x, float y, float w, float h, float r, Color c, float s) override {
        inner_.Stroke(x, y, w, h, r, c, s);
    }
    void PushClip(const PanelRect& rect) override { inner_.PushClip(rect); }
    void PopClip() override { inner_.PopClip(); }
    void Line(float x0, float y0, float x1, float y1, Color c, float s) override { inner_.Line(x0, y0, x1, y1, c, s); }
    void Dot(float cx, float cy, float r, Color c) override { inner_.Dot(cx, cy, r, c); }
    void Ring(float cx, float cy, float r, Color c, float s) override { inner_.Ring(cx, cy, r, c, s); }
    void FillPolygons(std::span<const Contour> contours, FillRule rule, Color c) override {
        inner_.FillPolygons(contours, rule, c);
    }

protected:
    void DrawBitmap(std::span<const std::uint8_t> source, int w, int h, float x, float y, float dw, float dh,
                    int mode) override {
        inner_.Bitmap(source, w, h, x, y, dw, dh, mode);
    }
    // Returns the measured width without drawing, so any layout that depends on text width matches
    // the drawn pass and only glyph pixels differ between the two renders.
    float DrawText(std::string_view text, float, float, float, float, float size, Color, int weight, bool display,
                   int, bool) override {
        return inner_.Measure(text, size, weight, display);
    }
    float MeasureText(std::string_view text, float size, int weight, bool display) override {
        return inner_.Measure(text, size, weight, display);
    }
    // Likewise returns the wrapped height without drawing, keeping everything below wrapped text
    // in the same place.
    float DrawTextWrapped(std::string_view text, float, float, float width, float, float size, Color, int weight,
                          int) override {
        return inner_.MeasureWrappedHeight(text, width, size, weight);
    }
    float MeasureWrapped(std::string_view text, float width, float size, int weight) override {
        return inner_.MeasureWrappedHeight(text, width, size, weight);
    }

private:
    ICanvas& inner_;
};

using Scene = std::function<void(ICanvas&, const Palette&)>;

// Draws what a recording canvas kept onto another canvas, moved by (dx, dy); alpha scales every
// ink (a breathing layer is pictured half way). The panel's only bitmap is its logo.
void Replay(const RecordingCanvas& recorded, ICanvas& target, float dx, float dy, float alpha,
            std::span<const std::uint8_t> logo) {
    // Only alpha is scaled, with rounding: at alpha 0.5 an ink of alpha 255 becomes lround(127.5)
    // = 128.
    const auto ink = [&](Color c) { return Color{ c.Rgb, static_cast<std::uint8_t>(std::lround(c.Alpha * alpha)) }; };
    for (const auto& c : recorded.Commands()) {
        const auto& a = c.Args;
        // Positions move by (dx, dy); sizes, radii and stroke widths do not.
        switch (c.Op) {
        case CanvasOp::Fill:
            target.Fill(a[0] + dx, a[1] + dy, a[2], a[3], a[4], ink(c.Ink));
            break;
        case CanvasOp::Stroke:
            target.Stroke(a[0] + dx, a[1] + dy, a[2], a[3], a[4], ink(c.Ink), a[5]);
            break;
        case CanvasOp::PushClip:
            target.PushClip(PanelRect{ a[0] + dx, a[1] + dy, a[2], a[3] });
            break;
        case CanvasOp::PopClip:
            target.PopClip();
            break;
        case CanvasOp::Line:
            target.Line(a[0] + dx, a[1] + dy, a[2] + dx, a[3] + dy, ink(c.Ink), a[4]);
            break;
        case CanvasOp::Dot:
            target.Dot(a[0] + dx, a[1] + dy, a[2], ink(c.Ink));
            break;
        case CanvasOp::Ring:
            target.Ring(a[0] + dx, a[1] + dy, a[2], ink(c.Ink), a[3]);
            break;
        case CanvasOp::FillPolygons: {
            // The contours are copied so that moving them leaves the record unchanged.
            std::vector<Contour> moved = c.Contours;
            for (auto& contour : moved) {
                for (auto& point : contour) point = PointF{ point.X + dx, point.Y + dy };
            }
            target.FillPolygons(moved, c.Rule, ink(c.Ink));
            break;
        }
        case CanvasOp::Bitmap:
            // The recorded bitmap's bytes are not used: `logo` is drawn with the recorded width,
            // height, place and mode, and nothing is drawn when `logo` is empty.
            if (!logo.empty()) target.Bitmap(logo, static_cast<int>(a[0]), static_cast<int>(a[1]), a[2] + dx, a[3] + dy,
                                             a[4], a[5], static_cast<int>(a[6]));
            break;
        case CanvasOp::Text:
            target.Text(c.Text, a[0] + dx, a[1] + dy, a[2], a[3], a[4], ink(c.Ink), c.Weight, c.Display, c.Alignment,
                        c.Trim);
            break;
        case CanvasOp::TextWrapped:
            target.TextWrapped(c.Text, a[0] + dx, a[1] + dy, a[2], a[3], a[4], ink(c.Ink), c.Weight, c.Alignment);
            break;
        }
    }
}

// Every layer of a recorded tree (offsets in DIP at scale 1) painted in tree order.
void ReplayTree(const RecordedVisual& visual, ICanvas& target, float x, float y, std::span<const std::uint8_t> logo) {
    // Offsets add up down the tree, so each layer lands at its parent's position plus its own
    // offset.
    x += visual.OffsetX;
    y += visual.OffsetY;
    // A curve with a repeat start counts as breathing and is painted at 0.5; a layer with any
    // other curve, or none, is painted at full ink.
    const float alpha = visual.OpacityCurve && visual.OpacityCurve->RepeatBegin ? 0.5f : 1.0f;
    // Layers that were never drawn are skipped, but their children are still visited.
    if (visual.Draws > 0) Replay(visual.Canvas, target, x, y, alpha, logo);
    for (const RecordedVisual* child : visual.Children) ReplayTree(*child, target, x, y, logo);
}

class SceneSnapshots : public testing::Test {
protected:
    void SetUp() override {
        // Each step must succeed for Render to work, and ASSERT ends SetUp at the first failure.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IWICImagingFactory, wic.PutVoid())));
        ASSERT_TRUE(SUCCEEDED(
            D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory, nullptr, d2d.PutVoid())));
        text = std::make_unique<TextFactory>();
        screens = ScreensFolder();
        // Only the last folder is created; failure because it already exists is ignored.
        CreateDirectoryW(screens.c_str(), nullptr);
        logo = Logo();
    }
    void TearDown() override {
        // Everything made above is released before CoUninitialize, which has to come last.
        text.reset();
        d2d.Reset();
        wic.Reset();
        CoUninitialize();
    }

    // The scene at `scale` in premultiplied BGRA pixels, with or without its text.
    std::vector<std::uint32_t> Render(const Scene& scene, const Palette& palette, float width, float height,
                                      float scale, bool withText, UINT& w, UINT& h, ComPtr<IWICBitmap>& bitmap) {
        // Pixel sizes are rounded: a width of 333 DIP at 150 % is 499.5, which becomes 500.
        w = static_cast<UINT>(std::lround(width * scale));
        h = static_cast<UINT>(std::lround(height * scale));
        EXPECT_TRUE(SUCCEEDED(wic->CreateBitmap(w, h, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad, bitmap.Put())));
        D2D1_RENDER_TARGET_PROPERTIES properties{};
        properties.pixelFormat = D2D1_PIXEL_FORMAT{ DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED };
        // At 96 DPI one DIP is one pixel, so the scale transform alone enlarges the drawing.
        properties.dpiX = properties.dpiY = 96;
        ComPtr<ID2D1RenderTarget> target;
        EXPECT_TRUE(SUCCEEDED(d2d->CreateWicBitmapRenderTarget(bitmap.Get(), &properties, target.Put())));
        {
            Canvas canvas(target.Get(), *text);
            target->BeginDraw();
            // Cleared to transparent, so pixels the scene never touches keep alpha 0.
            const D2D1_COLOR_F clear{ 0, 0, 0, 0 };
            target->Clear(&clear);
            const D2D1_MATRIX_3X2_F transform{ scale, 0, 0, scale, 0, 0 };
            target->SetTransform(&transform);
            if (withText) {
                scene(canvas, palette);
            } else {
                TextlessCanvas textless(canvas);
                scene(textless, palette);
            }
            EXPECT_TRUE(SUCCEEDED(target->EndDraw(nullptr, nullptr)));
        }
        // The render target is released before its bitmap's pixels are read back.
        target.Reset();
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
        // Rows are w*4 bytes and the buffer w*h*4 bytes; each uint32 holds one BGRA pixel with
        // alpha in the top byte.
        EXPECT_TRUE(SUCCEEDED(bitmap->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(pixels.data()))));
        return pixels;
    }

    // PNG of straight-alpha BGRA (the encoder's format) from premultiplied pixels.
    void WritePng(const std::wstring& path, std::vector<std::uint32_t> pixels, UINT w, UINT h) {
        for (auto& p : pixels) {
            // Alpha 0 and 255 need no change, and skipping 0 also avoids a division by zero.
            const std::uint32_t a = p >> 24;
            if (a == 0 || a == 255) continue;
            // Each channel c becomes (c*255 + a/2)/a, capped at 255: with a = 128 and c = 64 that
            // is (16320 + 64)/128 = 128.
            auto channel = [&](int shift) { return std::min<std::uint32_t>(255, (((p >> shift) & 0xFF) * 255 + a / 2) / a); };
            p = (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
        }
        Testing::SavePng(path, std::move(pixels), w, h);
    }

    // Writes <name>-<light|dark>-<100|150>.png and checks that text left pixels in each.
    void Snapshot(const std::wstring& name, const Scene& scene, float width, float height, int minimumTextPixels) {
        // Checked once per snapshot; without Chinese glyphs no picture is written, though the
        // text-pixel checks still run.
        const bool chinese = ChineseGlyphsDrawn();
        EXPECT_TRUE(chinese) << "Chinese text would show as empty boxes";
        for (bool dark : { false, true }) {
            const Palette palette = Palette::Create(dark);
            for (int percent : { 100, 150 }) {
                SCOPED_TRACE(testing::Message() << (dark ? "dark " : "light ") << percent);
                const float scale = static_cast<float>(percent) / 100.0f;
                UINT w = 0, h = 0;
                ComPtr<IWICBitmap> bitmap, plain;
                // Both passes write the same w and h, since the size depends only on width, height
                // and scale.
                const auto pixels = Render(scene, palette, width, height, scale, true, w, h, bitmap);
                const auto textless = Render(scene, palette, width, height, scale, false, w, h, plain);
                int textPixels = 0;
                // A pixel counts as text when it differs between the pass with text and the pass
                // without.
                for (std::size_t i = 0; i < pixels.size(); ++i) textPixels += pixels[i] != textless[i];
                // A picture without its text would only mislead whoever looks at it: none is written.
                const int wanted = minimumTextPixels * percent * percent / 10000;
                EXPECT_GE(textPixels, wanted) << "text missing from the picture";
                if (textPixels < wanted || !chinese) continue;
                WritePng(screens + L"\\" + name + (dark ? L"-dark-" : L"-light-") + std::to_wstring(percent) + L".png",
                         pixels, w, h);
            }
        }
    }

    // Whether Chinese text gets its own glyphs. A font without them draws the same empty box for
    // every character, so two different lines of equal length come out alike.
    bool ChineseGlyphsDrawn() {
        // Draws one line of text into a 120×24 light picture at size 14 and counts pixels whose
        // alpha is above 0x40.
        auto line = [&](const char* words, int& inked) {
            const Scene scene = [&](ICanvas& canvas, const Palette& palette) {
                canvas.Text(words, 0, 0, 120, 24, 14, palette.Ink, 400, false, 0, false);
            };
            UINT w = 0, h = 0;
            ComPtr<IWICBitmap> bitmap;
            auto pixels = Render(scene, Palette::Create(false), 120, 24, 1, true, w, h, bitmap);
            inked = 0;
            for (auto p : pixels) inked += (p >> 24) > 0x40;
            return pixels;
        };
        int inkedA = 0, inkedB = 0;
        const auto a = line("暂无在用设备", inkedA);
        const auto b = line("电量低充电中", inkedB);
        int differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
        // Both lines need more than 60 inked pixels and more than 100 differing pixels; box glyphs
        // would ink both lines yet leave them nearly identical.
        return inkedA > 60 && inkedB > 60 && differing > 100;
    }

    ComPtr<IWICImagingFactory> wic;
    ComPtr<ID2D1Factory> d2d;
    std::unique_ptr<TextFactory> text;
    std::wstring screens;
    std::vector<std::uint8_t> logo;
};

// The panel as its window shows it: the background, then the scene's layers, for a page of a
// model; the page is laid out once (in DIP, on a recording composition) and replayed per picture.
struct PanelPicture {
    // Shared so that the recording device and the picture can both hold the same record.
    std::shared_ptr<CompositionRecord> Record = std::make_shared<CompositionRecord>();
    std::unique_ptr<Composition> Tree;
    std::unique_ptr<PopupScene> Page;
    float Height = 0;
};

// A settings page with a list open grows by the list's height; the updates page by its release.
PanelSize PageSize(int page, int openRow, const TrayModel& model, const PanelUpdateView& update) {
    // For page 1 with a row open, the height is replaced by the settings content height after that
    // row's list is toggled open.
    PanelSize size = PopupPanelRules::SizeOf(page, model, 555, { .UpdatePhase = update.Phase });
    if (page == 1 && openRow >= 0) {
        SettingsPanel settings(555, false, model.Settings().DisplayLocation != TrayDisplayLocation::TrayIcons);
        settings.Toggle(openRow, 0, false, settings.SelectedIndex(openRow, model.Settings()));
        // Rounded up, so a content height of 401.2 becomes 402.
        size.Height = static_cast<int>(std::ceil(settings.ContentHeight()));
    }
    return size;
}

using Phase = PanelUpdateView::PhaseKind;

// The updates page as the client leaves it in each phase, with a release of real-looking notes.
PanelUpdateView UpdateLook(Phase phase) {
    PanelUpdateView view{ .Phase = phase, .VersionLabel = "v0.2.28", .Installed = true };
    // Checking and UpToDate stop here, with no available version, notes or progress.
    if (phase == Phase::Checking || phase == Phase::UpToDate) return view;
    view.AvailableVersion = "0.3.0";
    view.InstallerSize = 18'874'368;
    view.Notes = std::make_shared<const std::vector<UpdateNoteBlock>>(ReleaseNotesFormatter::Parse(
        "## 新功能\n- 支持 G Pro X Superlight 2 的充电底座\n- 任务栏电量条可选三种配色\n"
        "- 悬停卡片显示预计可用时间\n## 修复\n- 休眠唤醒后偶尔读不到接收器的问题\n"
        "- 高 DPI 下设置页的列表被截断\n- 切换主题后托盘图标颜色不对\n感谢所有提交诊断报告的用户。"));
    // Downloading shows partial progress; Verifying shows the full size with the last flag set.
    if (phase == Phase::Downloading) view.Progress = UpdateProgress{ 7'340'032, 18'874'368, false };
    if (phase == Phase::Verifying) view.Progress = UpdateProgress{ 18'874'368, 18'874'368, true };
    // Error keeps only its message: the available version and the notes are dropped.
    if (phase == Phase::Error) {
        view.AvailableVersion.reset();
        view.Notes.reset();
        view.ErrorMessage = "无法与更新服务器建立安全连接。";
    }
    return view;
}

}  // namespace

TEST_F(SceneSnapshots, ChineseTextIsDrawn) {
    EXPECT_TRUE(ChineseGlyphsDrawn()) << "no font for Chinese text: install fonts-wqy-microhei and map Segoe UI to it";
}

TEST_F(SceneSnapshots, HoverCards) {
    // A missing logo file reads as zero bytes, and the cards would be pictured without their logo.
    ASSERT_EQ(logo.size(), Glyphs::LogoBytes) << "app/PanelIcon.bgra not found";
    struct Card {
        const wchar_t* Name;
        HoverCardContent Content;
        int MinimumTextPixels;
    };
    // Each minimum is set for 100 %; Snapshot scales it up for 150 %.
    const Card cards[] = { { L"hover-single", Samples::SingleCard(), 900 },
                           { L"hover-list", Samples::ListCard(4, 1), 1200 },
                           { L"hover-empty", Samples::EmptyCard(), 400 } };
    for (const auto& card : cards) {
        const auto scene = [&](ICanvas& canvas, const Palette& palette) {
            HoverCardScene::Draw(canvas, card.Content, palette, false, logo);
        };
        Snapshot(card.Name, scene, HoverCardScene::Width, static_cast<float>(card.Content.Height()),
                 card.MinimumTextPixels);
    }
}

TEST_F(SceneSnapshots, GameBanner) {
    const auto scene = [](ICanvas& canvas, const Palette& palette) {
        GameBannerScene::Draw(canvas, Samples::Banner(), palette, false);
    };
    Snapshot(L"banner", scene, GameBannerScene::Width, GameBannerScene::Height, 600);
}

TEST_F(SceneSnapshots, TrayMenu) {
    // The pointer rests on "设置".
    TrayMenuState state;
    const PanelRect settings = TrayMenuModel::ItemRect(1);
    // Offsetting item 1's rectangle by (20, 10) puts the pointer inside it.
    state.PointerMove(settings.X + 20, settings.Y + 10);
    const auto scene = [&](ICanvas& canvas, const Palette& palette) { TrayMenuScene::Draw(canvas, state, palette, false); };
    Snapshot(L"menu", scene, TrayMenuModel::Width, static_cast<float>(TrayMenuModel::ComputeTotalHeight()), 500);
}

TEST_F(SceneSnapshots, PanelPages) {
    ASSERT_EQ(logo.size(), Glyphs::LogoBytes) << "app/PanelIcon.bgra not found";
    TraySettings settings{};
    settings.FullChargeReminder = true;
    // The device page's desk: one renamed, one hidden, one left out of the taskbar, one with its
    // own reminder threshold.
    TraySettings managed = settings;
    managed.DeviceAliases.Set("logitech:pro:1", "我的主力鼠标");
    managed.HiddenDeviceIds = { "steelseries:nova:2" };
    managed.TrayExcludedDeviceIds = { "bt:keys:3" };
    managed.DeviceThresholds.Set("razer:viper:0", 20);
    struct Page {
        const wchar_t* Name;
        int Devices;
        int Number;
        std::optional<std::string> Key;
        int MinimumTextPixels;
        int OpenRow = -1;  // a settings list shown open
        PanelUpdateView Update{};
    };
    const Page pages[] = {
        { L"panel-main-0", 0, 0, std::nullopt, 900 },
        { L"panel-main-3", 3, 0, std::nullopt, 2000 },
        { L"panel-main-12", 12, 0, std::nullopt, 4000 },
        { L"panel-notice-low", 3, 3, "razer:viper:0", 1200 },
        { L"panel-notice-full", 3, 3, "full|steelseries:nova:2", 1200 },
        { L"panel-welcome", 0, 4, std::nullopt, 1200 },
        { L"panel-settings", 3, 1, std::nullopt, 3000 },
        { L"panel-settings-colors", 3, 1, std::nullopt, 3000, 3 },
        { L"panel-settings-reminders", 3, 1, std::nullopt, 3000, 4 },
        { L"panel-devices", 8, 2, std::nullopt, 3000 },
        { L"panel-updates-checking", 3, 5, std::nullopt, 1500, -1, UpdateLook(Phase::Checking) },
        { L"panel-updates-current", 3, 5, std::nullopt, 1500, -1, UpdateLook(Phase::UpToDate) },
        { L"panel-updates-available", 3, 5, std::nullopt, 3000, -1, UpdateLook(Phase::Available) },
        { L"panel-updates-downloading", 3, 5, std::nullopt, 1500, -1, UpdateLook(Phase::Downloading) },
        { L"panel-updates-verifying", 3, 5, std::nullopt, 1500, -1, UpdateLook(Phase::Verifying) },
        { L"panel-updates-error", 3, 5, std::nullopt, 1500, -1, UpdateLook(Phase::Error) },
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(testing::Message() << page.Devices << " devices, page " << page.Number);
        // Only the device page, number 2, gets the settings with aliases, hidden devices and
        // thresholds.
        Testing::ModelHarness h(page.Number == 2 ? managed : settings);
        Samples::Desk(h, page.Devices);
        // Name is a pointer, so it is compared by content through std::wstring.
        if (page.Name == std::wstring(L"panel-notice-full")) {
            // This page targets a full-charge notice at a headset at 100 % whose charging state is
            // Full.
            h.Targeted({ Testing::Level(Testing::Device("steelseries:nova:2", "SteelSeries Arctis Nova Pro",
                                                        Testing::DeviceConnection::Receiver, Testing::DeviceKind::Headset),
                                        100, Testing::Start(), Testing::ChargingState::Full) },
                       Testing::Start());
        }
        const Scene scene = [&](ICanvas& canvas, const Palette& palette) {
            PanelPicture picture;
            // A fresh record and tree are made on every call at scale 1, so the replayed offsets
            // are in DIP and the canvas transform does the scaling.
            picture.Tree = std::make_unique<Composition>(std::make_unique<RecordingCompositionDevice>(picture.Record), 1.0f,
                                                         nullptr);
            const int available = 555;
            const PanelSize size = PageSize(page.Number, page.OpenRow, h.model, page.Update);
            picture.Page = std::make_unique<PopupScene>(PopupScene::Options{ .Composition = picture.Tree.get(),
                                                                              .Palette = palette,
                                                                              .Model = &h.model,
                                                                              .Page = page.Number,
                                                                              .ReminderKey = page.Key,
                                                                              .Size = size,
                                                                              .Available = available,
                                                                              .Logo = logo,
                                                                              .Swatches = &TaskbarStripSwatches() });
            PopupScene::Inputs inputs{};
            inputs.Now = Testing::At(std::chrono::seconds(20));
            inputs.Update = page.Update;
            picture.Page->Render(inputs);
            // An open list needs a second draw after its row is toggled.
            if (page.OpenRow >= 0) {
                picture.Page->ToggleSetting(page.OpenRow, 0);
                picture.Page->Redraw();
            }
            const auto height = static_cast<float>(size.Height);
            // The background and border are painted here, before the replay, since they are not
            // part of the recorded layers; the border is inset half a pixel so a 1-wide stroke
            // covers whole pixels.
            canvas.Fill(0, 0, PopupScene::Width, height, 8, palette.Solid);
            canvas.Stroke(0.5f, 0.5f, PopupScene::Width - 1, height - 1, 7.5f, palette.Border, 1);
            ReplayTree(*picture.Record->Root, canvas, 0, 0, logo);
        };
        // Computed again outside the scene with the same inputs, giving Snapshot the same height
        // the scene painted.
        const PanelSize size = PageSize(page.Number, page.OpenRow, h.model, page.Update);
        Snapshot(page.Name, scene, PopupScene::Width, static_cast<float>(size.Height), page.MinimumTextPixels);
    }
}

}  // namespace Tovra::Tray::Windows
