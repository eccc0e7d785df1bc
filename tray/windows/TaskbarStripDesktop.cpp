/*
 * Gives the strip its colours from two sources. ReadTaskbarBackdropFallback builds a backdrop from
 * the registry's theme settings and the high-contrast state, while TrySampleTaskbarBackdrop
 * measures the real taskbar by copying screen pixels from regions around the strip. Sampling first
 * tests three points of each region, skipping regions covered by another window or by the strip
 * itself, then copies the usable ones through ScreenCopy into one memory section and reads a
 * bounded number of evenly spaced pixels.
 */
#include "tray/windows/TaskbarStripDesktop.h"

#include <shellscalingapi.h>

#include <algorithm>
#include <vector>

#include "tray/windows/DesktopQueries.h"

namespace Tovra::Tray::Windows::StripDesktop {

namespace {

constexpr const char* PersonalizeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

std::optional<std::uint32_t> Dword(const char* key, const char* name) {
    const auto value = Desktop::GetRegistry(key, name);
    if (!value) return std::nullopt;
    if (const auto* number = std::get_if<std::uint32_t>(&*value)) return *number;
    return std::nullopt;  // another type counts as absent
}

// Absent or non-DWORD values read as false; any nonzero number is true.
bool Flag(const char* key, const char* name) {
    const auto value = Dword(key, name);
    return value && *value != 0;
}

// Asks for the size first, then reads; a failed query, a zero size or a failed read gives an empty
// vector, and the vector is trimmed to the size the second call reports.
std::vector<BYTE> Binary(const wchar_t* key, const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_BINARY, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return {};
    }
    std::vector<BYTE> bytes(size);
    if (size == 0 || RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_BINARY, nullptr, bytes.data(), &size) !=
                         ERROR_SUCCESS) {
        return {};
    }
    bytes.resize(size);
    return bytes;
}

// The screen, a memory context and a 32-bit top-down section of w × h, released on every path.
class ScreenCopy {
public:
    // Each step runs only if the previous one succeeded, so Ready is true only when the section's
    // bits are mapped, and the destructor undoes whatever was made.
    ScreenCopy(int width, int height) : width_(width) {
        screen_ = GetDC(nullptr);
        if (!screen_) return;
        memory_ = CreateCompatibleDC(screen_);
        if (!memory_) return;
        BITMAPINFO info = TopDownBitmap(width, height);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(screen_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap_ || !bits) return;
        previous_ = SelectObject(memory_, bitmap_);
        bits_ = static_cast<const std::uint32_t*>(bits);
    }
    ~ScreenCopy() {
        // The original object is selected back before the bitmap is deleted, since a bitmap still
        // selected into a context cannot be deleted.
        if (memory_ && previous_) SelectObject(memory_, previous_);
        if (bitmap_) DeleteObject(bitmap_);
        if (memory_) DeleteDC(memory_);
        if (screen_) ReleaseDC(nullptr, screen_);
    }
    ScreenCopy(const ScreenCopy&) = delete;
    ScreenCopy& operator=(const ScreenCopy&) = delete;

    bool Ready() const { return bits_ != nullptr; }
    // Up to budget pixels of the region, spread evenly.
    void Sample(const Bounds& region, int budget, std::vector<std::uint32_t>& samples) {
        const int w = region.Width(), h = region.Height();
        // The region lands at the section's top-left; if the copy fails nothing is added.
        if (!BitBlt(memory_, 0, 0, w, h, screen_, region.Left, region.Top, SRCCOPY)) return;
        // GdiFlush completes queued GDI work so the bits hold the copied pixels.
        GdiFlush();
        const long long area = static_cast<long long>(w) * h;
        const long long k = std::min<long long>(budget, area);
        for (long long j = 0; j < k; ++j) {
            // Index e spreads k picks over the region's w × h pixels and is mapped into the
            // section with width_ as row stride: for 100 × 4 and budget 128, j = 1 gives e = 3
            // (row 0, column 3) and j = 127 gives e = 396 (row 3, column 96).
            const long long e = k == area ? j : j * area / k;
            samples.push_back(bits_[(e / w) * width_ + e % w]);
        }
    }

private:
    int width_;
    HDC screen_ = nullptr;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    const std::uint32_t* bits_ = nullptr;
};

}  // namespace

