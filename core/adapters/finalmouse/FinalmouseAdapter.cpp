/*
 * Reads a vendor collection behind a receiver. Detect groups the inventory's receiver collections
 * by receiver and lists a target when a group has exactly one vendor collection. A catalogued
 * receiver with none or several still gets a target whose reads fail with a reason. Read opens
 * QueryEndpoint's copy of the collection and runs Query exchanges in order: link, then percentage,
 * then voltage only when no usable percentage came back, then charging. Each exchange writes one
 * output report and reads up to kMaxReports input reports within kQueryMs. CheckPresence sends
 * only the link query; a reply that does not parse on a generically matched target goes to
 * BlockGeneric, and a valid one is recorded by Confirm.
 */
#include "core/adapters/finalmouse/FinalmouseAdapter.h"

#include <algorithm>

#include "core/DeviceCatalog.h"
#include "core/Errors.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/StopTimer.h"
#include "core/threading/StopLink.h"

namespace Tovra::Core::Adapters {

namespace P = FinalmouseProtocol;

namespace {

// Joined to the receiver id to form each target's id.
constexpr const char* kPrefix = "ulx:";
constexpr const char* kCatalogName = "Finalmouse UltralightX";
constexpr const char* kWrongType = "ULX 接口类型不匹配";
constexpr const char* kNoDescriptor = "无法读取 HID 描述符";
constexpr const char* kNoVendorCollection = "未找到 FF00:0001、输入和输出均为 64 字节的 HID 集合";
constexpr const char* kLinkMalformed = "链路状态回复格式不符合 ULX 协议";
constexpr const char* kLinkTimeout = "链路状态查询超时，设备可能正在休眠";
constexpr const char* kNotLinked = "无线链路未连接，接收器无法区分休眠和关机";
constexpr const char* kOutOfRange = "百分比或电压超出有效范围";
constexpr const char* kNothing = "百分比和电压均未收到有效回复";
constexpr const char* kChargingTimeout = "充电状态查询超时";
constexpr const char* kChargingUnknown = "充电状态字节未知";
constexpr const char* kReadBlockReason = "ULX 链路状态查询回复格式不符合协议";
constexpr const char* kProbeBlockReason = "ULX 心跳链路回复格式不符合协议";
constexpr const char* kAmbiguous = "同一接收器存在多个匹配的 ULX 厂商集合";
constexpr const char* kAmbiguousMetadata = "有多个匹配的 ULX 厂商集合";

DateTimeOffset Now() { return DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow()); }

// A receiver listed although it cannot be read: its reads end with the reason its collection carries.
DeviceTarget ListedTarget(const std::string& receiverId, HidInterface endpoint) {
    // Read then fails at its metadata check or, for a collection without a metadata issue, at the
    // vendor-collection check.
    return DeviceTarget{
        .Device = DeviceIdentity{.Id = kPrefix + receiverId, .Name = kCatalogName, .Kind = DeviceKind::Mouse,
                                 .Source = AdaptationSource::Catalog, .Verification = VerificationTier::DocsOnly,
                                 .Connection = DeviceConnection::Receiver},
        .Endpoint = std::move(endpoint),
    };
}

}  // namespace

// Pins the report ids the session uses: input id 5 always, output id 5 for the 0303 layout and 4
// otherwise, and no feature id.
HidInterface FinalmouseAdapter::QueryEndpoint(HidInterface collection) {
    const bool layout0303 = Has0303Layout(collection);
    collection.RequiredInputReportId = 5;
    collection.RequiredOutputReportId = layout0303 ? 5 : 4;
    collection.RequiredFeatureReportId.reset();
    return collection;
}

