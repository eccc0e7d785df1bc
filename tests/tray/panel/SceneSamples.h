/*
 * Provides fixed hover-card and game-banner contents that scene tests, rendered pictures and a
 * benchmark can share, each built fresh on every call. The texts, tones and filled-cell counts are
 * already formatted, so nothing here derives them from percentages. The samples cover the three
 * hover-card kinds (single device, list, empty) and one low-battery banner. The functions are
 * inline so the header can be included from several files.
 */
#pragma once
#include <string>
#include <vector>

#include "tray/panel/GameBannerScene.h"
#include "tray/text/HoverCardContent.h"

// Cards and banners as the builders fill them, for scene tests, the pictures and the benchmark.
namespace Tovra::Tray::Samples {

// A single-device card with every text line filled, including a connection tag and a runtime line,
// so a renderer draws its fullest single layout; the 72 percent is paired with 7 filled cells and
// Normal tone.
inline HoverCardContent SingleCard() {
    return HoverCardContent{ .Kind = HoverCardKind::Single,
                             .DeviceKind = Core::DeviceKind::Mouse,
                             .DeviceName = "Razer Viper V3 Pro",
                             .ConnectionTag = "2.4G",
                             .SourceLabel = "雷蛇无线接收器",
                             .Percentage = 72,
                             .ValueText = "72%",
                             .Tone = BatteryTone::Normal,
                             .FilledCells = 7,
                             .StatusLine = "在线 · 3 分钟前读取",
                             .RuntimeLine = "预计可用约 48 小时，够用约 6 天",
                             .Brand = DeviceBrand::Razer };
}

// DeviceId is copied from the name, so rows have distinct ids only while their names differ;
// ListCard repeats names once count exceeds five.
inline HoverCardRow Row(std::string name, std::string status, std::string value, BatteryTone tone, int cells,
                        bool charging, DeviceBrand brand) {
    return HoverCardRow{ .DeviceId = name, .Name = name, .StatusText = std::move(status), .ValueText = std::move(value),
                         .Tone = tone, .FilledCells = cells, .IsCharging = charging, .Brand = brand };
}

// `count` rows (cycling through five devices) and `overflow` more that did not fit.
inline HoverCardContent ListCard(int count = 4, int overflow = 1) {
    // Between them, the five rows use every tone: Low, Charging, Warning, Normal and Idle. The
    // idle row has zero cells and a dash as its value.
    const HoverCardRow pool[] = {
        Row("G Pro X Superlight 2", "电量低", "12%", BatteryTone::Low, 1, false, DeviceBrand::LogitechG),
        Row("K87 三模键盘", "充电中", "64%", BatteryTone::Charging, 3, true, DeviceBrand::Mchose),
        Row("Arctis Nova Pro", "电量偏低", "28%", BatteryTone::Warning, 1, false, DeviceBrand::SteelSeries),
        Row("ATK X1 Ultra", "可用约 3 天", "≈86%", BatteryTone::Normal, 4, false, DeviceBrand::Atk),
        Row("蓝牙耳机", "休眠中", "–", BatteryTone::Idle, 0, false, DeviceBrand::Bluetooth),
    };
    std::vector<HoverCardRow> rows;
    // The modulo wraps the pool, so any count works: count 7 takes pool rows 0 to 4, then 0 and 1.
    // A count of zero or less leaves the list empty.
    for (int i = 0; i < count; ++i) rows.push_back(pool[i % 5]);
    // Title and TotalActiveCount both use count plus overflow, so the defaults of 4 and 1 give a
    // title counting 5 devices, 4 rows and OverflowCount 1.
    return HoverCardContent{ .Kind = HoverCardKind::List,
                             .Title = "Tovra · " + std::to_string(count + overflow) + " 台设备",
                             .Rows = std::move(rows),
                             .TotalActiveCount = count + overflow,
                             .OverflowCount = overflow };
}

inline HoverCardContent EmptyCard() {
    // Only the kind, title and status line are set; rows and battery fields keep their defaults.
    return HoverCardContent{ .Kind = HoverCardKind::Empty, .Title = "Tovra", .StatusLine = "暂无在用设备 · 点击打开面板" };
}

// Reuses the first list row's device name with Low tone, so a banner and a list card can be shown
// for the same low device.
inline GameBannerScene::Content Banner() {
    return GameBannerScene::Content{ .Brand = DeviceBrand::LogitechG,
                                     .Tone = BatteryTone::Low,
                                     .Name = "G Pro X Superlight 2",
                                     .Title = " 只剩 12%",
                                     .Detail = "预计可用约 3 小时 · 另有 1 台电量低" };
}

}  // namespace Tovra::Tray::Samples
