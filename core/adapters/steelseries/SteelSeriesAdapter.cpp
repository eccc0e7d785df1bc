/*
 * Detects SteelSeries receivers in the device inventory and reads their battery. Match accepts
 * only collections that fit a model row. Detect groups the matching collections by receiver, picks
 * one per receiver, and skips any receiver the safety gate blocks. Read checks the target again
 * through BeginMatchedRead and then takes one of two paths. The Arctis 7 (2018) and Pro Wireless
 * kinds run a link query and then a level query on one session. Every other kind sends one request
 * and passes the reply to Decode. CheckPresence reuses Read as its heartbeat.
 */
#include "core/adapters/steelseries/SteelSeriesAdapter.h"

#include <algorithm>

#include "core/DeviceCatalog.h"
#include "core/Time.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/HidQuery.h"

namespace Tovra::Core::Adapters {

namespace P = SteelSeriesProtocol;
using Kind = SteelSeriesProtocolKind;
using Reply = std::span<const std::uint8_t>;

namespace {

// Match refuses every collection of any other vendor id.
constexpr std::uint16_t kVendorId = 0x1038;
constexpr const char* kPrefix = "steelseries:";
constexpr const char* kSourceLabel = "赛睿无线接收器";
constexpr const char* kMismatch = "赛睿控制集合不匹配";
constexpr const char* kQueryTimeout = "赛睿接收器查询超时，设备可能正在休眠或已关机";
constexpr const char* kMouseAsleep = "赛睿鼠标处于休眠状态";
constexpr const char* kHeadsetOff = "赛睿耳机未连接或已关机";
constexpr const char* kArctis7Off = "Arctis 7 未连接或已关机";
constexpr const char* kArctisProOff = "Arctis Pro Wireless 未连接或已关机";

// Requests (then zeros to the output length).
constexpr std::uint8_t kB0[] = {0x00, 0xB0};
constexpr std::uint8_t kArctis1Level[] = {0x06, 0x12};
// The link and level requests share report id 0x06, which is the id ReadArctis7_2018 names in its
// OutputCopy.
constexpr std::uint8_t kArctis7Link[] = {0x06, 0x14};
constexpr std::uint8_t kArctis7Level[] = {0x06, 0x18};
constexpr std::uint8_t kArctis9Status[] = {0x00, 0x20};
constexpr std::uint8_t kNovaProStatus[] = {0x06, 0xB0};
constexpr std::uint8_t kAeroxBattery[] = {0x00, 0xD2};
// The only three-byte request: AllowsRequest accepts it only with zeros from index 3 onward.
constexpr std::uint8_t kRival3Battery[] = {0x00, 0xAA, 0x01};
constexpr std::uint8_t kProWirelessState[] = {0x41, 0xAA};
constexpr std::uint8_t kProWirelessLevel[] = {0x40, 0xAA};

// Every kind without its own case, including the five B0 kinds, gets kB0. Arctis7_2018 and
// ArctisProWireless never get here, because Read hands them to their two-step readers first.
Reply OneStepRequest(Kind kind) {
    switch (kind) {
        case Kind::Arctis1:
            return kArctis1Level;
        case Kind::Arctis7:
            return kArctis7Level;
        case Kind::Arctis9:
            return kArctis9Status;
        case Kind::NovaProWireless:
            return kNovaProStatus;
        case Kind::AeroxMouse:
            return kAeroxBattery;
        case Kind::Rival3Mouse:
            return kRival3Battery;
        default:
            return kB0;
    }
}

// Two-step reads report their failures without a detail text.
BatteryReading Silent(const DeviceTarget& target, LinkState link, ReadIssue issue) {
    // Gives no percentage and unknown charging, stamped with the current UTC time, and carries the
    // caller's link state and issue.
    return BatteryReading(target.Device, std::nullopt, false, ChargingState::Unknown, link,
                          DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow()), issue);
}

// Interface 3 first, then the lowest interface number; the receivers expose their battery on it.
int InterfaceThreeFirst(const HidInterface& collection) {
    // Interface 3 ranks 0; every other interface, including a collection with no interface number,
    // ranks 1.
    return collection.InterfaceNumber == 3 ? 0 : 1;
}

}  // namespace