std::vector<DeviceTarget> FinalmouseAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> receivers;
    // Only receiver collections take part; IsReceiver decides which.
    std::copy_if(inventory.Hid.begin(), inventory.Hid.end(), std::back_inserter(receivers), IsReceiver);
    std::vector<DeviceTarget> targets;
    for (const auto& group : AdapterPattern::GroupByReceiver(receivers)) {
        std::vector<const HidInterface*> vendor;
        bool catalogued = false;
        for (const auto& collection : group) {
            // Stops collecting at two: two are enough to know the group is ambiguous.
            if (IsVendorCollection(collection) && vendor.size() < 2) vendor.push_back(&collection);
            // The group counts as catalogued when any of its collections has a catalog product id.
            catalogued = catalogued || IsCatalogPid(collection.ProductId);
        }
        const auto& receiverId = group.front().ReceiverId;
        if (vendor.size() == 1) {
            const auto& collection = *vendor.front();
            if (DeviceCatalog::FindDisabledPath(collection.VendorId, collection.ProductId)) continue;
            if (AdapterPattern::IsBlocked(gate_.get(), collection)) continue;
            DeviceIdentity identity;
            // A catalog product id gives a catalog identity; anything else gets a Generic source,
            // the only source BlockGeneric acts on.
            if (IsCatalogPid(collection.ProductId)) {
                identity = AdapterPattern::CatalogIdentity(kPrefix, collection, kCatalogName, DeviceKind::Mouse,
                                                           DeviceConnection::Receiver, "Finalmouse 接收器");
            } else {
                identity = DeviceIdentity{.Id = kPrefix + collection.ReceiverId, .Name = "Finalmouse ULX",
                                          .Kind = DeviceKind::Mouse, .Source = AdaptationSource::Generic,
                                          .Verification = VerificationTier::DocsOnly,
                                          .Connection = DeviceConnection::Receiver,
                                          .SourceLabel = "Finalmouse 接收器"};
            }
            targets.push_back(DeviceTarget{.Device = std::move(identity), .Endpoint = collection});
        } else if (vendor.size() > 1) {
            // Several vendor collections: the rejection is recorded against the first, and only a
            // catalogued receiver is still listed. Its first collection is marked IoError so every
            // read reports the ambiguity.
            if (gate_) gate_->RecordRejection(*vendor.front(), 1, kAmbiguous);
            if (!catalogued) continue;
            auto endpoint = *vendor.front();
            endpoint.MetadataIssue = ReadIssue::IoError;
            endpoint.MetadataError = kAmbiguousMetadata;
            targets.push_back(ListedTarget(receiverId, std::move(endpoint)));
        } else if (catalogued) {
            // Prefers a collection carrying a metadata error, whose reason Read can then report;
            // otherwise the group's first collection.
            const auto withError = std::find_if(group.begin(), group.end(),
                                                [](const HidInterface& c) { return c.MetadataError.has_value(); });
            targets.push_back(ListedTarget(receiverId, withError != group.end() ? *withError : group.front()));
        }
    }
    return targets;
}

FinalmouseAdapter::QueryResult FinalmouseAdapter::Query(IHidSession& session, UlxQuery query,
                                                        const FrameTrace& trace, std::stop_token stop) {
    std::stop_source linked;
    const auto fromCaller = LinkStop(stop, linked);
    // The caller's stop is linked to a local source that also gets a kQueryMs timer, so the
    // exchange ends at whichever comes first.
    const auto limit = StopAfter(linked, std::chrono::milliseconds(kQueryMs));
    const auto token = linked.get_token();
    const auto request = P::Encode(query);
    std::vector<std::uint8_t> buffer(64);
    QueryResult result;
    try {
        session.WriteOutput(request, token);
        if (trace) trace(FrameDirection::Sent, request);
        for (int report = 0; report < kMaxReports; ++report) {
            ThrowIfStopRequested(token);
            const int count = session.ReadInput(buffer, token);
            // Set as soon as any read returns, even an undecodable one, so callers can tell a
            // malformed reply from silence.
            result.Received = true;
            const auto reply =
                std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(std::clamp(count, 0, 64)));
            if (trace) trace(FrameDirection::Received, reply);
            // Only the reply to this query yields a payload; other reports are read past, up to
            // kMaxReports.
            if (const auto payload = P::TryReadPayload(reply, query)) {
                result.Payload.emplace(payload->begin(), payload->end());
                return result;
            }
        }
    } catch (const OperationCanceledError&) {
        // A cancel from the local timer ends the query with what it has so far; only the caller's
        // stop is rethrown.
        if (stop.stop_requested()) throw;
    }
    return result;
}

// Called only when a reply arrived but did not parse; a timeout never blocks.
void FinalmouseAdapter::BlockGeneric(const DeviceTarget& target, const HidInterface& endpoint, const char* reason) {
    // Only a collection reached by its shape alone; the catalogued receiver is never blocked.
    if (target.Device.Source == AdaptationSource::Generic) confirmed_.BlockUnlessConfirmed(gate_.get(), endpoint, reason);
}

