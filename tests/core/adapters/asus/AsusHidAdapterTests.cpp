/*
 * Tests AsusHidAdapter over the three tables of AsusHidProtocol: keyboards answer one output
 * request, mice answer an output request under their model's report id and in their model's scale,
 * and headsets answer feature reports with up to three attempts. Matching and detection tests fix
 * which collection is chosen per receiver and kind, and the last test shows that a gate block or a
 * mismatched endpoint ends reads and presence checks without opening the device. The read tests
 * check every written frame against AllowsRequest.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/adapters/asus/AsusHidAdapter.h"
#include "tests/support/ExpectedReading.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedAsus.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::Padded;
using Testing::SimulatedAsusHeadset;
using Testing::SimulatedAsusKeyboard;
using Testing::SimulatedAsusMouse;
using Testing::SimulatedHidDevice;
using Testing::SimulatedTransport;
namespace P = AsusHidProtocol;
using C = ChargingState;

using Expected = Testing::ExpectedReading;
using Testing::ExpectReading;

// Every frame that reached the device passed the whitelist.
void ExpectWhitelisted(const SimulatedHidDevice& device) {
    // Output and feature frames are pooled so one pass checks every write, whichever path the
    // adapter used.
    auto frames = device.Written();
    const auto features = device.FeaturesWritten();
    frames.insert(frames.end(), features.begin(), features.end());
    for (const auto& frame : frames) {
        SCOPED_TRACE(Testing::Hex(frame));
        EXPECT_TRUE(P::AllowsRequest(frame));
    }
}

BatteryReading ReadOnly(AsusHidAdapter& adapter, const HidInterface& collection,
                        const std::shared_ptr<SimulatedTransport>& transport) {
    // Detect must yield exactly one target for a single collection; the throw fails the test
    // before Read.
    const auto targets = adapter.Detect(DeviceInventory{.Hid = {collection}});
    if (targets.size() != 1) throw std::runtime_error("expected one target");
    const auto reading = adapter.Read(targets[0], transport, {}, {});
    // The reading must carry the identity Detect gave, field for field.
    EXPECT_EQ(reading.Device, targets[0].Device);
    return reading;
}

// Exact detail texts: the timeout pair goes with ReadIssue::Timeout, the standby pair with no
// issue and an Asleep link.
constexpr const char* kKeyboardTimeout = "华硕键盘查询超时，设备可能正在休眠";
constexpr const char* kKeyboardStandby = "华硕键盘报告待机或暂未响应电量查询";
constexpr const char* kMouseTimeout = "华硕鼠标查询超时，设备可能正在休眠";
constexpr const char* kMouseStandby = "华硕鼠标报告待机或暂未响应电量查询";

TEST(AsusHidAdapter, ReadsKeyboards) {
    struct Case {
        const char* Name;
        std::uint16_t ProductId;
        std::function<void(SimulatedAsusKeyboard&)> Setup;
        Expected Result;
    };
    // Each Expected lists percentage, a flag, charging state, link, issue and detail. A keyboard
    // level of 0 reads as standby, not 0 percent; the byte-11 layout is found for models that use
    // it, and 101 there is not taken as a level, so the read times out as if silent.
    const Case cases[] = {
        {"Byte6", 0x1A85, [](auto&) {}, {80, false, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt}},
        {"Charging",
         0x1A85,
         [](auto& k) {
             k.Charging = true;
             k.Level = 35;
         },
         {35, false, C::Charging, LinkState::Online, ReadIssue::None, std::nullopt}},
        {"AutoFindsLateLevel",
         0x1934,
         [](auto& k) { k.LateLayout = true; },
         {80, false, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt}},
        {"Byte11WithoutReportId",
         0x193E,
         [](auto& k) {
             k.LateLayout = true;
             k.WithoutReportId = true;
             k.Level = 60;
         },
         {60, false, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt}},
        {"Standby",
         0x1A85,
         [](auto& k) { k.Level.reset(); },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::None, kKeyboardStandby}},
        {"ZeroIsStandby",
         0x1C24,
         [](auto& k) { k.Level = 0; },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::None, kKeyboardStandby}},
        {"Byte11Above100KeepsWaiting",
         0x193C,
         [](auto& k) {
             k.LateLayout = true;
             k.Level = 101;
         },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout, kKeyboardTimeout}},
        {"Silent",
         0x1A85,
         [](auto& k) { k.Silent = true; },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout, kKeyboardTimeout}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto transport = std::make_shared<SimulatedTransport>();
        // A fresh transport and adapter per case, so the writes and opens counted below belong to
        // that case alone.
        SimulatedAsusKeyboard keyboard(*transport, "kb", c.ProductId);
        c.Setup(keyboard);
        AsusHidAdapter adapter;
        ExpectReading(ReadOnly(adapter, keyboard.Device().Collection(), transport), c.Result);
        // Every case, silent ones included, writes exactly one 65-byte request; keyboards are not
        // retried.
        EXPECT_EQ(keyboard.Device().Written(), std::vector<Testing::ByteVector>{Padded("00 12 01", 65)});
        ExpectWhitelisted(keyboard.Device());
        const auto opens = keyboard.Device().Opens();
        ASSERT_EQ(opens.size(), 1u);
        // Keyboards open with both required report ids 0.
        EXPECT_EQ(opens[0].RequiredOutputReportId, 0);
        EXPECT_EQ(opens[0].RequiredInputReportId, 0);
    }
}

TEST(AsusHidAdapter, ReadsMiceInTheirScale) {
    struct Case {
        const char* Name;
        std::uint16_t ProductId;
        std::function<void(SimulatedAsusMouse&)> Setup;
        Expected Result;
        const char* Request;
    };
    // Five-step models read in steps of 25 (3 gives 75) with the flag set, and 0 while charging is
    // a real 0; 5 lies outside that scale and is treated as no answer. Model 0x1AD0 sends its
    // request under report id 03, and an empty reply from it is standby rather than a timeout.
    const Case cases[] = {
        {"Percent",
         0x1A72,
         [](auto&) {},
         {80, false, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt},
         "00 12 07"},
        {"FiveStep",
         0x18E5,
         [](auto& m) { m.Value = 3; },
         {75, true, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt},
         "00 12 07"},
        {"FiveStepZeroCharging",
         0x1960,
         [](auto& m) {
             m.Value = 0;
             m.Charging = true;
         },
         {0, true, C::Charging, LinkState::Online, ReadIssue::None, std::nullopt},
         "00 12 07"},
        {"FiveStepOutOfScale",
         0x18E5,
         [](auto& m) { m.Value = 5; },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout, kMouseTimeout},
         "00 12 07"},
        {"NumberedReport",
         0x1AD0,
         [](auto& m) {
             m.Value = 55;
             m.Charging = true;
         },
         {55, false, C::Charging, LinkState::Online, ReadIssue::None, std::nullopt},
         "03 12 07"},
        {"EmptyReplyIsStandby",
         0x1AD0,
         [](auto& m) { m.Value.reset(); },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::None, kMouseStandby},
         "03 12 07"},
        {"Silent",
         0x19F4,
         [](auto& m) { m.Silent = true; },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout, kMouseTimeout},
         "00 12 07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedAsusMouse mouse(*transport, "ms", c.ProductId);
        c.Setup(mouse);
        AsusHidAdapter adapter;
        ExpectReading(ReadOnly(adapter, mouse.Device().Collection(), transport), c.Result);
        // The request is padded to the collection's own output length, so frame sizes follow the
        // model.
        const auto length = *mouse.Device().Collection().OutputLength;
        EXPECT_EQ(mouse.Device().Written(), std::vector<Testing::ByteVector>{Padded(c.Request, length)});
        ExpectWhitelisted(mouse.Device());
        const auto opens = mouse.Device().Opens();
        ASSERT_EQ(opens.size(), 1u);
        // The device is opened requiring the model's report id in both directions, the same id
        // that leads its request.
        EXPECT_EQ(opens[0].RequiredOutputReportId, P::FindMouse(c.ProductId)->ReportId);
        EXPECT_EQ(opens[0].RequiredInputReportId, P::FindMouse(c.ProductId)->ReportId);
    }
}

TEST(AsusHidAdapter, ReadsTheStrixGoThroughFeatureReports) {
    struct Case {
        const char* Name;
        std::uint16_t ProductId;
        std::function<void(SimulatedAsusHeadset&)> Setup;
        Expected Result;
        std::size_t Attempts;
    };
    // Millivolts map by charging state: 3900 mV gives 75 idle and 50 charging, and the 0x18D7
    // model always reads Charging. FF FF AA means the headset is off, so the link is Offline with
    // no issue; replies that never form a valid frame, including a 0 mV one, are tried three times
    // before a timeout.
    const Case cases[] = {
        {"Receiver",
         0x18D6,
         [](auto& h) { h.Answers(SimulatedAsusHeadset::Frame(3900, false)); },
         {75, true, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt},
         1},
        {"ReceiverCharging",
         0x18D6,
         [](auto& h) { h.Answers(SimulatedAsusHeadset::Frame(3900, true)); },
         {50, true, C::Charging, LinkState::Online, ReadIssue::None, std::nullopt},
         1},
        {"CableAlwaysCharging",
         0x18D7,
         [](auto& h) { h.Answers(SimulatedAsusHeadset::Frame(4200, false)); },
         {100, true, C::Charging, LinkState::Online, ReadIssue::None, std::nullopt},
         1},
        {"Standby",
         0x18D6,
         [](auto& h) { h.Answers("FF FF AA"); },
         {std::nullopt, false, C::Unknown, LinkState::Offline, ReadIssue::None, "ROG Strix Go 2.4 耳机未连接或已关机"},
         1},
        {"ThreeInvalidReplies",
         0x18D6,
         [](auto& h) { h.Idle("FF 1C 01 02 03"); },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout,
          "ROG Strix Go 2.4 耳机未返回有效电量帧"},
         3},
        {"ZeroMillivoltsIsInvalid",
         0x18D6,
         [](auto& h) {
             h.Answers(SimulatedAsusHeadset::Frame(0, false));
             h.Idle("FF 1C");
         },
         {std::nullopt, false, C::Unknown, LinkState::Asleep, ReadIssue::Timeout,
          "ROG Strix Go 2.4 耳机未返回有效电量帧"},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedAsusHeadset headset(*transport, "hs", c.ProductId);
        c.Setup(headset);
        // No gate, and a 1 ms feature delay instead of the 35 ms default, keeps the three-attempt
        // cases quick.
        AsusHidAdapter adapter(nullptr, std::chrono::milliseconds(1));
        std::vector<FrameDirection> traced;
        const auto target = adapter.Detect(DeviceInventory{.Hid = {headset.Device().Collection()}}).at(0);
        // The trace callback sees one write and one read per attempt, hence twice the attempt
        // count.
        ExpectReading(adapter.Read(target, transport,
                                   [&](FrameDirection d, std::span<const std::uint8_t>) { traced.push_back(d); }, {}),
                      c.Result);
        // Each attempt writes the same StrixGoRequest padded to 64 bytes as a feature report.
        EXPECT_EQ(headset.Device().FeaturesWritten(),
                  std::vector(c.Attempts, Padded(Testing::Hex(P::StrixGoRequest), 64)));
        EXPECT_EQ(traced.size(), 2 * c.Attempts);
        ExpectWhitelisted(headset.Device());
        const auto opens = headset.Device().Opens();
        ASSERT_EQ(opens.size(), 1u);
        // Headsets open feature-only, requiring report id 0xFF.
        EXPECT_TRUE(opens[0].FeatureOnly);
        EXPECT_EQ(opens[0].RequiredFeatureReportId, 0xFF);
    }
    EXPECT_EQ(AsusHidAdapter().FeatureDelay(), std::chrono::milliseconds(35));
}

// The read-only property over the three tables: every frame written to any model passes the
// whitelist, and an answering device reads Online.
TEST(AsusHidAdapter, EveryModelIsReadWithWhitelistedFramesOnly) {
    // Zero delay keeps the loop over every model fast.
    AsusHidAdapter adapter(nullptr, std::chrono::milliseconds(0));
    // For any model the read comes back Online, at least one frame was written by either path, and
    // every frame passes the whitelist.
    const auto check = [&](SimulatedHidDevice& device, const std::shared_ptr<SimulatedTransport>& transport) {
        const auto reading = ReadOnly(adapter, device.Collection(), transport);
        EXPECT_EQ(reading.Link, LinkState::Online);
        EXPECT_FALSE(device.Written().empty() && device.FeaturesWritten().empty());
        ExpectWhitelisted(device);
    };
    for (const auto& model : P::Keyboards()) {
        SCOPED_TRACE(model.Pid);
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedAsusKeyboard keyboard(*transport, "kb", model.Pid);
        // Byte11-layout models are simulated with the late level so the adapter can find it.
        keyboard.LateLayout = model.Layout == AsusBatteryLayout::Byte11;
        check(keyboard.Device(), transport);
    }
    for (const auto& model : P::Mice()) {
        SCOPED_TRACE(model.Pid);
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedAsusMouse mouse(*transport, "ms", model.Pid);
        // 4 is valid in both mouse scales: a percentage, and the top of the five-step range.
        mouse.Value = 4;
        check(mouse.Device(), transport);
    }
    for (const auto& model : P::Headsets()) {
        SCOPED_TRACE(model.Pid);
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedAsusHeadset headset(*transport, "hs", model.Pid);
        // A plain 3800 mV non-charging answer for every headset model.
        headset.Answers(SimulatedAsusHeadset::Frame(3800, false));
        check(headset.Device(), transport);
    }
}

// A copy of a collection with one field changed, for the matching rules below.
HidInterface With(HidInterface c, const std::function<void(HidInterface&)>& change) {
    change(c);
    return c;
}

TEST(AsusHidAdapter, MatchesEachKindsCollection) {
    const auto keyboard = SimulatedAsusKeyboard::Collection("r", 0x1A85);
    const auto mouse = SimulatedAsusMouse::Collection("r", 0x1A72);
    const auto harpe = SimulatedAsusMouse::Collection("r", 0x1AD0);
    const auto headset = SimulatedAsusHeadset::Collection("r", 0x18D6);
    const auto kb = [](const HidInterface& c) { return AsusHidAdapter::MatchKeyboard(c) != nullptr; };
    const auto ms = [](const HidInterface& c) { return AsusHidAdapter::MatchMouse(c) != nullptr; };
    const auto hs = [](const HidInterface& c) { return AsusHidAdapter::MatchHeadset(c) != nullptr; };
    EXPECT_TRUE(kb(keyboard));
    // A keyboard match needs its interface number, usage, output length and vendor id, and no
    // metadata issue.
    EXPECT_FALSE(kb(With(keyboard, [](auto& c) { c.InterfaceNumber = 0; })));
    EXPECT_FALSE(kb(With(keyboard, [](auto& c) { c.Usage = 2; })));
    EXPECT_FALSE(kb(With(keyboard, [](auto& c) { c.OutputLength = 64; })));
    EXPECT_FALSE(kb(With(keyboard, [](auto& c) { c.MetadataIssue = ReadIssue::AccessDenied; })));
    EXPECT_FALSE(kb(With(keyboard, [](auto& c) { c.VendorId = 0x0B06; })));
    EXPECT_FALSE(kb(mouse));
    EXPECT_TRUE(ms(mouse));
    // Mice accept input length 64 with usage 9 but not 63, need a known interface number, and need
    // their model's usage page: model 0x1AD0 refuses 0xFF00.
    EXPECT_TRUE(ms(With(mouse, [](auto& c) {
        c.InputLength = 64;
        c.Usage = 9;
    })));
    EXPECT_FALSE(ms(With(mouse, [](auto& c) { c.InputLength = 63; })));
    EXPECT_FALSE(ms(With(mouse, [](auto& c) { c.UsagePage = 0xFEFF; })));
    EXPECT_FALSE(ms(With(mouse, [](auto& c) { c.InterfaceNumber = 2; })));
    EXPECT_FALSE(ms(With(mouse, [](auto& c) { c.InterfaceNumber.reset(); })));
    EXPECT_TRUE(ms(harpe));
    EXPECT_FALSE(ms(With(harpe, [](auto& c) { c.UsagePage = 0xFF00; })));
    // Headsets accept the declared feature ids 01,ff or none at all, but not 01, FF with a space
    // or a list without ff; feature length 63 and a product outside the table are refused.
    EXPECT_TRUE(hs(headset));
    EXPECT_TRUE(hs(With(headset, [](auto& c) { c.FeatureReportIds = "01,ff"; })));
    EXPECT_TRUE(hs(With(headset, [](auto& c) { c.FeatureReportIds.reset(); })));
    EXPECT_FALSE(hs(With(headset, [](auto& c) { c.FeatureReportIds = "01, FF"; })));
    EXPECT_FALSE(hs(With(headset, [](auto& c) { c.FeatureReportIds = "02"; })));
    EXPECT_FALSE(hs(With(headset, [](auto& c) { c.FeatureLength = 63; })));
    EXPECT_FALSE(hs(With(headset, [](auto& c) { c.ProductId = 0x18D8; })));
}

TEST(AsusHidAdapter, DetectsOneTargetPerReceiverAndKind) {
    const auto keyboard = SimulatedAsusKeyboard::Collection("kb", 0x1A83);
    const auto second = With(keyboard, [](auto& c) { c.Path = "kb#2"; });
    const auto mouse = SimulatedAsusMouse::Collection("ms", 0x1A72);
    const auto withIds = SimulatedAsusHeadset::Collection("hs", 0x18D6);
    const auto withoutIds = With(withIds, [](auto& c) {
        c.FeatureReportIds.reset();
        c.Path = "hs#plain";
    });
    AsusHidAdapter adapter;

    // Two keyboard collections share receiver kb, and two headset collections share receiver hs
    // and are listed first; the keyboard receiver yields nothing, and the results come mouse
    // first, then headset.
    auto targets = adapter.Detect(DeviceInventory{.Hid = {withoutIds, keyboard, withIds, second, mouse}});
    ASSERT_EQ(targets.size(), 2u);  // the ambiguous keyboard receiver is refused
    // The identity comes from the catalog row, with the receiver id after the asus-mouse: prefix.
    EXPECT_EQ(targets[0].Device, (DeviceIdentity{.Id = "asus-mouse:ms",
                                                 .Name = "ROG Gladius III Aimpoint",
                                                 .Kind = DeviceKind::Mouse,
                                                 .Source = AdaptationSource::Catalog,
                                                 .Verification = VerificationTier::DocsOnly,
                                                 .Connection = DeviceConnection::Receiver,
                                                 .SourceLabel = "华硕无线接收器"}));
    EXPECT_EQ(targets[1].Device.Id, "asus-headset:hs");
    // Of the two headset collections, the one declaring feature report ids is chosen.
    EXPECT_EQ(targets[1].Endpoint, ReceiverEndpoint(withIds));
    EXPECT_EQ(targets[1].Device.Kind, DeviceKind::Headset);

    // The 0x1A83 keyboard reads as UsbCable, and both targets carry the cable label.
    targets = adapter.Detect(DeviceInventory{.Hid = {keyboard, SimulatedAsusHeadset::Collection("cable", 0x18D7)}});
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].Device.Id, "asus:kb");
    EXPECT_EQ(targets[0].Device.Kind, DeviceKind::Keyboard);
    EXPECT_EQ(targets[0].Device.Connection, DeviceConnection::UsbCable);
    EXPECT_EQ(targets[0].Device.SourceLabel, "华硕 USB 直连");
    EXPECT_EQ(targets[1].Device.SourceLabel, "华硕 USB 直连");

    // Two equally described headset collections leave a choice: the receiver is skipped.
    const auto twin = With(withIds, [](auto& c) { c.Path = "hs#twin"; });
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {withIds, twin}}).empty());
    // Declared ids outrank a vendor usage page.
    const auto idsOnGenericPage = With(withIds, [](auto& c) {
        c.UsagePage = 0x000C;
        c.Path = "hs#c";
    });
    targets = adapter.Detect(DeviceInventory{.Hid = {withoutIds, idsOnGenericPage}});
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].Endpoint, ReceiverEndpoint(idsOnGenericPage));
}

TEST(AsusHidAdapter, GateAndMismatchEndReadsAndHeartbeats) {
    auto gate = std::make_shared<SafetyGateStore>();
    auto transport = std::make_shared<SimulatedTransport>();
    SimulatedAsusMouse mouse(*transport, "ms", 0x1A72);
    AsusHidAdapter adapter(gate);
    auto target = adapter.Detect(DeviceInventory{.Hid = {mouse.Device().Collection()}}).at(0);

    // A presence check on an answering mouse returns an update with a battery reading and the
    // receiver connection.
    auto update = adapter.CheckPresence(target, transport, {});
    ASSERT_TRUE(update);
    EXPECT_EQ(update->Link, LinkState::Online);
    EXPECT_EQ(update->Battery->Percentage, 80);
    EXPECT_EQ(update->Connection, DeviceConnection::Receiver);
    EXPECT_EQ(update->DeviceId, "asus-mouse:ms");
    mouse.Silent = true;
    // When silent, the update still comes but reports Asleep with a timeout and no battery.
    update = adapter.CheckPresence(target, transport, {});
    EXPECT_EQ(update->Link, LinkState::Asleep);
    EXPECT_EQ(update->Issue, ReadIssue::Timeout);
    EXPECT_FALSE(update->Battery);

    // Open count before the block; nothing after it may open the device.
    const auto opensBefore = mouse.Device().OpenCount();
    // After the block Detect skips the collection, Read returns the stored reason in its detail
    // without opening the device, and CheckPresence returns nothing.
    gate->Block(mouse.Device().Collection(), "可疑");
    EXPECT_TRUE(adapter.Detect(DeviceInventory{.Hid = {mouse.Device().Collection()}}).empty());
    EXPECT_EQ(adapter.Read(target, transport, {}, {}).Detail, "安全门已拦截：可疑");
    EXPECT_EQ(adapter.CheckPresence(target, transport, {}), std::nullopt);
    EXPECT_EQ(mouse.Device().OpenCount(), opensBefore);

    // An ungated adapter given an endpoint that no longer matches, here interface 5, reads IoError
    // with an Unknown link and gives no presence update.
    AsusHidAdapter ungated;
    target.Endpoint = With(mouse.Device().Collection(), [](auto& c) { c.InterfaceNumber = 5; });
    const auto reading = ungated.Read(target, transport, {}, {});
    EXPECT_EQ(reading.Issue, ReadIssue::IoError);
    EXPECT_EQ(reading.Link, LinkState::Unknown);
    EXPECT_EQ(reading.Detail, "华硕外设控制集合不匹配");
    EXPECT_EQ(ungated.CheckPresence(target, transport, {}), std::nullopt);
    // A serial endpoint is refused the same way, and neither mismatch opened the device.
    target.Endpoint = UsbSerialPort{.ReceiverId = "ms", .Path = "COM4"};
    EXPECT_EQ(ungated.Read(target, transport, {}, {}).Detail, "华硕外设控制集合不匹配");
    EXPECT_EQ(mouse.Device().OpenCount(), opensBefore);
}

}  // namespace
}  // namespace Tovra::Core::Adapters
