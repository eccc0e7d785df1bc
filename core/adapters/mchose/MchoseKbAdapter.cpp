/*
 * Finds the K87 keyboard receiver's vendor collection in the HID inventory and reads its battery
 * with a single output-report query. Detect filters collections through Matches, passes the
 * matches through HidQuery::UniqueCollections and drops any the safety gate blocks. Read checks
 * the match and the gate again, sends the fixed request and decodes the reply that
 * TryDecodeBattery accepts. CheckPresence runs a full Read without a trace and turns the result
 * into a presence update.
 */
#include "core/adapters/mchose/MchoseKbAdapter.h"

#include "core/DeviceCatalog.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/HidQuery.h"
#include "core/adapters/mchose/MchoseProtocols.h"

namespace Tovra::Core::Adapters {

namespace P = MchoseKbProtocol;

namespace {
constexpr const char* kMismatch = "迈从键盘控制集合不匹配";
constexpr const char* kTimeout = "迈从接收器查询超时，键盘可能正在休眠";
constexpr std::uint8_t kReportId = 0x13;
}  // namespace

// Every condition must hold: vendor 0x41E4, product 0x2001, page 0xFF02, usage 2, 20-byte input
// and output reports and clean metadata. A path disabled in the catalog is rejected before the
// rest are checked.
bool MchoseKbAdapter::Matches(const HidInterface& c) {
    return !DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId) && c.VendorId == 0x41E4 &&
           c.ProductId == 0x2001 && c.UsagePage == 0xFF02 && c.Usage == 0x0002 && c.InputLength == 20 &&
           c.OutputLength == 20 && c.MetadataIssue == ReadIssue::None;
}

std::vector<DeviceTarget> MchoseKbAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> matching;
    for (const auto& collection : inventory.Hid)
        if (Matches(collection)) matching.push_back(collection);
    std::vector<DeviceTarget> targets;
    for (const auto& collection : HidQuery::UniqueCollections(matching)) {
        if (AdapterPattern::IsBlocked(gate_.get(), collection)) continue;
        targets.push_back(DeviceTarget{
            .Device = AdapterPattern::CatalogIdentity("mchose-kb:", collection, "MCHOSE K87", DeviceKind::Keyboard,
                                                      DeviceConnection::Receiver, "迈从无线接收器"),
            .Endpoint = collection,
        });
    }
    return targets;
}

BatteryReading MchoseKbAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                     const FrameTrace& trace, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    // Read receives a stored target rather than an inventory, so Matches is checked again before
    // any frame is sent.
    if (!endpoint || !Matches(*endpoint)) return AdapterRegistry::Failure(target, ReadIssue::IoError, kMismatch);
    if (auto refusal = AdapterPattern::GateRefusal(gate_.get(), target, *endpoint)) return std::move(*refusal);

    // The request is a constant, and still goes through the whitelist like every other frame.
    const std::vector<std::uint8_t> request(P::kRequest.begin(), P::kRequest.end());
    AdapterPattern::RequireWhitelisted(P::AllowsRequest(request));
    // The session is opened on a copy of the endpoint that carries report id 0x13, the same byte
    // that starts kRequest.
    const auto session = transport->OpenHid(AdapterPattern::OutputCopy(*endpoint, kReportId, kReportId), stop);
    // The predicate is TryDecodeBattery, so only a reply it accepts counts as the answer, and the
    // wait is bounded by kQueryMs.
    const auto reply = HidQuery::Output(
        *session, *session, request, 20,
        [](std::span<const std::uint8_t> r) { return P::TryDecodeBattery(r).has_value(); }, trace, stop, kQueryMs);
    if (!reply) return AdapterPattern::TimeoutReading(target, kTimeout);
    // The accepted reply is decoded a second time to get the percentage. Charging is always
    // Unknown because the decoder returns only the level.
    return AdapterPattern::OnlineReading(target, *P::TryDecodeBattery(*reply), ChargingState::Unknown, false);
}

std::optional<PresenceUpdate> MchoseKbAdapter::CheckPresence(const DeviceTarget& target,
                                                             const TransportPtr& transport, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    if (!endpoint || !Matches(*endpoint) || AdapterPattern::IsBlocked(gate_.get(), *endpoint)) return std::nullopt;
    // Presence is a full battery read with an empty trace, so each heartbeat costs one query.
    return AdapterPattern::PresenceFrom(target, Read(target, transport, {}, stop));
}

}  // namespace Tovra::Core::Adapters