BatteryReading FinalmouseAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                       const FrameTrace& trace, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    // Checks run before any session opens: endpoint type, descriptor metadata, the
    // vendor-collection shape, then the never-queried and gate refusals.
    if (!endpoint) return AdapterRegistry::Failure(target, ReadIssue::IoError, kWrongType);
    if (endpoint->MetadataIssue != ReadIssue::None)
        return AdapterRegistry::Failure(target, endpoint->MetadataIssue, endpoint->MetadataError.value_or(kNoDescriptor));
    if (!IsVendorCollection(*endpoint)) return AdapterRegistry::Failure(target, ReadIssue::IoError, kNoVendorCollection);
    if (auto refusal = AdapterPattern::NeverQueriedRefusal(target)) return std::move(*refusal);
    if (auto refusal = AdapterPattern::GateRefusal(gate_.get(), target, *endpoint)) return std::move(*refusal);

    // One session serves every query of this read.
    const auto session = transport->OpenHid(QueryEndpoint(*endpoint), stop);
    const auto link = Query(*session, UlxQuery::Link, trace, stop);
    if (!link.Payload) {
        // Silence gives a timeout reading; a reply that does not parse may block a generic target
        // and gives InvalidResponse.
        if (!link.Received) return AdapterPattern::TimeoutReading(target, kLinkTimeout);
        BlockGeneric(target, *endpoint, kReadBlockReason);
        return AdapterRegistry::Failure(target, ReadIssue::InvalidResponse, kLinkMalformed);
    }
    Confirm(endpoint->Path);
    // A link byte of 0 ends the read as Asleep, since the receiver cannot tell sleep from
    // power-off.
    if (link.Payload->at(0) == 0) return AdapterPattern::AbsentReading(target, LinkState::Asleep, kNotLinked);

    std::optional<int> percentage;
    bool estimated = false;
    bool outOfRange = false;
    if (const auto level = Query(*session, UlxQuery::Percentage, trace, stop).Payload) {
        // A byte above 100 is dropped and marked out of range, and voltage is tried. Example: 101
        // sets outOfRange; then a voltage VoltagePercentage accepts gives an estimated percentage.
        if (level->at(0) <= 100) percentage = level->at(0);
        else outOfRange = true;
    }
    if (!percentage) {
        if (const auto voltage = Query(*session, UlxQuery::Voltage, trace, stop).Payload) {
            percentage = P::VoltagePercentage(*voltage);
            estimated = percentage.has_value();
            // Out of range also when the voltage reply came back but gave no percentage.
            outOfRange = outOfRange || !percentage;
        }
    }
    const auto charge = Query(*session, UlxQuery::Charging, trace, stop).Payload;
    auto charging = ChargingState::Unknown;
    // Charging byte 0 means not charging and 1 charging; any other value, or no reply, stays
    // Unknown.
    if (charge && charge->at(0) == 0) charging = ChargingState::NotCharging;
    if (charge && charge->at(0) == 1) charging = ChargingState::Charging;

    auto issue = ReadIssue::None;
    std::optional<std::string> detail;
    // Without a percentage the issue is InvalidResponse if a value was out of range, else Timeout;
    // with one, charging trouble only sets the detail and the issue stays None.
    if (!percentage) {
        issue = outOfRange ? ReadIssue::InvalidResponse : ReadIssue::Timeout;
        detail = outOfRange ? kOutOfRange : kNothing;
    } else if (!charge) {
        detail = kChargingTimeout;
    } else if (charging == ChargingState::Unknown) {
        detail = kChargingUnknown;
    }
    return BatteryReading(target.Device, percentage, estimated, charging, LinkState::Online, Now(), issue,
                          std::move(detail));
}

std::optional<PresenceUpdate> FinalmouseAdapter::CheckPresence(const DeviceTarget& target,
                                                               const TransportPtr& transport, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    // No update for a non-HID or non-vendor endpoint, one the catalog disables, or one the gate
    // blocks.
    if (!endpoint || !IsVendorCollection(*endpoint) ||
        DeviceCatalog::FindDisabledPath(endpoint->VendorId, endpoint->ProductId) ||
        AdapterPattern::IsBlocked(gate_.get(), *endpoint))
        return std::nullopt;
    const auto session = transport->OpenHid(QueryEndpoint(*endpoint), stop);
    const auto link = Query(*session, UlxQuery::Link, {}, stop);
    PresenceUpdate update{.ReceiverId = endpoint->ReceiverId, .DeviceId = target.Device.Id};
    if (link.Payload) {
        Confirm(endpoint->Path);
        // A nonzero link byte means Online, 0 Asleep.
        update.Link = link.Payload->at(0) != 0 ? LinkState::Online : LinkState::Asleep;
    } else if (link.Received) {
        // A reply that does not parse: the link is Unknown and a generic target may be blocked.
        BlockGeneric(target, *endpoint, kProbeBlockReason);
        update.Link = LinkState::Unknown;
        update.Issue = ReadIssue::InvalidResponse;
    } else {
        // Silence is reported as Asleep with a Timeout issue.
        update.Link = LinkState::Asleep;
        update.Issue = ReadIssue::Timeout;
    }
    return update;
}

}  // namespace Tovra::Core::Adapters
