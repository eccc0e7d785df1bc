/*
 * Finds ASUS keyboard, mouse and Strix Go headset collections in the HID inventory and reads their
 * battery. Detect and Read both go through the static Match functions, so a collection is claimed
 * and later read only while it still matches a table row and passes the usable checks. Keyboards
 * and mice send one output report and wait for a reply the protocol decoder accepts. The headset
 * writes a feature report, pauses and reads it back, up to kHeadsetAttempts times. The safety gate
 * can refuse a collection at detection and again at read time, and presence checks reuse a full
 * read.
 */
#include "core/adapters/asus/AsusHidAdapter.h"

#include <tuple>

#include "core/DeviceCatalog.h"
#include "core/Errors.h"
#include "core/Text.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/HidQuery.h"
#include "core/threading/StopAwareWait.h"

namespace Tovra::Core::Adapters {

using Reply = std::span<const std::uint8_t>;

namespace {

constexpr const char* kKeyboardPrefix = "asus:";
constexpr const char* kMousePrefix = "asus-mouse:";
constexpr const char* kHeadsetPrefix = "asus-headset:";
constexpr const char* kCableLabel = "华硕 USB 直连";
constexpr const char* kReceiverLabel = "华硕无线接收器";
constexpr const char* kMismatch = "华硕外设控制集合不匹配";
constexpr const char* kKeyboardTimeout = "华硕键盘查询超时，设备可能正在休眠";
constexpr const char* kKeyboardStandby = "华硕键盘报告待机或暂未响应电量查询";
constexpr const char* kMouseTimeout = "华硕鼠标查询超时，设备可能正在休眠";
constexpr const char* kMouseStandby = "华硕鼠标报告待机或暂未响应电量查询";
constexpr const char* kHeadsetOff = "ROG Strix Go 2.4 耳机未连接或已关机";
constexpr const char* kHeadsetNoFrame = "ROG Strix Go 2.4 耳机未返回有效电量帧";
// Report id of the headset's feature report; it is also written into byte 0 of each read buffer
// and looked for among the declared ids.
constexpr std::uint8_t kHeadsetReportId = 0xFF;
// Input and output length a keyboard collection must have; also the length of its request and of
// the expected reply.
constexpr int kKeyboardLength = 65;

// A collection qualifies only with the ASUS vendor id, metadata read without issue and no
// disabled-path entry in the device catalog.
bool Usable(const HidInterface& c) {
    return c.VendorId == AsusHidProtocol::VendorId && c.MetadataIssue == ReadIssue::None &&
           !DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId);
}

// Splits the declared ids at commas and compares each piece case-insensitively. For "01,ff" the
// first piece fails and the second matches; an empty list yields one empty piece and returns
// false.
bool DeclaresFeatureReportFF(const HidInterface& c) {
    if (!c.FeatureReportIds) return true;  // not known: the transport checks it at the open
    std::string_view ids = *c.FeatureReportIds;
    for (;;) {
        const auto comma = ids.find(',');
        if (EqualsIgnoreCase(ids.substr(0, comma), "FF")) return true;
        if (comma == std::string_view::npos) return false;
        ids.remove_prefix(comma + 1);
    }
}

// Any connection other than UsbCable is labelled as the receiver.
std::string SourceLabel(DeviceConnection connection) {
    return connection == DeviceConnection::UsbCable ? kCableLabel : kReceiverLabel;
}

// Results of a keyboard or mouse query: no answer, standby, or a battery.
BatteryReading OutputResult(const DeviceTarget& target, const std::optional<AsusBattery>& battery,
                            const char* timeoutText, const char* standbyText) {
    if (!battery) return AdapterPattern::TimeoutReading(target, timeoutText);
    // Standby becomes an absent reading with an asleep link rather than a timeout.
    if (battery->Asleep) return AdapterPattern::AbsentReading(target, LinkState::Asleep, standbyText);
    return AdapterPattern::OnlineReading(target, battery->Percentage, battery->Charging, battery->IsEstimated);
}

// Sleeps for `delay` unless the caller stops first (then OperationCanceledError).
void Pause(std::chrono::milliseconds delay, const std::stop_token& stop) {
    // Checking the token first makes a stop that has already arrived throw, even when the wait
    // itself would return at once.
    if (stop.stop_requested() || !SleepUnlessStopped(std::chrono::steady_clock::now() + delay, stop))
        throw OperationCanceledError();
}

// A headset collection the receiver offers: declared feature ids first, then a vendor page.
std::pair<bool, bool> HeadsetPreference(const HidInterface& c) {
    // Pairs compare lexicographically, so a declared id list outranks a vendor page: (true,false)
    // beats (false,true), and (true,true) beats both.
    return {c.FeatureReportIds.has_value(), c.UsagePage && *c.UsagePage >= 0xFF00};
}

}  // namespace

