/*
 * Reads battery level, and charging state for models that support it, from Razer devices over
 * 90-byte feature reports, through both wireless receivers and USB cable. Match ties a collection
 * to a model row of RazerFeatureProtocol. Detect keeps one collection per receiver and prefers
 * vendor-page collections. QueryWithBusyRetry performs one command exchange, retrying on busy or
 * foreign replies, and is shared by Read and CheckPresence. Read turns the level exchange's status
 * into a reading and adds charging, while CheckPresence turns the same exchange into a link state.
 */
#include "core/adapters/razer/RazerFeatureAdapter.h"

#include "core/DeviceCatalog.h"
#include "core/Text.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/StopAwareDelay.h"

namespace Tovra::Core::Adapters {

namespace P = RazerFeatureProtocol;

namespace {

constexpr std::string_view kMismatch = "雷蛇 90B 接收器控制集合不匹配";
constexpr std::string_view kForeign = "雷蛇 90B 通道正被其他程序（如 Synapse 或灯效软件）高频占用，回复属于其他命令";
constexpr std::string_view kNoResponse = "接收器报告无线设备未响应（07:80 状态 04）";
constexpr std::string_view kBadReply = "雷蛇 07:80 回复的事务、长度或校验不符";
constexpr std::string_view kChargingForeign = "雷蛇 07:84 通道被其他程序占用，未确认充电状态";

bool IsVendorPage(const HidInterface& c) { return c.UsagePage && *c.UsagePage >= 0xFF00; }

std::string BusyText() {
    // The count shown is kMaxAttempts minus one, because the first attempt is not a retry.
    return "雷蛇 07:80 协议忙（状态 01），已重试 " + std::to_string(RazerFeatureAdapter::kMaxAttempts - 1) +
           " 次仍未就绪";
}

// Every Razer feature exchange here uses report id 0x00.
HidInterface FeatureCopy(const HidInterface& collection) { return AdapterPattern::FeatureCopy(collection, 0x00); }

}  // namespace

bool RazerFeatureAdapter::IsFeatureCollection(const HidInterface& c) {
    if (c.VendorId != 0x1532 || c.FeatureLength != P::ReportLength || c.MetadataIssue != ReadIssue::None) return false;
    if (!c.UsagePage) return false;
    if (*c.UsagePage >= 0xFF00) return true;
    // On the generic desktop page, only usages 2 and 6 are accepted.
    return *c.UsagePage == 0x0001 && (c.Usage == 0x0002 || c.Usage == 0x0006);
}

const RazerFeatureModel* RazerFeatureAdapter::Match(const HidInterface& c) {
    if (DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId)) return nullptr;
    const auto* model = P::Find(c.ProductId);
    if (!model || !IsFeatureCollection(c)) return nullptr;
    // A known interface must be the row's; an unknown one passes only for rows on interface 0.
    if (c.InterfaceNumber ? *c.InterfaceNumber != model->InterfaceNumber : model->InterfaceNumber != 0) return nullptr;
    return model;
}

std::vector<DeviceTarget> RazerFeatureAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> matching;
    for (const auto& c : inventory.Hid)
        if (Match(c)) matching.push_back(c);
    std::vector<DeviceTarget> targets;
    for (auto& group : AdapterPattern::GroupByReceiver(matching)) {
        std::vector<HidInterface> vendor;
        for (const auto& c : group)
            if (IsVendorPage(c)) vendor.push_back(c);
        // Vendor-page collections win. When a group has none, every member of the group competes.
        const auto& kept = vendor.empty() ? group : vendor;
        // Two equally good collections: we cannot tell which one the firmware answers on.
        if (kept.size() != 1) continue;
        const auto& c = kept.front();
        // Match cannot be null here, because the collection already passed Match.
        const auto* model = Match(c);
        const bool cable = model->Connection == DeviceConnection::UsbCable;
        targets.push_back(DeviceTarget{
            .Device = AdapterPattern::CatalogIdentity("razer-90b:", c, "Razer " + std::string(model->Name), model->Kind,
                                                      model->Connection, cable ? "雷蛇 USB 直连" : "雷蛇无线接收器"),
            .Endpoint = c,
            .Slot = "0"});
    }
    return targets;
}

RazerFeatureAdapter::Exchange RazerFeatureAdapter::QueryWithBusyRetry(IHidSession& session,
                                                                      const RazerFeatureModel& model,
                                                                      std::uint8_t command, const FrameTrace& trace,
                                                                      std::stop_token stop) const {
    const auto request = P::Encode(model.Pid, command);
    // When settleOverride_ is set, it replaces the model's SettleMs for every command.
    const auto settle = settleOverride_.value_or(std::chrono::milliseconds(model.SettleMs));
    P::Report reply{};
    bool foreign = false;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        // The retry delay applies only between attempts, never before the first one.
        if (attempt > 1) StopAwareDelay(retryDelay_, stop);
        session.WriteFeature(request, stop);
        if (trace) trace(FrameDirection::Sent, request);
        StopAwareDelay(settle, stop);
        reply.fill(0);  // byte 0 is the report id the read asks for
        session.ReadFeature(reply, stop);
        if (trace) trace(FrameDirection::Received, reply);
        if (const auto decoded = P::TryDecode(reply, model, command)) {
            // Any status other than busy returns at once, error statuses included, together with
            // its value.
            if (decoded->Status != P::STATUS_Busy) return Exchange{decoded->Status, decoded->Value, false};
            // A busy decode clears the foreign flag, so the final outcome reflects only the last
            // attempt.
            foreign = false;
            continue;
        }
        // A reply that neither decodes nor looks foreign returns a default Exchange at once, with
        // no further retries.
        if (!P::IsForeignReply(reply, model, command)) return Exchange{};
        foreign = true;
    }
    // Once attempts run out, the last reply decides. For example, busy, busy, foreign ends as
    // Foreign, and foreign, busy ends as STATUS_Busy.
    return foreign ? Exchange{.Foreign = true} : Exchange{.Status = P::STATUS_Busy};
}

