/*
 * Drives DevicePoll with fake adapters, a scan and a Bluetooth scan that count their calls, and a
 * clock that moves only when a test advances it. Run polls every known target and returns the
 * readings together with the push targets. RunTargeted reads a chosen id set, and RunHeartbeat
 * probes presence adapters. The tests check when scans happen and how disconnects, thrown errors,
 * timeouts and partial batches show up in the result fields.
 */
#include "tray/shell/DevicePoll.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/Errors.h"
#include "core/adapters/AdapterPattern.h"
#include "tests/support/TestAdapters.h"

namespace Tovra::Tray {
namespace {

using Core::BatteryReading;
using Core::HidInterface;
using Core::LinkState;
using Core::ReadIssue;
using Core::Adapters::AdapterRegistry;
using Core::Adapters::DeviceTarget;
using Testing::FakeAdapter;
using Testing::FakeMultiAdapter;
using Testing::FakePresenceAdapter;
using Testing::FakePushAdapter;

// TickMs is the millisecond counter itself, and UtcNow is the same instant in Ticks at 10000 per
// millisecond. Tests move time only by adding to tick.
class StepClock final : public Core::IClock {
public:
    Core::UtcTime UtcNow() const override { return Core::UtcTime{} + Core::Ticks{tick.load() * 10000}; }
    std::int64_t TickMs() const override { return tick.load(); }
    std::atomic<std::int64_t> tick{1'000'000};
};

// The path and receiver id derive from the name, so every collection made here is distinct.
HidInterface Collection(const std::string& receiver) {
    return HidInterface{.ReceiverId = receiver, .Path = "\\\\?\\hid#" + receiver, .VendorId = 0x1234, .ProductId = 0x0001,
                        .UsagePage = 0xFF00, .Usage = 1};
}

// The returned target's id is "test:" plus the name, as the assertions below expect. Bluetooth
// targets are read only when the Bluetooth flag is on.
DeviceTarget Target(const std::string& receiver, Core::DeviceConnection connection = Core::DeviceConnection::Receiver) {
    auto target = Testing::TestTarget(Collection(receiver), receiver);
    target.Device.Connection = connection;
    return target;
}

BatteryReading Online(const DeviceTarget& target, int percentage) {
    return Core::Adapters::AdapterPattern::OnlineReading(target, percentage, Core::ChargingState::NotCharging, false);
}

// A machine of fake adapters behind a scanner that counts its scans.
struct PollFixture : testing::Test {
    // The scan and log lambdas capture this, so the fixture must outlive the poll. Each call
    // replaces the stored registry.
    std::shared_ptr<DevicePoll> Make(std::vector<std::shared_ptr<Core::Adapters::IDeviceAdapter>> adapters) {
        registry = std::make_shared<AdapterRegistry>(std::move(adapters));
        return std::make_shared<DevicePoll>(DevicePoll::Parts{
            .Registry = registry,
            .Transport = nullptr,
            .Scan = [this](std::stop_token) {
                ++scans;
                if (scanTimesOut) throw Core::DeadlineExceededError();
                return Core::DeviceInventory{};
            },
            .ScanBluetooth = [this](std::stop_token) {
                ++bluetoothScans;
                return Core::BluetoothScanResult{.Devices = bluetoothDevices};
            },
            .Clock = &clock,
            .Log = [this](const std::string& message, const std::exception_ptr&) { logged.push_back(message); }});
    }