const AsusKeyboardModel* AsusHidAdapter::MatchKeyboard(const HidInterface& c) {
    // Every listed property must match exactly: interface 1, usage page FF00, usage 1, and 65-byte
    // input and output. Only then is the product id looked up.
    if (!Usable(c) || c.UsagePage != 0xFF00 || c.Usage != 1 || c.InputLength != kKeyboardLength ||
        c.OutputLength != kKeyboardLength || c.InterfaceNumber != 1)
        return nullptr;
    return AsusHidProtocol::FindKeyboard(c.ProductId);
}

const AsusMouseModel* AsusHidAdapter::MatchMouse(const HidInterface& c) {
    // Any vendor page qualifies at this point; the model row may then demand a specific interface
    // number and page.
    if (!Usable(c) || !c.UsagePage || *c.UsagePage < 0xFF00 || !AsusHidProtocol::IsQueryReportLength(c.InputLength) ||
        !AsusHidProtocol::IsQueryReportLength(c.OutputLength))
        return nullptr;
    const auto* model = AsusHidProtocol::FindMouse(c.ProductId);
    // Rows built with MouseRow keep the default interface number; the Harpe II Ace receiver row
    // demands interface 2 and page FF01.
    if (!model || c.InterfaceNumber != model->InterfaceNumber) return nullptr;
    if (model->UsagePage && c.UsagePage != model->UsagePage) return nullptr;
    return model;
}

const AsusHeadsetModel* AsusHidAdapter::MatchHeadset(const HidInterface& c) {
    // Both the candidate check and the declared id FF must hold before the product id is looked
    // up.
    if (!Usable(c) || !AsusHidProtocol::IsStrixGoFeatureCandidate(c.VendorId, c.ProductId, c.FeatureLength) ||
        !DeclaresFeatureReportFF(c))
        return nullptr;
    return AsusHidProtocol::FindHeadset(c.ProductId);
}

std::vector<DeviceTarget> AsusHidAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<DeviceTarget> targets;
    // Gate-blocked collections are dropped without a trace; every other one becomes a target on
    // slot "0".
    const auto add = [&](const HidInterface& c, const char* prefix, const std::string& name, DeviceKind kind,
                         DeviceConnection connection) {
        if (AdapterPattern::IsBlocked(gate_.get(), c)) return;
        targets.push_back(DeviceTarget{
            .Device = AdapterPattern::CatalogIdentity(prefix, c, name, kind, connection, SourceLabel(connection)),
            .Endpoint = c,
            .Slot = "0"});
    };

    std::vector<HidInterface> keyboards, mice, headsets;
    // A collection that matches more than one kind lands in each of those lists.
    for (const auto& c : inventory.Hid) {
        if (MatchKeyboard(c)) keyboards.push_back(c);
        if (MatchMouse(c)) mice.push_back(c);
        if (MatchHeadset(c)) headsets.push_back(c);
    }
    for (const auto& c : HidQuery::UniqueCollections(keyboards)) {
        // Matched again only to recover the model row for the name and connection.
        const auto* model = MatchKeyboard(c);
        add(c, kKeyboardPrefix, model->Name, DeviceKind::Keyboard, model->Connection);
    }
    for (const auto& c : HidQuery::UniqueCollections(mice)) {
        const auto* model = MatchMouse(c);
        add(c, kMousePrefix, model->Name, DeviceKind::Mouse, model->Connection);
    }
    // The Strix Go receiver offers its feature report on more than one collection: take the best
    // described one, and refuse the receiver when that still leaves a choice.
    for (const auto& group : AdapterPattern::GroupByReceiver(headsets)) {
        // Seeds with the first collection's preference, then raises it to the highest one in the
        // group.
        auto best = HeadsetPreference(group.front());
        for (const auto& c : group) best = std::max(best, HeadsetPreference(c));
        const HidInterface* candidate = nullptr;
        int count = 0;
        for (const auto& c : group) {
            if (HeadsetPreference(c) != best) continue;
            candidate = &c;
            ++count;
        }
        // When two or more collections tie for best, the receiver is skipped rather than guessed
        // at. For example, two collections that both declare ids and use a vendor page give a
        // count of 2.
        if (count != 1) continue;
        const auto* model = MatchHeadset(*candidate);
        add(*candidate, kHeadsetPrefix, model->Name, DeviceKind::Headset, model->Connection);
    }
    return targets;
}

