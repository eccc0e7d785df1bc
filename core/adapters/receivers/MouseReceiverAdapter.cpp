/*
 * Finds mouse receivers among the HID collections, picks exactly one collection and one catalogue
 * or generic row for each receiver, and reads battery or link state through MouseReceiverQuery.
 * Detect groups vendor collections by receiver id, records every ambiguity as a gate-1 refusal,
 * and emits one DeviceTarget per receiver, attaching sibling inputs only for CompxOut. Read and
 * CheckPresence derive the route again with AllowedRoute, open a query session, and update
 * primary_ and protocol_ from each reply. Those two sets then decide whether siblings are listened
 * to and whether a malformed reply may block a generic route.
 */
#include "core/adapters/receivers/MouseReceiverAdapter.h"

#include <algorithm>

#include "core/DeviceCatalog.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/receivers/MouseReceiverQuery.h"

namespace Tovra::Core::Adapters {

namespace Q = MouseReceiverQuery;

namespace {

// Joined with the receiver id of the group's first collection to form the device id.
constexpr const char* kPrefix = "mouse:";
// Failure texts for readings; kBlockedAtRead and kBlockedAtHeartbeat are the reasons recorded when
// an unconfirmed generic route gets blocked.
constexpr const char* kRouteRefused = "接收器未通过只读白名单";
constexpr const char* kDisabled = "已识别，暂未启用：";
constexpr const char* kAsleep = "接收器查询超时，设备可能正在休眠";
constexpr const char* kNoBattery = "接收器未返回有效电量";
constexpr const char* kBlockedAtRead = "首条状态查询回复格式不符合协议家族";
constexpr const char* kBlockedAtHeartbeat = "心跳查询回复格式不符合协议家族";

// Refusal reasons at detection (gate 1).
constexpr const char* kOtherFamilyFits = "接收器接口特征同时匹配多个协议家族";
constexpr const char* kSeveralCandidates = "同一接收器命中多个候选集合或协议家族";
constexpr const char* kFamilyConflict = "该接收器存在多个候选协议家族冲突";
constexpr const char* kGenericRefused = "接口特征无法唯一对应可安全查询的协议家族";
constexpr const char* kSeveralGeneric = "接口特征对应到多个协议家族或集合，禁止发送命令";

// Here these vendor ids only choose the source label.
constexpr std::uint16_t kGWolves = 0x33E4;
constexpr std::uint16_t kAtk = 0x373B;

// A catalogue row that matched the collection at index Collection of the current receiver group.
struct MatchPair {
    std::size_t Collection;
    MouseReceiver Row;
};

// Equality lets detection keep each (collection, family) pair once.
struct GenericPair {
    std::size_t Collection;
    MouseFamily Family;
    bool operator==(const GenericPair&) const = default;
};

// Checks run in order, so a UsbCable row is labelled as a cable even under vendor kGWolves, and
// the kAtk label is withheld from rows pinned to an exact collection.
std::string SourceLabel(const HidInterface& c, const MouseReceiver& row) {
    if (row.Connection == DeviceConnection::UsbCable) return "USB 充电线";
    if (c.VendorId == kGWolves) return "游狼无线接收器";
    if (c.VendorId == kAtk && !row.ExactCollectionOnly) return "ATK 无线接收器";
    return "无线接收器";
}

}  // namespace

// The gate may be null; Refuse then records nothing.
MouseReceiverAdapter::MouseReceiverAdapter(std::shared_ptr<SafetyGateStore> gate) : gate_(std::move(gate)) {}

// --- routing ------------------------------------------------------------------------------------

std::optional<MouseReceiver> MouseReceiverAdapter::AllowedRoute(const HidInterface& c) {
    // A disabled product gets no route at all, not even a generic one.
    if (DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId)) return std::nullopt;
    std::vector<MouseReceiver> matched;
    for (auto& row : MouseReceiverCatalog::Candidates(c.VendorId, c.ProductId))
        if (row.Matches(c)) matched.push_back(std::move(row));
    // With no matching catalogue row, only GenericRoute can supply one, and it accepts kAtk
    // collections only.
    if (matched.empty()) return MouseReceiverCatalog::GenericRoute(c);
    const auto family = matched.front().Family;
    // Matching rows that disagree on family make the collection unroutable.
    if (std::any_of(matched.begin(), matched.end(), [&](const MouseReceiver& r) { return r.Family != family; }))
        return std::nullopt;
    // Exactly one queryable row is required. A second one returns nullopt, and so does having
    // none. Example: two CompxOut rows, one disabled, one enabled with a pinned usage: the first
    // is skipped and the second is returned.
    std::optional<MouseReceiver> queryable;
    for (auto& row : matched) {
        if (!row.IsQueryable()) continue;
        if (queryable) return std::nullopt;
        queryable = std::move(row);
    }
    return queryable;
}