const SteelSeriesModel* SteelSeriesAdapter::Match(const HidInterface& c) {
    // The disabled-path check comes before the vendor check, so a disabled id is refused whatever
    // else it matches.
    if (DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId)) return nullptr;
    if (c.VendorId != kVendorId || c.MetadataIssue != ReadIssue::None) return nullptr;
    if (!c.UsagePage || *c.UsagePage < 0xFF00 || c.InputLength.value_or(0) < 8 || c.OutputLength.value_or(0) < 8)
        return nullptr;
    const auto* model = P::Find(c.ProductId);
    if (!model) return nullptr;
    // A row's usage page and usage restrict matching only when set. B0 and mouse rows set both,
    // Arctis 1 rows set only the page, and other fixed rows set neither.
    if (model->UsagePage && c.UsagePage != model->UsagePage) return nullptr;
    if (model->Usage && c.Usage != model->Usage) return nullptr;
    // An empty interface list accepts any interface. Otherwise the interface number must be
    // present and listed.
    if (!model->Interfaces.empty() &&
        (!c.InterfaceNumber ||
         std::find(model->Interfaces.begin(), model->Interfaces.end(), *c.InterfaceNumber) == model->Interfaces.end()))
        return nullptr;
    // Of the Pro Wireless base station's collections only the one with long output reports takes the
    // queries; the Nova Pro's status frame is 16 bytes.
    if (model->Protocol == Kind::ArctisProWireless && *c.OutputLength <= 30) return nullptr;
    if (model->Protocol == Kind::NovaProWireless && *c.InputLength < 16) return nullptr;
    return model;
}

SteelSeriesDecoded SteelSeriesAdapter::Decode(std::span<const std::uint8_t> reply, SteelSeriesProtocolKind kind) {
    switch (kind) {
        case Kind::Arctis1:
            return P::DecodeArctis1(reply);
        case Kind::Arctis7:
            // True: the one-step Arctis 7 read has no link query, so a level of 0 is taken as
            // offline.
            return P::DecodeArctis7Level(reply, true);
        case Kind::Arctis9:
            return P::DecodeArctis9(reply);
        case Kind::NovaProWireless:
            return P::DecodeNovaPro(reply);
        case Kind::AeroxMouse:
            return P::DecodeAerox(reply);
        case Kind::Rival3Mouse:
            return P::DecodeRival3(reply);
        default:
            return P::DecodeB0(reply, kind);
    }
}

std::vector<DeviceTarget> SteelSeriesAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> matching;
    for (const auto& c : inventory.Hid)
        if (Match(c)) matching.push_back(c);
    std::vector<DeviceTarget> targets;
    // A receiver with several matching collections is read on its preferred one, not refused.
    for (const auto& group : AdapterPattern::GroupByReceiver(matching)) {
        const auto& chosen = AdapterPattern::Preferred(group, InterfaceThreeFirst);
        // A blocked receiver is skipped as a whole; there is no fallback to another of its
        // collections.
        if (AdapterPattern::IsBlocked(gate_.get(), chosen)) continue;
        // This Match cannot return null, because chosen came from the matching collections; it is
        // called again only to get the model row.
        const auto* model = Match(chosen);
        // Slot "0": each receiver yields exactly one device.
        targets.push_back(DeviceTarget{
            .Device = AdapterPattern::CatalogIdentity(kPrefix, chosen, model->Name, model->Kind,
                                                      DeviceConnection::Receiver, std::string(kSourceLabel)),
            .Endpoint = chosen,
            .Slot = "0"});
    }
    return targets;
}

BatteryReading SteelSeriesAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                        const FrameTrace& trace, std::stop_token stop) {
    const auto read = AdapterPattern::BeginMatchedRead(gate_.get(), target, &Match, kMismatch);
    // A gate or mismatch refusal is returned as the reading unchanged.
    if (read.Refusal) return *read.Refusal;
    const auto* endpoint = read.Endpoint;
    const auto* model = read.Model;
    const int outputLength = *endpoint->OutputLength;
    const int inputLength = *endpoint->InputLength;
    if (model->Protocol == Kind::Arctis7_2018)
        return ReadArctis7_2018(target, *endpoint, outputLength, inputLength, *transport, trace, stop);
    if (model->Protocol == Kind::ArctisProWireless)
        return ReadArctisPro(target, *endpoint, outputLength, inputLength, *transport, trace, stop);

    const auto kind = model->Protocol;
    // Encode zero-pads the request to the output length and goes through RequireWhitelisted with
    // AllowsRequest. For example, kAeroxBattery at length 64 becomes 00 D2 followed by 62 zeros.
    const auto request = P::Encode(outputLength, OneStepRequest(kind));
    // The copy names request[0] as the single output report id this session writes.
    const auto session = transport->OpenHid(AdapterPattern::OutputCopy(*endpoint, request[0]), stop);
    // The acceptance test is the kind's own Decode, so only a reply that decoder recognises comes
    // back; otherwise the result is empty and reads as a timeout.
    const auto reply = HidQuery::Output(
        *session, *session, request, inputLength, [kind](Reply r) { return Decode(r, kind).Recognised; }, trace, stop,
        kExchangeTimeoutMs);
    if (!reply) return AdapterPattern::TimeoutReading(target, kQueryTimeout);
    const auto decoded = Decode(*reply, kind);
    // Off decodes are recognised but not connected and carry no percentage, so they fall through
    // to the absent readings.
    if (decoded.Connected && decoded.Percentage)
        return AdapterPattern::OnlineReading(target, *decoded.Percentage, decoded.Charging, decoded.IsEstimated);
    // A sleeping mouse keeps its receiver talking; a headset that is off is simply gone.
    if (model->Kind == DeviceKind::Mouse) return AdapterPattern::AbsentReading(target, LinkState::Asleep, kMouseAsleep);
    return AdapterPattern::AbsentReading(target, LinkState::Offline, kHeadsetOff);
}