BatteryReading AsusHidAdapter::Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                                    std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    // A null endpoint is reported as a collection mismatch.
    if (!endpoint) return AdapterRegistry::Failure(target, ReadIssue::IoError, kMismatch);
    // The gate is consulted again here, not only at detection, and its refusal is returned as the
    // reading.
    if (auto refused = AdapterPattern::GateRefusal(gate_.get(), target, *endpoint)) return *refused;
    // The first kind that still matches decides the read path: keyboard, then mouse, then headset.
    if (const auto* keyboard = MatchKeyboard(*endpoint))
        return ReadKeyboard(target, *endpoint, *keyboard, *transport, trace, stop);
    if (const auto* mouse = MatchMouse(*endpoint)) return ReadMouse(target, *endpoint, *mouse, *transport, trace, stop);
    if (const auto* headset = MatchHeadset(*endpoint))
        return ReadHeadset(target, *endpoint, *headset, *transport, trace, stop);
    return AdapterRegistry::Failure(target, ReadIssue::IoError, kMismatch);
}

BatteryReading AsusHidAdapter::ReadKeyboard(const DeviceTarget& target, const HidInterface& collection,
                                            const AsusKeyboardModel& model, IReceiverTransport& transport,
                                            const FrameTrace& trace, std::stop_token stop) const {
    // Request with report id 0, padded to 65 bytes: 00 12 01 followed by zeros.
    const auto request = AsusHidProtocol::EncodeKeyboardBattery(kKeyboardLength, 0);
    // The allow list is checked before the session opens, so a refused frame becomes a failure
    // reading and nothing is sent.
    if (!AsusHidProtocol::AllowsRequest(request))
        return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(AdapterPattern::kWhitelistRefusal));
    const auto session = transport.OpenHid(AdapterPattern::OutputCopy(collection, 0, 0), stop);
    const auto layout = model.Layout;
    // The predicate tells HidQuery which replies count: any frame the decoder understands, standby
    // included, within kExchangeTimeoutMs.
    const auto reply = HidQuery::Output(
        *session, *session, request, kKeyboardLength,
        [layout](Reply r) { return AsusHidProtocol::TryDecodeKeyboardBattery(r, layout, 0).has_value(); }, trace, stop,
        kExchangeTimeoutMs);
    // The reply is decoded a second time to get its values; a missing reply leaves nullopt, which
    // OutputResult turns into the timeout reading.
    const auto battery = reply ? AsusHidProtocol::TryDecodeKeyboardBattery(*reply, layout, 0) : std::nullopt;
    return OutputResult(target, battery, kKeyboardTimeout, kKeyboardStandby);
}

