/*
 * Reads battery and link state from three shapes of vendor-0x1532 headset collections and answers
 * presence probes for them. Detect keeps what Matches accepts, collapses duplicates and drops
 * gate-blocked collections. Read and CheckPresence re-check the endpoint first. They send the
 * IsBlackShark2020 shape through ReadBlackShark2020's feature exchange, and the two
 * IsMediaTekShape shapes through Query's output requests, which accept only replies that
 * TryMediaTek decodes against the request just sent. The only state shared across calls and
 * instances is gSequence.
 */
#include "core/adapters/razer/RazerHeadsetAdapter.h"

#include <atomic>

#include "core/DeviceCatalog.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/HidQuery.h"
#include "core/adapters/StopAwareDelay.h"
#include "core/adapters/razer/RazerHeadsetProtocol.h"

namespace Tovra::Core::Adapters {

namespace H = RazerHeadsetProtocol;

namespace {

constexpr std::string_view kMismatch = "雷蛇耳机控制集合不匹配";
constexpr std::string_view kNotBlackShark = "BlackShark 控制集合不匹配";
constexpr std::string_view kLinkDown = "BlackShark 接收器报告无线链路断开";
constexpr std::string_view kNoBatteryV3 = "未收到匹配的 BlackShark V3 电量回复";
constexpr std::string_view kNoBatteryV2 = "未收到匹配的 BlackShark 21 电量回复";
constexpr std::string_view kLinkNotReady = "BlackShark 无线链路尚未就绪";
constexpr std::string_view kOutOfRange = "BlackShark 百分比超出范围";
constexpr std::string_view kChargingUnknown = "BlackShark 2A 未确认充电状态";
constexpr std::string_view kChargingUnstable = "充电中固件上报百分比不稳定，暂不显示具体数值";
constexpr std::string_view k2020ChargingUnknown = "BlackShark V2 Pro (2020) 未确认充电状态";
constexpr std::string_view k2020NoVoltage = "BlackShark V2 Pro (2020) 接收器报告耳机未连接（电压为 0）";
constexpr std::string_view k2020NoNewReply = "BlackShark V2 Pro (2020) 接收器未收到耳机新回复（关机或超出范围）";
constexpr std::string_view k2020BadReply = "BlackShark V2 Pro (2020) Feature FF 回复格式不符";

// One counter for the whole process: every V2 HyperSpeed request, read or probe, from any
// adapter instance, takes the next number, so two requests in flight never share one.
std::atomic<std::uint32_t> gSequence{0};

// Increments first, then keeps 5 bits, so calls yield 1, 2, …, 31, 0, 1, … For example, the 33rd
// call gives 33 & 0x1F = 1.
std::uint8_t NextSequence() { return static_cast<std::uint8_t>((++gSequence) & 0x1F); }

// Every shape test starts here: vendor 0x1532, metadata read without issue, and no disabled-path
// entry in DeviceCatalog for the vendor and product id.
bool IsVendorCollection(const HidInterface& c) {
    return c.VendorId == 0x1532 && c.MetadataIssue == ReadIssue::None &&
           !DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId);
}

// The output-report shape shared by IsV2HyperSpeed (interface 3) and IsBlackSharkV3 (interface 5):
// usage page 0xFF14, usage 1, and 64-byte input and output reports.
bool IsMediaTekShape(const HidInterface& c, std::uint8_t interfaceNumber) {
    return IsVendorCollection(c) && c.UsagePage == 0xFF14 && c.Usage == 0x0001 && c.InterfaceNumber == interfaceNumber &&
           c.InputLength == 64 && c.OutputLength == 64;
}

// An absent id maps to 0 and, like any id outside the three cases, gets the default name. Among
// matched collections, only PID_V2HyperSpeed reaches the default.
std::string NameOf(std::optional<std::uint16_t> productId) {
    switch (productId.value_or(0)) {
        case H::PID_V2Pro2020: return "Razer BlackShark V2 Pro (2020)";
        case H::PID_V3Pro: return "Razer BlackShark V3 Pro";
        case H::PID_V3: return "Razer BlackShark V3";
        default: return "Razer BlackShark V2 HyperSpeed";
    }
}

// One MediaTek query on an open session: the value, or nullopt when no acceptable reply came in time.
std::optional<std::uint8_t> Query(IHidSession& session, std::uint16_t productId, std::uint8_t command,
                                  const FrameTrace& trace, std::stop_token stop) {
    const std::uint8_t sequence = productId == H::PID_V2HyperSpeed ? NextSequence() : 0;
    const auto request = H::EncodeMediaTek(productId, command, sequence);
    const auto accept = [&](std::span<const std::uint8_t> reply) {
        return H::TryMediaTek(reply, request, productId).has_value();
    };
    const auto reply = HidQuery::Output(session, session, request, static_cast<int>(H::FrameLength), accept, trace,
                                        std::move(stop), RazerHeadsetAdapter::kQueryTimeoutMs);
    if (!reply) return std::nullopt;
    return H::TryMediaTek(*reply, request, productId)->Value;
}

}  // namespace

