/*
 * Checks the tray tooltip and the per-device tooltip on a model filled through ModelHarness. The
 * cases cover the open-the-panel prompt, aliases, line order, per-device thresholds and the
 * 127-unit limit, which is measured with Utf16Length.
 */
#include <gtest/gtest.h>

#include "core/diagnostics/DiagnosticPrivacyText.h"
#include "tests/tray/TrayTestSupport.h"
#include "tray/text/Presentation.h"

// Tooltips read the model: display names, order, thresholds, and the 127-unit limit.
namespace Tovra::Tray {
namespace {

using namespace Testing;
using Core::Diagnostics::Utf16Length;

// Repeats one ASCII letter, so each character is one UTF-16 unit and lengths map straight onto the
// limit.
std::string Named(char letter, std::size_t length) { return std::string(length, letter); }

// The prompt shows with no devices and again once the only device goes offline, so an offline
// device is not counted as active.
TEST(PresentationTooltip, NoActiveDeviceInvitesToOpenThePanel) {
    ModelHarness h;
    EXPECT_EQ(Presentation::Tooltip(h.model), "Tovra · 点击打开面板");
    h.Targeted({Level(Device("mouse:A", "Mouse A"), 50, Start())}, Start());
    h.Targeted({Link(Device("mouse:A", "Mouse A"), LinkState::Offline, At(1min))}, At(1min));
    EXPECT_EQ(Presentation::Tooltip(h.model), "Tovra · 点击打开面板");
}

TEST(PresentationTooltip, OneDeviceIsOneLine) {
    ModelHarness h;
    h.Targeted({Level(Device("mouse:A", "Mouse A"), 87, Start())}, Start());
    EXPECT_EQ(Presentation::Tooltip(h.model), "Mouse A 87%");
}

// Expected order: the device at or below the threshold first, then visible online devices by
// rising level, then the asleep one, and the hidden device last. The hidden id is stored in upper
// case, so matching ignores case.
TEST(PresentationTooltip, LowestFirstThenVisibleOnlineByLevelThenHidden) {
    TraySettings settings;
    settings.HiddenDeviceIds = {"MOUSE:B"};
    ModelHarness h(settings);
    h.Targeted({Level(Device("mouse:A", "A"), 10, Start()), Level(Device("mouse:B", "B"), 20, Start()),
                Level(Device("mouse:C", "C"), 60, Start()), Level(Device("mouse:D", "D"), 90, Start()),
                Level(Device("mouse:E", "E"), 50, Start())},
               Start());
    h.Targeted({Link(Device("mouse:E", "E"), LinkState::Asleep, At(1min))}, At(1min));
    ASSERT_EQ(h.Status("mouse:E").Link, LinkState::Asleep);
    EXPECT_EQ(Presentation::Tooltip(h.model),
              "A 10% 电量低\nC 60%\nD 90%\nE · 休眠中 · 上次 50%\nB 20% 电量偏低");
}

// Worked count: the first two lines take 49 and 50 units with their newlines. The third is cut to
// 11 letters plus …, 22 units with its newline, and the 6-unit overflow line for the two remaining
// devices brings the total to exactly 127.
TEST(PresentationTooltip, LongListsStopWhenNamesNoLongerFitAndCountTheRest) {
    ModelHarness h;
    std::vector<BatteryReading> readings;
    const char letters[] = {'a', 'b', 'c', 'd', 'e'};
    for (int i = 0; i < 5; ++i) {
        readings.push_back(Level(Device("mouse:" + std::to_string(i), Named(letters[i], 40)), 10 * (i + 1), Start()));
    }
    h.Targeted(readings, Start());
    const std::string tooltip = Presentation::Tooltip(h.model);
    EXPECT_EQ(tooltip, Named('a', 40) + " 10% 电量低\n" + Named('b', 40) + " 20% 电量偏低\n" + Named('c', 11) +
                           "… 30% 电量偏低\n另有 2 台");
    EXPECT_EQ(Utf16Length(tooltip), 127u);
}

// Twelve long CJK names force an overflow. The newline count equals the number of device lines
// shown, because the last line is the overflow count.
TEST(PresentationTooltip, OverflowCountsEveryLineThatDidNotFit) {
    ModelHarness h;
    std::vector<BatteryReading> readings;
    for (int i = 0; i < 12; ++i) {
        readings.push_back(Level(Device("mouse:" + std::to_string(10 + i), "设备名称很长很长很长" + std::to_string(i)),
                                 40 + i, Start()));
    }
    h.Targeted(readings, Start());
    const std::string tooltip = Presentation::Tooltip(h.model);
    EXPECT_LE(Utf16Length(tooltip), 127u);
    const auto lines = std::count(tooltip.begin(), tooltip.end(), '\n');
    // Every device is either a line of its own or counted in the last line.
    EXPECT_TRUE(tooltip.ends_with("\n另有 " + std::to_string(12 - lines) + " 台")) << tooltip;
}

// The alias replaces the device name. For 200 letters, 122 letters plus … plus the 4 units of "
// 87%" reach 127 exactly.
TEST(PresentationTooltip, DeviceTooltipUsesTheAliasAndFitsTheLimit) {
    TraySettings settings;
    settings = settings.WithAlias("mouse:A", "书房的鼠标");
    ModelHarness h(settings);
    const DeviceIdentity mouse = Device("mouse:A", "Compx Mouse");
    const DeviceIdentity longName = Device("mouse:L", Named('x', 200));
    h.Targeted({Level(mouse, 12, Start()), Level(longName, 87, Start())}, Start());
    EXPECT_EQ(Presentation::DeviceTooltip(h.model, h.Status("mouse:A")), "书房的鼠标 12% 电量低");
    const std::string tooltip = Presentation::DeviceTooltip(h.model, h.Status("mouse:L"));
    EXPECT_EQ(tooltip, Named('x', 122) + "… 87%");
    EXPECT_EQ(Utf16Length(tooltip), 127u);
}

// With A's threshold raised to 30, the same 25% is Low for A but only Warning for B under its
// unchanged threshold.
TEST(PresentationTooltip, PerDeviceThresholdColoursTheSuffix) {
    TraySettings settings;
    settings = settings.CycleDeviceThreshold("mouse:A").CycleDeviceThreshold("mouse:A").CycleDeviceThreshold(
        "mouse:A").CycleDeviceThreshold("mouse:A").CycleDeviceThreshold("mouse:A");  // 30 %
    ModelHarness h(settings);
    h.Targeted({Level(Device("mouse:A", "A"), 25, Start()), Level(Device("mouse:B", "B"), 25, Start())}, Start());
    EXPECT_EQ(Presentation::DeviceTooltip(h.model, h.Status("mouse:A")), "A 25% 电量低");
    EXPECT_EQ(Presentation::DeviceTooltip(h.model, h.Status("mouse:B")), "B 25% 电量偏低");
}

}  // namespace
}  // namespace Tovra::Tray
