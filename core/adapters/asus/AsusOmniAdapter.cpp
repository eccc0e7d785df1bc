/*
 * Finds ROG OMNI receivers in the HID inventory and reads the batteries of the mouse and keyboard
 * paired to them. Detect keeps the receiver's interface-2 vendor collections and groups them per
 * receiver. Each group becomes one target: its endpoint is the control collection and its input
 * collections are the keyboard and mouse collections. ReadDevices first asks the control
 * collection for the pair list in a session of its own. It then reads each paired device it knows
 * through ReadPaired, on that device's companion collection. The gate store can refuse a receiver
 * both when it is detected and when it is read, and every frame is checked against the read-only
 * whitelist before it is sent.
 */
#include "core/adapters/asus/AsusOmniAdapter.h"

#include <algorithm>

#include "core/DeviceCatalog.h"
#include "core/Time.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/HidQuery.h"

namespace Tovra::Core::Adapters {

namespace P = AsusHidProtocol;
using Reply = std::span<const std::uint8_t>;

namespace {

constexpr const char* kPrefix = "asus-omni:";
constexpr const char* kReceiverName = "ASUS ROG OMNI 接收器";
constexpr const char* kSourceLabel = "华硕 OMNI 接收器";
constexpr const char* kMismatch = "OMNI 控制集合不匹配";
constexpr const char* kNothingPaired = "OMNI 接收器暂未读到已配对设备";
constexpr std::uint16_t kKeyboardPage = 0xFF00;
constexpr std::uint16_t kMousePage = 0xFF01;
constexpr std::uint16_t kControlPage = 0xFF02;
constexpr std::uint8_t kControlReportId = 1;
constexpr std::uint8_t kKeyboardReportId = 2;
constexpr std::uint8_t kMouseReportId = 3;

// Returns the first collection in vector order whose usage page matches, or nullptr when there is
// none. The pointer points into `collections`, so it is valid only as long as that vector lives
// unchanged.
const HidInterface* FirstOnPage(const std::vector<HidInterface>& collections, std::uint16_t usagePage) {
    const auto found = std::find_if(collections.begin(), collections.end(),
                                    [&](const HidInterface& c) { return c.UsagePage == usagePage; });
    return found == collections.end() ? nullptr : &*found;
}

// The device behind the receiver, read on `collection` with the battery query of its kind. A
// paired device that is switched off leaves the receiver silent, so silence is Asleep, not an error.
template <typename Decode>
BatteryReading ReadPaired(const DeviceTarget& paired, const HidInterface& collection, std::uint8_t reportId,
                          std::vector<std::uint8_t> request, Decode decode, IReceiverTransport& transport,
                          const FrameTrace& trace, std::stop_token stop) {
    // The pair-list query in ReadDevices turns a refused frame into a failure reading. A refused
    // device frame is handed to RequireWhitelisted instead, so it does not become a reading here.
    AdapterPattern::RequireWhitelisted(P::AllowsRequest(request));
    std::optional<AsusBattery> battery;
    {
        // The session lives only inside this block. It is closed before the reading is built, and
        // before ReadDevices opens the next device's collection.
        const auto session = transport.OpenHid(AdapterPattern::OutputCopy(collection, reportId, reportId), stop);
        // The accept predicate runs the decoder, so an input report that is not a battery reply is
        // skipped rather than answered. If no reply decodes within kExchangeTimeoutMs (500 ms),
        // `reply` stays empty.
        const auto reply = HidQuery::Output(
            *session, *session, request, *collection.InputLength, [&](Reply r) { return decode(r).has_value(); }, trace,
            stop, AsusOmniAdapter::kExchangeTimeoutMs);
        // The accepted reply is decoded a second time to keep the result, because the predicate
        // returns only whether decoding succeeded.
        if (reply) battery = decode(*reply);
    }
    // A decoded Asleep reply and no reply at all both end as an Asleep reading without a
    // percentage. They differ only in the issue: None for a standby reply, Timeout for silence.
    if (battery && !battery->Asleep)
        return AdapterPattern::OnlineReading(paired, battery->Percentage, battery->Charging, battery->IsEstimated);
    return BatteryReading(paired.Device, std::nullopt, false, ChargingState::Unknown, LinkState::Asleep,
                          DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow()),
                          battery ? ReadIssue::None : ReadIssue::Timeout);
}

}  // namespace

// The disabled-path check comes first, so a disabled product is never matched whatever its shape.
// Both Detect and ReadDevices call this, so a target's endpoint is checked again at read time.
bool AsusOmniAdapter::IsOmniCollection(const HidInterface& c) {
    if (DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId)) return false;
    return c.VendorId == P::VendorId && c.ProductId == P::OmniProductId && c.InterfaceNumber == 2 &&
           (c.UsagePage == kKeyboardPage || c.UsagePage == kMousePage || c.UsagePage == kControlPage) &&
           P::IsQueryReportLength(c.InputLength) && P::IsQueryReportLength(c.OutputLength) &&
           c.MetadataIssue == ReadIssue::None;
}

