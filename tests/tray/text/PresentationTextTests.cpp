/*
 * Checks Presentation texts built only from identities, times, numbers or strings: connection tags
 * and source labels, the footer's updated line and ages, interval wording, kind names and reminder
 * titles, and shortening counted in UTF-16 units. The table tests run each row under SCOPED_TRACE,
 * so a failure names its row.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "tray/text/Presentation.h"

// The texts that depend on no device status: tags, labels, times, intervals and shortening.
namespace Tovra::Tray {
namespace {

using Core::DateTimeOffset;
using Core::DeviceConnection;
using Core::DeviceIdentity;
using Core::DeviceKind;
using namespace std::chrono_literals;

// The tag follows Connection alone, and an out-of-range value falls back to 2.4G. The source label
// prefers a SourceLabel that is not blank, and a full-width space counts as blank. Otherwise the
// label is chosen from the connection, NameFromHidpp and the id prefix, which is matched
// regardless of case, as the upper-case receiver id shows. A direct-cable prefix on a receiver
// connection gets the generic label.
TEST(Presentation, ConnectionTagAndSourceLabel) {
    const struct {
        const char* Name;
        DeviceIdentity Device;
        const char* Tag;
        const char* Source;
    } cases[] = {
        {"OwnLabelWins", {.Id = "mouse:1", .Connection = DeviceConnection::Receiver, .SourceLabel = "Compx 接收器"},
         "2.4G", "Compx 接收器"},
        {"BlankLabelIgnored", {.Id = "mouse:1", .SourceLabel = " \u3000"}, "2.4G", "无线接收器"},
        {"BluetoothHidpp", {.Id = "bluetooth:1", .Connection = DeviceConnection::Bluetooth, .NameFromHidpp = true},
         "蓝牙", "罗技蓝牙"},
        {"BluetoothWindows", {.Id = "bluetooth:1", .Connection = DeviceConnection::Bluetooth}, "蓝牙",
         "Windows 蓝牙"},
        {"LogitechCable", {.Id = "Logitech-hidpp-direct:1", .Connection = DeviceConnection::UsbCable}, "USB",
         "罗技 USB 直连"},
        {"OtherCable", {.Id = "hyperx:1", .Connection = DeviceConnection::UsbCable}, "USB", "USB 直连"},
        {"LogitechReceiver", {.Id = "LOGITECH-HIDPP:r/1"}, "2.4G", "罗技无线接收器"},
        {"LogitechHeadset", {.Id = "logitech-headset:1"}, "2.4G", "罗技无线接收器"},
        {"LogitechDirectOnReceiverIsGeneric", {.Id = "logitech-hidpp-direct:1"}, "2.4G", "无线接收器"},
        {"Inzone", {.Id = "inzone-h9:COM3"}, "2.4G", "Sony INZONE 接收器"},
        {"Finalmouse", {.Id = "ulx:1"}, "2.4G", "Finalmouse 接收器"},
        {"Razer", {.Id = "razer-90b:1"}, "2.4G", "雷蛇无线接收器"},
        {"Generic", {.Id = "mouse:1"}, "2.4G", "无线接收器"},
        {"ConnectionOutOfRange", {.Id = "mouse:1", .Connection = static_cast<DeviceConnection>(7)}, "2.4G",
         "无线接收器"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Presentation::Connection(c.Device), c.Tag);
        EXPECT_EQ(Presentation::SourceLabel(c.Device), c.Source);
    }
}

// A running query wins over an incomplete scan, which wins over the time. Stamps under 60 seconds
// old, or in the future, read as just updated. Older stamps are given in whole minutes and never
// turned into hours, so 3 h 5 min reads as 185 minutes. Age truncates: 12 min 59 s gives 12, and a
// future stamp gives 0.
TEST(Presentation, FooterTexts) {
    // A fixed now, so every case's age is exact and independent of the clock.
    const DateTimeOffset now = DateTimeOffset::FromUtc(Core::UtcTime{} + 1000h);
    const struct {
        const char* Name;
        std::optional<DateTimeOffset> Last;
        bool Querying;
        bool ScanIncomplete;
        const char* Expected;
    } cases[] = {
        {"QueryingWinsOverScan", now, true, true, "查询中…"},
        {"ScanIncomplete", now, false, true, "设备枚举未完成"},
        {"NeverUpdated", std::nullopt, false, false, "等待更新"},
        {"59Seconds", DateTimeOffset::FromUtc(now.Utc - 59s), false, false, "刚刚更新"},
        {"61Seconds", DateTimeOffset::FromUtc(now.Utc - 61s), false, false, "1 分钟前更新"},
        {"FutureStamp", DateTimeOffset::FromUtc(now.Utc + 10min), false, false, "刚刚更新"},
        {"MinutesNeverBecomeHours", DateTimeOffset::FromUtc(now.Utc - 3h - 5min), false, false, "185 分钟前更新"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Presentation::Updated(c.Last, now, c.Querying, c.ScanIncomplete), c.Expected);
    }
    EXPECT_EQ(Presentation::Age(DateTimeOffset::FromUtc(now.Utc + 5min), now), "0 分钟");
    EXPECT_EQ(Presentation::Age(DateTimeOffset::FromUtc(now.Utc - 12min - 59s), now), "12 分钟");
}

// Minutes are used only when the seconds divide evenly by 60, so 90 stays in seconds. An unknown
// kind value falls back to the generic device word, as Other does in the reminder title.
TEST(Presentation, IntervalsAndKindNames) {
    EXPECT_EQ(Presentation::Interval(30), "30 秒");
    EXPECT_EQ(Presentation::Interval(60), "1 分钟");
    EXPECT_EQ(Presentation::Interval(90), "90 秒");
    EXPECT_EQ(Presentation::Interval(300), "5 分钟");
    EXPECT_EQ(Presentation::KindName(DeviceKind::Headset), "耳机");
    EXPECT_EQ(Presentation::KindName(static_cast<DeviceKind>(8)), "设备");
    EXPECT_EQ(Presentation::ReminderTitle(DeviceKind::Mouse), "鼠标该充电了");
    EXPECT_EQ(Presentation::ReminderTitle(DeviceKind::Keyboard), "键盘该充电了");
    EXPECT_EQ(Presentation::ReminderTitle(DeviceKind::Other), "设备该充电了");
}

// The limit counts UTF-16 units including the ellipsis: abcdef at 4 keeps three letters plus …,
// and a text that fits is returned unchanged. Each CJK character is one unit, so a limit of 5
// keeps four of them. The code point outside the BMP takes two units: after ab it fits in the four
// kept units, after abc it would be split.
TEST(Presentation, ShortenCountsUtf16Units) {
    EXPECT_EQ(Presentation::Shorten("abcdef", 4), "abc…");
    EXPECT_EQ(Presentation::Shorten("abcd", 4), "abcd");
    EXPECT_EQ(Presentation::Shorten("", 0), "");
    EXPECT_EQ(Presentation::Shorten("罗技鼠标很长的名字", 5), "罗技鼠标…");
    // The last unit that would be kept is the first half of a pair: one unit fewer is kept.
    EXPECT_EQ(Presentation::Shorten("abc\U0001F5B1xyz", 5), "abc…");
    EXPECT_EQ(Presentation::Shorten("ab\U0001F5B1xyz", 5), "ab\U0001F5B1…");
}

}  // namespace
}  // namespace Tovra::Tray