BITMAPINFO TopDownBitmap(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so row 0 is the top screen row, as Sample
    // indexes it.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

bool IsHighContrast() {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;  // 16 bytes
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

std::optional<std::uint32_t> ReadTaskbarAccentRgb() {
    const auto palette = Binary(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent", L"AccentPalette");
    // Falls through three sources in order: the accent palette when it holds at least 24 bytes,
    // then AccentColorMenu, then the DWM AccentColor, the last two converted from ABGR.
    if (palette.size() >= 24) {
        return (static_cast<std::uint32_t>(palette[20]) << 16) | (static_cast<std::uint32_t>(palette[21]) << 8) |
               palette[22];
    }
    if (const auto menu = Dword("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent", "AccentColorMenu")) {
        return TaskbarColorMath::AbgrToRgb(*menu);
    }
    if (const auto dwm = Dword("Software\\Microsoft\\Windows\\DWM", "AccentColor")) return TaskbarColorMath::AbgrToRgb(*dwm);
    return std::nullopt;
}

TaskbarBackdrop ReadTaskbarBackdropFallback() {
    const bool highContrast = IsHighContrast();
    std::optional<std::uint32_t> highContrastRgb;
    // In high contrast the window system colour is passed along with the theme flags.
    if (highContrast) highContrastRgb = TaskbarColorMath::AbgrToRgb(GetSysColor(COLOR_WINDOW));
    const bool light = Flag(PersonalizeKey, "SystemUsesLightTheme");
    const bool prevalence = Flag(PersonalizeKey, "ColorPrevalence");
    // The accent is read only when colour prevalence is on.
    const auto accent = prevalence ? ReadTaskbarAccentRgb() : std::nullopt;
    return TaskbarBackdrop::FromSystemTheme(light, prevalence, accent, highContrast, highContrastRgb);
}

bool IsSamplePointUnobstructed(int x, int y, HWND taskbar, HWND strip) {
    HWND hit = WindowFromPoint(POINT{x, y});
    if (!hit) return false;
    HWND root = GetAncestor(hit, GA_ROOT);
    // The strip's own window counts as an obstruction, so its pixels are not taken for the
    // taskbar; besides the taskbar, only WorkerW and Progman roots pass.
    if (!root || root == strip) return false;
    if (root == taskbar) return true;
    wchar_t name[16] = {};
    GetClassNameW(root, name, 16);
    return lstrcmpW(name, L"WorkerW") == 0 || lstrcmpW(name, L"Progman") == 0;
}

bool IsRegionUnobstructed(const Bounds& region, HWND taskbar, HWND strip) {
    const int w = region.Width(), h = region.Height();
    // Three points along the long side: a tall region is checked down its left edge at top, middle
    // and bottom, a wide one along its top edge at left, middle and right.
    if (w < h) {
        return IsSamplePointUnobstructed(region.Left, region.Top, taskbar, strip) &&
               IsSamplePointUnobstructed(region.Left, region.Top + h / 2, taskbar, strip) &&
               IsSamplePointUnobstructed(region.Left, region.Bottom - 1, taskbar, strip);
    }
    return IsSamplePointUnobstructed(region.Left, region.Top, taskbar, strip) &&
           IsSamplePointUnobstructed(region.Left + w / 2, region.Top, taskbar, strip) &&
           IsSamplePointUnobstructed(region.Right - 1, region.Top, taskbar, strip);
}

bool TrySampleTaskbarBackdrop(HWND taskbar, HWND strip, const Bounds& bar, const Bounds& stripRect, int margin,
                              TaskbarBackdrop& backdrop) {
    if (!taskbar || !IsWindowVisible(taskbar)) return false;
    const auto plan = TaskbarBackdropSamplePlan::Compute(bar, stripRect, margin);
    if (!plan.HasRegions()) return false;
    std::vector<Bounds> regions;
    // Bands above and below the strip are preferred; side regions are tried only when neither band
    // is usable, and are computed separately if the plan has none.
    for (const auto& band : {plan.Above, plan.Below}) {
        if (band && IsRegionUnobstructed(*band, taskbar, strip)) regions.push_back(*band);
    }
    if (regions.empty()) {
        const auto sides = plan.LeftSide || plan.RightSide ? plan : TaskbarBackdropSamplePlan::ComputeSides(bar, stripRect, margin);
        for (const auto& side : {sides.LeftSide, sides.RightSide}) {
            if (side && IsRegionUnobstructed(*side, taskbar, strip)) regions.push_back(*side);
        }
    }
    if (regions.empty()) return false;
    int w = 0, h = 0;
    for (const auto& region : regions) {
        w = std::max(w, region.Width());
        h = std::max(h, region.Height());
    }
    // The section is sized to the largest region, and sizes outside 1..4096 are refused.
    if (w < 1 || w > 4096 || h < 1 || h > 4096) return false;
    ScreenCopy copy(w, h);
    if (!copy.Ready()) return false;
    std::vector<std::uint32_t> samples;
    // The 256-sample budget is split across regions, so two regions get 128 each.
    const int budget = 256 / static_cast<int>(regions.size());
    for (const auto& region : regions) copy.Sample(region, budget, samples);
    if (samples.empty()) return false;
    backdrop = TaskbarBackdrop::FromBgraSamples(samples);
    return true;
}

}  // namespace Tovra::Tray::Windows::StripDesktop
