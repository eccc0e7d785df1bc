/*
 * Finds and reads battery levels from the headset receivers listed in LogitechHeadsetModels, using
 * 64-byte vendor reports. Detect keeps each HID collection that passes Matches, removes duplicates
 * and makes one receiver target per collection with slot "0". Read checks the endpoint again and
 * opens a session on the model's report id. It then sends either one fixed request (0x0B1C,
 * 0x0B21) or a chain of three Centurion requests: bridge index, feature index, then the read.
 * Every reply is parsed by LogitechHeadsetProtocol before it is used, and any missing or unusable
 * reply becomes an Asleep timeout reading instead of an error. CheckPresence runs Read and turns
 * its issue into a link state.
 */
#include "core/adapters/logitech/LogitechHeadsetAdapter.h"

#include "core/DeviceCatalog.h"
#include "core/Text.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/HidQuery.h"
#include "core/adapters/logitech/HidppProtocol.h"
#include "core/adapters/logitech/LogitechHeadsetProtocol.h"

namespace Tovra::Core::Adapters {

namespace H = LogitechHeadsetProtocol;

namespace {

constexpr const char* kMismatch = "罗技耳机控制集合不匹配";
constexpr const char* kNoFixedReply = "未收到匹配的耳机电量回复";
constexpr const char* kNoBridge = "Centurion 接收器未返回有效桥索引";
constexpr const char* kNoFeatureIndex = "Centurion 耳机未返回电量 feature 索引";
constexpr const char* kNo0104 = "Centurion 耳机未提供可用的 0104";
constexpr const char* kNoBattery = "Centurion 0104 未返回有效电量";

// Bridge and feature indexes are only usable in 1..239, so 0 or a value of 240 and above rejects a
// reply.
bool IsIndex(std::uint8_t index) { return index >= 1 && index <= 239; }

// The summary holds the detail, or a default text when detail is empty, then the percentage
// through Hex2, then the charging state as text.
BatteryReading Good(const DeviceTarget& target, int percentage, ChargingState charging,
                    const std::optional<std::string>& detail) {
    auto reading = AdapterPattern::OnlineReading(target, percentage, charging, false);
    reading.ProtocolSummary = "耳机接收器；" + detail.value_or("专用电量查询") + "；回复电量 " +
                              Hex2(static_cast<unsigned>(percentage)) + "，充电 " + std::string(ToString(charging));
    return reading;
}

// Every outcome short of a good reading: the headset is most likely off or asleep, not broken.
BatteryReading Failed(const DeviceTarget& target, const std::string& text) {
    // Every failure from this helper is a Timeout with link Asleep, so CheckPresence reports
    // Asleep for all of them.
    auto reading = AdapterRegistry::Failure(target, ReadIssue::Timeout, text);
    reading.Link = LinkState::Asleep;
    reading.ProtocolSummary = "耳机接收器；" + text;
    return reading;
}

}  // namespace

// Does a linear scan of the model table; a missing product id or an id not in the table gives
// nullptr.
const LogitechHeadsetModel* LogitechHeadsetAdapter::Find(std::optional<std::uint16_t> productId) {
    if (!productId) return nullptr;
    for (const auto& model : LogitechHeadsetModels)
        if (model.ProductId == *productId) return &model;
    return nullptr;
}

// The returned view points into the constexpr table, so it stays valid for the whole program.
std::optional<std::string_view> LogitechHeadsetAdapter::Model(std::optional<std::uint16_t> productId) {
    const auto* model = Find(productId);
    return model ? std::optional(model->Name) : std::nullopt;
}

// A disabled catalog path wins over the table. Every listed field must match the model row, so
// another collection of the same receiver with a different usage page or interface number is not
// matched. `model &&` comes first, so the dereferences after it only run for known products.
bool LogitechHeadsetAdapter::Matches(const HidInterface& c) {
    if (DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId)) return false;
    const auto* model = Find(c.ProductId);
    return model && c.VendorId == 0x046D && c.InputLength == 64 && c.OutputLength == 64 &&
           c.MetadataIssue == ReadIssue::None && c.UsagePage == model->UsagePage && c.Usage == model->Usage &&
           c.InterfaceNumber == model->InterfaceNumber;
}

// Each collection that passes Matches becomes a headset target behind a receiver; the identity
// takes the model's name and source label, and the slot is always "0".
std::vector<DeviceTarget> LogitechHeadsetAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> matching;
    for (const auto& c : inventory.Hid)
        if (Matches(c)) matching.push_back(c);
    std::vector<DeviceTarget> targets;
    for (const auto& c : HidQuery::UniqueCollections(matching)) {
        const auto* model = Find(c.ProductId);
        targets.push_back(DeviceTarget{
            .Device = AdapterPattern::CatalogIdentity("logitech-headset:", c, std::string(model->Name),
                                                      DeviceKind::Headset, DeviceConnection::Receiver,
                                                      std::string(model->SourceLabel)),
            .Endpoint = c,
            .Slot = "0"});
    }
    return targets;
}