// Requires a vendor usage page (0xFF00 and above), a nonzero input length, the same ids and
// receiver id, and readable metadata. The case-insensitive path comparison keeps the chosen
// collection out of its own sibling list.
bool MouseReceiverAdapter::IsSiblingInput(const HidInterface& a, const HidInterface& b) {
    return b.MetadataIssue == ReadIssue::None && b.UsagePage && *b.UsagePage >= 0xFF00 && b.InputLength &&
           *b.InputLength != 0 && b.VendorId == a.VendorId && b.ProductId == a.ProductId &&
           EqualsIgnoreCase(b.ReceiverId, a.ReceiverId) && !EqualsIgnoreCase(b.Path, a.Path) &&
           !DeviceCatalog::FindDisabledPath(b.VendorId, b.ProductId);
}

// --- detection ----------------------------------------------------------------------------------

void MouseReceiverAdapter::Refuse(const HidInterface& collection, const char* reason) const {
    // Every refusal is recorded as gate 1.
    if (gate_) gate_->RecordRejection(collection, 1, reason);
}

std::vector<DeviceTarget> MouseReceiverAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> ours;
    for (const auto& c : inventory.Hid)
        if (MouseReceiverCatalog::IsVendor(c.VendorId, c.ProductId)) ours.push_back(c);

    std::vector<DeviceTarget> targets;
    // Each group is handled alone; a `continue` drops only that receiver.
    for (const auto& group : AdapterPattern::GroupByReceiver(ours)) {
        // Match indices point into `group`, not into the inventory.
        std::vector<MatchPair> matches;
        for (std::size_t i = 0; i < group.size(); ++i)
            for (auto& row : MouseReceiverCatalog::Candidates(group[i].VendorId, group[i].ProductId))
                if (row.Matches(group[i])) matches.push_back(MatchPair{i, std::move(row)});
        std::vector<const MatchPair*> queryable;
        for (const auto& pair : matches)
            if (pair.Row.IsQueryable()) queryable.push_back(&pair);

        std::optional<std::pair<std::size_t, MouseReceiver>> chosen;
        // The clean case: a single queryable row, with every match, queryable or not, on that same
        // collection and family.
        if (queryable.size() == 1 && std::all_of(matches.begin(), matches.end(), [&](const MatchPair& p) {
                return p.Collection == queryable[0]->Collection && p.Row.Family == queryable[0]->Row.Family;
            })) {
            const auto& pick = *queryable[0];
            bool otherFamily = false;
            // Any other collection of the receiver whose shape fits a generic family different
            // from the pick makes the receiver ambiguous. Collections equal to the picked one are
            // skipped.
            for (std::size_t i = 0; i < group.size() && !otherFamily; ++i) {
                if (group[i] == group[pick.Collection]) continue;
                for (const auto family : MouseReceiverCatalog::MatchingGenericFamilies(group[i]))
                    otherFamily = otherFamily || family != pick.Row.Family;
            }
            if (otherFamily) {
                Refuse(group[pick.Collection], kOtherFamilyFits);
                continue;
            }
            chosen.emplace(pick.Collection, pick.Row);
        } else if (!queryable.empty()) {
            Refuse(group[queryable[0]->Collection], kSeveralCandidates);
            continue;
        } else if (!matches.empty()) {
            const auto family = matches.front().Row.Family;
            if (std::any_of(matches.begin(), matches.end(), [&](const MatchPair& p) { return p.Row.Family != family; }))
                Refuse(group[matches.front().Collection], kFamilyConflict);
            continue;  // recognised, not queryable
        } else {
            // No catalogue match: gather every generic family that fits each collection.
            std::vector<GenericPair> generic;
            for (std::size_t i = 0; i < group.size(); ++i)
                for (const auto family : MouseReceiverCatalog::MatchingGenericFamilies(group[i]))
                    if (std::find(generic.begin(), generic.end(), GenericPair{i, family}) == generic.end())
                        generic.push_back(GenericPair{i, family});
            // Nothing fits any shape, so the receiver is skipped silently.
            if (generic.empty()) continue;
            const auto& first = group[generic.front().Collection];
            // Two collections that both fit BitMouse already count as two pairs and are refused.
            if (generic.size() > 1) {
                Refuse(first, kSeveralGeneric);
                continue;
            }
            // GenericRoute can still decline, for example for a non-kAtk vendor or a listed
            // product whose rows all name a family.
            auto row = MouseReceiverCatalog::GenericRoute(first);
            if (!row) {
                Refuse(first, kGenericRefused);
                continue;
            }
            chosen.emplace(generic.front().Collection, std::move(*row));
        }

        // Each branch either continues or sets `chosen`, so it holds a value here.
        const auto& [index, row] = *chosen;
        const auto& c = group[index];
        // A disabled or already-blocked collection yields no target and no new refusal.
        if (DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId) || AdapterPattern::IsBlocked(gate_.get(), c))
            continue;
        std::vector<HidInterface> siblings;
        // Sibling inputs are gathered only for CompxOut rows not pinned to an exact collection.
        if (row.Family == MouseFamily::CompxOut && !row.ExactCollectionOnly)
            for (const auto& other : group)
                if (IsSiblingInput(c, other)) siblings.push_back(other);
        const auto* entry = DeviceCatalog::FindEntry(c.VendorId, c.ProductId);
        // The id takes the group's first receiver id, not the chosen collection's. Catalogue
        // verification applies only to non-generic rows that have a catalogue entry; all others
        // get DocsOnly.
        DeviceIdentity device{
            .Id = kPrefix + group.front().ReceiverId,
            .Name = row.Model,
            .Kind = DeviceKind::Mouse,
            .Source = row.IsGeneric ? AdaptationSource::Generic : AdaptationSource::Catalog,
            .Verification = !row.IsGeneric && entry ? entry->Verification : VerificationTier::DocsOnly,
            .Connection = row.Connection,
            .SourceLabel = SourceLabel(c, row),
        };
        targets.push_back(DeviceTarget{.Device = std::move(device), .Endpoint = c, .Slot = "0",
                                       .SiblingCollections = std::move(siblings)});
    }

    // A partial scan may have missed receivers that are still there: keep what they proved.
    if (inventory.Warnings.empty()) {
        // Confirmations are kept only for paths that are detected endpoints now.
        ConfirmedPaths::PathSet seen;
        for (const auto& target : targets) seen.insert(PathOf(target.Endpoint));
        primary_.KeepOnly(seen);
        protocol_.KeepOnly(seen);
    }
    return targets;
}

