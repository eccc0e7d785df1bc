#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "tests/tray/icons/IconSamples.h"
#include "tests/tray/windows/NotifyArea.h"
#include "tray/icons/TrayIconManager.h"
#include "tray/windows/TrayIconRenderer.h"
#include "tray/windows/Win32TrayShell.h"

using namespace Tovra::Tray;
using namespace Tovra::Tray::Windows;
using Testing::IconSamples;

namespace {

using Tovra::Tray::Windows::NotifyArea::ShellKnows;
constexpr std::uint32_t CallbackMessage = Tovra::Tray::Windows::NotifyArea::IconCallbackMessage;

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class Win32TrayShellTest : public Tovra::Tray::Windows::NotifyArea::IconHostTest {
protected:
    Win32TrayShellTest() : IconHostTest(L"Tovra.Tests.TrayHost") {}
};

TrayIconInputs Inputs(std::vector<TrayIconDevice> devices) {
    return TrayIconInputs{ .Devices = std::move(devices), .EmptyAppearance = IconSamples[5].Appearance };
}

}  // namespace

TEST_F(Win32TrayShellTest, IconsAreAddedUpdatedReaddedAndRemoved) {
    Win32TrayShell shell(host.Get());
    std::vector<std::string> log;
    TrayIconManager manager(shell, CallbackMessage,
                            [&](std::string_view message, const std::exception& e) {
                                log.push_back(std::string(message) + ": " + e.what());
                            });
    std::vector<std::uint32_t> timer;
    TrayIconDriver driver(manager, TrayIconTimer{ [&](std::uint32_t ms) { timer.push_back(ms); }, [] {} },
                          [&](std::string_view line) { log.emplace_back(line); }, {});

    // No device: the one combined icon with its dash.
    EXPECT_EQ(driver.Refresh(Inputs({})), TrayIconDriver::Outcome::Synced);
    Pump();
    EXPECT_TRUE(manager.AllRegistered());
    EXPECT_TRUE(ShellKnows(host.Get(), 1));
    const int size = manager.Find(SingleIconKey)->Size();
    EXPECT_GE(size, 8);
    EXPECT_NE(manager.Find(SingleIconKey)->Image(), 0u);

    // Two devices: one icon each; the combined icon leaves.
    const auto mouse = TrayIconDevice{ "hid:046d:c539:mouse", IconSamples[0].Appearance, "鼠标 72%" };
    const auto keyboard = TrayIconDevice{ "hid:046d:c547:kbd", IconSamples[1].Appearance, "键盘 80%" };
    driver.Refresh(Inputs({ mouse, keyboard }));
    Pump();
    const std::uint32_t mouseId = TrayIconPlan::StableId(mouse.Id), keyboardId = TrayIconPlan::StableId(keyboard.Id);
    EXPECT_TRUE(manager.AllRegistered());
    EXPECT_TRUE(ShellKnows(host.Get(), mouseId));
    EXPECT_TRUE(ShellKnows(host.Get(), keyboardId));
    EXPECT_FALSE(ShellKnows(host.Get(), 1));

    // A new level redraws the mouse icon only.
    const IconHandle keyboardImage = manager.Find(keyboard.Id)->Image();
    auto lower = mouse;
    lower.Appearance.Percentage = 35;
    driver.Refresh(Inputs({ lower, keyboard }));
    EXPECT_EQ(manager.Find(mouse.Id)->Appearance(), lower.Appearance);
    EXPECT_EQ(manager.Find(keyboard.Id)->Image(), keyboardImage);

    // Explorer restarts and forgets the icons; "TaskbarCreated" brings every one back.
    for (std::uint32_t id : { mouseId, keyboardId }) {
        shell.Notify({ .Command = NotifyCommand::Delete, .Id = id });
    }
    EXPECT_FALSE(ShellKnows(host.Get(), mouseId));
    driver.OnTaskbarCreated();
    EXPECT_FALSE(manager.AnyRegistered());
    driver.Refresh(Inputs({ lower, keyboard }));
    EXPECT_TRUE(manager.AllRegistered());
    EXPECT_TRUE(ShellKnows(host.Get(), mouseId));
    EXPECT_TRUE(ShellKnows(host.Get(), keyboardId));

    // The keyboard leaves the plan.
    driver.Refresh(Inputs({ lower }));
    EXPECT_FALSE(ShellKnows(host.Get(), keyboardId));
    EXPECT_TRUE(ShellKnows(host.Get(), mouseId));

    driver.Hide();
    EXPECT_FALSE(ShellKnows(host.Get(), mouseId));
    EXPECT_EQ(manager.Count(), 0u);
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_TRUE(timer.empty());
}

TEST_F(Win32TrayShellTest, SmallIconMetricAndAnchor) {
    Win32TrayShell shell(host.Get());
    const Bounds anchor = shell.TaskbarAnchor();
    EXPECT_EQ(anchor.Width(), 1);
    EXPECT_EQ(anchor.Height(), 1);
    EXPECT_EQ(shell.SmallIconMetric(anchor), GetSystemMetrics(SM_CXSMICON));  // 96 dpi under Wine
    Win32TrayShell anchored(host.Get(), [] { return Bounds{ 5, 6, 7, 8 }; });
    EXPECT_EQ(anchored.TaskbarAnchor(), (Bounds{ 5, 6, 7, 8 }));
}