    StepClock clock;
    std::shared_ptr<AdapterRegistry> registry;
    std::atomic<int> scans{0}, bluetoothScans{0};
    // When this is set, the next scan throws DeadlineExceededError, as a timeout would.
    bool scanTimesOut = false;
    std::vector<Core::BluetoothDevice> bluetoothDevices;
    std::vector<std::string> logged;
};

TEST_F(PollFixture, FullPollReadsEveryTargetAndRescansAfterADisconnect) {
    auto plain = std::make_shared<FakeAdapter>();
    plain->Targets = {Target("a"), Target("b")};
    plain->OnRead = [](const DeviceTarget& target, auto&, auto&, std::stop_token) {
        if (target.Device.Id == "test:b") return AdapterRegistry::Failure(target, ReadIssue::Disconnected, "gone");
        return Online(target, 40);
    };
    auto heartbeat = std::make_shared<FakePresenceAdapter>(Core::PresenceProbeKind::Heartbeat);
    heartbeat->Targets = {Target("h")};
    auto push = std::make_shared<FakePushAdapter>();
    push->Targets = {Target("p")};
    auto poll = Make({plain, heartbeat, push});

    // Four readings come back, one each for a, b, h and p, and the push target is also returned on
    // its own. LiveTargets is matched without case and leaves out b, which read as disconnected.
    const auto [result, pushTargets] = poll->Run(true, false, {});
    ASSERT_EQ(result.Readings.size(), 4u);
    EXPECT_EQ(result.Readings[0].Device.Id, "test:a");
    EXPECT_TRUE(result.Complete);
    EXPECT_FALSE(result.ScanFailed);
    EXPECT_TRUE(result.HasHeartbeatDevices);
    ASSERT_TRUE(result.LiveTargets.has_value());
    EXPECT_TRUE(result.LiveTargets->Contains("TEST:A"));
    EXPECT_FALSE(result.LiveTargets->Contains("test:b"));
    ASSERT_EQ(pushTargets.size(), 1u);
    EXPECT_EQ(pushTargets[0].Target.Device.Id, "test:p");
    EXPECT_EQ(scans.load(), 1);

    poll->Run(false, false, {});
    EXPECT_EQ(scans.load(), 2);  // the disconnect made the topology stale
}

// A thrown exception turns into an issue reading for that target alone. The other adapter still
// reads its default 50%.
TEST_F(PollFixture, AFaultyAdapterCostsOnlyItsOwnReading) {
    auto faulty = std::make_shared<FakeAdapter>();
    faulty->Targets = {Target("bad")};
    faulty->OnRead = [](const DeviceTarget&, auto&, auto&, std::stop_token) -> BatteryReading {
        throw std::logic_error("codec bug");
    };
    auto fine = std::make_shared<FakeAdapter>();
    fine->Targets = {Target("good")};
    auto poll = Make({faulty, fine});
    const auto [result, push] = poll->Run(true, false, {});
    ASSERT_EQ(result.Readings.size(), 2u);
    EXPECT_NE(result.Readings[0].Issue, ReadIssue::None);
    EXPECT_EQ(result.Readings[1].Percentage, 50);
}

// When the scan times out, no adapter is read, no push targets are returned, and the result is
// flagged as failed and incomplete.
TEST_F(PollFixture, TimedOutScanIsAFailedEmptyPoll) {
    auto plain = std::make_shared<FakeAdapter>();
    plain->Targets = {Target("a")};
    auto poll = Make({plain});
    scanTimesOut = true;
    const auto [result, push] = poll->Run(true, true, {});
    EXPECT_TRUE(result.ScanFailed);
    EXPECT_FALSE(result.Complete);
    EXPECT_TRUE(result.Readings.empty());
    EXPECT_TRUE(push.empty());
    EXPECT_EQ(plain->ReadCalls.load(), 0);
}

// With Bluetooth off, the Bluetooth-connected target is skipped and no Bluetooth scan runs. With
// it on, both targets are read after one Bluetooth scan.
TEST_F(PollFixture, BluetoothTargetsAndScansFollowTheSetting) {
    auto plain = std::make_shared<FakeAdapter>();
    plain->Targets = {Target("usb"), Target("bt", Core::DeviceConnection::Bluetooth)};
    auto poll = Make({plain});
    auto [off, pushOff] = poll->Run(true, false, {});
    EXPECT_EQ(off.Readings.size(), 1u);
    EXPECT_EQ(bluetoothScans.load(), 0);

    auto [on, pushOn] = poll->Run(true, true, {});
    EXPECT_EQ(on.Readings.size(), 2u);
    EXPECT_EQ(bluetoothScans.load(), 1);
    clock.tick += 60000;
    poll->Run(false, true, {});  // nothing found a minute ago: no new Bluetooth scan yet
    EXPECT_EQ(bluetoothScans.load(), 1);
    // At 360 s in total, a second Bluetooth scan runs. This bounds the wait after an empty result
    // to between 60 and 360 seconds.
    clock.tick += 300000;
    poll->Run(false, true, {});
    EXPECT_EQ(bluetoothScans.load(), 2);
}

// One success and one timeout in the same batch mark the receiver's id as incomplete.
TEST_F(PollFixture, IncompleteMultiDeviceBatchMarksItsReceiver) {
    auto multi = std::make_shared<FakeMultiAdapter>();
    multi->Targets = {Target("r")};
    multi->OnReadDevices = [](const DeviceTarget& target, auto&, std::stop_token) {
        auto slot = target;
        slot.Device.Id = target.Device.Id + "/2";
        return std::vector<BatteryReading>{Online(target, 70), AdapterRegistry::Failure(target, ReadIssue::Timeout, "")};
    };
    auto poll = Make({multi});
    const auto [result, push] = poll->Run(true, false, {});
    ASSERT_TRUE(result.IncompleteReceivers.has_value());
    EXPECT_TRUE(result.IncompleteReceivers->Contains("test:r"));
}

// Only the requested id is read, matched without case. The result is not Complete, and no
// Bluetooth scan runs.
TEST_F(PollFixture, TargetedPollReadsOnlyWhatWasAskedFor) {
    auto plain = std::make_shared<FakeAdapter>();
    plain->Targets = {Target("a"), Target("b")};
    auto poll = Make({plain});
    poll->Run(true, true, {});
    const int bluetoothBefore = bluetoothScans.load();
    const auto result = poll->RunTargeted(IdSet{"TEST:B"}, true, {});
    ASSERT_EQ(result.Readings.size(), 1u);
    EXPECT_EQ(result.Readings[0].Device.Id, "test:b");
    EXPECT_FALSE(result.Complete);
    EXPECT_EQ(bluetoothScans.load(), bluetoothBefore);  // no Bluetooth id asked for
}

// With no wake set, both heartbeat targets are probed and the push adapter is not read again. With
// a wake set, only the named id is probed.
TEST_F(PollFixture, HeartbeatProbesHeartbeatTargetsOnly) {
    auto heartbeat = std::make_shared<FakePresenceAdapter>(Core::PresenceProbeKind::Heartbeat);
    heartbeat->Targets = {Target("h1"), Target("h2")};
    heartbeat->OnProbe = [](const DeviceTarget& target, auto&, std::stop_token) {
        return std::optional<Core::PresenceUpdate>(
            Core::PresenceUpdate{.DeviceId = target.Device.Id, .Link = LinkState::Online});
    };
    auto push = std::make_shared<FakePushAdapter>();
    push->Targets = {Target("p")};
    auto poll = Make({heartbeat, push});
    poll->Run(true, false, {});
    const int pushReads = push->ReadCalls.load();
    EXPECT_EQ(poll->RunHeartbeat({}, std::nullopt, false).size(), 2u);
    EXPECT_EQ(push->ReadCalls.load(), pushReads);
    const auto woken = poll->RunHeartbeat({}, IdSet{"test:h2"}, false);
    ASSERT_EQ(woken.size(), 1u);
    EXPECT_EQ(woken[0].DeviceId, "test:h2");
}

// A wake set naming a Bluetooth id, with the flag on, triggers a scan. A repeat at 10 s is
// skipped, and one at 15 s runs, so the gap is 15 s inclusive.
TEST_F(PollFixture, WakeHeartbeatsScanBluetoothAtMostEvery15Seconds) {
    auto poll = Make({});
    const IdSet wake{"bluetooth:0011"};
    poll->RunHeartbeat({}, wake, true);
    clock.tick += 10000;
    poll->RunHeartbeat({}, wake, true);
    EXPECT_EQ(bluetoothScans.load(), 1);
    clock.tick += 5000;
    poll->RunHeartbeat({}, wake, true);
    EXPECT_EQ(bluetoothScans.load(), 2);
}

}  // namespace
}  // namespace Tovra::Tray
