/*
 * Tests for the HID++ battery adapter, run against simulated receivers, devices and transports; no
 * real hardware is involved. Each test pairs simulated devices into receiver slots, gets a target
 * from the adapter's Detect, and then checks what ReadDevices, ReadSelected, Read or ListenPush
 * return and which request frames reached the simulated receiver. The adapter keeps state between
 * calls, such as cached per-slot queries, the last online reading, learnt identities and the
 * blocks held in the shared SafetyGateStore. So most tests depend on the order of their calls: a
 * first poll learns each device, and later polls check what the adapter does with that state.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/adapters/logitech/LogitechHidppAdapter.h"
#include "core/crypto/Sha256.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedHidppReceiver.h"

namespace Tovra::Core::Adapters {
namespace {

using namespace std::chrono_literals;
using Testing::Bytes;
using Testing::ByteVector;
using Testing::Padded;
using Testing::SimulatedHidppDevice;
using Testing::SimulatedHidppReceiver;
using Testing::SimulatedTransport;
namespace P = LogitechHidppProtocol;

// Builds the expected unit-based id suffix. The unit identifier bytes are followed by the model
// bytes the simulated device reports, and the result is hashed and cut to a prefix of length 12.
// If the simulator's model bytes change, these expected ids stop matching.
std::string UnitKey(std::string_view unitHex) {
    auto material = Bytes(unitHex);
    const auto model = Bytes("40 82 B0 23 00 00");  // the simulated device-info model bytes
    material.insert(material.end(), model.begin(), model.end());
    return "unit-" + Crypto::Sha256HexPrefix(material, 12);
}

// Expected id suffix for a device with no unit identifier. The input is the device kind and name
// joined by a colon, as the keyboard case in the first test shows.
std::string ModelKey(std::string_view kindAndName) { return "model-" + Crypto::Sha256HexPrefix(kindAndName, 12); }

// A HID++ 2.0 mouse with a unit identifier. It reports its battery through the unified feature at
// index 0x06, and the tests expect that payload to read as 75 percent and not charging.
SimulatedHidppDevice Mouse() {
    return SimulatedHidppDevice::Hidpp20("MX Master 3", 3, "AA BB CC DD").Unified(0x06, 0x03, "4B 00 00 00");
}

// A keyboard without a unit identifier whose battery feature reports a level.
SimulatedHidppDevice Keyboard() {
    return SimulatedHidppDevice::Hidpp20("K380", 0, std::nullopt).Battery(0x07, "3C 00 00");
}

// Every test in this fixture shares one transport and one gate store, so a block recorded by one
// adapter is seen by any adapter built on the same gate.
struct HidppFixture : testing::Test {
    std::shared_ptr<SimulatedTransport> transport = std::make_shared<SimulatedTransport>();
    std::shared_ptr<SafetyGateStore> gate = std::make_shared<SafetyGateStore>();

    // Detect must yield exactly one target. If it yields none, a default target is returned, so
    // the test fails on the later assertions instead of reading past an empty vector.
    DeviceTarget TargetOf(const LogitechHidppAdapter& adapter, const SimulatedHidppReceiver& rx) const {
        auto targets = adapter.Detect(rx.Inventory());
        EXPECT_EQ(targets.size(), 1u);
        return targets.empty() ? DeviceTarget{} : targets.front();
    }
};

// One poll reads every paired slot. The second poll must send only each learnt device's cached
// battery query plus the pings for empty slots, with no repeated discovery.
TEST_F(HidppFixture, ReadsTwoPairedDevicesInOneCallAndThenOnlyTheCachedQueries) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    rx.Pair(1, Mouse());
    rx.Pair(2, Keyboard());
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);

    const auto readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].Device.Id, "logitech-hidpp:rx1/1/" + UnitKey("AA BB CC DD"));
    EXPECT_EQ(readings[0].Device.Name, "MX Master 3");
    EXPECT_EQ(readings[0].Device.Kind, DeviceKind::Mouse);
    // The source label and the protocol summary are the adapter's localized output, compared
    // verbatim.
    EXPECT_EQ(readings[0].Device.SourceLabel, "罗技 Bolt 接收器");
    EXPECT_EQ(readings[0].Percentage, 75);
    EXPECT_EQ(readings[0].Link, LinkState::Online);
    EXPECT_EQ(readings[0].ProtocolSummary,
              "接收器槽位 1；HID++ 4.5；功能索引 0003=03、0005=04、1004=06；电量 1004，回复载荷 4B000000");
    EXPECT_EQ(readings[1].Device.Id, "logitech-hidpp:rx1/2/" + ModelKey("Keyboard:K380"));
    EXPECT_EQ(readings[1].Device.Kind, DeviceKind::Keyboard);
    EXPECT_EQ(readings[1].Percentage, 60);
    EXPECT_EQ(readings[1].Charging, ChargingState::NotCharging);

    // The request log is cleared so that only the frames of the second poll are counted.
    rx.ClearRequests();
    // Changes the answer to the unified feature's function 1, which is the cached query. The new
    // payload must come through as 74 percent and charging, while the identity stays the same.
    rx.Change(1, [](auto& d) { d.Answers[{HidppFeature::Unified, 1}] = "4A 00 01 00"; });
    const auto again = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].Percentage, 74);
    EXPECT_EQ(again[0].Charging, ChargingState::Charging);
    EXPECT_EQ(again[0].Device, readings[0].Device);
    const auto requests = rx.Requests();
    ASSERT_GE(requests.size(), 2u);
    // Cached queries go out in slot order. Slot 1 uses the unified feature, function 1, at index
    // 0x06. Slot 2 uses the battery feature, function 0, at index 0x07.
    EXPECT_EQ(requests[0], P::ReadFeature(1, HidppFeature::Unified, 0x06, 1, 0));
    EXPECT_EQ(requests[1], P::ReadFeature(2, HidppFeature::Battery, 0x07, 0, 0));
    // Slots 3..6 are pinged again and answered "no device"; nothing else is sent.
    EXPECT_EQ(requests.size(), 6u);

    // With more than one confirmed slot, the single-device Read does not choose a device. Its
    // detail tells the caller to use the multi-device interface.
    EXPECT_EQ(adapter.Read(target, transport, {}, {}).Detail, "已确认 2 个槽位，请使用多设备读取接口");
}

// Shows the three-step decay of a device that stops answering. The first silent poll repeats the
// previous reading, the second reports Asleep with a Timeout, and an explicit connect failure from
// the receiver reports Offline.
TEST_F(HidppFixture, ASilentDeviceKeepsItsLastOnlineReadingOnceThenSleeps) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Unifying("rx1"));
    rx.Pair(1, Mouse());
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    const auto first = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(first.size(), 1u);

    // Silent makes the simulated device give no answer at all, which is different from an error
    // reply.
    rx.Change(1, [](auto& d) { d.Silent = true; });
    const auto held = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0], first[0]);  // the same reading, time stamp included

    // A second silent poll in a row no longer repeats the reading. The link becomes Asleep with no
    // percentage.
    const auto asleep = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(asleep.size(), 1u);
    EXPECT_EQ(asleep[0].Device, first[0].Device);
    EXPECT_EQ(asleep[0].Link, LinkState::Asleep);
    EXPECT_EQ(asleep[0].Issue, ReadIssue::Timeout);
    EXPECT_EQ(asleep[0].Percentage, std::nullopt);

    // The receiver later says the device cannot be reached: Offline without an issue.
    rx.Change(1, [](auto& d) {
        d.Silent = false;
        d.ReceiverError = P::ERR_ConnectFail;
    });
    const auto offline = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_EQ(offline[0].Link, LinkState::Offline);
    EXPECT_EQ(offline[0].Issue, ReadIssue::None);
    EXPECT_EQ(offline[0].Device.Id, first[0].Device.Id);
}

// A receiver with nothing paired gives an empty result. Once a slot has been learnt, losing its
// device gives an Offline reading instead of dropping the slot.
TEST_F(HidppFixture, EmptySlotsGiveNoReadingButALearntDeviceGoesOffline) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Lightspeed("rx1"));
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    EXPECT_TRUE(adapter.ReadDevices(target, transport, {}, {}).empty());
    // Read reports in its detail that no paired device was confirmed, instead of failing.
    EXPECT_EQ(adapter.Read(target, transport, {}, {}).Detail, "未确认有已配对的 HID++ 设备");

    rx.Pair(4, Mouse());
    ASSERT_EQ(adapter.ReadDevices(target, transport, {}, {}).size(), 1u);
    rx.Unpair(4);
    // The cached query is answered "no device in that slot".
    const auto readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Link, LinkState::Offline);
    EXPECT_EQ(readings[0].Issue, ReadIssue::None);
}

// Table of battery sources. Each case expects a percentage, an estimated flag, a charging state
// and the battery label that appears in the protocol summary.
TEST_F(HidppFixture, ReadsEveryBatteryFeatureKindAndTheRegisterFallbacks) {
    struct Case {
        const char* Name;
        SimulatedHidppDevice Device;
        std::optional<int> Percentage;
        bool Estimated;
        ChargingState Charging;
        std::string Label;
    };
    // HID++ 1.0 devices expose registers instead of features. One case offers register 0x0D, and
    // the other offers only register 0x07, so the adapter must fall back after 0x0D gets no usable
    // answer.
    auto hidpp10Percent = SimulatedHidppDevice{};
    hidpp10Percent.Hidpp10 = true;
    hidpp10Percent.Registers[0x0D] = "64 00 80";
    auto hidpp10Coarse = SimulatedHidppDevice{};
    hidpp10Coarse.Hidpp10 = true;
    hidpp10Coarse.Registers[0x07] = "03 00 00";
    const Case cases[] = {
        {"UnifiedPercent", Mouse(), 75, false, ChargingState::NotCharging, "1004"},
        {"UnifiedSteps", SimulatedHidppDevice::Hidpp20("M", 3, "01 02 03 04").Unified(0x06, 0x00, "00 04 00 00"), 50,
         true, ChargingState::Unknown, "1004"},
        {"BatteryStatus", Keyboard(), 60, false, ChargingState::NotCharging, "1000"},
        {"Voltage", SimulatedHidppDevice::Hidpp20("M", 3, "01 02 03 04").Voltage(0x08, "0F A0 00"), 71, true,
         ChargingState::NotCharging, "1001"},
        {"Register0D", hidpp10Percent, 100, false, ChargingState::Full, "寄存器 0D"},
        {"Register07AfterRefused0D", hidpp10Coarse, 20, true, ChargingState::NotCharging, "寄存器 07"},
    };
    // Each case builds its own transport, receiver and adapter, so no cached query or last reading
    // carries over from one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SimulatedTransport local;
        auto shared = std::make_shared<SimulatedTransport>();
        SimulatedHidppReceiver rx(*shared, SimulatedHidppReceiver::Bolt("rx1"));
        rx.Pair(1, c.Device);
        LogitechHidppAdapter adapter(gate);
        const auto readings = adapter.ReadDevices(TargetOf(adapter, rx), shared, {}, {});
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings[0].Percentage, c.Percentage);
        EXPECT_EQ(readings[0].IsEstimated, c.Estimated);
        EXPECT_EQ(readings[0].Charging, c.Charging);
        // The label is searched between the summary's battery marker and the comma that follows
        // it. This checks which source was used without depending on the rest of the summary.
        EXPECT_NE(readings[0].ProtocolSummary->find("；电量 " + c.Label + "，"), std::string::npos)
            << *readings[0].ProtocolSummary;
    }
}

// A HID++ 1.0 device reports neither a unit id nor a name. Its id therefore ends in "unknown", and
// its name is the generic one that carries the slot number.
TEST_F(HidppFixture, AHidpp10DeviceKeepsTheUnknownIdAndItsVersion) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Unifying("rx1"));
    auto device = SimulatedHidppDevice{};
    device.Hidpp10 = true;
    device.Registers[0x0D] = "2A 00 40";
    rx.Pair(3, device);
    LogitechHidppAdapter adapter(gate);
    const auto readings = adapter.ReadDevices(TargetOf(adapter, rx), transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Device.Id, "logitech-hidpp:rx1/3/unknown");
    EXPECT_EQ(readings[0].Device.Name, "Logitech 无线设备（槽 3）");
    // The feature-index part shows a dash because there are no features. The payload part lists
    // two of the three register bytes the simulated device returned.
    EXPECT_EQ(readings[0].ProtocolSummary, "接收器槽位 3；HID++ 1.0；功能索引 —；电量 寄存器 0D，回复载荷 2A 40");
    EXPECT_EQ(readings[0].Charging, ChargingState::Charging);
}

// A keyboard that exposes both battery and voltage features. The percentage comes from voltage and
// is marked estimated, while the charging state comes from the battery reply.
TEST_F(HidppFixture, AChargingKeyboardIsReadThroughItsVoltageFallback) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    rx.Pair(1, SimulatedHidppDevice::Hidpp20("K850", 0, "01 02 03 04").Battery(0x07, "00 00 01").Voltage(0x08, "0F A0 83"));
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    const auto readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Percentage, 71);
    EXPECT_TRUE(readings[0].IsEstimated);
    EXPECT_EQ(readings[0].Charging, ChargingState::Charging);  // voltage flags say nothing; the battery reply does

    // On the next poll both cached queries are sent, battery first and then voltage. The two-step
    // read is kept as a pair of cached queries.
    rx.ClearRequests();
    const auto again = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].Percentage, 71);
    const auto requests = rx.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0], P::ReadFeature(1, HidppFeature::Battery, 0x07, 0, 0));
    EXPECT_EQ(requests[1], P::ReadFeature(1, HidppFeature::Voltage, 0x08, 0, 0));
}

// A headset is a direct device in slot 0xFF, which the target shows as "255". With only an ADC
// report whose payload is all zero, it is treated as switched off.
TEST_F(HidppFixture, AHeadsetPrefersAGivenLevelOverItsSwitchedOffAdcReport) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Headset("hs1", 0x0AFB));
    auto device = SimulatedHidppDevice::Hidpp20("PRO X 2", 8, std::nullopt).Adc(0x09, "00 00 00");
    rx.Pair(0xFF, device);
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    EXPECT_EQ(target.Device.Kind, DeviceKind::Headset);
    EXPECT_EQ(target.Slot, "255");
    auto readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Link, LinkState::Offline);  // only the ADC reply: the headset is off
    EXPECT_EQ(readings[0].Device.Id, "logitech-hidpp-direct:hs1");
    EXPECT_EQ(readings[0].Device.Name, "PRO X 2");

    // A second, independent setup, so the headset that also has a battery feature is read by an
    // adapter that has no state from the first one.
    SimulatedTransport unused;
    auto transport2 = std::make_shared<SimulatedTransport>();
    SimulatedHidppReceiver rx2(*transport2, SimulatedHidppReceiver::Headset("hs2", 0x0AFB));
    rx2.Pair(0xFF, SimulatedHidppDevice::Hidpp20("PRO X 2", 8, std::nullopt).Adc(0x09, "00 00 00").Battery(0x0A, "50 00 00"));
    LogitechHidppAdapter adapter2(gate);
    readings = adapter2.ReadDevices(TargetOf(adapter2, rx2), transport2, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    // When a battery level is available it wins over the ADC report, and the link becomes Online.
    EXPECT_EQ(readings[0].Percentage, 80);
    EXPECT_EQ(readings[0].Link, LinkState::Online);
}

// A receiver that is not in the catalog, found only by its product string, is handled with
// suspicion. If the first ping reply is malformed, the adapter stops the exchange and blocks the
// collection's signature in the gate.
TEST_F(HidppFixture, AMalformedFirstPingBlocksAnUnlistedReceiver) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Receiver("rx9", 0xC5FF, "Gaming Dongle"));
    auto impostor = Mouse();
    // The simulated device echoes the ping but reports major version 1.
    impostor.Major = 1;  // echoes the request but claims protocol 1.0
    rx.Pair(1, impostor);
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    EXPECT_EQ(target.Device.Name, "Logitech HID++ 接收器 C5FF");
    EXPECT_EQ(target.Device.Source, AdaptationSource::Generic);

    const auto readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Issue, ReadIssue::InvalidResponse);
    EXPECT_EQ(readings[0].Detail, "首个 HID++ Ping 应答格式不匹配");
    EXPECT_TRUE(gate->IsBlocked(SafetyGateStore::Signature(rx.Collections().Long)));
    // Only the ping was sent; the adapter stopped at once.
    EXPECT_EQ(rx.Requests().size(), 1u);  // nothing after the ping

    // Once blocked, the collection is left out of detection, and a read of the old target returns
    // a refusal reading without sending a single frame.
    EXPECT_TRUE(adapter.Detect(rx.Inventory()).empty());
    rx.ClearRequests();
    const auto refused = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Detail, "HID++ 集合未通过安全检查");
    EXPECT_TRUE(rx.Requests().empty());
}

// A catalog receiver gets the same odd ping reply, but nothing is blocked. Blocking applies only
// to receivers that are not listed.
TEST_F(HidppFixture, AListedReceiverIsNotBlockedByAnOddPing) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    auto device = Mouse();
    device.Major = 1;
    rx.Pair(1, device);
    LogitechHidppAdapter adapter(gate);
    adapter.ReadDevices(TargetOf(adapter, rx), transport, {}, {});
    EXPECT_EQ(gate->BlockedCount(), 0);
}

// An identity learnt before a restart can be restored from saved slots. This lets a device that is
// asleep at startup still be reported under its name.
TEST_F(HidppFixture, ANameLearntIsKeptAcrossARestartThroughTheSavedSlots) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    rx.Pair(2, Mouse());
    DeviceIdentity learnt;
    {
        LogitechHidppAdapter adapter(gate);
        const auto readings = adapter.ReadDevices(TargetOf(adapter, rx), transport, {}, {});
        ASSERT_EQ(readings.size(), 1u);
        learnt = readings[0].Device;
    }
    // After the restart the mouse sleeps; the tray hands back what it saved for the slot.
    rx.Change(2, [](auto& d) { d.Silent = true; });
    // The saved key is upper case while produced ids are lower case, so matching saved slots must
    // ignore case.
    SavedLogitechSlots saved{{"LOGITECH-HIDPP:RX1/2", learnt}};
    LogitechHidppAdapter restarted(gate, saved);
    const auto target = TargetOf(restarted, rx);
    const auto readings = restarted.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Device, learnt);
    EXPECT_EQ(readings[0].Link, LinkState::Asleep);

    // Without the saved slot a silent slot cannot be attributed to anyone.
    LogitechHidppAdapter forgetful(gate);
    EXPECT_TRUE(forgetful.ReadDevices(TargetOf(forgetful, rx), transport, {}, {}).empty());

    // A saved identity is handed out once: after a cache reset the slot is unknown again.
    restarted.ResetCache();
    EXPECT_TRUE(restarted.ReadDevices(target, transport, {}, {}).empty());
}

// Names from the device are trimmed. A name with control characters, invalid UTF-8, a declared
// length of 0 or 65, or a declared length longer than its text falls back to the generic slot
// name.
TEST_F(HidppFixture, NamesThatAreNotCleanTextAreIgnored) {
    struct Case {
        const char* Name;
        std::string DeviceName;
        std::optional<std::uint8_t> Length;
        std::string Expected;
    };
    const Case cases[] = {
        {"Clean", "  MX Anywhere 3S ", std::nullopt, "MX Anywhere 3S"},
        {"ControlCharacter", "MX\x07Master", std::nullopt, "Logitech 无线设备（槽 1）"},
        {"InvalidUtf8", "MX\xC3", std::nullopt, "Logitech 无线设备（槽 1）"},
        {"Length65", "MX Master", 65, "Logitech 无线设备（槽 1）"},
        {"Length0", "MX Master", 0, "Logitech 无线设备（槽 1）"},
        {"ZeroByte", "MX", 5, "Logitech 无线设备（槽 1）"},  // the device pads with zeros
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto shared = std::make_shared<SimulatedTransport>();
        SimulatedHidppReceiver rx(*shared, SimulatedHidppReceiver::Bolt("rx1"));
        auto device = Mouse();
        device.Name = c.DeviceName;
        device.NameLength = c.Length;
        rx.Pair(1, device);
        LogitechHidppAdapter adapter(gate);
        const auto readings = adapter.ReadDevices(TargetOf(adapter, rx), shared, {}, {});
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings[0].Device.Name, c.Expected);
        // The id comes from the unit bytes, so a rejected name never changes it.
        EXPECT_EQ(readings[0].Device.Id, "logitech-hidpp:rx1/1/" + UnitKey("AA BB CC DD"));
    }
}

// Frames that do not belong to the current exchange, such as another slot's reply or an unrelated
// report, are skipped while the adapter waits for its own reply.
TEST_F(HidppFixture, ForeignFramesAndAConnectionReportDuringAReadAreHandledAside) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    auto device = Mouse();
    device.Noise = {"11 03 00 1A 04 05 77", "20 01 02 03"};  // another slot's reply, a foreign report
    rx.Pair(1, device);
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    auto readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Percentage, 75);

    // The receiver reports slot 1 disconnected while the cached query is on its way.
    rx.Change(1, [](auto& d) { d.Noise = {"10 01 40 00 00 00 00"}; });
    readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Link, LinkState::Offline);
    EXPECT_EQ(readings[0].Percentage, std::nullopt);

    // The cached query was dropped: the next poll identifies the device again from the ping.
    rx.Change(1, [](auto& d) { d.Noise.clear(); });
    rx.ClearRequests();
    readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Link, LinkState::Online);
    // Because the cache was dropped, the next poll begins with a ping to identify the device
    // again.
    EXPECT_TRUE(P::IsPing(rx.Requests().front()));
}

// A reply that arrives after the exchange's time limit must be discarded. It must not be matched
// to a later request of the same poll or of the next one.
TEST_F(HidppFixture, ALateAnswerIsNotTakenForTheNextRequest) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    auto device = Mouse();
    rx.Pair(1, device);
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    ASSERT_EQ(adapter.ReadDevices(target, transport, {}, {}).size(), 1u);
    // The status reply now arrives after the 1500 ms limit of the cached query.
    rx.Change(1, [](auto& d) { d.Delay = 1700ms; });
    const auto held = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].Percentage, 75);  // the previous online reading, once
}

// A write that stalls costs only its own exchange's time limit. The other slots are still read in
// the same poll.
TEST_F(HidppFixture, AWriteThatNeverCompletesCostsOnlyItsOwnExchange) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    rx.Pair(1, Mouse());
    rx.Pair(2, Keyboard());
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    const auto first = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(first.size(), 2u);

    // Slot 1's cached query is stuck in the driver: that exchange gives no reply at its own
    // limit, and slot 2 is still read in the same poll.
    rx.Long().StallWrites(1);
    const auto readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0], first[0]);  // a silent device keeps its last online reading once
    EXPECT_EQ(readings[1].Device.Id, first[1].Device.Id);
    EXPECT_EQ(readings[1].Percentage, 60);
    EXPECT_EQ(readings[1].Issue, ReadIssue::None);
}

// ReadSelected sends requests only to the slots named in the selection, and it does not open the
// transport when the selection names no slot of this receiver.
TEST_F(HidppFixture, ASelectionReadsOnlyTheSlotsItNames) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    rx.Pair(1, Mouse());
    rx.Pair(3, Keyboard());
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    const auto all = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(all.size(), 2u);

    rx.ClearRequests();
    DeviceIdSelection selection{all[1].Device.Id};
    const auto selected = adapter.ReadSelected(target, transport, {}, {}, &selection);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].Device.Id, all[1].Device.Id);
    // Byte 1 of each request is the slot index, so every frame sent must have gone to slot 3.
    for (const auto& request : rx.Requests()) EXPECT_EQ(request[1], 3);

    // An id of slot 3 the adapter never produced still selects slot 3 by its prefix.
    DeviceIdSelection byPrefix{"LOGITECH-HIDPP:RX1/3/unit-0000"};
    EXPECT_EQ(adapter.ReadSelected(target, transport, {}, {}, &byPrefix).size(), 1u);

    const auto opens = transport->OpenedPaths().size();
    DeviceIdSelection nothing{"logitech-hidpp:other/1/x"};
    EXPECT_TRUE(adapter.ReadSelected(target, transport, {}, {}, &nothing).empty());
    // The open count stays the same: a selection naming another receiver returns before any
    // collection is opened.
    EXPECT_EQ(transport->OpenedPaths().size(), opens);
}

TEST_F(HidppFixture, WithoutTheShortCollectionRegisterReadsGetNoReply) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Unifying("rx1"));
    // The short collection cannot be opened, so only long reports are available.
    rx.Short()->FailOpen(ReadIssue::AccessDenied, "拒绝访问");
    auto device = SimulatedHidppDevice{};
    device.Hidpp10 = true;
    device.Registers[0x0D] = "2A 00 40";
    rx.Pair(1, device);
    rx.Pair(2, Mouse());
    LogitechHidppAdapter adapter(gate);
    const auto readings = adapter.ReadDevices(TargetOf(adapter, rx), transport, {}, {});
    // Slot 1's ping error comes as a short report nobody reads: the slot looks silent and unknown.
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Percentage, 75);
    // Every request sent begins with 0x11, the long report id used by the long collection, which
    // confirms nothing went to the short collection.
    for (const auto& request : rx.Requests()) EXPECT_EQ(request[0], 0x11);
}

// Transport failures are reported as readings, not thrown. A closed input gives Offline with
// Disconnected, and a busy open gives Busy.
TEST_F(HidppFixture, TransportFailuresBecomeReadings) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    rx.Pair(1, Mouse());
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    ASSERT_EQ(adapter.ReadDevices(target, transport, {}, {}).size(), 1u);

    rx.Long().CloseInput();
    auto readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    // After the disconnect, the reading carries the target's own identity, not the learnt one.
    EXPECT_EQ(readings[0].Device, target.Device);
    EXPECT_EQ(readings[0].Link, LinkState::Offline);
    EXPECT_EQ(readings[0].Issue, ReadIssue::Disconnected);

    // The endpoint state was forgotten with the disconnect: the device is discovered anew.
    auto transport2 = std::make_shared<SimulatedTransport>();
    SimulatedHidppReceiver fresh(*transport2, SimulatedHidppReceiver::Bolt("rx1"));
    fresh.Pair(1, Mouse());
    // The same target on a new transport starts with a ping, because the disconnect cleared the
    // per-endpoint state.
    readings = adapter.ReadDevices(target, transport2, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_TRUE(P::IsPing(fresh.Requests().front()));

    auto busy = std::make_shared<SimulatedTransport>();
    SimulatedHidppReceiver held(*busy, SimulatedHidppReceiver::Bolt("rx1"));
    held.Long().FailOpen(ReadIssue::Busy, "设备忙");
    readings = adapter.ReadDevices(target, busy, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Link, LinkState::Busy);
    EXPECT_EQ(readings[0].Issue, ReadIssue::Busy);
}

// A stop requested by the caller while the adapter waits on a silent device must throw
// OperationCanceledError. It must not be turned into a Timeout reading.
TEST_F(HidppFixture, TheCallersCancellationIsNotATimeout) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    auto device = Mouse();
    device.Silent = true;
    rx.Pair(1, device);
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    std::stop_source caller;
    // The stop comes 50 ms after the read starts, while the silent device keeps the read waiting.
    std::thread canceller([&] {
        std::this_thread::sleep_for(50ms);
        caller.request_stop();
    });
    EXPECT_THROW(adapter.ReadDevices(target, transport, {}, caller.get_token()), OperationCanceledError);
    canceller.join();
}

// A Bluetooth device keeps the id built from its address, and it keeps its name when the channel
// drops. An I/O failure on Bluetooth counts as asleep, not offline.
TEST_F(HidppFixture, ABluetoothDeviceThatDropsItsChannelIsAsleep) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bluetooth("{c0ffee}", 0xB35B, 0xD1CEB00C1234));
    rx.Pair(0xFF, SimulatedHidppDevice::Hidpp20("MX Keys", 0, "01 02 03 04").Unified(0x06, 0x02, "50 00 00 00"));
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    // The id hashes "bt:" plus the address in upper-case hex, and the container key hashes the
    // upper-cased container string. The reading still reports the container in its original case.
    EXPECT_EQ(target.Device.Id, "bluetooth:" + Crypto::Sha256HexPrefix(std::string_view("bt:D1CEB00C1234"), 12));
    EXPECT_EQ(target.Device.BluetoothContainerKey, "bluetooth:" + Crypto::Sha256HexPrefix(std::string_view("{C0FFEE}"), 12));
    auto readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Device.Id, target.Device.Id);  // never replaced by a unit key
    EXPECT_EQ(readings[0].Device.Name, "MX Keys");
    EXPECT_TRUE(readings[0].Device.NameFromHidpp);
    EXPECT_EQ(readings[0].BluetoothContainer, "{c0ffee}");
    EXPECT_EQ(readings[0].BluetoothAddress, 0xD1CEB00C1234u);

    // The failure is injected on the I/O path after a successful read. The device name learnt from
    // HID++ survives it.
    rx.Long().FailIo(ReadIssue::Disconnected, "设备已断开");
    readings = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].Device.Name, "MX Keys");
    EXPECT_EQ(readings[0].Link, LinkState::Asleep);
    EXPECT_EQ(readings[0].Issue, ReadIssue::IoError);
}

// The frame trace receives request frames in full. In replies, bytes the adapter treats as
// private, such as the name's characters, are zeroed.
TEST_F(HidppFixture, ATraceSeesRequestsWholeAndRepliesMasked) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    rx.Pair(1, Mouse());
    LogitechHidppAdapter adapter(gate);
    std::vector<std::pair<FrameDirection, ByteVector>> frames;
    FrameTrace trace = [&](FrameDirection d, std::span<const std::uint8_t> f) { frames.emplace_back(d, ByteVector(f.begin(), f.end())); };
    adapter.ReadDevices(TargetOf(adapter, rx), transport, trace, {});
    bool sawName = false, sawStatus = false;
    for (const auto& [direction, frame] : frames) {
        // Only received 20-byte frames from slot 1 are inspected. Bytes 2 and 3 tell the name
        // reply apart from the status reply.
        if (direction != FrameDirection::Received || frame.size() != 20 || frame[1] != 1) continue;
        if (frame[2] == 0x04 && frame[3] == 0x1A) {
            sawName = true;
            EXPECT_EQ(frame, Padded("11 01 04 1A", 20));  // the name's characters never reach the report
        }
        if (frame[2] == 0x06 && frame[3] == 0x1A) {
            sawStatus = true;
            // The status reply keeps its payload, so the battery bytes stay visible in the trace.
            EXPECT_EQ(frame, Padded("11 01 06 1A 4B 00 00 00", 20));
        }
    }
    EXPECT_TRUE(sawName);
    EXPECT_TRUE(sawStatus);
}

// --- detection ------------------------------------------------------------------------------------

TEST(LogitechHidppDetect, BuildsTheTargetOfEachKind) {
    // A default-constructed adapter is enough for detection.
    LogitechHidppAdapter adapter;
    auto bolt = SimulatedHidppReceiver::Bolt("rx1");
    // A receiver's long collection is paired with its short one, which becomes the companion
    // collection. The receiver's own target uses slot "0".
    auto targets = adapter.Detect(DeviceInventory{.Hid = {bolt.Long, *bolt.Short}});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].Device.Id, "logitech-hidpp:rx1");
    EXPECT_EQ(targets[0].Device.Name, "Logitech Bolt 接收器 C548");
    EXPECT_EQ(targets[0].Device.SourceLabel, "罗技 Bolt 接收器");
    EXPECT_EQ(targets[0].Device.Source, AdaptationSource::Catalog);
    EXPECT_EQ(targets[0].Device.Connection, DeviceConnection::Receiver);
    EXPECT_EQ(targets[0].Slot, "0");
    EXPECT_EQ(targets[0].CompanionCollection, bolt.Short);

    // A receiver by its product string only.
    auto unlisted = SimulatedHidppReceiver::Receiver("rx2", 0xC5FE, "Some USB RECEIVER");
    targets = adapter.Detect(DeviceInventory{.Hid = {unlisted.Long}});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].Device.Name, "Logitech HID++ 接收器 C5FE");
    EXPECT_EQ(targets[0].Device.SourceLabel, "罗技 HID++ 接收器");
    EXPECT_EQ(targets[0].Device.Source, AdaptationSource::Generic);
    EXPECT_EQ(targets[0].Device.Verification, VerificationTier::DocsOnly);
    EXPECT_TRUE(LogitechHidppAdapter::UsesReceiverName(unlisted.Long));

    // A device on a cable needs a strict short companion.
    auto cable = SimulatedHidppReceiver::Cable("c1", 0xC08B, "G502 HERO");
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {cable.Long}}).empty());
    auto loose = *cable.Short;
    loose.OutputLength = 0;
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {cable.Long, loose}}).empty());
    targets = adapter.Detect(DeviceInventory{.Hid = {cable.Long, *cable.Short}});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].Device.Id, "logitech-hidpp-direct:c1");
    EXPECT_EQ(targets[0].Device.Name, "G502 HERO");
    EXPECT_EQ(targets[0].Device.Connection, DeviceConnection::UsbCable);
    EXPECT_EQ(targets[0].Slot, "255");

    // Two long collections on one receiver: ambiguous, refused.
    auto second = bolt.Long;
    second.Path = "rx1#long2";
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {bolt.Long, second, *bolt.Short}}).empty());

    // A headset from the catalog.
    auto headset = SimulatedHidppReceiver::Headset("hs1", 0x0AFB);
    targets = adapter.Detect(DeviceInventory{.Hid = {headset.Long}});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].Device.Name, "Logitech G PRO X 2");
    EXPECT_EQ(targets[0].Device.SourceLabel, "罗技无线接收器");
}

// Checks the individual collection filters. A long collection needs the expected output length and
// vendor id and no metadata issue. Receiver labels are matched by keyword regardless of case, in
// English and Chinese.
TEST(LogitechHidppDetect, CollectionTests) {
    auto bolt = SimulatedHidppReceiver::Bolt("rx1");
    EXPECT_TRUE(LogitechHidppAdapter::IsLong(bolt.Long));
    EXPECT_TRUE(LogitechHidppAdapter::IsShort(*bolt.Short));
    auto wrong = bolt.Long;
    wrong.OutputLength = 7;
    EXPECT_FALSE(LogitechHidppAdapter::IsLong(wrong));
    wrong = bolt.Long;
    wrong.VendorId = 0x046E;
    EXPECT_FALSE(LogitechHidppAdapter::IsLong(wrong));
    wrong = bolt.Long;
    wrong.MetadataIssue = ReadIssue::AccessDenied;
    EXPECT_FALSE(LogitechHidppAdapter::IsLong(wrong));
    EXPECT_TRUE(LogitechHidppAdapter::ReceiverLabel("Nano Receiver"));
    EXPECT_TRUE(LogitechHidppAdapter::ReceiverLabel("usb dongle"));
    EXPECT_TRUE(LogitechHidppAdapter::ReceiverLabel("无线接收器"));
    EXPECT_FALSE(LogitechHidppAdapter::ReceiverLabel("G502"));
    EXPECT_FALSE(LogitechHidppAdapter::ReceiverLabel(std::nullopt));
    auto path = bolt.Long;
    // Bluetooth is recognized from the service-class part of the device path, in both path forms
    // shown. A plain USB path is not Bluetooth.
    path.Path = R"(\\?\HID#{00001124-0000-1000-8000-00805f9b34fb}_VID&0002046d_PID&b023&Col02#8&1&0001)";
    EXPECT_TRUE(LogitechHidppAdapter::IsBluetooth(path));
    path.Path = R"(\\?\HID#{00001812-0000-1000-8000-00805f9b34fb}_Dev_VID&02046d_PID&b35b_REV&0010)";
    EXPECT_TRUE(LogitechHidppAdapter::IsBluetooth(path));
    path.Path = R"(\\?\HID#VID_046D&PID_C548&MI_02&Col01)";
    EXPECT_FALSE(LogitechHidppAdapter::IsBluetooth(path));
}

// Only a complete scan may forget endpoints. A scan with warnings leaves cached state in place,
// while a complete scan that lacks the receiver drops it, so the next read begins with a ping.
TEST(LogitechHidppDetect, ACompleteScanDropsTheStateOfVanishedEndpoints) {
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    rx.Pair(1, Mouse());
    LogitechHidppAdapter adapter;
    const auto target = adapter.Detect(rx.Inventory()).front();
    ASSERT_EQ(adapter.ReadDevices(target, transport, {}, {}).size(), 1u);

    adapter.Detect(DeviceInventory{.Warnings = {"扫描未完成"}});  // incomplete: the state stays
    rx.ClearRequests();
    adapter.ReadDevices(target, transport, {}, {});
    // The first request is not a ping, so the cached query survived the incomplete scan.
    EXPECT_FALSE(P::IsPing(rx.Requests().front()));

    adapter.Detect(DeviceInventory{});  // complete and without the receiver
    rx.ClearRequests();
    adapter.ReadDevices(target, transport, {}, {});
    EXPECT_TRUE(P::IsPing(rx.Requests().front()));
}

// --- push listening -------------------------------------------------------------------------------

class Collected {
public:
    // Called from the listener thread. Each update is appended under the lock and wakes any
    // waiter.
    void Add(const PresenceUpdate& update) {
        std::lock_guard lock(mutex_);
        updates_.push_back(update);
        changed_.notify_all();
    }
    // Waits up to 5 seconds for at least count updates and returns a copy of all updates collected
    // so far. The copy may hold fewer on timeout, so callers check the size.
    std::vector<PresenceUpdate> WaitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return updates_.size() >= count; });
        return updates_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PresenceUpdate> updates_;
};

// A listener on its own thread, stopped and joined when it goes out of scope.
class Listener {
public:
    // The thread captures the target and the transport by value, and the adapter and collector by
    // reference. Both of these must outlive the listener.
    Listener(LogitechHidppAdapter& adapter, const DeviceTarget& target, const TransportPtr& transport,
             Collected& updates)
        : thread_([&adapter, target, transport, &updates, this] {
              try {
                  adapter.ListenPush(target, transport, [&updates](const PresenceUpdate& u) { updates.Add(u); },
                                     stop_.get_token());
              } catch (...) {
                  // Exceptions cannot cross the thread boundary, so any exception is stored for
                  // Stop to return.
                  failure_ = std::current_exception();
              }
          }) {}
    // Stopping in the destructor ensures the thread is joined before stop_ and failure_ are
    // destroyed.
    ~Listener() { Stop(); }
    // Requests a stop, joins the thread and returns any stored exception. A second call finds the
    // thread no longer joinable and returns the same result.
    std::exception_ptr Stop() {
        stop_.request_stop();
        if (thread_.joinable()) thread_.join();
        return failure_;
    }

private:
    // Declared before thread_ so that the stop source and the exception slot exist before the
    // thread starts using them.
    std::stop_source stop_;
    std::exception_ptr failure_;
    std::thread thread_;
};

// The simulated collections keep one input queue for all sessions, so the listener is stopped
// while a poll runs (the tray restarts listeners the same way).
TEST_F(HidppFixture, PushedDisconnectionReconnectionAndBatteryReachTheListener) {
    SimulatedHidppReceiver rx(*transport, SimulatedHidppReceiver::Bolt("rx1"));
    rx.Pair(2, Mouse());
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, rx);
    const auto polled = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(polled.size(), 1u);
    const auto deviceId = polled[0].Device.Id;

    Collected updates;
    {
        Listener listener(adapter, target, transport, updates);
        // Two connection reports for slot 2, first disconnect and then reconnect. They must reach
        // the listener in order, tagged with the device id learnt by the earlier poll.
        rx.PushShort("10 02 40 00 00 00 00");
        rx.PushShort("10 02 41 04 00 00 00", 20ms);
        const auto got = updates.WaitFor(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0],
                  (PresenceUpdate{.ReceiverId = "rx1", .Slot = 2, .DeviceId = deviceId, .Link = LinkState::Offline}));
        EXPECT_EQ(got[1],
                  (PresenceUpdate{.ReceiverId = "rx1", .Slot = 2, .DeviceId = deviceId, .Link = LinkState::Online}));
        // The reconnection dropped the cached query: this broadcast cannot be decoded yet.
        rx.PushLong("11 02 06 00 20 00 00 00", 10ms);
        // Gives the listener time to take the broadcast it cannot decode. The stop that follows
        // then surfaces as OperationCanceledError from ListenPush.
        std::this_thread::sleep_for(50ms);
        const auto failure = listener.Stop();
        ASSERT_TRUE(failure);
        EXPECT_THROW(std::rethrow_exception(failure), OperationCanceledError);
    }
    // No update came from the undecodable broadcast; the count is still two.
    EXPECT_EQ(updates.WaitFor(2).size(), 2u);

    // The next poll identifies the device again and caches its query.
    rx.ClearRequests();
    ASSERT_EQ(adapter.ReadDevices(target, transport, {}, {}).size(), 1u);
    EXPECT_TRUE(P::IsPing(rx.Requests().front()));
    {
        Listener listener(adapter, target, transport, updates);
        // Of these four frames, the first three must be ignored. Only the last one, the cached
        // feature's broadcast for slot 2, yields a battery update of 33 percent and charging.
        rx.PushLong("11 02 06 1A 10 00 00 00");      // a reply to someone's request, not a broadcast
        rx.PushLong("11 FF 06 00 10 00 00 00");      // the receiver's own index on a receiver listener
        rx.PushLong("11 02 07 00 10 00 00 00");      // another feature index than the cached one
        rx.PushLong("11 02 06 00 21 00 02 00", 20ms);
        const auto got = updates.WaitFor(3);
        ASSERT_EQ(got.size(), 3u);
        ASSERT_TRUE(got[2].Battery.has_value());
        EXPECT_EQ(got[2].Battery->Percentage, 33);
        EXPECT_EQ(got[2].Battery->Charging, ChargingState::Charging);
        EXPECT_EQ(got[2].DeviceId, deviceId);
        EXPECT_EQ(got[2].Slot, 2);
    }

    // The broadcast became the slot's last reading: a silent device is held with it.
    rx.Change(2, [](auto& d) { d.Silent = true; });
    const auto held = adapter.ReadDevices(target, transport, {}, {});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].Percentage, 33);
}

// For a cable device, connection reports are ignored. Battery broadcasts on its own index 0xFF are
// accepted and carry no slot.
TEST_F(HidppFixture, ACableDeviceListenerTakesBroadcastsOfItsOwnIndex) {
    SimulatedHidppReceiver cable(*transport, SimulatedHidppReceiver::Cable("c1", 0xC08B, "G502 HERO"));
    cable.Pair(0xFF, Mouse());
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, cable);
    ASSERT_EQ(adapter.ReadDevices(target, transport, {}, {}).size(), 1u);
    Collected updates;
    Listener listener(adapter, target, transport, updates);
    cable.PushShort("10 01 41 04 40 00 00");  // connection reports mean nothing for a single device
    cable.PushLong("11 FF 06 00 40 00 00 00", 10ms);
    const auto got = updates.WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Slot, std::nullopt);
    EXPECT_EQ(got[0].Battery->Percentage, 64);
}

TEST_F(HidppFixture, AListenerEndsWhenTheLongChannelClosesOrTheCollectionIsUnverified) {
    SimulatedHidppReceiver unlisted(*transport, SimulatedHidppReceiver::Receiver("rx9", 0xC5FF, "USB Receiver"));
    unlisted.Pair(1, Mouse());
    LogitechHidppAdapter adapter(gate);
    const auto target = TargetOf(adapter, unlisted);
    // An unlisted receiver that has never passed a ping check cannot be listened to. ListenPush
    // returns at once without opening anything.
    adapter.ListenPush(target, transport, {}, {});  // returns at once: never verified
    EXPECT_TRUE(transport->OpenedPaths().empty());

    ASSERT_EQ(adapter.ReadDevices(target, transport, {}, {}).size(), 1u);
    unlisted.Long().CloseInput();
    // After a read has verified the collection, ListenPush opens the receiver's collection and
    // returns normally once the closed input ends the stream.
    adapter.ListenPush(target, transport, {}, {});  // verified now; ends normally on the closed channel
    EXPECT_EQ(transport->OpenedPaths().back().substr(0, 3), "rx9");
}

}  // namespace
}  // namespace Tovra::Core::Adapters