BatteryReading SteelSeriesAdapter::ReadArctis7_2018(const DeviceTarget& target, const HidInterface& collection,
                                                    int outputLength, int inputLength, IReceiverTransport& transport,
                                                    const FrameTrace& trace, std::stop_token stop) const {
    // Both requests are built, and so checked against the whitelist, before the session is opened.
    const auto linkRequest = P::Encode(outputLength, kArctis7Link);
    const auto levelRequest = P::Encode(outputLength, kArctis7Level);
    const auto session = transport.OpenHid(AdapterPattern::OutputCopy(collection, 0x06), stop);
    bool connected = false;
    const auto link = HidQuery::Output(
        *session, *session, linkRequest, inputLength,
        [](Reply r) {
            bool ignored = false;
            return P::TryDecodeArctis7Link(r, ignored);
        },
        trace, stop, kExchangeTimeoutMs);
    // A timeout on either step reads as asleep with a Timeout issue and no detail text.
    if (!link) return Silent(target, LinkState::Asleep, ReadIssue::Timeout);
    // The predicate discards the link flag, so the accepted reply is decoded again to fill
    // connected.
    P::TryDecodeArctis7Link(*link, connected);
    if (!connected) return AdapterPattern::AbsentReading(target, LinkState::Offline, kArctis7Off);
    // Here a level of 0 is a real 0 %: the link query already told that the headset is there.
    const auto level = HidQuery::Output(
        *session, *session, levelRequest, inputLength,
        [](Reply r) { return P::DecodeArctis7Level(r, false).Recognised; }, trace, stop, kExchangeTimeoutMs);
    if (!level) return Silent(target, LinkState::Asleep, ReadIssue::Timeout);
    // With zeroMeansOffline false, a recognised level reply always decodes as online, so
    // Percentage is set.
    const auto decoded = P::DecodeArctis7Level(*level, false);
    return AdapterPattern::OnlineReading(target, *decoded.Percentage, ChargingState::Unknown, false);
}

BatteryReading SteelSeriesAdapter::ReadArctisPro(const DeviceTarget& target, const HidInterface& collection,
                                                 int outputLength, int inputLength, IReceiverTransport& transport,
                                                 const FrameTrace& trace, std::stop_token stop) const {
    const auto stateRequest = P::Encode(outputLength, kProWirelessState);
    const auto levelRequest = P::Encode(outputLength, kProWirelessLevel);
    // WARNING: the one read that opens the collection as discovered, on purpose. Every other read
    // opens a copy that names the single output report id it will write, but this base station
    // takes two reports with different ids on one session (0x41 for the state, then 0x40 for the
    // level), and a copy can require only one of them. Do not turn this into OutputCopy.
    const auto session = transport.OpenHid(collection, stop);
    const auto state = HidQuery::Output(
        *session, *session, stateRequest, inputLength,
        [](Reply r) {
            bool ignored = false;
            return P::TryDecodeProWirelessState(r, ignored);
        },
        trace, stop, kExchangeTimeoutMs);
    // As in ReadArctis7_2018: the state query decides presence, and the level is asked only when
    // connected.
    if (!state) return Silent(target, LinkState::Asleep, ReadIssue::Timeout);
    bool connected = false;
    P::TryDecodeProWirelessState(*state, connected);
    if (!connected) return AdapterPattern::AbsentReading(target, LinkState::Offline, kArctisProOff);
    const auto level = HidQuery::Output(
        *session, *session, levelRequest, inputLength,
        [](Reply r) {
            int ignored = 0;
            return P::TryDecodeProWirelessLevel(r, ignored);
        },
        trace, stop, kExchangeTimeoutMs);
    if (!level) return Silent(target, LinkState::Asleep, ReadIssue::Timeout);
    int percentage = 0;
    P::TryDecodeProWirelessLevel(*level, percentage);
    // Marked as estimated because the level arrives in 25 % steps: 0 to 4 times 25.
    return AdapterPattern::OnlineReading(target, percentage, ChargingState::Unknown, true);
}

std::optional<PresenceUpdate> SteelSeriesAdapter::CheckPresence(const DeviceTarget& target,
                                                                const TransportPtr& transport, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    // No presence update is given for a target whose endpoint is gone, no longer matches, or is
    // now blocked.
    if (!endpoint || !Match(*endpoint) || AdapterPattern::IsBlocked(gate_.get(), *endpoint)) return std::nullopt;
    // Runs a full Read with an empty trace and turns its reading into the presence update.
    return AdapterPattern::PresenceFrom(target, Read(target, transport, {}, std::move(stop)));
}

}  // namespace Tovra::Core::Adapters