BatteryReading RazerFeatureAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                         const FrameTrace& trace, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    if (!endpoint) return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(kMismatch));
    if (auto refused = AdapterPattern::NeverQueriedRefusal(target)) return *refused;
    const auto* model = Match(*endpoint);
    if (!model) return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(kMismatch));

    const auto session = transport->OpenHid(FeatureCopy(*endpoint), stop);
    const auto level = QueryWithBusyRetry(*session, *model, P::CMD_BatteryLevel, trace, stop);
    // Foreign is checked before the status, because a foreign exchange carries no status of its
    // own.
    if (level.Foreign) return AdapterRegistry::Failure(target, ReadIssue::Busy, std::string(kForeign));
    switch (level.Status) {
        case P::STATUS_Success: break;
        case P::STATUS_NoResponse:
            return AdapterPattern::AbsentReading(target, LinkState::Offline, std::string(kNoResponse));
        // A device still busy after every retry is reported as a timeout.
        case P::STATUS_Busy: return AdapterRegistry::Failure(target, ReadIssue::Timeout, BusyText());
        case 0: return AdapterRegistry::Failure(target, ReadIssue::InvalidResponse, std::string(kBadReply));
        default:
            return AdapterRegistry::Failure(target, ReadIssue::InvalidResponse, "雷蛇 07:80 状态 " + Hex2(level.Status));
    }

    auto charging = ChargingState::Unknown;
    std::optional<std::string> detail;
    if (model->HasCharging) {
        try {
            const auto state = QueryWithBusyRetry(*session, *model, P::CMD_ChargingState, trace, stop);
            // Charging is taken only from a successful exchange that is not foreign; everything
            // else leaves it Unknown.
            if (!state.Foreign && state.Status == P::STATUS_Success) charging = P::Charging(state.Value);
            // The detail explains why charging stayed Unknown, using the status and value in hex
            // when the exchange was not foreign.
            if (charging == ChargingState::Unknown)
                detail = state.Foreign ? std::string(kChargingForeign)
                                       : "雷蛇 07:84 未确认充电状态（状态 " + Hex2(state.Status) + "，值 " +
                                             Hex2(state.Value) + "）";
        } catch (const TransportException& e) {
            // The level is already known; a charging query that fails only leaves charging open.
            detail = e.what();
        }
    }
    auto reading = AdapterPattern::OnlineReading(target, P::Percentage(level.Value), charging, false);
    reading.Detail = std::move(detail);
    return reading;
}

std::optional<PresenceUpdate> RazerFeatureAdapter::CheckPresence(const DeviceTarget& target,
                                                                 const TransportPtr& transport,
                                                                 std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    if (!endpoint || DeviceCatalog::IsDisabledPath(*endpoint)) return std::nullopt;
    const auto* model = Match(*endpoint);
    if (!model) return std::nullopt;

    Exchange level;
    {
        const auto session = transport->OpenHid(FeatureCopy(*endpoint), stop);
        level = QueryWithBusyRetry(*session, *model, P::CMD_BatteryLevel, FrameTrace{}, stop);
    }
    PresenceUpdate update{.ReceiverId = endpoint->ReceiverId, .DeviceId = target.Device.Id,
                          .Connection = model->Connection};
    const auto set = [&](LinkState link, ReadIssue issue) {
        update.Link = link;
        update.Issue = issue;
    };
    // The mapping follows Read: foreign becomes Busy, busy becomes Unknown with Timeout, no
    // response becomes Offline, success becomes Online, and any other status is Unknown with
    // InvalidResponse.
    if (level.Foreign) set(LinkState::Busy, ReadIssue::Busy);
    else if (level.Status == P::STATUS_Busy) set(LinkState::Unknown, ReadIssue::Timeout);
    else if (level.Status == P::STATUS_NoResponse) set(LinkState::Offline, ReadIssue::None);
    else if (level.Status == P::STATUS_Success) {
        set(LinkState::Online, ReadIssue::None);
        // Without a charging query the probe's answer is the whole reading.
        if (!model->HasCharging)
            update.Battery = AdapterPattern::OnlineReading(target, P::Percentage(level.Value), ChargingState::Unknown,
                                                           false);
    } else set(LinkState::Unknown, ReadIssue::InvalidResponse);
    return update;
}

}  // namespace Tovra::Core::Adapters
