/*
 * Checks the text DiagnosticReport writes from a DiagnosticContext: duration formatting, the
 * device history, process, settings and game-state sections, and the safety-gate section.
 * AppendContextSections writes only the sections whose data is present, each under a "# " heading
 * with CRLF line ends. Personal text such as user paths is masked as "[已遮蔽]".
 */
#include <gtest/gtest.h>

#include "core/diagnostics/DiagnosticContext.h"

namespace Tovra::Core::Diagnostics {
namespace {

using namespace std::chrono_literals;

// Builds a fixed UTC instant on one day, so expected timestamps depend only on hour, minute and
// second.
UtcTime At(int hour, int minute, int second) {
    using namespace std::chrono;
    return UtcTime(sys_days(year(2025) / 3 / 1).time_since_epoch() + hours(hour) + minutes(minute) + seconds(second));
}

// Runs AppendContextSections on a fresh string, so the result holds only what the context adds.
std::string Sections(const DiagnosticContext& context) {
    std::string text;
    DiagnosticReport::AppendContextSections(text, &context);
    return text;
}

TEST(DiagnosticContext, FormatsDurations) {
    // Durations clamp negatives to 0s and drop fractions, so 500ms gives 0s. Minutes and seconds
    // are zero-padded once a larger unit appears: 249s is 4 minutes 9 seconds, "4m09s". Hours are
    // not capped, so 100h stays "100h00m00s".
    const std::pair<Ticks, const char*> cases[] = {
        {Ticks(-5s), "0s"},   {Ticks(500ms), "0s"},     {Ticks(9s), "9s"},          {Ticks(59s), "59s"},
        {Ticks(60s), "1m00s"}, {Ticks(249s), "4m09s"},  {Ticks(1h), "1h00m00s"},    {Ticks(3h + 5min + 7s), "3h05m07s"},
        {Ticks(100h), "100h00m00s"},
    };
    for (const auto& [duration, expected] : cases) EXPECT_EQ(DiagnosticReport::FormatDuration(duration), expected);
}

// Both a null pointer and a default context must add nothing, not even a heading.
TEST(DiagnosticContext, AnEmptyOrAbsentContextAddsNothing) {
    std::string text;
    DiagnosticReport::AppendContextSections(text, nullptr);
    EXPECT_EQ(text, "");
    EXPECT_EQ(Sections(DiagnosticContext{}), "");
    // A gate with nothing blocked and nothing rejected has no section either.
    EXPECT_EQ(Sections(DiagnosticContext{.Gates = std::make_shared<Adapters::SafetyGateStore>()}), "");
}

// The expected text fixes the section order: history, process, settings, display location, game
// state. No gate section appears because Gates is unset.
TEST(DiagnosticContext, WritesEverySectionInOrder) {
    const DeviceIdentity named{.Id = "x:1", .Name = "Alice 的鼠标", .Kind = DeviceKind::Mouse};
    const DeviceIdentity listed{.Id = "x:2", .Name = "MX Keys", .Kind = DeviceKind::Keyboard};
    // Seven readings are made, but the history keeps the last five (seconds 32 to 36). The sixth
    // sample, index 6, is estimated and prints with "~".
    std::vector<DiagnosticReadingSample> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back({.At = DateTimeOffset{At(8, 15, 30 + i), 480}, .Percentage = 50 + i, .IsEstimated = i == 6,
                         .Charging = ChargingState::NotCharging});
    // The first device's own name is not printed and shows as the label "无线鼠标". Its missing
    // LastOnline and empty readings print as "-".
    const DiagnosticContext context{
        .DeviceHistories = std::vector<DiagnosticDeviceHistory>{
            {.Device = named, .FirstSeen = DateTimeOffset{At(8, 15, 30) + Ticks(1234567), 480}, .RecentReadings = {}},
            {.Device = listed, .FirstSeen = DateTimeOffset::FromUtc(At(1, 2, 3)),
             .LastOnline = DateTimeOffset::FromUtc(At(4, 5, 6)), .RecentReadings = seven},
        },
        .ProcessMetrics = DiagnosticProcessMetrics{.PrivateMemoryBytes = 3 * 1'048'576 + 104'858,
                                                   .WorkingSetBytes = 1'048'576, .HandleCount = 210, .GdiObjects = 31,
                                                   .UserObjects = 17, .TotalCpuTime = Ticks(12'345'678),
                                                   .Uptime = Ticks(3h + 5min + 7s)},
        .SettingsSummary = DiagnosticSettingsSummary{.TrayMode = "C:/Users/alice", .LowBatteryThreshold = 20,
                                                     .PollSeconds = 60, .GamePollSeconds = 300, .HeartbeatSeconds = 8,
                                                     .GameHeartbeatSeconds = 30, .GameSilent = true,
                                                     .CustomGameProcessCount = 2, .StartWithWindows = false,
                                                     .BlockedReceiverCount = 1, .ShowBluetoothDevices = true,
                                                     .ActualDisplayLocation = "任务栏", .AutoCheckUpdates = true},
        .GameState = DiagnosticGameSummary{.Active = false, .Description = "通知状态=5，依据=未触发"},
    };
    // Private memory of 3 × 1048576 + 104858 bytes is 3.1 MiB, so it prints 3.1MB. A CPU time of
    // 12345678 ticks prints 1.23s, and a 1234567-tick fraction prints as .1234567; both fit 100 ns
    // ticks. The 480-minute offset is not applied: times print in UTC with +00:00.
    EXPECT_EQ(Sections(context),
              "\r\n# 设备历史（每台最多 5 次读数）\r\n"
              "历史|Mouse|无线鼠标|首次=2025-03-01T08:15:30.1234567+00:00|最后在线=-|读数=-\r\n"
              "历史|Keyboard|MX Keys|首次=2025-03-01T01:02:03.0000000+00:00|最后在线=2025-03-01T04:05:06.0000000+00:00|"
              "读数=08:15:32=52%/NotCharging,08:15:33=53%/NotCharging,08:15:34=54%/NotCharging,"
              "08:15:35=55%/NotCharging,08:15:36=~56%/NotCharging\r\n"
              "\r\n# 进程指标\r\n"
              "进程|私有内存=3.1MB|工作集=1.0MB|句柄=210|GDI=31|USER=17|累计CPU=1.23s|运行时长=3h05m07s\r\n"
              "\r\n# 当前设置摘要\r\n"
              "设置|托盘模式=[已遮蔽]|低电量阈值=20%|查询间隔=60s/游戏中300s|心跳=8s/游戏中30s|游戏中不打扰=开|"
              "自定义游戏进程数=2|开机自启=关|显示蓝牙设备=开|自动检查更新=开|安全门拦截数=1\r\n"
              "当前显示位置：任务栏（-）\r\n"
              "当前游戏判定：非游戏中（通知状态=5，依据=未触发）\r\n");
}

// Blocked entries print their key, with the reason masked. Rejections keep only the newest
// sixteen.
TEST(DiagnosticContext, ListsBlockedCollectionsAndTheLastSixteenRejections) {
    auto gates = std::make_shared<Adapters::SafetyGateStore>(Adapters::SafetyGateSnapshot{{"046D:C547:FF00:0002:20:20:0",
                                                                                           "回复异常|C:\\Users\\bob"}});
    // Product IDs 0 to 19 are recorded, so the sixteen kept are 4 to 19, printed in hex as 0004 to
    // 0013. ID 3 must be gone.
    for (int i = 0; i < 20; ++i)
        gates->RecordRejection(HidInterface{.VendorId = 0x1234, .ProductId = static_cast<std::uint16_t>(i)}, 1,
                               "同一接收器多个候选");
    const auto text = Sections(DiagnosticContext{.Gates = gates});
    // A position of 0 means the gate section starts the output, since nothing else in the context
    // is set.
    EXPECT_EQ(text.find("\r\n# 安全门状态\r\n安全门拦截|046D:C547:FF00:0002:20:20:0|[已遮蔽]\r\n"), 0u) << text;
    EXPECT_EQ(text.find("1234:0003:"), std::string::npos);
    EXPECT_NE(text.find("安全门记录|门1|1234:0004:"), std::string::npos);
    EXPECT_NE(text.find("安全门记录|门1|1234:0013:"), std::string::npos);
}

}  // namespace
}  // namespace Tovra::Core::Diagnostics