bool RazerHeadsetAdapter::IsV2HyperSpeed(const HidInterface& c) {
    return c.ProductId == H::PID_V2HyperSpeed && IsMediaTekShape(c, 3);
}

bool RazerHeadsetAdapter::IsBlackSharkV3(const HidInterface& c) {
    return (c.ProductId == H::PID_V3Pro || c.ProductId == H::PID_V3) && IsMediaTekShape(c, 5);
}

// No interface or output-length check here. This shape is matched by a 64-byte feature report and
// is served by feature reads, not by Query.
bool RazerHeadsetAdapter::IsBlackShark2020(const HidInterface& c) {
    return c.ProductId == H::PID_V2Pro2020 && IsVendorCollection(c) && c.UsagePage == 0xFF00 && c.Usage == 0x0001 &&
           c.FeatureLength == 64;
}

bool RazerHeadsetAdapter::Matches(const HidInterface& c) {
    return IsV2HyperSpeed(c) || IsBlackSharkV3(c) || IsBlackShark2020(c);
}

// Every target is a Headset on a receiver with slot "0" and an identity prefixed "razer-headset:".
std::vector<DeviceTarget> RazerHeadsetAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> matching;
    for (const auto& c : inventory.Hid)
        if (Matches(c)) matching.push_back(c);
    std::vector<DeviceTarget> targets;
    for (const auto& c : HidQuery::UniqueCollections(matching)) {
        if (AdapterPattern::IsBlocked(gate_.get(), c)) continue;
        targets.push_back(DeviceTarget{
            .Device = AdapterPattern::CatalogIdentity("razer-headset:", c, NameOf(c.ProductId), DeviceKind::Headset,
                                                      DeviceConnection::Receiver, "雷蛇无线接收器"),
            .Endpoint = c,
            .Slot = "0"});
    }
    return targets;
}

BatteryReading RazerHeadsetAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                         const FrameTrace& trace, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    if (!endpoint) return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(kMismatch));
    // Refusals come before any transport is opened: never-queried targets first, then the gate.
    if (auto refused = AdapterPattern::NeverQueriedRefusal(target)) return *refused;
    if (auto refused = AdapterPattern::GateRefusal(gate_.get(), target, *endpoint)) return *refused;
    // Tested before the output shapes because this shape opens its own feature session.
    if (IsBlackShark2020(*endpoint)) return ReadBlackShark2020(target, *endpoint, transport, trace, stop);
    const bool v2 = IsV2HyperSpeed(*endpoint);
    if (!v2 && !IsBlackSharkV3(*endpoint))
        return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(kNotBlackShark));

    const auto productId = *endpoint->ProductId;
    const auto session = transport->OpenHid(
        AdapterPattern::OutputCopy(*endpoint, H::MediaTekReportId, H::MediaTekReportId), stop);
    if (v2) {
        // No answer to the link query says nothing yet: the battery query decides.
        if (Query(*session, productId, H::CMD_Link, trace, stop) == std::uint8_t{0})
            return AdapterPattern::AbsentReading(target, LinkState::Offline, std::string(kLinkDown));
    }
    const auto level = Query(*session, productId, H::CMD_Battery, trace, stop);
    if (!level) return AdapterPattern::TimeoutReading(target, std::string(v2 ? kNoBatteryV2 : kNoBatteryV3));
    // 0xFF is checked before the range test, so it reads as Offline rather than out of range. 101
    // is InvalidResponse, while 100 is accepted.
    if (*level == 0xFF) return AdapterPattern::AbsentReading(target, LinkState::Offline, std::string(kLinkNotReady));
    if (*level > 100) return AdapterRegistry::Failure(target, ReadIssue::InvalidResponse, std::string(kOutOfRange));

    // The charging query never fails the reading. No reply leaves charging Unknown, and an Unknown
    // result adds a detail.
    const auto chargingValue = Query(*session, productId, H::CMD_Charging, trace, stop);
    const auto charging = chargingValue ? H::MediaTekCharging(*chargingValue) : ChargingState::Unknown;
    auto reading = AdapterPattern::OnlineReading(target, *level, charging, false);
    if (charging == ChargingState::Unknown) reading.Detail = std::string(kChargingUnknown);
    return reading;
}