std::vector<DeviceTarget> AsusOmniAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> omni;
    for (const auto& c : inventory.Hid)
        if (IsOmniCollection(c)) omni.push_back(c);
    std::vector<DeviceTarget> targets;
    for (const auto& group : AdapterPattern::GroupByReceiver(omni)) {
        // A second control collection is ignored rather than making the receiver ambiguous: the
        // pair list is the same on either.
        const auto* control = FirstOnPage(group, kControlPage);
        // A receiver without a control collection, or one the gate store blocks, yields no target.
        if (!control || AdapterPattern::IsBlocked(gate_.get(), *control)) continue;
        std::vector<HidInterface> companions;
        for (const auto& c : group)
            if (c.UsagePage == kKeyboardPage || c.UsagePage == kMousePage) companions.push_back(c);
        // A receiver with only a control collection is skipped, because no paired device could be
        // read on it.
        if (companions.empty()) continue;
        // The receiver's identity comes from the control collection. The paired devices later
        // derive their ids from the same collection.
        targets.push_back(DeviceTarget{
            .Device = AdapterPattern::CatalogIdentity(kPrefix, *control, kReceiverName, DeviceKind::Other,
                                                      DeviceConnection::Receiver, std::string(kSourceLabel)),
            .Endpoint = *control,
            .Slot = "0",
            .InputCollections = std::move(companions)});
    }
    return targets;
}

std::vector<BatteryReading> AsusOmniAdapter::ReadDevices(const DeviceTarget& target, const TransportPtr& transport,
                                                         const FrameTrace& trace, std::stop_token stop) {
    const auto* control = AdapterPattern::HidEndpoint(target);
    // A stored target whose endpoint no longer passes IsOmniCollection gets a single IoError
    // reading instead of any exchange.
    if (!control || !IsOmniCollection(*control))
        return {AdapterRegistry::Failure(target, ReadIssue::IoError, kMismatch)};
    if (auto refused = AdapterPattern::GateRefusal(gate_.get(), target, *control)) return {*refused};

    // IsOmniCollection accepted only output and input lengths of 64 or 65, so both optionals
    // dereferenced here hold values.
    const auto request = P::EncodeOmniPairList(*control->OutputLength);
    if (!P::AllowsRequest(request))
        return {AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(AdapterPattern::kWhitelistRefusal))};
    std::vector<std::uint16_t> paired;
    {
        // Closed before the devices are read: each read opens its own collection.
        const auto session =
            transport->OpenHid(AdapterPattern::OutputCopy(*control, kControlReportId, kControlReportId), stop);
        // Only a reply that decodes to a non-empty pair list is accepted. After a timeout `paired`
        // stays empty, no device is read, and the result is an empty vector.
        const auto reply = HidQuery::Output(
            *session, *session, request, *control->InputLength,
            [](Reply r) { return !P::DecodeOmniPairList(r).empty(); }, trace, stop, kExchangeTimeoutMs);
        if (reply) paired = P::DecodeOmniPairList(*reply);
    }

    // Appending ":mouse" or ":kb" keeps the two devices' ids apart from the receiver's id and from
    // each other. The endpoint becomes the companion collection that the device is read on.
    const auto pairedTarget = [&](const HidInterface& collection, const std::string& name, DeviceKind kind,
                                  const char* suffix) {
        auto identity = AdapterPattern::CatalogIdentity(kPrefix, *control, name, kind, DeviceConnection::Receiver,
                                                        std::string(kSourceLabel));
        identity.Id += suffix;
        return DeviceTarget{.Device = std::move(identity), .Endpoint = collection, .Slot = "0"};
    };
    // Searches `paired` in reply order and returns the entry for the first product id found in the
    // table. If the pair list holds two known mice, only the first is read. The pointer refers to
    // a static table that is never changed, so it stays valid.
    const auto firstIn = [&](const auto& table) {
        const auto found =
            std::find_if(paired.begin(), paired.end(), [&](std::uint16_t pid) { return table.contains(pid); });
        return found == paired.end() ? nullptr : &table.at(*found);
    };

    std::vector<BatteryReading> readings;
    const auto* mouseName = firstIn(P::OmniMice());
    const auto* mouseCollection = FirstOnPage(*target.InputCollections, kMousePage);
    // A paired device whose vendor collection is missing from the target is skipped without a
    // reading.
    if (mouseName && mouseCollection) {
        // OMNI mice are always decoded as percentages, with report id 3 both in the query and in
        // the decoder.
        readings.push_back(ReadPaired(
            pairedTarget(*mouseCollection, *mouseName, DeviceKind::Mouse, ":mouse"), *mouseCollection, kMouseReportId,
            P::EncodeMouseBattery(*mouseCollection->OutputLength, kMouseReportId),
            [](Reply r) { return P::TryDecodeMouseBattery(r, AsusMouseScale::Percent, kMouseReportId); }, *transport,
            trace, stop));
    }
    const auto* keyboard = firstIn(P::OmniKeyboards());
    const auto* keyboardCollection = FirstOnPage(*target.InputCollections, kKeyboardPage);
    if (keyboard && keyboardCollection) {
        // The layout is copied into the lambda by value, so the decoder does not depend on the
        // table pointer.
        const auto layout = keyboard->Layout;
        readings.push_back(ReadPaired(
            pairedTarget(*keyboardCollection, keyboard->Name, DeviceKind::Keyboard, ":kb"), *keyboardCollection,
            kKeyboardReportId, P::EncodeKeyboardBattery(*keyboardCollection->OutputLength, kKeyboardReportId),
            [layout](Reply r) { return P::TryDecodeKeyboardBattery(r, layout, kKeyboardReportId); }, *transport, trace,
            stop));
    }
    // Mouse first, then keyboard, and at most one of each. Read relies on this order.
    return readings;
}

BatteryReading AsusOmniAdapter::Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                                     std::stop_token stop) {
    auto readings = ReadDevices(target, transport, trace, std::move(stop));
    // When both devices were read, only the mouse's reading is returned.
    if (!readings.empty()) return std::move(readings.front());
    // Nothing paired was read, either because the pair list was silent or because no known device
    // had its collection.
    return AdapterPattern::TimeoutReading(target, kNothingPaired);
}

}  // namespace Tovra::Core::Adapters