// --- confirmations ------------------------------------------------------------------------------

void MouseReceiverAdapter::ResetPrimaryCache() {
    // Clears both sets, so every receiver must prove itself again.
    primary_.Clear();
    protocol_.Clear();
}

bool MouseReceiverAdapter::IsPrimaryConfirmed(const std::string& path) const { return primary_.Contains(path); }

bool MouseReceiverAdapter::IsProtocolConfirmed(const std::string& path) const { return protocol_.Contains(path); }

// Adding to protocol_ as well keeps every primary-confirmed path protocol-confirmed.
void MouseReceiverAdapter::ConfirmPrimary(const std::string& path) {
    protocol_.Add(path);
    primary_.Add(path);
}

void MouseReceiverAdapter::ConfirmProtocol(const std::string& path) { protocol_.Add(path); }

// The path stays protocol-confirmed, so the gate still will not block it.
void MouseReceiverAdapter::ClearPrimary(const std::string& path) { primary_.Remove(path); }

// --- read and probe -----------------------------------------------------------------------------

std::vector<HidInterface> MouseReceiverAdapter::QuerySiblings(const DeviceTarget& target, const HidInterface& c,
                                                              const IHidSession& session, bool traced) const {
    // A split-input session gets no sibling list from here.
    if (dynamic_cast<const Q::SplitInputSession*>(&session)) return {};
    // Once the receiver answered on the collection asked, its siblings are only listened to when
    // a trace wants to see everything.
    if (!traced && IsPrimaryConfirmed(c.Path)) return {};
    // Detect always fills SiblingCollections, possibly with an empty list, so the dereference
    // relies on targets coming from Detect.
    return *target.SiblingCollections;
}