// The request is written once, then read back up to kFeatureReads times, each read after a
// stop-aware featureDelay_ wait. The first decoded reply that is not Off returns an online
// reading. Off replies only set the flag, unless they carry Raw 0 with byte 1 equal to 0x0F, which
// returns Offline at once.
BatteryReading RazerHeadsetAdapter::ReadBlackShark2020(const DeviceTarget& target, const HidInterface& endpoint,
                                                       const TransportPtr& transport, const FrameTrace& trace,
                                                       std::stop_token stop) const {
    const auto session =
        transport->OpenHid(AdapterPattern::FeatureCopy(endpoint, H::BlackShark2020ReportId), stop);
    const auto request = H::EncodeBlackShark2020();
    session->WriteFeature(request, stop);
    if (trace) trace(FrameDirection::Sent, request);

    // The receiver keeps answering "no new reply" until the headset has answered it; the request
    // is never repeated, only read again.
    bool off = false;
    H::Frame reply{};
    for (int read = 0; read < kFeatureReads; ++read) {
        StopAwareDelay(featureDelay_, stop);
        reply.fill(0);
        reply[0] = H::BlackShark2020ReportId;
        session->ReadFeature(reply, stop);
        if (trace) trace(FrameDirection::Received, reply);
        const auto decoded = H::TryDecodeBlackShark2020(reply);
        // Undecodable frames leave off untouched. If every read is like this, the result is
        // InvalidResponse.
        if (!decoded) continue;
        if (!decoded->Off) {
            BatteryReading reading(target.Device, decoded->Percentage, decoded->Percentage.has_value(),
                                   decoded->Charging, LinkState::Online,
                                   DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow()), ReadIssue::None);
            if (decoded->Charging == ChargingState::Charging) reading.Detail = std::string(kChargingUnstable);
            if (decoded->Charging == ChargingState::Unknown) reading.Detail = std::string(k2020ChargingUnknown);
            return reading;
        }
        if (decoded->Raw == 0 && reply[1] == 0x0F)
            return AdapterPattern::AbsentReading(target, LinkState::Offline, std::string(k2020NoVoltage));
        off = true;
    }
    // For example, reads returning off, off, then an undecodable frame end with off set, so the
    // headset is reported Offline rather than as a bad reply.
    if (off) return AdapterPattern::AbsentReading(target, LinkState::Offline, std::string(k2020NoNewReply));
    return AdapterRegistry::Failure(target, ReadIssue::InvalidResponse, std::string(k2020BadReply));
}

// Returns nullopt, so no probe runs, for a missing, disabled, gate-blocked or unmatched endpoint,
// and for every IsBlackSharkV3 collection.
std::optional<PresenceUpdate> RazerHeadsetAdapter::CheckPresence(const DeviceTarget& target,
                                                                 const TransportPtr& transport,
                                                                 std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    if (!endpoint || DeviceCatalog::IsDisabledPath(*endpoint) || AdapterPattern::IsBlocked(gate_.get(), *endpoint) ||
        !Matches(*endpoint) || IsBlackSharkV3(*endpoint))
        return std::nullopt;
    // The 2020 shape has no lighter probe: a full untraced read runs, and PresenceFrom turns its
    // reading into the update.
    if (IsBlackShark2020(*endpoint))
        return AdapterPattern::PresenceFrom(target, ReadBlackShark2020(target, *endpoint, transport, {}, stop));

    std::optional<std::uint8_t> link;
    {
        const auto session = transport->OpenHid(
            AdapterPattern::OutputCopy(*endpoint, H::MediaTekReportId, H::MediaTekReportId), stop);
        link = Query(*session, *endpoint->ProductId, H::CMD_Link, {}, stop);
    }
    PresenceUpdate update{.ReceiverId = endpoint->ReceiverId, .DeviceId = target.Device.Id};
    // A link value of 0 means Offline and any other value Online. No accepted reply becomes Asleep
    // with a Timeout issue, whereas Read lets that case fall through to the battery query.
    if (link) {
        update.Link = *link == 0 ? LinkState::Offline : LinkState::Online;
        update.Issue = ReadIssue::None;
    } else {
        update.Link = LinkState::Asleep;
        update.Issue = ReadIssue::Timeout;
    }
    return update;
}

}  // namespace Tovra::Core::Adapters
