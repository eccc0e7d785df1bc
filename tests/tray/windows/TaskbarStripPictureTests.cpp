/*
 * Renders the taskbar strip for sample device sets onto a band of the taskbar's colour, checks
 * that ink reached it and writes each picture as a PNG. Devices takes the first count of eight
 * fixed devices, Picture builds their layout and a palette for the band colour, renders the strip
 * at scale 2 and composites it into the band, and SavePng encodes the result through WIC. COM must
 * be initialised on the thread before SavePng runs, which the test does first.
 */
#include <windows.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tray/strip/TaskbarStripPixels.h"
#include "tray/windows/ComPtr.h"

// Leaves pictures of the strip on light and dark taskbars beside the test executable, in
// taskbar-strip/, for review (docs/screens holds copies). The strip is drawn at 150 % (scale 2)
// into a 72-pixel taskbar band of the theme's colour, as Windows shows it.
namespace Tovra::Tray::Windows {
namespace {

using Core::DeviceKind;

// The last two flags are false for every sample device.
TaskbarStripDevice StripDevice(DeviceKind kind, std::optional<int> level, BatteryTone tone, bool bolt = false) {
    return TaskbarStripDevice{kind, level, tone, bolt, false, false};
}

// Returns the first count devices of the fixed list; the samples ask for 1, 3 or 8.
std::vector<TaskbarStripDevice> Devices(int count) {
    const std::vector<TaskbarStripDevice> all{
        StripDevice(DeviceKind::Mouse, 85, BatteryTone::Normal),
        StripDevice(DeviceKind::Keyboard, 12, BatteryTone::Low),
        StripDevice(DeviceKind::Headset, 46, BatteryTone::Charging, true),
        StripDevice(DeviceKind::Mouse, 27, BatteryTone::Warning),
        StripDevice(DeviceKind::Other, 100, BatteryTone::Normal),
        StripDevice(DeviceKind::Headset, std::nullopt, BatteryTone::Idle),
        StripDevice(DeviceKind::Keyboard, 63, BatteryTone::Normal),
        StripDevice(DeviceKind::Mouse, 5, BatteryTone::Low),
    };
    return {all.begin(), all.begin() + count};
}

// The strip over an opaque band, as straight BGRA.
std::vector<std::uint32_t> Picture(const std::vector<TaskbarStripDevice>& devices, std::uint32_t bar,
                                   TaskbarStripStyle style, int& width, int& height) {
    // A 72-pixel band with 24 pixels of taskbar colour on each side of the strip.
    constexpr int Scale = 2, BandHeight = 72, Margin = 24;
    const auto layout = TaskbarStripLayout::Build(devices);
    const auto palette = TaskbarStripPalette::Create(TaskbarBackdrop::FromColor(bar), style, TaskbarStripColorScheme::Auto);
    const auto strip = TaskbarStripPixels::Render(layout, palette, Scale);
    // Layout sizes are in unscaled units; for example a layout 60 wide gives a 120-pixel strip and
    // a 168-pixel picture.
    const int stripWidth = layout.Width * Scale, stripHeight = TaskbarStripLayout::Height * Scale;
    width = stripWidth + 2 * Margin;
    height = BandHeight;
    // Every pixel starts as the opaque band colour: alpha 0xFF over the bar's RGB.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height), 0xFF000000u | bar);
    // Centres the strip vertically; a strip 40 pixels high would start at row 16.
    const int top = (BandHeight - stripHeight) / 2;
    for (int y = 0; y < stripHeight; ++y) {
        for (int x = 0; x < stripWidth; ++x) {
            // Strip row y lands at band row top + y, shifted right by the margin.
            auto& target = pixels[static_cast<std::size_t>((top + y) * width + Margin + x)];
            // The strip pixel is blended over the band pixel already there, so transparent strip
            // pixels leave the band colour.
            target = TaskbarStripPixels::CompositeOver(strip[static_cast<std::size_t>(y * stripWidth + x)], target);
        }
    }
    return pixels;
}

// Each step runs only if the one before succeeded, so the first failure ends the chain with false;
// rows are width * 4 bytes of BGRA.
bool SavePng(const std::wstring& path, std::vector<std::uint32_t> pixels, int width, int height) {
    ComPtr<IWICImagingFactory> wic;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    const auto stride = static_cast<UINT>(width) * 4;
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      wic.PutVoid())) &&
           SUCCEEDED(wic->CreateStream(stream.Put())) &&
           SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
           SUCCEEDED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Put())) &&
           SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(frame.Put(), nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
           SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))) &&
           SUCCEEDED(frame->SetPixelFormat(&format)) && IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
           SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), stride, stride * static_cast<UINT>(height),
                                        reinterpret_cast<BYTE*>(pixels.data()))) &&
           SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

TEST(TaskbarStripPictures, LightAndDarkTaskbars) {
    // CoCreateInstance in SavePng needs COM on this thread.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The result is ignored: an existing folder is fine.
    CreateDirectoryW(L"taskbar-strip", nullptr);
    struct Sample { const wchar_t* Name; std::uint32_t Bar; int Count; TaskbarStripStyle Style; };
    const Sample samples[] = {
        {L"Strip1Light", 0xEEEEEE, 1, TaskbarStripStyle::Auto},   {L"Strip3Light", 0xEEEEEE, 3, TaskbarStripStyle::Auto},
        {L"Strip8Light", 0xEEEEEE, 8, TaskbarStripStyle::Auto},   {L"Strip1Dark", 0x1C1F28, 1, TaskbarStripStyle::Auto},
        {L"Strip3Dark", 0x1C1F28, 3, TaskbarStripStyle::Auto},    {L"Strip8Dark", 0x1C1F28, 8, TaskbarStripStyle::Auto},
        {L"Strip3DarkBadges", 0x1C1F28, 3, TaskbarStripStyle::Badges},
        {L"Strip3LightMeter", 0xEEEEEE, 3, TaskbarStripStyle::Meter},
    };
    for (const auto& sample : samples) {
        int width = 0, height = 0;
        const auto pixels = Picture(Devices(sample.Count), sample.Bar, sample.Style, width, height);
        // Ink reached the picture: more than the band's own colour is there.
        EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0xFF000000u | sample.Bar),
                  static_cast<std::ptrdiff_t>(pixels.size()));
        const std::wstring path = L"taskbar-strip\\" + std::wstring(sample.Name) + L".png";
        EXPECT_TRUE(SavePng(path, pixels, width, height));
        EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    CoUninitialize();
}

}  // namespace
}  // namespace Tovra::Tray::Windows
