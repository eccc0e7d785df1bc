/*
 * Two timed benchmarks for the taskbar strip. The first renders a fixed eight-device layout to
 * pixels and fills the hit-test alpha. The second locates controls in a synthetic 60-element
 * taskbar. The devices, layout, palette and control list are built once before each loop, so only
 * Render, FillLayeredHitAlpha and Locate are timed.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "tray/strip/TaskbarControls.h"
#include "tray/strip/TaskbarStripPixels.h"

using namespace Tovra::Tray;

namespace {

// Eight devices of every kind and tone, rendered at 150 % (scale 2) with a plate behind them.
void RenderEightDevicesAt150Percent(benchmark::State& state) {
    std::vector<TaskbarStripDevice> devices;
    const BatteryTone tones[] = {BatteryTone::Normal, BatteryTone::Warning, BatteryTone::Low, BatteryTone::Charging};
    // i % 4 cycles kind and tone together, and the level 12 * i + 7 runs 7, 19, 31 … 91, so every
    // level stays inside 0–100.
    for (int i = 0; i < 8; ++i) {
        // The first boolean is true only for i = 3 and i = 7, the two devices whose tone is
        // Charging.
        devices.push_back(TaskbarStripDevice{static_cast<Tovra::Core::DeviceKind>(i % 4), 12 * i + 7, tones[i % 4],
                                             i % 4 == 3, false, false});
    }
    const auto layout = TaskbarStripLayout::Build(devices);
    const auto palette = TaskbarStripPalette::Create(TaskbarBackdrop::FromColor(0x1C1F28), TaskbarStripStyle::Capsule,
                                                     TaskbarStripColorScheme::Auto);
    // 144 DPI is 150 % of the 96 DPI base; the comment above gives the scale this yields as 2.
    const int scale = TaskbarStripLayout::PixelScale(144);
    for (auto _ : state) {
        // A fresh pixel buffer is rendered every iteration, so allocation is part of the measured
        // cost.
        auto pixels = TaskbarStripPixels::Render(layout, palette, scale);
        TaskbarStripPixels::FillLayeredHitAlpha(pixels);
        // Passing the buffer's data pointer keeps the render and the alpha fill from being
        // optimised away.
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(RenderEightDevicesAt150Percent)->Unit(benchmark::kMicrosecond);

// A Windows 11 taskbar of 60 elements: frame, start, search, task view, widgets, 40 application
// buttons and the notification area's parts.
void LocateSixtyElements(benchmark::State& state) {
    // The bar is 1920 wide and 48 high (top 1032, bottom 1080), and every element spans that full
    // height.
    const Bounds bar{0, 1032, 1920, 1080};
    const auto element = [&](int left, int right, std::string id, std::string className, bool button) {
        return TaskbarControl{Bounds{left, bar.Top, right, bar.Bottom}, std::move(id), std::move(className), button};
    };
    std::vector<TaskbarControl> controls{element(0, 1920, "TaskbarFrame", "Taskbar.TaskbarFrameAutomationPeer", false),
                                         element(0, 160, "WidgetsButton", "ToggleButton", true),
                                         element(300, 348, "StartButton", "ToggleButton", true),
                                         element(348, 396, "SearchButton", "ToggleButton", true),
                                         element(396, 444, "TaskViewButton", "ToggleButton", true)};
    // Forty 28-px task buttons start at 444, so the last one ends at 444 + 28 * 40 = 1564, which
    // leaves a gap before the tray at 1600.
    for (int i = 0; i < 40; ++i) {
        controls.push_back(element(444 + 28 * i, 472 + 28 * i, "appid:Program." + std::to_string(i),
                                   "Taskbar.TaskListButtonAutomationPeer", true));
    }
    // Fifteen 20-px tray items run from 1600 to 1900. The first is the tray frame and the rest are
    // icons, which brings the total to 5 + 40 + 15 = 60.
    for (int i = 0; i < 15; ++i) {
        controls.push_back(element(1600 + 20 * i, 1620 + 20 * i, i == 0 ? "SystemTrayFrame" : "NotifyItemIcon",
                                   i == 0 ? "SystemTray.SystemTrayFrame" : "SystemTray.NormalButton", true));
    }
    for (auto _ : state) {
        auto located = TaskbarControls::Locate(bar, std::nullopt, controls);
        benchmark::DoNotOptimize(located);
    }
}
BENCHMARK(LocateSixtyElements)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