BatteryReading AsusHidAdapter::ReadMouse(const DeviceTarget& target, const HidInterface& collection,
                                         const AsusMouseModel& model, IReceiverTransport& transport,
                                         const FrameTrace& trace, std::stop_token stop) const {
    // The length comes from the collection, which MatchMouse has already held to 64 or 65. The
    // model's report id leads the frame, so AllowsRequest passes only report ids 0 and 3 for mice.
    const auto request = AsusHidProtocol::EncodeMouseBattery(*collection.OutputLength, model.ReportId);
    if (!AsusHidProtocol::AllowsRequest(request))
        return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(AdapterPattern::kWhitelistRefusal));
    const auto session =
        transport.OpenHid(AdapterPattern::OutputCopy(collection, model.ReportId, model.ReportId), stop);
    // Copied out so the predicate lambda holds plain values instead of referring to the model row.
    const auto scale = model.Scale;
    const auto reportId = model.ReportId;
    const auto reply = HidQuery::Output(
        *session, *session, request, *collection.InputLength,
        [scale, reportId](Reply r) { return AsusHidProtocol::TryDecodeMouseBattery(r, scale, reportId).has_value(); }, trace, stop,
        kExchangeTimeoutMs);
    const auto battery = reply ? AsusHidProtocol::TryDecodeMouseBattery(*reply, scale, reportId) : std::nullopt;
    return OutputResult(target, battery, kMouseTimeout, kMouseStandby);
}

BatteryReading AsusHidAdapter::ReadHeadset(const DeviceTarget& target, const HidInterface& collection,
                                           const AsusHeadsetModel& model, IReceiverTransport& transport,
                                           const FrameTrace& trace, std::stop_token stop) const {
    // The feature length comes from the collection, and the request is padded to it.
    const int length = *collection.FeatureLength;
    const auto request = AsusHidProtocol::EncodeHeadsetBattery(length);
    if (!AsusHidProtocol::AllowsRequest(request))
        return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(AdapterPattern::kWhitelistRefusal));
    const auto session = transport.OpenHid(AdapterPattern::FeatureCopy(collection, kHeadsetReportId), stop);
    // Decides whether the decoder forces the charging flag on.
    const bool onCable = model.Connection == DeviceConnection::UsbCable;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
    // The receiver relays the query to the headset; a get-feature that comes before the answer
    // returns no battery frame, so the whole exchange is tried again.
    for (int attempt = 0; attempt < kHeadsetAttempts; ++attempt) {
        session->WriteFeature(request, stop);
        if (trace) trace(FrameDirection::Sent, request);
        // The pause is skipped when the delay is configured as zero or less; kDefaultFeatureDelay
        // is 35 ms.
        if (featureDelay_ > std::chrono::milliseconds::zero()) Pause(featureDelay_, stop);
        // Clearing the buffer each attempt keeps an earlier frame's bytes out of this decode, and
        // byte 0 names the report to read.
        std::fill(buffer.begin(), buffer.end(), 0);
        buffer[0] = kHeadsetReportId;
        session->ReadFeature(buffer, stop);
        if (trace) trace(FrameDirection::Received, buffer);
        const auto battery = AsusHidProtocol::TryDecodeHeadsetBattery(buffer, onCable);
        // An unrecognised frame uses up one of the kHeadsetAttempts tries.
        if (!battery) continue;
        // For the headset, standby means the receiver reports no connected headset, so the link is
        // offline rather than asleep.
        if (battery->Asleep) return AdapterPattern::AbsentReading(target, LinkState::Offline, kHeadsetOff);
        // Derived from the cell voltage in coarse steps.
        return AdapterPattern::OnlineReading(target, battery->Percentage, battery->Charging, true);
    }
    // Reached only when every attempt returned an unrecognised frame.
    return AdapterPattern::TimeoutReading(target, kHeadsetNoFrame);
}

std::optional<PresenceUpdate> AsusHidAdapter::CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                            std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    // Returns no update for endpoints that none of the three Match functions claims.
    if (!endpoint || (!MatchKeyboard(*endpoint) && !MatchMouse(*endpoint) && !MatchHeadset(*endpoint)))
        return std::nullopt;
    // A gate-blocked endpoint also gets no update.
    if (AdapterPattern::IsBlocked(gate_.get(), *endpoint)) return std::nullopt;
    // Presence is judged from a full battery read with no frame trace, using the connection
    // recorded at detection.
    return AdapterPattern::PresenceFrom(target, Read(target, transport, {}, std::move(stop)), target.Device.Connection);
}

}  // namespace Tovra::Core::Adapters
