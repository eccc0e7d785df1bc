/*
 * Checks that Presentation turns a device status into the expected tone, status line, level value
 * and tooltip suffix, and also its runtime-estimate wording, icon appearance, battery cells,
 * reminder and banner texts and setting labels. Each case is a small StatusShape. Its defaults
 * describe a fresh, online, not-charging receiver device with no reading. Make turns the shape
 * into a DeviceStatus and attaches a saved reading only when a level is given. The table cases
 * share a threshold of 15, so the tone borders are pinned at 15, 16, 30 and 31.
 */
#include <gtest/gtest.h>

#include "tests/tray/text/PresentationPrinters.h"
#include "tests/tray/TrayPrinters.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/text/Presentation.h"

// Device state -> the exact texts and colour class every view shows for it.
namespace Tovra::Tray {
namespace {

using namespace Testing;

// Defaults give a fresh, online, not-charging receiver device without a reading, so each case
// names only the fields it changes through designated initialisers.
struct StatusShape {
    LinkState Link = LinkState::Online;
    ReadIssue Issue = ReadIssue::None;
    ChargingState Charging = ChargingState::NotCharging;
    std::optional<int> Level{};  // the last reading's level; none: no last reading
    // Marks the saved reading as estimated; the expected value then carries a ≈ prefix and a fresh
    // status gains an estimate note.
    bool Estimated = false;
    // False means the reading is not current; every case with a non-online link or a read issue
    // sets it to false.
    bool Fresh = true;
    bool PendingRefresh = false;
    // The device reports only whether it charges: the expected value is a dash even when a level
    // is kept, as ChargeStatusOnlyHidesKeptLevel shows.
    bool ChargeStatusOnly = false;
    // Copied to UsesPassiveBatteryReports; passive rows expect waiting-for-report wording and a
    // double dash instead of a single dash when no value is shown.
    bool Passive = false;
    DeviceConnection Connection = DeviceConnection::Receiver;
};

// Every status gets id mouse:A and name Mouse A. Last is set only when Level holds a value, so a
// shape without a level yields a status with no last reading.
DeviceStatus Make(const StatusShape& shape) {
    DeviceIdentity device = Device("mouse:A", "Mouse A", shape.Connection);
    device.UsesPassiveBatteryReports = shape.Passive;
    DeviceStatus status{.Device = device,
                        .Link = shape.Link,
                        .Issue = shape.Issue,
                        .Charging = shape.Charging,
                        .Fresh = shape.Fresh,
                        .PendingRefresh = shape.PendingRefresh,
                        .ChargeStatusOnly = shape.ChargeStatusOnly};
    // The saved reading reuses the same identity, the shape's level and estimate flag, and Start()
    // as its time; its final field is always false here.
    if (shape.Level) status.Last = SavedBattery{device, *shape.Level, shape.Estimated, Start(), false};
    return status;
}

// Shared low threshold in percent: the rows expect Low at or below 15, Warning from 16 to 30 and
// Normal from 31.
constexpr int Threshold = 15;

// One expected row: the tone, status line, value text and tooltip suffix that the four
// Presentation calls must return for Shape.
struct TextCase {
    const char* Name;
    StatusShape Shape;
    BatteryTone Tone;
    const char* Status;
    const char* Value;
    const char* TooltipSuffix;
};

// Prints just the name, so a failing parameterised row is reported by its label rather than as a
// byte dump of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.Name; }

// Rows run from fresh readings around the threshold, through charging and charge-status-only
// devices, to asleep, offline, busy and read-issue states. Asleep, passive-charging and
// pending-refresh devices are still judged by their saved level. Offline, unknown, busy and issue
// rows are Idle even when a level is kept. A fully charged level of 100 reads as full even while
// the state is Charging.
const TextCase TextCases[] = {
    {"FreshNormal", {.Level = 80}, BatteryTone::Normal, "2.4G 已连接", "80%", " 80%"},
    {"FreshEstimated", {.Level = 80, .Estimated = true}, BatteryTone::Normal, "2.4G 已连接 · 电量估算", "≈80%",
     " ≈80%"},
    {"FreshBluetooth", {.Level = 87, .Connection = DeviceConnection::Bluetooth}, BatteryTone::Normal, "蓝牙 已连接",
     "87%", " 87%"},
    {"FreshUsbCable", {.Level = 87, .Connection = DeviceConnection::UsbCable}, BatteryTone::Normal, "USB 已连接",
     "87%", " 87%"},
    {"AtThresholdIsLow", {.Level = 15}, BatteryTone::Low, "电量低，该充电了", "15%", " 15% 电量低"},
    {"AboveThresholdIsWarning", {.Level = 16}, BatteryTone::Warning, "电量偏低", "16%", " 16% 电量偏低"},
    {"FifteenAboveIsWarning", {.Level = 30}, BatteryTone::Warning, "电量偏低", "30%", " 30% 电量偏低"},
    {"SixteenAboveIsNormal", {.Level = 31}, BatteryTone::Normal, "2.4G 已连接", "31%", " 31%"},
    {"ZeroIsLow", {.Level = 0}, BatteryTone::Low, "电量低，该充电了", "0%", " 0% 电量低"},
    {"FullAndNotChargingIsNormal", {.Level = 100}, BatteryTone::Normal, "2.4G 已连接", "100%", " 100%"},
    {"Charging", {.Charging = ChargingState::Charging, .Level = 10}, BatteryTone::Charging, "充电中", "10%",
     " 10% 充电中"},
    {"Full", {.Charging = ChargingState::Full, .Level = 100}, BatteryTone::Charging, "已充满", "100%", " 100% 已充满"},
    {"ChargingAt100IsFull", {.Charging = ChargingState::Charging, .Level = 100}, BatteryTone::Charging, "已充满",
     "100%", " 100% 已充满"},
    {"ChargeStatusOnly", {.Charging = ChargingState::Charging, .Fresh = false, .ChargeStatusOnly = true},
     BatteryTone::Charging, "充电中", "–", " · 充电中"},
    {"ChargeStatusOnlyFull", {.Charging = ChargingState::Full, .Fresh = false, .ChargeStatusOnly = true},
     BatteryTone::Charging, "已充满", "–", " · 已充满"},
    {"ChargeStatusOnlyHidesKeptLevel",
     {.Charging = ChargingState::Charging, .Level = 40, .Fresh = false, .ChargeStatusOnly = true},
     BatteryTone::Charging, "充电中", "–", " · 充电中"},
    {"PassiveChargingNotFresh", {.Charging = ChargingState::Charging, .Level = 40, .Fresh = false, .Passive = true},
     BatteryTone::Charging, "充电中", "40%", " 40% 充电中"},
    {"AsleepKeepsJudgingItsLevel", {.Link = LinkState::Asleep, .Level = 10, .Fresh = false}, BatteryTone::Low,
     "休眠 · 上次读数", "10%", " · 休眠中 · 上次 10%"},
    {"AsleepWithoutReading", {.Link = LinkState::Asleep, .Fresh = false}, BatteryTone::Idle, "休眠", "–",
     " · 休眠中"},
    {"PassiveAsleep", {.Link = LinkState::Asleep, .Level = 40, .Fresh = false, .Passive = true},
     BatteryTone::Normal, "等待鼠标上报电量 · 上次读数", "40%", " · 等待上报 · 上次 40%"},
    {"PassiveAsleepWithoutReading", {.Link = LinkState::Asleep, .Fresh = false, .Passive = true}, BatteryTone::Idle,
     "等待鼠标上报电量", "--", " · 等待上报电量"},
    {"OfflineWithReading", {.Link = LinkState::Offline, .Level = 60, .Fresh = false}, BatteryTone::Idle,
     "已断开 · 上次读数", "60%", " · 已断开 · 上次 60%"},
    {"OfflineWithoutReading", {.Link = LinkState::Offline, .Fresh = false}, BatteryTone::Idle, "已断开", "–",
     " · 已断开"},
    {"PassiveOfflineDashes", {.Link = LinkState::Offline, .Fresh = false, .Passive = true}, BatteryTone::Idle,
     "已断开", "--", " · 已断开"},
    {"Busy", {.Link = LinkState::Busy, .Issue = ReadIssue::Busy, .Fresh = false}, BatteryTone::Idle, "接收器被占用",
     "–", " · 已断开"},
    {"OnlineNotFreshNoIssue", {.Level = 60, .Fresh = false}, BatteryTone::Idle, "电量未知 · 上次读数", "60%",
     " · 上次 60%"},
    {"UnknownLinkNoIssue", {.Link = LinkState::Unknown, .Level = 60, .Fresh = false}, BatteryTone::Idle,
     "状态待确认 · 上次读数", "60%", " · 已断开 · 上次 60%"},
    {"Timeout", {.Issue = ReadIssue::Timeout, .Fresh = false}, BatteryTone::Idle, "查询超时", "–", " · 电量未知"},
    {"AccessDenied", {.Link = LinkState::Unknown, .Issue = ReadIssue::AccessDenied, .Fresh = false},
     BatteryTone::Idle, "无法访问接收器", "–", " · 已断开"},
    {"InvalidResponse", {.Issue = ReadIssue::InvalidResponse, .Level = 50, .Fresh = false}, BatteryTone::Idle,
     "读数无效 · 上次读数", "50%", " · 上次 50%"},
    {"IoError", {.Issue = ReadIssue::IoError, .Fresh = false}, BatteryTone::Idle, "读取失败", "–", " · 电量未知"},
    {"OnlineWithOtherIssue", {.Issue = ReadIssue::Disconnected, .Fresh = false}, BatteryTone::Idle, "状态待确认", "–",
     " · 电量未知"},
    {"WokenAndPendingRefresh", {.Level = 10, .Fresh = false, .PendingRefresh = true}, BatteryTone::Low,
     "电量未知 · 上次读数", "10%", " 10% 电量低"},
};

// Parameterised fixture over TextCases; each row becomes its own test, named through CaseName.
class PresentationTexts : public testing::TestWithParam<TextCase> {};

// Runs all four calls on one status, so a row fixes the tone and every text for that state
// together; Value is the only call without a threshold.
TEST_P(PresentationTexts, ToneStatusValueAndTooltip) {
    const auto& c = GetParam();
    const DeviceStatus status = Make(c.Shape);
    EXPECT_EQ(Presentation::Tone(status, Threshold), c.Tone);
    EXPECT_EQ(Presentation::Status(status, Threshold), c.Status);
    EXPECT_EQ(Presentation::Value(status), c.Value);
    EXPECT_EQ(Presentation::DeviceTooltipSuffix(status, Threshold), c.TooltipSuffix);
}

// gtest accepts only letters, digits and underscores in these suffixes and needs them unique,
// which every row Name satisfies.
std::string CaseName(const testing::TestParamInfo<TextCase>& info) { return info.param.Name; }

INSTANTIATE_TEST_SUITE_P(Statuses, PresentationTexts, testing::ValuesIn(TextCases), CaseName);

// The optional overload must map an absent status to Idle rather than judge any level.
TEST(Presentation, NoStatusIsIdle) {
    EXPECT_EQ(Presentation::Tone(std::optional<DeviceStatus>{}, Threshold), BatteryTone::Idle);
}

// A finished estimate of the given hours; the last field false means time left in use, while
// ChargeReady sets it true for time until full, as the TimeToFull row shows.
RuntimeEstimate Ready(double hours) { return {RuntimeEstimateKind::Ready, hours, false, 0, false}; }
RuntimeEstimate ChargeReady(double hours) { return {RuntimeEstimateKind::Ready, hours, false, 0, true}; }

// Each status is checked twice: with the last argument false it must give the Hero text, with true
// the Row text. Offline and passive rows keep their base text even with an estimate. While
// estimates are still learned, the low, warning, asleep and charging rows fall back to their base
// status, and only the normal row adds an estimating note. ChargeReady(1.5) reads as 1 hour 30
// minutes to full.
TEST(Presentation, StatusWithEstimates) {
    const struct {
        const char* Name;
        StatusShape Shape;
        RuntimeEstimate Runtime;
        const char* Hero;
        const char* Row;
    } cases[] = {
        {"NoEstimate", {.Level = 80}, RuntimeEstimate{}, "2.4G 已连接", "2.4G 已连接"},
        {"Ready", {.Level = 80}, Ready(5), "2.4G 已连接 · 预计可用约 5 小时", "预计可用约 5 小时"},
        {"StillLearning", {.Level = 80}, RuntimeEstimate::Estimating(), "2.4G 已连接 · 可用时间估算中",
         "可用时间估算中"},
        {"Warning", {.Level = 20}, Ready(2), "电量偏低 · 约 2 小时", "电量偏低 · 约 2 小时"},
        {"WarningLearning", {.Level = 20}, RuntimeEstimate::Estimating(), "电量偏低", "电量偏低"},
        {"Low", {.Level = 10}, Ready(1), "电量低 · 约 1 小时", "电量低 · 约 1 小时"},
        {"LowLearning", {.Level = 10}, RuntimeEstimate::Estimating(), "电量低，该充电了", "电量低，该充电了"},
        {"FullWithRunTime", {.Charging = ChargingState::Full, .Level = 100}, Ready(30),
         "已充满 · 满电预计可用约 30 小时", "已充满"},
        {"AsleepWithRunTime", {.Link = LinkState::Asleep, .Level = 50, .Fresh = false}, Ready(5),
         "休眠 · 上次读数 · 预计可用约 5 小时", "休眠 · 预计约 5 小时"},
        {"AsleepLearning", {.Link = LinkState::Asleep, .Level = 50, .Fresh = false}, RuntimeEstimate::Estimating(),
         "休眠 · 上次读数", "休眠 · 上次读数"},
        {"PassiveAsleep", {.Link = LinkState::Asleep, .Level = 50, .Fresh = false, .Passive = true}, Ready(5),
         "等待鼠标上报电量 · 上次读数", "等待鼠标上报电量 · 上次读数"},
        {"OfflineKeepsBase", {.Link = LinkState::Offline, .Level = 50, .Fresh = false}, Ready(5),
         "已断开 · 上次读数", "已断开 · 上次读数"},
        {"TimeToFull", {.Charging = ChargingState::Charging, .Level = 50}, ChargeReady(1.5),
         "充电中 · 约 1 小时 30 分钟充满", "约 1 小时 30 分钟充满"},
        {"TimeToFullLearning", {.Charging = ChargingState::Charging, .Level = 50}, RuntimeEstimate::ChargeEstimating(),
         "充电中", "充电中"},
        {"TimeToFullOfFullDevice", {.Charging = ChargingState::Full, .Level = 100}, ChargeReady(0), "已充满",
         "已充满"},
        {"TimeToFullNotFresh",
         {.Charging = ChargingState::Charging, .Fresh = false, .ChargeStatusOnly = true}, ChargeReady(1),
         "充电中", "充电中"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const DeviceStatus status = Make(c.Shape);
        EXPECT_EQ(Presentation::Status(status, Threshold, c.Runtime, false), c.Hero);
        // The row form drops the connection prefix and, for a full device, the full-charge runtime
        // that the hero form shows.
        EXPECT_EQ(Presentation::Status(status, Threshold, c.Runtime, true), c.Row);
    }
}

// Compares whole IconAppearance values on the dark and the light palette. The positional rows list
// the shown level, tone, fill ink, device kind, dim ink and a last value that gives the fill
// without a level. Idle states drop their level and use the palette ink with 140 in the second
// field. Charge-only states without a level expect 50 as the last value while charging and 100
// when full.
TEST(Presentation, IconAppearances) {
    const Palette dark = Palette::Create(true);
    const Palette light = Palette::Create(false);
    const Color darkDim{0xFFFFFF, 71};
    const Color lightDim{0x000000, 56};
    const struct {
        const char* Name;
        std::optional<StatusShape> Shape;
        bool Dark;
        IconAppearance Expected;
    } cases[] = {
        {"NoStatus", std::nullopt, true,
         {.Tone = BatteryTone::Idle, .FillInk = {dark.Ink.Rgb, 140}, .DimInk = darkDim}},
        {"NormalOnDark", StatusShape{.Level = 80}, true,
         {80, BatteryTone::Normal, {0xFFFFFF, 255}, DeviceKind::Mouse, darkDim, std::nullopt}},
        {"NormalOnLight", StatusShape{.Level = 80}, false,
         {80, BatteryTone::Normal, light.Ink, DeviceKind::Mouse, lightDim, std::nullopt}},
        {"LowOnLight", StatusShape{.Level = 5}, false,
         {5, BatteryTone::Low, {0xC42B1C, 255}, DeviceKind::Mouse, lightDim, std::nullopt}},
        {"WarningOnDark", StatusShape{.Level = 20}, true,
         {20, BatteryTone::Warning, dark.Warning, DeviceKind::Mouse, darkDim, std::nullopt}},
        {"IdleHidesItsLevel", StatusShape{.Link = LinkState::Offline, .Level = 60, .Fresh = false}, true,
         {std::nullopt, BatteryTone::Idle, {dark.Ink.Rgb, 140}, DeviceKind::Mouse, darkDim, std::nullopt}},
        {"ChargingWithoutLevelIsHalfFull",
         StatusShape{.Charging = ChargingState::Charging, .Fresh = false, .ChargeStatusOnly = true}, true,
         {std::nullopt, BatteryTone::Charging, {0x6CCB5F, 255}, DeviceKind::Mouse, darkDim, 50}},
        {"FullWithoutLevelIsFull",
         StatusShape{.Charging = ChargingState::Full, .Fresh = false, .ChargeStatusOnly = true}, false,
         {std::nullopt, BatteryTone::Charging, light.Charging, DeviceKind::Mouse, lightDim, 100}},
        {"ChargingWithLevel", StatusShape{.Charging = ChargingState::Charging, .Level = 42}, true,
         {42, BatteryTone::Charging, dark.Charging, DeviceKind::Mouse, darkDim, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A missing shape becomes an empty optional, so the NoStatus row goes through the same
        // Icon call with no status at all.
        const std::optional<DeviceStatus> status = c.Shape ? std::optional(Make(*c.Shape)) : std::nullopt;
        const IconAppearance icon = Presentation::Icon(status, c.Dark, Threshold);
        EXPECT_EQ(icon, c.Expected);
    }
}

// The expected counts fit rounding level × cells / 100 to the nearest cell with halves up: 55% of
// 5 is 2.75 → 3, 50% is 2.5 → 3, 9% is 0.45 → 0. A status with no reading fills nothing, and a
// charge-status-only full device fills all 5.
TEST(Presentation, FilledCells) {
    EXPECT_EQ(Presentation::FilledCells(Make({.Level = 55}), 5), 3);
    EXPECT_EQ(Presentation::FilledCells(Make({.Level = 50}), 5), 3);
    EXPECT_EQ(Presentation::FilledCells(Make({.Level = 9}), 5), 0);
    EXPECT_EQ(Presentation::FilledCells(Make({.Level = 0}), 10), 0);
    EXPECT_EQ(Presentation::FilledCells(Make({.Level = 100}), 10), 10);
    EXPECT_EQ(Presentation::FilledCells(Make({.Link = LinkState::Offline, .Fresh = false}), 5), 0);
    EXPECT_EQ(Presentation::FilledCells(
                  Make({.Charging = ChargingState::Full, .Fresh = false, .ChargeStatusOnly = true}), 5),
              5);
}

// The headset kind sets the device word in each reminder title. A Predicted reminder names the
// hours when Ready and advises charging while still estimating. In the game banner the estimated
// 12% carries ≈ and 0.5 hours reads as 30 minutes. A nonzero count of other low devices is
// appended, and with a Ready estimate it replaces the plug-in advice.
TEST(Presentation, ReminderAndBannerTexts) {
    DeviceStatus low = Make({.Level = 8});
    // Make yields a mouse, as the icon rows show, so the kind is switched here to check the
    // headset wording.
    low.Device.Kind = DeviceKind::Headset;
    using enum ReminderKind;
    EXPECT_EQ(Presentation::ReminderParts(LowBattery, low, {}), (TextParts{"耳机该充电了", " 只剩 8%"}));
    EXPECT_EQ(Presentation::ReminderParts(Predicted, low, Ready(3)),
              (TextParts{"耳机按你的用法撑不过今天", " 预计可用约 3 小时"}));
    EXPECT_EQ(Presentation::ReminderParts(Predicted, low, RuntimeEstimate::Estimating()),
              (TextParts{"耳机按你的用法撑不过今天", " 建议找空充电"}));
    EXPECT_EQ(Presentation::ReminderParts(FullCharge, low, {}), (TextParts{"耳机已充满", " 可以拔线了"}));

    const DeviceStatus mouse = Make({.Level = 12, .Estimated = true});
    EXPECT_EQ(Presentation::GameEntryBannerParts(mouse, Ready(0.5), 2),
              (TextParts{" 只剩 ≈12%", "预计可用约 30 分钟 · 另有 2 台电量低"}));
    EXPECT_EQ(Presentation::GameEntryBannerParts(mouse, Ready(0.5), 0),
              (TextParts{" 只剩 ≈12%", "预计可用约 30 分钟，建议先插线"}));
    EXPECT_EQ(Presentation::GameEntryBannerParts(mouse, RuntimeEstimate::Estimating(), 1),
              (TextParts{" 只剩 ≈12%", "建议先插线再开局 · 另有 1 台电量低"}));
    EXPECT_EQ(Presentation::GameEntryBannerParts(mouse, {}, 0), (TextParts{" 只剩 ≈12%", "建议先插线再开局"}));
}

// LegacyPerDevice shares the Custom label, and ThemeMode value 3 is expected to get the automatic
// label.
TEST(Presentation, SettingLabels) {
    EXPECT_EQ(Presentation::TrayModeLabel(TrayDisplayMode::LowestBattery), "只显示电量最低的一台");
    EXPECT_EQ(Presentation::TrayModeLabel(TrayDisplayMode::Custom), "自定义");
    EXPECT_EQ(Presentation::TrayModeLabel(TrayDisplayMode::LegacyPerDevice), "自定义");
    EXPECT_EQ(Presentation::ThemeModeLabel(ThemeMode::Light), "明亮模式");
    EXPECT_EQ(Presentation::ThemeModeLabel(ThemeMode::Dark), "深色模式");
    EXPECT_EQ(Presentation::ThemeModeLabel(static_cast<ThemeMode>(3)), "自动切换");
    const std::pair<TaskbarStripStyle, const char*> styles[] = {
        {TaskbarStripStyle::Frameless, "极简无框"}, {TaskbarStripStyle::Capsule, "磨砂胶囊"},
        {TaskbarStripStyle::Badges, "分块徽章"},    {TaskbarStripStyle::Meter, "底栏格条"},
        {TaskbarStripStyle::Auto, "自动融入"}};
    for (const auto& [style, label] : styles) EXPECT_EQ(Presentation::TaskbarStyleLabel(style), label);
    const std::pair<TaskbarStripColorScheme, const char*> colors[] = {
        {TaskbarStripColorScheme::Light, "暖白亮彩"},     {TaskbarStripColorScheme::Dark, "墨黑深彩"},
        {TaskbarStripColorScheme::HighContrast, "高对比"}, {TaskbarStripColorScheme::Monochrome, "极简纯色"},
        {TaskbarStripColorScheme::IceBlue, "冰蓝赛博"},   {TaskbarStripColorScheme::Sakura, "樱花粉"},
        {TaskbarStripColorScheme::Amber, "复古琥珀"},     {TaskbarStripColorScheme::NeonGreen, "荧光绿"},
        {TaskbarStripColorScheme::Auto, "自动适配"}};
    for (const auto& [scheme, label] : colors) EXPECT_EQ(Presentation::TaskbarColorLabel(scheme), label);
    // The second argument is the system's dark setting; only Auto follows it, while Light and Dark
    // ignore it.
    EXPECT_FALSE(Presentation::ResolveDark(ThemeMode::Light, true));
    EXPECT_TRUE(Presentation::ResolveDark(ThemeMode::Dark, false));
    EXPECT_TRUE(Presentation::ResolveDark(ThemeMode::Auto, true));
    EXPECT_FALSE(Presentation::ResolveDark(ThemeMode::Auto, false));
}

}  // namespace
}  // namespace Tovra::Tray