void MouseReceiverAdapter::BlockUnconfirmed(const HidInterface& c, const MouseReceiver& route,
                                            const DeviceTarget& target, const char* reason) {
    // Only a route reached by shape alone is blocked: a catalogued receiver is known to speak it.
    if (!route.IsGeneric && target.Device.Source != AdaptationSource::Generic) return;
    // A path that is already protocol-confirmed is left unblocked.
    protocol_.BlockUnlessConfirmed(gate_.get(), c, reason);
}

BatteryReading MouseReceiverAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                          const FrameTrace& trace, std::stop_token stop) {
    const auto* found = AdapterPattern::HidEndpoint(target);
    // A target without a HID endpoint is answered like a refused route.
    if (!found) return AdapterRegistry::Failure(target, ReadIssue::IoError, kRouteRefused);
    const HidInterface c = *found;
    if (const auto* disabled = DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId))
        return AdapterRegistry::Failure(target, ReadIssue::IoError, kDisabled + disabled->Reason);
    // The route is derived again from the current collection, so a collection that no longer fits
    // exactly one row is refused.
    const auto route = AllowedRoute(c);
    if (!route) return AdapterRegistry::Failure(target, ReadIssue::IoError, kRouteRefused);
    if (auto refused = AdapterPattern::GateRefusal(gate_.get(), target, c)) return *refused;

    const auto session = Q::OpenQuerySession(*transport, c, *route, *target.SiblingCollections, stop);
    // Primary confirmation is withheld in split-input sessions even when the level arrives.
    const bool split = dynamic_cast<const Q::SplitInputSession*>(session.get()) != nullptr;
    const auto reply = Q::QueryBattery(session, c, *route, false, QuerySiblings(target, c, *session, bool(trace)),
                                       *transport, trace, stop);
    // Example: a level relayed by a sibling, or an asleep reply, confirms only the protocol. A
    // timeout clears primary, so the next read listens to siblings again.
    if (reply.Percentage && reply.FromPrimary && !split) ConfirmPrimary(c.Path);
    else if (reply.Percentage || reply.Asleep) ConfirmProtocol(c.Path);
    else if (reply.Issue == ReadIssue::Timeout || reply.Issue == ReadIssue::InvalidResponse) ClearPrimary(c.Path);

    // An asleep reply carries no percentage and no issue.
    if (reply.Asleep)
        return BatteryReading(target.Device, std::nullopt, false, ChargingState::Unknown, LinkState::Asleep,
                              DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow()), ReadIssue::None);
    if (!reply.Percentage) {
        // A timeout is reported as a possibly sleeping mouse and never blocks.
        if (reply.Issue == ReadIssue::Timeout) return AdapterPattern::TimeoutReading(target, kAsleep);
        // Any other failure may block a generic route that has never given a valid reply.
        BlockUnconfirmed(c, *route, target, kBlockedAtRead);
        return AdapterRegistry::Failure(target, reply.Issue, kNoBattery);
    }

    auto charging = reply.Charging;
    auto device = target.Device;
    if (route->Family == MouseFamily::BitMouse) {
        // The level query says nothing about charging: the receiver answers that separately.
        charging = Q::QueryBattery(session, c, *route, true, {}, *transport, trace, stop).Charging;
    } else if (route->Family == MouseFamily::CompxOut && route->ResolveModelByCidMid) {
        // The name changes only when the model lookup succeeds.
        if (auto model = Q::QueryCompxModel(session, c, trace, stop)) device.Name = std::move(*model);
    }
    return BatteryReading(std::move(device), reply.Percentage, false, charging, LinkState::Online,
                          DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow()), ReadIssue::None);
}

