/*
 * Exercises CorsairAdapter against SimulatedCorsair devices on a simulated HID transport. Detect
 * must yield exactly one target per receiver. Read then sends model-specific request frames and
 * turns the replies into a reading, and CheckPresence reports link, connection and battery. The
 * tests check both the decoded result and the exact frames written. Every written frame must pass
 * CorsairProtocol::AllowsRequest, and no session may stay open afterwards. Further tests pin down
 * which collection shapes Match accepts, how collections are ranked when several belong to one
 * receiver, and that gate or mismatch refusals happen without opening the device.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/DeviceCatalog.h"
#include "core/adapters/corsair/CorsairAdapter.h"
#include "tests/support/AdapterRefusals.h"
#include "tests/support/InterceptingTransport.h"
#include "tests/support/Printers.h"
#include "tests/support/SimulatedCorsair.h"

namespace Tovra::Core::Adapters {
namespace {

using Testing::ByteVector;
using Testing::Hex;
using Testing::InterceptingTransport;
using Testing::Padded;
using Testing::SimulatedCorsair;
using Testing::SimulatedTransport;
namespace P = CorsairProtocol;
using C = ChargingState;

// A count other than one records a failure but still returns a default DeviceTarget. This lets the
// calling test keep running instead of indexing an empty vector.
DeviceTarget OnlyTarget(const CorsairAdapter& adapter, std::vector<HidInterface> collections) {
    auto targets = adapter.Detect(DeviceInventory{.Hid = std::move(collections)});
    EXPECT_EQ(targets.size(), 1u);
    return targets.empty() ? DeviceTarget{} : targets[0];
}

// Setup changes the simulated device before the read. Writes is the full, ordered list of frames
// expected on the wire. Detail is set only when the reading carries a message, as in the
// VoidEliteOff case.
struct ReadCase {
    const char* Name;
    std::uint16_t ProductId;
    std::function<void(SimulatedCorsair&)> Setup;
    std::optional<int> Percentage;
    ChargingState Charging;
    LinkState Link;
    ReadIssue Issue;
    std::optional<std::string> Detail;
    std::vector<ByteVector> Writes;
};

TEST(CorsairAdapter, ReadsEachProtocolKind) {
    // Cases that use none read the simulator's defaults, which decode to 55 percent.
    const auto none = [](SimulatedCorsair&) {};
    // bare pads a hex frame to 64 bytes, the report length that most Bragi cases use.
    const auto bare = [](const char* hex) { return Padded(hex, 64); };
    // These three frames are written ahead of the battery request whenever the device needs a
    // warm-up.
    const auto warmUp = std::vector<ByteVector>{bare("02 08 02 13"), bare("02 08 02 12"), bare("02 09 02 12")};
    // first is taken by value, so appending the remaining frames never changes the shared warmUp
    // list.
    const auto then = [](std::vector<ByteVector> first, std::vector<ByteVector> rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    // Several rules show up across these cases. A level out of range or with no answer becomes
    // Asleep with a Timeout and no percentage. A zero level is refused for FramedZeroIsNoAnswer
    // but read as 0 percent and Charging for Hs80UsbAlwaysCharging. A charging value the decoder
    // does not understand, or none at all, leaves the state Unknown while the percentage stays.
    // Tenths of 995 truncate to 99.
    const ReadCase cases[] = {
        {"VoidElite", 0x0A55, none, 55, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt,
         {Padded("C9 64", 32)}},
        {"VoidEliteCharging", 0x0A55, [](auto& d) { d.VoidEliteStatus = 5; }, 55, C::Charging, LinkState::Online,
         ReadIssue::None, std::nullopt, {Padded("C9 64", 32)}},
        {"VoidEliteOff", 0x0A55, [](auto& d) { d.VoidEliteStatus = 0; }, std::nullopt, C::Unknown,
         LinkState::Offline, ReadIssue::None, "Corsair Void Elite 未连接或已关机", {Padded("C9 64", 32)}},
        {"VoidEliteLevelAbove100", 0x0A55, [](auto& d) { d.Tenths = 1010; }, std::nullopt, C::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, std::nullopt, {Padded("C9 64", 32)}},
        {"FramedMouse", 0x1BDC, none, 55, C::Unknown, LinkState::Online, ReadIssue::None, std::nullopt,
         {Padded("00 09 02 0F", 65)}},
        {"FramedZeroIsNoAnswer", 0x1B7F, [](auto& d) { d.Tenths = 0; }, std::nullopt, C::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, std::nullopt, {Padded("00 09 02 0F", 65)}},
        {"BareReceiver", 0x0A3E, [](auto& d) { d.ChargingValue = 1; d.ShortReceiverForm = true; }, 55,
         C::Charging, LinkState::Online, ReadIssue::None, std::nullopt, {bare("02 09 02 0F"), bare("02 09 02 10")}},
        {"BareCableAsksTarget8", 0x0A3D, none, 55, C::NotCharging, LinkState::Online, ReadIssue::None, std::nullopt,
         {bare("02 08 02 0F"), bare("02 08 02 10")}},
        {"BareCableRefusesReceiverIndex", 0x0A3D, [](auto& d) { d.ForceIndex = 1; }, std::nullopt, C::Unknown,
         LinkState::Asleep, ReadIssue::Timeout, std::nullopt, {bare("02 08 02 0F")}},
        {"BareChargingSilent", 0x0A64, [](auto& d) { d.ChargingValue.reset(); }, 55, C::Unknown,
         LinkState::Online, ReadIssue::None, std::nullopt, {bare("02 09 02 0F"), bare("02 09 02 10")}},
        {"BareChargingUnknownValue", 0x0A62, [](auto& d) { d.ChargingValue = 3; }, 55, C::Unknown,
         LinkState::Online, ReadIssue::None, std::nullopt, {bare("02 08 02 0F"), bare("02 08 02 10")}},
        {"BareSessionWarmsUp", 0x0A40, [](auto& d) { d.NeedsWarmUp = true; }, 55, C::NotCharging,
         LinkState::Online, ReadIssue::None, std::nullopt, then(warmUp, {bare("02 09 02 0F"), bare("02 09 02 10")})},
        {"Hs80UsbAlwaysCharging", 0x0A69, [](auto& d) { d.Tenths = 0; }, 0, C::Charging, LinkState::Online,
         ReadIssue::None, std::nullopt, {bare("02 08 02 0F")}},
        {"VoidV2Bare64", 0x2A08, [](auto& d) { d.NeedsWarmUp = true; d.Tenths = 995; }, 99, C::Unknown,
         LinkState::Online, ReadIssue::None, std::nullopt, then(warmUp, {bare("02 09 02 0F")})},
        {"VoidV2Silent", 0x0A97, [](auto& d) { d.Tenths.reset(); }, std::nullopt, C::Unknown, LinkState::Asleep,
         ReadIssue::Timeout, std::nullopt, then(warmUp, {bare("02 09 02 0F")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh transport and device per case keep the written-frame and open records separate
        // for each case.
        auto simulated = std::make_shared<SimulatedTransport>();
        const auto collection = SimulatedCorsair::Collection("r", c.ProductId);
        SimulatedCorsair device(*simulated, collection);
        c.Setup(device);
        // The intercepting wrapper counts sessions opened through it, so the check at the end can
        // prove that Read closed every session on every path, timeouts included.
        auto transport = std::make_shared<InterceptingTransport>(simulated);
        CorsairAdapter adapter;
        const auto target = OnlyTarget(adapter, {collection});
        const auto reading = adapter.Read(target, transport, {}, {});
        EXPECT_EQ(reading.Device, target.Device);
        EXPECT_EQ(reading.Percentage, c.Percentage);
        // A Corsair reading is never marked as estimated in any of these cases.
        EXPECT_FALSE(reading.IsEstimated);
        EXPECT_EQ(reading.Charging, c.Charging);
        EXPECT_EQ(reading.Link, c.Link);
        EXPECT_EQ(reading.Issue, c.Issue);
        EXPECT_EQ(reading.Detail, c.Detail);
        const auto written = device.Device().Written();
        EXPECT_EQ(written, c.Writes);
        // Matching the expected list is not enough on its own. Each frame must also pass the
        // protocol whitelist.
        for (const auto& frame : written) EXPECT_TRUE(P::AllowsRequest(frame)) << Hex(frame);
        EXPECT_EQ(transport->LiveSessions(), 0);
    }
}

// For each framing, this checks the report ids requested when the device is opened and the last
// frame sent. For example, product 0x2A08 with a 64-byte output gets output id 0x02 and request
// "02 09 02 0F". Product 0x2A02 with a 65-byte output gets id 0x00 and the same request shifted
// behind a leading 00.
TEST(CorsairAdapter, OpensCopiesWithTheFramingsReportIds) {
    struct Expected {
        std::uint16_t ProductId;
        std::uint16_t ReportLength;
        std::optional<std::uint8_t> Output;
        std::optional<std::uint8_t> Input;
        ByteVector LastRequest;
    };
    for (const auto& e : {Expected{0x0A55, 32, 0xC9, 0x64, Padded("C9 64", 32)},
                          Expected{0x1BDC, 65, 0x00, std::nullopt, Padded("00 09 02 0F", 65)},
                          Expected{0x0A3E, 64, 0x02, 0x01, Padded("02 09 02 10", 64)},
                          Expected{0x0A69, 64, 0x02, 0x01, Padded("02 08 02 0F", 64)},
                          Expected{0x2A08, 64, 0x02, std::nullopt, Padded("02 09 02 0F", 64)},
                          Expected{0x2A02, 65, 0x00, std::nullopt, Padded("00 02 09 02 0F", 65)}}) {
        SCOPED_TRACE(Hex(e.LastRequest));
        auto transport = std::make_shared<SimulatedTransport>();
        auto collection = SimulatedCorsair::Collection("r", e.ProductId);
        collection.OutputLength = e.ReportLength;
        // The input length is raised to at least 64, so 32 becomes 64 and 65 stays 65. Only the
        // output length then decides the framing.
        collection.InputLength = std::max<std::uint16_t>(e.ReportLength, 64);
        SimulatedCorsair device(*transport, collection);
        CorsairAdapter adapter;
        adapter.Read(OnlyTarget(adapter, {collection}), transport, {}, {});
        const auto opens = device.Device().Opens();
        // A single read opens the device exactly once, including for the sessions with a warm-up.
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].RequiredOutputReportId, e.Output);
        EXPECT_EQ(opens[0].RequiredInputReportId, e.Input);
        const auto written = device.Device().Written();
        ASSERT_FALSE(written.empty());
        // Only the last frame is compared, because warm-up or charging requests may come before
        // it.
        EXPECT_EQ(written.back(), e.LastRequest);
        for (const auto& frame : written) EXPECT_TRUE(P::AllowsRequest(frame)) << Hex(frame);
    }
}

// with builds the default collection for a product id, applies one change, and reports whether
// Match still returns a model.
TEST(CorsairAdapter, MatchesOnlyTheProtocolsCollectionShape) {
    const auto with = [](std::uint16_t pid, auto change) {
        auto c = SimulatedCorsair::Collection("r", pid);
        change(c);
        return CorsairAdapter::Match(c) != nullptr;
    };
    // 0x2A08 needs an interface number and refuses interface 3. It still matches under usage page
    // 0xFF9A with a 65-byte input, but not under 0xFEFF.
    EXPECT_TRUE(with(0x2A08, [](auto&) {}));
    EXPECT_FALSE(with(0x2A08, [](auto& c) { c.InterfaceNumber.reset(); }));
    EXPECT_FALSE(with(0x2A08, [](auto& c) { c.InterfaceNumber = 3; }));
    EXPECT_TRUE(with(0x2A08, [](auto& c) { c.UsagePage = 0xFF9A; c.Usage = 0x0007; c.InputLength = 65; }));
    EXPECT_FALSE(with(0x2A08, [](auto& c) { c.UsagePage = 0xFEFF; }));
    // 0x0A69 accepts a missing interface number and usage 2, but refuses interface 2.
    EXPECT_TRUE(with(0x0A69, [](auto& c) { c.InterfaceNumber.reset(); c.Usage = 0x0002; }));
    EXPECT_FALSE(with(0x0A69, [](auto& c) { c.InterfaceNumber = 2; }));
    // 0x1BDC is strict about its output length and accepts a change to its input length.
    EXPECT_FALSE(with(0x1BDC, [](auto& c) { c.OutputLength = 64; }));
    EXPECT_TRUE(with(0x1BDC, [](auto& c) { c.InputLength = 64; }));
    EXPECT_FALSE(with(0x0A3E, [](auto& c) { c.Usage = 0x0002; }));
    EXPECT_FALSE(with(0x0A3E, [](auto& c) { c.OutputLength = 65; }));
    // 0x0A55 tolerates a missing interface number. It is refused when given interface 0, a 4-byte
    // input, a different vendor id, a metadata issue, or no usage page.
    EXPECT_TRUE(with(0x0A55, [](auto& c) { c.InterfaceNumber.reset(); }));
    EXPECT_FALSE(with(0x0A55, [](auto& c) { c.InterfaceNumber = 0; }));
    EXPECT_FALSE(with(0x0A55, [](auto& c) { c.InputLength = 4; }));
    EXPECT_FALSE(with(0x0A55, [](auto& c) { c.VendorId = 0x1B1D; }));
    EXPECT_FALSE(with(0x0A55, [](auto& c) { c.MetadataIssue = ReadIssue::AccessDenied; }));
    EXPECT_FALSE(with(0x0A55, [](auto& c) { c.UsagePage.reset(); }));
}

// Each group of collections shares one receiver path prefix, so Detect has to merge each group
// into a single target and pick which collection becomes its endpoint.
TEST(CorsairAdapter, DetectsOneCollectionPerReceiver) {
    CorsairAdapter adapter;
    auto usage2 = SimulatedCorsair::Collection("r", 0x2A08);
    usage2.Path = "r#a";
    usage2.Usage = 0x0002;
    usage2.InterfaceNumber = 4;
    auto usage1 = usage2;
    usage1.Path = "r#b";
    usage1.Usage = 0x0001;
    // Both must sit on interface 4 for this model; usage 1 wins whatever the order.
    EXPECT_EQ(OnlyTarget(adapter, {usage2, usage1}).Endpoint, ReceiverEndpoint(usage1));

    // For kinds that allow any interface, usage 1 still beats a lower interface number.
    auto hs80Usage2 = SimulatedCorsair::Collection("h", 0x0A69);
    // Only the usage-2 collection loses its interface number. It still loses to usage 1.
    hs80Usage2.Path = "h#a";
    hs80Usage2.Usage = 0x0002;
    hs80Usage2.InterfaceNumber.reset();
    auto hs80Usage1 = SimulatedCorsair::Collection("h", 0x0A69);
    hs80Usage1.Path = "h#b";
    EXPECT_EQ(OnlyTarget(adapter, {hs80Usage2, hs80Usage1}).Endpoint, ReceiverEndpoint(hs80Usage1));

    // The identity comes from the collection path ("corsair:" followed by the path) and from the
    // catalog. The verification tier falls back to DocsOnly only when the catalog has no entry,
    // which keeps the expected value in step with the catalog.
    const auto cable = OnlyTarget(adapter, {SimulatedCorsair::Collection("Cable-1", 0x0A3D)});
    const auto* entry = DeviceCatalog::FindEntry(0x1B1C, 0x0A3D);
    EXPECT_EQ(cable.Device, (DeviceIdentity{.Id = "corsair:Cable-1", .Name = "Corsair Virtuoso RGB Wireless SE",
                                            .Kind = DeviceKind::Headset, .Source = AdaptationSource::Catalog,
                                            .Verification = entry ? entry->Verification : VerificationTier::DocsOnly,
                                            .Connection = DeviceConnection::UsbCable, .SourceLabel = "海盗船 USB 直连"}));
    // The cable connection reports slot "0".
    EXPECT_EQ(cable.Slot, "0");
    // The keyboard model in the table is detected as a keyboard on a receiver, with the receiver
    // source label.
    const auto keyboard = OnlyTarget(adapter, {SimulatedCorsair::Collection("k", 0x2B07)});
    EXPECT_EQ(keyboard.Device.Kind, DeviceKind::Keyboard);
    EXPECT_EQ(keyboard.Device.Connection, DeviceConnection::Receiver);
    EXPECT_EQ(keyboard.Device.SourceLabel, "海盗船无线接收器");
}

// The mismatched copy differs only in its 65-byte output length, which Match refuses for 0x0A3E.
// The shared helper checks both refusals and confirms that neither opens the device.
TEST(CorsairAdapter, GateAndMismatchRefuseWithoutOpening) {
    const auto collection = SimulatedCorsair::Collection("r", 0x0A3E);
    auto mismatched = collection;
    mismatched.OutputLength = 65;
    Testing::ExpectGateAndMismatchRefusals<CorsairAdapter>(collection, mismatched, "海盗船控制集合不匹配");
}

// The connection kind comes from the model table, so it must stay the same whether the device
// answers or not.
TEST(CorsairAdapter, HeartbeatCarriesTheConnection) {
    for (const auto& [pid, connection] : {std::pair{std::uint16_t{0x0A3D}, DeviceConnection::UsbCable},
                                          std::pair{std::uint16_t{0x0A3E}, DeviceConnection::Receiver}}) {
        auto transport = std::make_shared<SimulatedTransport>();
        SimulatedCorsair device(*transport, SimulatedCorsair::Collection("r", pid));
        CorsairAdapter adapter;
        const auto target = OnlyTarget(adapter, {SimulatedCorsair::Collection("r", pid)});
        auto update = adapter.CheckPresence(target, transport, {});
        ASSERT_TRUE(update);
        EXPECT_EQ(update->Connection, connection);
        EXPECT_EQ(update->Link, LinkState::Online);
        // The device id is "corsair:" followed by the collection path.
        EXPECT_EQ(update->DeviceId, "corsair:r");
        ASSERT_TRUE(update->Battery);
        EXPECT_EQ(update->Battery->Percentage, 55);
        // Clearing Tenths makes the device stop answering the battery request. The second check
        // then has to report a timeout but keep the connection.
        device.Tenths.reset();
        update = adapter.CheckPresence(target, transport, {});
        EXPECT_EQ(update->Link, LinkState::Asleep);
        EXPECT_EQ(update->Issue, ReadIssue::Timeout);
        EXPECT_FALSE(update->Battery);
        EXPECT_EQ(update->Connection, connection);
    }
}

// SendReadOnlySession is called directly on a session opened for a plain device added with AddHid.
// This isolates the warm-up from any reply handling.
TEST(CorsairAdapter, WarmUpIgnoresSilenceAndSkipsRefusedFrames) {
    auto transport = std::make_shared<SimulatedTransport>();
    auto& device = transport->AddHid(SimulatedCorsair::Collection("r", 0x0A40));
    auto session = transport->OpenHid(SimulatedCorsair::Collection("r", 0x0A40), {});
    // The first length matches the collection's 64-byte output report.
    CorsairAdapter::SendReadOnlySession(*session, 64, 64, {}, {});
    EXPECT_EQ(device.Written().size(), 3u);  // nobody answered; each waited its 250 ms and moved on
    // A report length none of the framings allows: nothing at all is sent.
    auto odd = SimulatedCorsair::Collection("o", 0x0A40);
    odd.OutputLength = 48;
    auto& oddDevice = transport->AddHid(odd);
    auto oddSession = transport->OpenHid(odd, {});
    // At a 48-byte output length no warm-up frame can be built, so the session writes nothing
    // instead of sending a frame with the wrong shape.
    CorsairAdapter::SendReadOnlySession(*oddSession, 48, 64, {}, {});
    EXPECT_TRUE(oddDevice.Written().empty());
}

}  // namespace
}  // namespace Tovra::Core::Adapters