BatteryReading LogitechHeadsetAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                            const FrameTrace& trace, std::stop_token stop) {
    // The target may be stale, so the endpoint is matched again; a mismatch is reported as
    // IoError, not as a sleeping headset.
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    if (!endpoint || !Matches(*endpoint)) return AdapterRegistry::Failure(target, ReadIssue::IoError, kMismatch);
    const auto* model = Find(endpoint->ProductId);
    const auto productId = model->ProductId;
    // The session requires the model's report id on both input and output, for example 0x51 for
    // 0x0AF7 and 0x50 for 0x0B18.
    const auto session =
        transport->OpenHid(AdapterPattern::OutputCopy(*endpoint, model->ReportId, model->ReportId), stop);

    // Each request waits at most kExchangeTimeoutMs (500 ms) for a FrameLength reply. Reports that
    // the accept predicate rejects are skipped, so only a frame that parses as the expected answer
    // ends the wait.
    const auto exchange = [&](const H::Frame& request, const HidQuery::AcceptReply& accept) {
        return HidQuery::Output(*session, *session, request, static_cast<int>(H::FrameLength), accept, trace, stop,
                                kExchangeTimeoutMs);
    };
    // The accept predicate and the parse use the same TryFixedBattery call, so the dereference
    // after an accepted reply always has a value.
    const auto fixed = [&](int kind) {
        const auto reply = exchange(H::Encode(productId, kind, 0, 0), [productId](std::span<const std::uint8_t> r) {
            return H::TryFixedBattery(r, productId).has_value();
        });
        if (!reply) return Failed(target, kNoFixedReply);
        const auto battery = *H::TryFixedBattery(*reply, productId);
        return Good(target, battery.Percentage, battery.Charging, std::nullopt);
    };
    // Parses the reply with the same arguments the accept predicate used and returns the payload
    // that follows the echoed header; nullopt when nothing matching arrives in time.
    const auto centurion = [&](int kind, std::uint8_t bridge, std::uint8_t feature) -> std::optional<H::Frame> {
        const auto accept = [=](std::span<const std::uint8_t> r) {
            return H::TryCenturion(r, productId, kind, bridge, feature).has_value();
        };
        const auto reply = exchange(H::Encode(productId, kind, bridge, feature), accept);
        if (!reply) return std::nullopt;
        return H::TryCenturion(*reply, productId, kind, bridge, feature);
    };

    // Only these two products have a kind-2 fixed request; Encode treats kind 2 as a Centurion
    // read for 0x0AF7 and 0x0B18.
    if (productId == 0x0B1C || productId == 0x0B21) return fixed(2);

    // The bridge request carries no indexes; the first payload byte must be a usable bridge index.
    const auto bridgeReply = centurion(H::KindBridge, 0, 0);
    if (!bridgeReply || bridgeReply->empty() || !IsIndex(bridgeReply->front())) return Failed(target, kNoBridge);
    const auto bridge = bridgeReply->front();
    // Asks the headset behind the bridge for the index of feature 0x0104. The first payload byte
    // is that index, and 0 means the headset does not have the feature.
    const auto featureReply = centurion(H::KindFeatureIndex, bridge, 0);
    if (!featureReply || featureReply->empty()) return Failed(target, kNoFeatureIndex);
    const auto feature = featureReply->front();
    // The G PRO X 2 firmware without the 0x0104 feature still answers its older fixed request.
    if (feature == 0 && productId == 0x0AF7) return fixed(H::KindFixed0AF7);
    // For 0x0B18 a zero index ends here, as does any index outside 1..239 for either product.
    if (!IsIndex(feature)) return Failed(target, kNo0104);
    const auto battery = centurion(H::KindRead, bridge, feature);
    // The read payload needs at least three bytes: byte 0 is the percentage (0..100) and byte 2 is
    // the status.
    if (!battery || battery->size() < 3 || (*battery)[0] > 100) return Failed(target, kNoBattery);
    const auto status = (*battery)[2];
    // The status byte goes through the HID++ Charging mapping with its second argument false and
    // also appears in hex in the summary.
    return Good(target, (*battery)[0], LogitechHidppProtocol::Charging(status, false), "Centurion 0104，状态 " + Hex2(status));
}

// Presence is checked with a full read and no trace. A non-online reading with a Timeout issue
// becomes Asleep, one with Disconnected becomes Offline, and any other issue keeps the reading's
// own link. The battery reading is attached only when the headset is online and gave a percentage.
std::optional<PresenceUpdate> LogitechHeadsetAdapter::CheckPresence(const DeviceTarget& target,
                                                                    const TransportPtr& transport,
                                                                    std::stop_token stop) {
    const auto reading = Read(target, transport, {}, std::move(stop));
    LinkState link = reading.Link;
    if (reading.Link != LinkState::Online) {
        if (reading.Issue == ReadIssue::Timeout) link = LinkState::Asleep;
        else if (reading.Issue == ReadIssue::Disconnected) link = LinkState::Offline;
    }
    PresenceUpdate update{.ReceiverId = ReceiverIdOf(target.Endpoint), .DeviceId = target.Device.Id, .Link = link,
                          .Issue = reading.Issue};
    if (reading.Link == LinkState::Online && reading.Percentage) update.Battery = reading;
    return update;
}

}  // namespace Tovra::Core::Adapters