// Returns nullopt instead of a failure update when the collection is gone, disabled, unroutable or
// blocked.
std::optional<PresenceUpdate> MouseReceiverAdapter::CheckPresence(const DeviceTarget& target,
                                                                  const TransportPtr& transport,
                                                                  std::stop_token stop) {
    const auto* found = AdapterPattern::HidEndpoint(target);
    if (!found) return std::nullopt;
    const HidInterface c = *found;
    if (DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId)) return std::nullopt;
    const auto route = AllowedRoute(c);
    if (!route || AdapterPattern::IsBlocked(gate_.get(), c)) return std::nullopt;

    const auto session = Q::OpenQuerySession(*transport, c, *route, *target.SiblingCollections, stop);
    PresenceUpdate update{.ReceiverId = c.ReceiverId, .DeviceId = target.Device.Id};
    // For CompxOut, any answer to the online query confirms the protocol and settles the link
    // without a battery query.
    if (route->Family == MouseFamily::CompxOut) {
        if (const auto linked = Q::QueryCompxOnline(session, c, stop)) {
            ConfirmProtocol(c.Path);
            update.Link = *linked ? LinkState::Online : LinkState::Asleep;
            update.Issue = ReadIssue::None;
            return update;
        }
    }

    // Fallback battery query, used only to judge the link.
    Q::Reply reply;
    if (route->Family == MouseFamily::CompxOut) {
        const bool split = dynamic_cast<const Q::SplitInputSession*>(session.get()) != nullptr;
        reply = Q::QueryBattery(session, c, *route, false, QuerySiblings(target, c, *session, false), *transport, {},
                                stop);
        // Like Read, except that an asleep reply alone does not confirm the protocol here, and
        // primary is not cleared while the mouse reports asleep.
        if (reply.Percentage && reply.FromPrimary && !split) ConfirmPrimary(c.Path);
        else if (reply.Percentage) ConfirmProtocol(c.Path);
        else if (!reply.Asleep && (reply.Issue == ReadIssue::Timeout || reply.Issue == ReadIssue::InvalidResponse))
            ClearPrimary(c.Path);
    } else {
        // Other families pass no siblings; any decoded reply confirms the protocol.
        reply = Q::QueryBattery(session, c, *route, false, {}, *transport, {}, stop);
        if (reply.IsDecoded()) ConfirmProtocol(c.Path);
    }
    // Only generic routes are blocked, and only when they are not protocol-confirmed.
    if (reply.Issue == ReadIssue::InvalidResponse && route->IsGeneric)
        protocol_.BlockUnlessConfirmed(gate_.get(), c, kBlockedAtHeartbeat);

    if (reply.Percentage) {
        update.Link = LinkState::Online;
        update.Issue = ReadIssue::None;
    } else {
        // A timeout counts as asleep; other failures leave the link Unknown.
        update.Link = reply.Asleep || reply.Issue == ReadIssue::Timeout ? LinkState::Asleep : LinkState::Unknown;
        update.Issue = reply.Issue;
    }
    return update;
}

}  // namespace Tovra::Core::Adapters
