/*
 * Builds tray hover cards from a model harness and checks the resulting content fields, the
 * Chinese status texts and the card heights. Each test chooses a display mode through TraySettings
 * and feeds readings into ModelHarness with Targeted. It then calls HoverCardBuilder::Build with a
 * device key, a time and a strip flag. The result is a single card, a list card or an empty card.
 * The remaining tests call the static text helpers directly with hand-built DeviceStatus values:
 * SingleStatusLine, ReadAge, RuntimeLine and ListRowStatus. They cover the precedence of tone,
 * sleep, charge, estimate and read-age wording.
 */
#include <gtest/gtest.h>

#include "tests/tray/text/PresentationPrinters.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/text/HoverCardBuilder.h"

namespace Tovra::Tray {
namespace {

using namespace Testing;

// Default settings with only the tray display mode replaced.
TraySettings Mode(TrayDisplayMode mode) {
    TraySettings settings;
    settings.TrayMode = mode;
    return settings;
}

// The mouse gets its connection and kind from Device's defaults; the keyboard and headset set both
// explicitly.
const DeviceIdentity Mouse = Device("mouse:A", "ATK X1 Ultra");
const DeviceIdentity Keyboard = Device("mchose-kb:K", "K87", DeviceConnection::Receiver, DeviceKind::Keyboard);
const DeviceIdentity Headset = Device("ext:H", "Headset", DeviceConnection::Receiver, DeviceKind::Headset);

TEST(HoverCard, CustomModeShowsTheHoveredActiveDevice) {
    // The alias is registered under the device id, and the card then shows it as the device name.
    TraySettings settings = Mode(TrayDisplayMode::Custom).WithAlias("mouse:A", "我的鼠标");
    ModelHarness h(settings);
    h.Targeted({Level(Mouse, 42, Start())}, Start());

    // The key differs from "mouse:A" only in letter case, yet it still finds the device.
    const HoverCardContent card = HoverCardBuilder::Build(h.model, "MOUSE:a", At(3min), false);
    EXPECT_EQ(card.Kind, HoverCardKind::Single);
    EXPECT_EQ(card.Title, "");
    EXPECT_EQ(card.DeviceKind, DeviceKind::Mouse);
    EXPECT_EQ(card.DeviceName, "我的鼠标");
    EXPECT_EQ(card.ConnectionTag, "2.4G");
    EXPECT_EQ(card.SourceLabel, "无线接收器");
    EXPECT_EQ(card.Percentage, 42);
    EXPECT_FALSE(card.IsEstimated);
    EXPECT_EQ(card.ValueText, "42%");
    EXPECT_EQ(card.Tone, BatteryTone::Normal);
    // A reading of 42 percent fills 4 meter cells.
    EXPECT_EQ(card.FilledCells, 4);
    EXPECT_FALSE(card.IsCharging);
    // The reading was stored at Start() and the card is built at 3 minutes, so the age reads as 3
    // minutes.
    EXPECT_EQ(card.StatusLine, "在线 · 3 分钟前读取");
    EXPECT_TRUE(card.Rows.empty());
    EXPECT_EQ(card.TotalActiveCount, 1);
    EXPECT_EQ(card.RuntimeLine, "");  // run-time estimates are off by default
    EXPECT_EQ(card.Brand, DeviceBrand::Atk);
    EXPECT_EQ(card.Height(), 126);
    EXPECT_EQ(card.OverflowText(), "");

    // Built again from the same model: the card window sees no change.
    const HoverCardContent again = HoverCardBuilder::Build(h.model, "mouse:A", At(3min), false);
    EXPECT_EQ(again, card);
    // Equal content must also hash equally, so the card window can compare cards by hash.
    EXPECT_EQ(std::hash<HoverCardContent>{}(again), std::hash<HoverCardContent>{}(card));
    EXPECT_NE(HoverCardBuilder::Build(h.model, "mouse:A", At(4min), false), card);  // the read age moved
}

TEST(HoverCard, CustomModeWithoutAnActiveMatchIsEmpty) {
    ModelHarness h(Mode(TrayDisplayMode::Custom));
    h.Targeted({Level(Mouse, 42, Start())}, Start());
    // Going offline at 1 minute leaves no active device matching the key, so the card falls back
    // to the empty form.
    h.Targeted({Link(Mouse, LinkState::Offline, At(1min))}, At(1min));
    const HoverCardContent offline = HoverCardBuilder::Build(h.model, "mouse:A", At(2min), false);
    EXPECT_EQ(offline.Kind, HoverCardKind::Empty);
    EXPECT_EQ(offline.Title, "Tovra");
    EXPECT_EQ(offline.DeviceKind, DeviceKind::Other);
    EXPECT_EQ(offline.Tone, BatteryTone::Idle);
    EXPECT_EQ(offline.StatusLine, "暂无在用设备 · 点击打开面板");
    // The empty card is 64 high, against 126 for the single card above.
    EXPECT_EQ(offline.Height(), 64);

    h.Targeted({Level(Keyboard, 50, At(2min))}, At(2min));
    // In custom mode the "__SINGLE__" key names no device, so it gives an empty card even though
    // the keyboard is now active.
    EXPECT_EQ(HoverCardBuilder::Build(h.model, "__SINGLE__", At(2min), false).Kind, HoverCardKind::Empty);
    // Custom mode without a key is empty too; the strip always lists.
    EXPECT_EQ(HoverCardBuilder::Build(h.model, std::nullopt, At(2min), false).Kind, HoverCardKind::Empty);
    EXPECT_EQ(HoverCardBuilder::Build(h.model, "", At(2min), false).Kind, HoverCardKind::Empty);
    // With the strip flag set, Build lists the active devices whatever the key.
    EXPECT_EQ(HoverCardBuilder::Build(h.model, "mouse:A", At(2min), true).Kind, HoverCardKind::List);
}

TEST(HoverCard, StripWithoutActiveDevicesIsEmpty) {
    ModelHarness h(Mode(TrayDisplayMode::Custom));
    const HoverCardContent card = HoverCardBuilder::Build(h.model, std::nullopt, Start(), true);
    EXPECT_EQ(card.Kind, HoverCardKind::Empty);
    EXPECT_EQ(card.StatusLine, "暂无在用设备 · 点击打开面板");
}

TEST(HoverCard, ListShowsSixRowsAndCountsTheRest) {
    ModelHarness h(Mode(TrayDisplayMode::LowestBattery));
    std::vector<BatteryReading> readings;
    // Eight mice at 90, 80, down to 20 percent, with ids mouse:0 to mouse:7.
    for (int i = 0; i < 8; ++i) readings.push_back(Level(Device("mouse:" + std::to_string(i)), 90 - 10 * i, Start()));
    h.Targeted(readings, Start());

    // In lowest-battery mode this key yields a list card rather than a single device.
    const HoverCardContent card = HoverCardBuilder::Build(h.model, "__single__", Start(), false);
    EXPECT_EQ(card.Kind, HoverCardKind::List);
    EXPECT_EQ(card.Title, "Tovra · 8 台设备");
    EXPECT_EQ(card.DeviceKind, DeviceKind::Mouse);
    EXPECT_EQ(card.Tone, BatteryTone::Normal);
    EXPECT_EQ(card.Brand, DeviceBrand::Unknown);
    EXPECT_EQ(card.Percentage, std::nullopt);
    ASSERT_EQ(card.Rows.size(), 6u);
    EXPECT_EQ(card.TotalActiveCount, 8);
    EXPECT_EQ(card.OverflowCount, 2);
    EXPECT_EQ(card.OverflowText(), "还有 2 台");
    // Six rows and an overflow count of 2 give a height of 312.
    EXPECT_EQ(card.Height(), 312);
    EXPECT_EQ(card.Rows[0].DeviceId, "mouse:7");  // 20 %, lowest first
    EXPECT_EQ(card.Rows[0], (HoverCardRow{.DeviceId = "mouse:7",
                                          .Kind = DeviceKind::Mouse,
                                          .Name = "Test Mouse",
                                          .StatusText = "电量偏低",
                                          .Percentage = 20,
                                          .ValueText = "20%",
                                          .Tone = BatteryTone::Warning,
                                          .FilledCells = 1,
                                          .Brand = DeviceBrand::Unknown}));
    // The sixth row, in ascending order, is mouse:2 at 70 percent; mouse:1 and mouse:0 fall into
    // the overflow.
    EXPECT_EQ(card.Rows[5].DeviceId, "mouse:2");
    // Rows compare by list identity, so two builds are two contents.
    EXPECT_NE(HoverCardBuilder::Build(h.model, "__single__", Start(), false), card);
}

TEST(HoverCard, ListOfThreeHasNoOverflowAndSortsByLevelThenKindThenId) {
    ModelHarness h(Mode(TrayDisplayMode::LowestBattery));
    // The headset sends only a charging link state with no level, while the keyboard and mouse tie
    // at 20 percent.
    h.Targeted({Link(Headset, LinkState::Online, Start(), ChargingState::Charging), Level(Keyboard, 20, Start()),
                Level(Mouse, 20, Start())},
               Start());
    const HoverCardContent card = HoverCardBuilder::Build(h.model, std::nullopt, Start(), false);
    ASSERT_EQ(card.Rows.size(), 3u);
    // Ties on level are broken by kind, so the mouse comes before the keyboard; the headset, with
    // no level, comes last.
    EXPECT_EQ(card.Rows[0].DeviceId, "mouse:A");
    EXPECT_EQ(card.Rows[1].DeviceId, "mchose-kb:K");
    EXPECT_EQ(card.Rows[2].DeviceId, "ext:H");
    EXPECT_EQ(card.Rows[1].Brand, DeviceBrand::Mchose);
    EXPECT_EQ(card.Rows[2].StatusText, "充电中");
    EXPECT_TRUE(card.Rows[2].IsCharging);
    // A row with no percentage shows a dash as its value.
    EXPECT_EQ(card.Rows[2].ValueText, "–");
    EXPECT_EQ(card.OverflowCount, 0);
    EXPECT_EQ(card.OverflowText(), "");
    // Three rows with no overflow give a height of 162.
    EXPECT_EQ(card.Height(), 162);
}

// A fresh, online mouse:A whose saved level was read at Start(), so ages are measured from time
// zero.
DeviceStatus Online(int level, ChargingState charging = ChargingState::NotCharging, bool estimated = false) {
    const DeviceIdentity device = Device("mouse:A");
    return DeviceStatus{.Device = device,
                        .Link = LinkState::Online,
                        .Charging = charging,
                        .Last = SavedBattery{device, level, estimated, Start(), false},
                        .Fresh = true};
}

TEST(HoverCard, SingleStatusLines) {
    DeviceStatus asleep = Online(60);
    asleep.Link = LinkState::Asleep;
    asleep.Fresh = false;
    DeviceStatus noReading{.Device = Device("mouse:A"), .Link = LinkState::Online};
    DeviceStatus chargeOnly{.Device = Device("mouse:A"),
                            .Link = LinkState::Online,
                            .Charging = ChargingState::Charging,
                            .ChargeStatusOnly = true};
    DeviceStatus chargeOnlyFull = chargeOnly;
    chargeOnlyFull.Charging = ChargingState::Full;
    // The readings are 20 minutes old at this time, and the three-hour charge mark lies before
    // Start().
    const auto now = At(20min);
    const auto threeHoursAgo = At(20min - 3h);
    const struct {
        const char* Name;
        DeviceStatus Status;
        BatteryTone Tone;
        std::optional<DateTimeOffset> LastCharged;
        const char* Expected;
    } cases[] = {
        {"ChargedAgoReplacesOnlineAndAge", Online(60), BatteryTone::Normal, threeHoursAgo, "上次充电 3 小时前"},
        {"LowKeepsItsWord", Online(10), BatteryTone::Low, threeHoursAgo, "电量低 · 上次充电 3 小时前"},
        {"ChargedWithinTheHour", Online(60), BatteryTone::Normal, At(0min), "刚充过电"},
        {"AsleepShowsAgeInstead", asleep, BatteryTone::Normal, threeHoursAgo, "休眠中 · 20 分钟前读取"},
        {"AsleepWarning", asleep, BatteryTone::Warning, std::nullopt, "电量偏低 · 休眠中 · 20 分钟前读取"},
        {"ChargeInTheFutureIgnored", Online(60), BatteryTone::Normal, At(1h), "在线 · 20 分钟前读取"},
        {"Estimated", Online(60, ChargingState::NotCharging, true), BatteryTone::Normal, std::nullopt,
         "电压估算 · 20 分钟前读取"},
        {"Charging", Online(60, ChargingState::Charging), BatteryTone::Charging, threeHoursAgo,
         "充电中 · 20 分钟前读取"},
        {"Full", Online(100, ChargingState::Full), BatteryTone::Charging, threeHoursAgo, "已充满 · 20 分钟前读取"},
        {"NoReadingYet", noReading, BatteryTone::Idle, std::nullopt, "在线 · 等待读取"},
        {"ChargeStatusOnly", chargeOnly, BatteryTone::Charging, threeHoursAgo, "充电中 · 电量未知"},
        {"ChargeStatusOnlyFull", chargeOnlyFull, BatteryTone::Charging, std::nullopt, "已充满 · 电量未知"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(HoverCardBuilder::SingleStatusLine(c.Status, c.Tone, now, c.LastCharged), c.Expected);
    }
    // The first argument is the read time and the second is now: a read time after now, or a gap
    // under a minute, reads as "just read".
    EXPECT_EQ(HoverCardBuilder::ReadAge(At(5min), At(1min)), "刚刚读取");
    EXPECT_EQ(HoverCardBuilder::ReadAge(At(0min), At(59s)), "刚刚读取");
    // A gap of 12 minutes 30 seconds is shown as 12 minutes, with the partial minute dropped.
    EXPECT_EQ(HoverCardBuilder::ReadAge(At(0min), At(12min + 30s)), "12 分钟前读取");
}

TEST(HoverCard, EstimateLines) {
    // A ready estimate of 48 hours whose days flag is set with 6 days; the line adds the days and
    // the row drops them.
    const RuntimeEstimate withDays{RuntimeEstimateKind::Ready, 48, true, 6, false};
    const struct {
        const char* Name;
        DeviceStatus Status;
        RuntimeEstimate Runtime;
        const char* Line;
        const char* Row;
    } cases[] = {
        {"ReadyWithDays", Online(80), withDays, "预计可用约 48 小时，够用约 6 天", "可用约 48 小时"},
        {"ReadyNoDays", Online(80), {RuntimeEstimateKind::Ready, 5, false, 0, false}, "预计可用约 5 小时",
         "可用约 5 小时"},
        {"DaysDroppedNearTheCap", Online(80), {RuntimeEstimateKind::Ready, 995, true, 40, false},
         "预计可用超过 999 小时", "可用超过 999 小时"},
        {"FullRunTime", Online(100, ChargingState::Full), {RuntimeEstimateKind::Ready, 30, false, 0, false},
         "满电预计可用约 30 小时", "已充满"},
        {"Learning", Online(80), RuntimeEstimate::Estimating(), "预计可用时间估算中", "可用时间估算中"},
        {"LearningWarning", Online(20), RuntimeEstimate::Estimating(), "预计可用时间估算中", "电量偏低"},
        {"LearningLow", Online(10), RuntimeEstimate::Estimating(), "预计可用时间估算中", "电量低"},
        {"NoEstimate", Online(80), RuntimeEstimate{}, "", "在线 · 2.4G"},
        {"NoEstimateLow", Online(10), RuntimeEstimate{}, "", "电量低"},
        {"TimeToFull", Online(50, ChargingState::Charging), {RuntimeEstimateKind::Ready, 0.5, false, 0, true},
         "预计约 30 分钟充满", "30 分钟充满"},
        {"TimeToFullLearning", Online(50, ChargingState::Charging), RuntimeEstimate::ChargeEstimating(),
         "充满时间估算中", "充电中"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The tone comes from the status with 15 as the second argument; in the expectations,
        // level 10 yields the low wording and level 20 the warning wording.
        const BatteryTone tone = Presentation::Tone(c.Status, 15);
        EXPECT_EQ(HoverCardBuilder::RuntimeLine(c.Status, c.Runtime), c.Line);
        // A low or warning tone overrides a learning estimate in the row, and so does a low tone
        // when there is no estimate; a full device shows its full state instead of its run time.
        EXPECT_EQ(HoverCardBuilder::ListRowStatus(c.Status, tone, c.Runtime), c.Row);
    }
}

TEST(HoverCard, RowFallbackTexts) {
    DeviceStatus asleep = Online(10);
    asleep.Link = LinkState::Asleep;
    // Without an estimate, an asleep row prefixes its level wording for low and warning tones and
    // shows only the sleep word for a normal tone.
    EXPECT_EQ(HoverCardBuilder::ListRowStatus(asleep, BatteryTone::Low), "电量低 · 休眠中");
    EXPECT_EQ(HoverCardBuilder::ListRowStatus(asleep, BatteryTone::Warning), "电量偏低 · 休眠中");
    EXPECT_EQ(HoverCardBuilder::ListRowStatus(asleep, BatteryTone::Normal), "休眠中");
    EXPECT_EQ(HoverCardBuilder::ListRowStatus(Online(10, ChargingState::Charging), BatteryTone::Charging), "充电中");
    EXPECT_EQ(HoverCardBuilder::ListRowStatus(Online(100, ChargingState::Full), BatteryTone::Charging), "已充满");
    DeviceStatus bluetooth = Online(80);
    bluetooth.Device.Connection = DeviceConnection::Bluetooth;
    // An online row names its connection: Bluetooth here, 2.4G for the receiver.
    EXPECT_EQ(HoverCardBuilder::ListRowStatus(bluetooth, BatteryTone::Normal), "在线 · 蓝牙");
}

TEST(HoverCard, SingleCardHeightGrowsWithAnEstimateLine) {
    TraySettings settings = Mode(TrayDisplayMode::Custom);
    // With estimates turned on, a device that has no learned run time shows the estimating line.
    settings.ShowRuntimeEstimate = true;
    ModelHarness h(settings);
    h.Targeted({Level(Mouse, 80, Start())}, Start());
    const HoverCardContent card = HoverCardBuilder::Build(h.model, "mouse:A", Start(), false);
    EXPECT_EQ(card.RuntimeLine, "预计可用时间估算中");
    // The extra line raises the single card from 126 to 144.
    EXPECT_EQ(card.Height(), 144);
}

}  // namespace
}  // namespace Tovra::Tray
