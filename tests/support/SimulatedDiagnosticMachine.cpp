/*
 * Builds one simulated machine whose devices, inventory, safety gates, diagnostic context and log
 * tail all carry identifying text, and gathers that text in Secrets so a test has one list to
 * search output for. The constructor adds each simulator to transport_ first and then lists the
 * same collection values in the inventory, so inventory paths match the simulated devices. Every
 * timestamp in the context is one fixed value, so the context built is the same on each run.
 */
#include "tests/support/SimulatedDiagnosticMachine.h"

#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"

namespace Tovra::Testing {

using namespace Core;
using namespace Core::Diagnostics;

namespace {

// A receiver id as Windows gives it: the device instance path with the unit's serial number.
std::string ReceiverId(std::string_view vidPid, std::string_view serial) {
    // Joins the parts with backslashes: ReceiverId("VID_X", "S") is USB\VID_X\S.
    return "USB\\" + std::string(vidPid) + "\\" + std::string(serial);
}

// Works on a copy; the named collection is what both the simulator and the inventory receive.
HidInterface Personal(HidInterface collection, std::string product) {
    collection.Product = std::move(product);
    return collection;
}

}  // namespace

const std::vector<std::string>& SimulatedDiagnosticMachine::Secrets() {
    // Built once on the first call and shared by every later call.
    static const std::vector<std::string> secrets{
        UserName, ComputerName, "SN4F7A9C21", "7&2B1F00C3&0&0000", "C:\\Users\\alice.wong", "Alice 的 MX Master",
        "Wong's Cloud Alpha", "Study Room Corsair", "Alice's AirPods", "DEADBEEF", "8&C0FFEE&1&0002",
    };
    return secrets;
}

SimulatedDiagnosticMachine::SimulatedDiagnosticMachine() {
    // Logitech Bolt receiver: the paired mouse's unit id is its serial; its name was chosen by the user.
    auto boltShape = SimulatedHidppReceiver::Bolt(ReceiverId("VID_046D&PID_C548", "SN4F7A9C21"));
    // Puts the computer name into the long collection's product string.
    boltShape.Long.Product = std::string("Bolt of ") + ComputerName;
    bolt_ = std::make_unique<SimulatedHidppReceiver>(*transport_, boltShape);
    // The paired device's name reappears as the name in the first history entry below.
    bolt_->Pair(1, SimulatedHidppDevice::Hidpp20("Alice 的 MX Master", 3, "DE AD BE EF").Unified(0x06, 0x03, "4B 00 00 00"));

    const auto hyperx = Personal(
        SimulatedHyperXHeadset::Collection(ReceiverId("VID_03F0&PID_098D", "7&2B1F00C3&0&0000"),
                                           Adapters::HyperXProtocolKind::CloudAlpha),
        "Wong's Cloud Alpha");
    hyperx_ = std::make_unique<SimulatedHyperXHeadset>(*transport_, hyperx);
    const auto corsair =
        Personal(SimulatedCorsair::Collection(ReceiverId("VID_1B1C&PID_1BDC", "8&C0FFEE&1&0002"), 0x1BDC),
                 "Study Room Corsair");
    corsair_ = std::make_unique<SimulatedCorsair>(*transport_, corsair);

    auto port = SimulatedInzone::Port(ReceiverId("VID_054C&PID_0E53", "SN4F7A9C21-2"));
    // The hardware ids carry the unit serial and the computer name.
    port.HardwareIds = {"USB\\VID_054C&PID_0E53&REV_0100&MI_06\\6&SN4F7A9C21&0&0006", "USB\\VID_054C&PID_0E53&MI_06",
                        "FTDIBUS\\" + std::string(ComputerName)};
    inzone_ = std::make_unique<SimulatedInzone>(*transport_, port);
    inzone_->AnswersBattery(SimulatedInzone::BatteryReply(0x01, 64), 5, "DE AD BE EF");

    inventory_ = DeviceInventory{
        .Hid = {boltShape.Long, *boltShape.Short, hyperx, corsair},
        .Serial = {port},
        .Warnings = {"无法读取 C:\\Users\\alice.wong\\设备", std::string("计算机 ") + ComputerName},
        .Bluetooth = {BluetoothDevice{.Container = "{7&2B1F00C3&0&0000}", .Name = "Alice's AirPods",
                                      .Kind = DeviceKind::Headset, .Connected = true, .Percentage = 70,
                                      .DeviceNode = true, .Address = 0xDEADBEEF0001}},
    };

    // The single gate entry's text holds a user folder path.
    auto gates = std::make_shared<Adapters::SafetyGateStore>(
        Adapters::SafetyGateSnapshot{{"258A:1007:FF02:0002:17:17:0", "C:\\Users\\alice.wong 回复异常"}});
    // One fixed instant, reused for every history time below.
    const DateTimeOffset seen = DateTimeOffset::FromUtc(UtcTime(Ticks(638'000'000'000'000'000)));
    // The second history sets only FirstSeen; its other fields keep their defaults.
    context_ = DiagnosticContext{
        .DeviceHistories = std::vector<DiagnosticDeviceHistory>{
            {.Device = DeviceIdentity{.Id = "hidpp:SN4F7A9C21", .Name = "Alice 的 MX Master", .Kind = DeviceKind::Mouse},
             .FirstSeen = seen,
             .LastOnline = seen,
             .RecentReadings = {{.At = seen, .Percentage = 75, .Charging = ChargingState::NotCharging}}},
            {.Device = DeviceIdentity{.Id = "hyperx:1", .Name = "Wong's Cloud Alpha", .Kind = DeviceKind::Headset},
             .FirstSeen = seen},
        },
        .ProcessMetrics = DiagnosticProcessMetrics{.PrivateMemoryBytes = 25'000'000, .WorkingSetBytes = 40'000'000,
                                                   .HandleCount = 300, .GdiObjects = 40, .UserObjects = 25,
                                                   .TotalCpuTime = Ticks(52'000'000), .Uptime = Ticks(36'000'000'000)},
        .SettingsSummary = DiagnosticSettingsSummary{.TrayMode = "每台设备一个图标", .LowBatteryThreshold = 20,
                                                     .PollSeconds = 60, .GamePollSeconds = 300, .HeartbeatSeconds = 8,
                                                     .GameHeartbeatSeconds = 30, .CustomGameProcessCount = 1,
                                                     .StartWithWindows = true, .BlockedReceiverCount = 1,
                                                     .ShowBluetoothDevices = true,
                                                     .ActualDisplayLocation = "通知区域",
                                                     .DisplayLocationReason = "\\\\WONG-STUDY-PC\\taskbar 不可用"},
        .Gates = gates,
        .GameState = DiagnosticGameSummary{.Active = false, .Description = "通知状态=5，依据=未触发"},
    };
}

std::string SimulatedDiagnosticMachine::LogTail() const {
    // Five CRLF-separated lines, the last without a terminator, holding a data folder, the user
    // and computer names, a device path and a mail address.
    return "2026-12-14 10:00:01 启动 Tovra，数据目录 C:\\Users\\alice.wong\\AppData\\Local\\Tovra\r\n"
           "2026-12-14 10:00:02 用户 alice.wong 在 WONG-STUDY-PC 上登录\r\n"
           "2026-12-14 10:00:03 Alice 的 MX Master 电量低（15%）\r\n"
           "2026-12-14 10:00:04 打开 \\\\?\\hid#vid_046d&pid_c548#7&2B1F00C3&0&0000 失败\r\n"
           "2026-12-14 10:00:05 反馈 alice@example.com";
}

}  // namespace Tovra::Testing
