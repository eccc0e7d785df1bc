/*
 * Finds receivers that expose exactly one command collection and one reply collection, and reads
 * the mouse's battery through them. Detect pairs the two per receiver and stores the reply
 * collection as the target's only input collection. Read checks that pairing again, opens both
 * collections and sends the battery command 0x04. For models that ask for it and a mouse that is
 * not charging, it also sends the link command 0x03. CheckPresence turns a plain untraced Read
 * into a presence update.
 */
#include "core/adapters/splitcompx/SplitCompxAdapter.h"

#include "core/DeviceCatalog.h"
#include "core/Text.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/ArmedRead.h"

namespace Tovra::Core::Adapters {

namespace P = SplitCompxProtocol;

namespace {
constexpr const char* kMismatch = "分集合 Compx 接口不匹配";
constexpr const char* kTimeout = "接收器查询超时，鼠标可能正在休眠";
constexpr const char* kAsleep = "鼠标当前处于休眠状态";
constexpr std::uint8_t kCommandReport = 0x08;
constexpr std::uint8_t kReplyReport = 0x09;
constexpr std::size_t kReplyLength = 17;

// The companion list a target carries: exactly the reply collection.
const HidInterface* ReplyOf(const DeviceTarget& target) {
    // Null unless the target carries exactly one input collection, which is what Detect stores.
    return target.InputCollections.size() == 1 ? &target.InputCollections->front() : nullptr;
}
}  // namespace

bool SplitCompxAdapter::IsCommandCollection(const HidInterface& c) {
    // A command collection also needs a model known to the protocol table and no disabling catalog
    // entry, so later Find calls on it succeed.
    return c.UsagePage == 0xFF02 && c.Usage == 0x0002 && c.FeatureLength == 17 &&
           c.MetadataIssue == ReadIssue::None && P::Find(c.VendorId, c.ProductId) &&
           !DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId);
}

bool SplitCompxAdapter::IsReplyCollection(const HidInterface* c) {
    return c && c->UsagePage == 0xFF01 && c->Usage == 0x0000 && c->InputLength == 17 &&
           c->MetadataIssue == ReadIssue::None;
}

bool SplitCompxAdapter::SameReceiver(const HidInterface& a, const HidInterface& b) {
    return a.VendorId == b.VendorId && a.ProductId == b.ProductId && EqualsIgnoreCase(a.ReceiverId, b.ReceiverId);
}

std::vector<DeviceTarget> SplitCompxAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> known;
    for (const auto& collection : inventory.Hid)
        if (P::Find(collection.VendorId, collection.ProductId)) known.push_back(collection);
    std::vector<DeviceTarget> targets;
    for (const auto& group : AdapterPattern::GroupByReceiver(known)) {
        std::vector<const HidInterface*> commands;
        std::vector<const HidInterface*> replies;
        for (const auto& collection : group) {
            // Counting stops at two, which is enough to tell one from several; a collection that
            // matches as a command is never also counted as a reply.
            if (IsCommandCollection(collection) && commands.size() < 2) commands.push_back(&collection);
            else if (IsReplyCollection(&collection) && replies.size() < 2) replies.push_back(&collection);
        }
        // Receivers with no candidate or several candidates of either kind are skipped rather than
        // guessed.
        if (commands.size() != 1 || replies.size() != 1) continue;
        const auto& command = *commands.front();
        if (!SameReceiver(command, *replies.front())) continue;
        if (AdapterPattern::IsBlocked(gate_.get(), command)) continue;
        // Non-null, because IsCommandCollection already required Find to succeed.
        const auto* model = P::Find(command.VendorId, command.ProductId);
        targets.push_back(DeviceTarget{
            .Device = AdapterPattern::CatalogIdentity("split-compx:", command, model->Name, DeviceKind::Mouse,
                                                      DeviceConnection::Receiver, "无线接收器"),
            .Endpoint = command,
            .InputCollections = std::vector<HidInterface>{*replies.front()},
        });
    }
    return targets;
}

std::optional<std::vector<std::uint8_t>> SplitCompxAdapter::Query(IHidSession& command, IHidSession& reply,
                                                                  std::uint8_t commandCode,
                                                                  const HidQuery::AcceptReply& accept,
                                                                  const FrameTrace& trace, std::stop_token stop) {
    const auto request = P::Encode(commandCode);
    // The encoded request must pass the protocol's whitelist before any write.
    AdapterPattern::RequireWhitelisted(P::AllowsRequest(request));
    // Each write sends the request as a feature report and traces it as Sent only after the write
    // returns. ArmedQuery gets the 17-byte reply length, kQueryMs and kAttempts.
    const auto write = [&](std::stop_token token) {
        command.WriteFeature(request, token);
        if (trace) trace(FrameDirection::Sent, request);
    };
    return ArmedQuery(reply, kReplyLength, write, accept, trace, std::move(stop), kQueryMs, kAttempts);
}

BatteryReading SplitCompxAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                       const FrameTrace& trace, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    const auto* replyCollection = ReplyOf(target);
    // The pairing is checked again on every read; any mismatch fails as IoError before any
    // collection is opened.
    if (!endpoint || !IsCommandCollection(*endpoint) || !IsReplyCollection(replyCollection) ||
        !SameReceiver(*endpoint, *replyCollection))
        return AdapterRegistry::Failure(target, ReadIssue::IoError, kMismatch);
    if (auto refusal = AdapterPattern::GateRefusal(gate_.get(), target, *endpoint)) return std::move(*refusal);
    const auto* model = P::Find(endpoint->VendorId, endpoint->ProductId);

    // The reply collection is opened for listening on report 9 before the command collection is
    // opened for feature report 8.
    const auto replies = transport->OpenHid(AdapterPattern::ListenCopy(*replyCollection, kReplyReport), stop);
    const auto commands = transport->OpenHid(AdapterPattern::FeatureCopy(*endpoint, kCommandReport), stop);
    const auto battery = [&] {
        const auto reply = Query(*commands, *replies, 0x04,
                                 [](std::span<const std::uint8_t> r) { return P::TryDecodeBattery(r).has_value(); },
                                 trace, stop);
        // The accepted reply is decoded again to get its values; accept already proved that it
        // decodes.
        return reply ? P::TryDecodeBattery(*reply) : std::nullopt;
    }();
    if (!battery) return AdapterPattern::TimeoutReading(target, kTimeout);
    // A charging mouse is awake by definition; otherwise the receiver may be answering from its cache.
    if (model->QueryLink && battery->Charging != ChargingState::Charging) {
        const auto reply = Query(*commands, *replies, 0x03,
                                 [](std::span<const std::uint8_t> r) { return P::TryDecodeLink(r).has_value(); },
                                 trace, stop);
        // Only a link reply that decodes to false means asleep; with no link reply at all the
        // battery values still give an online reading.
        if (reply && !*P::TryDecodeLink(*reply)) return AdapterPattern::AbsentReading(target, LinkState::Asleep, kAsleep);
    }
    return AdapterPattern::OnlineReading(target, battery->Percentage, battery->Charging, model->IsEstimated);
}

std::optional<PresenceUpdate> SplitCompxAdapter::CheckPresence(const DeviceTarget& target,
                                                               const TransportPtr& transport, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    // A target that fails the command check or is blocked by the gate gives no update instead of a
    // failed reading.
    if (!endpoint || !IsCommandCollection(*endpoint) || AdapterPattern::IsBlocked(gate_.get(), *endpoint))
        return std::nullopt;
    return AdapterPattern::PresenceFrom(target, Read(target, transport, {}, stop));
}

}  // namespace Tovra::Core::Adapters
