#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Time.h"
#include "core/adapters/DeviceTarget.h"
#include "core/adapters/SafetyGateStore.h"

// The steps most maker adapters share: choosing one collection per receiver, naming the device
// from the catalog, the safety gate and whitelist checks, the endpoint copies they open, and the
// readings they return. Each maker keeps its own tables, frames, texts and time limits.
namespace Tovra::Core::Adapters::AdapterPattern {

// A request the maker's whitelist refuses is never written; the read ends with this IoError.
inline constexpr std::string_view kWhitelistRefusal = "报文未通过只读白名单";
// Followed by the gate's reason.
inline constexpr std::string_view kGateBlocked = "安全门已拦截：";

// The collections of each receiver (ids ignoring case), groups in order of first appearance.
std::vector<std::vector<HidInterface>> GroupByReceiver(const std::vector<HidInterface>& collections);

// The collection the maker prefers: lowest `preference`, then lowest interface number (absent
// counts as 99); ties keep inventory order. The group must not be empty.
const HidInterface& Preferred(const std::vector<HidInterface>& group,
                              const std::function<int(const HidInterface&)>& preference);

// True when a gate is given and blocks the collection's signature.
bool IsBlocked(SafetyGateStore* gate, const HidInterface& collection);

// The identity of a catalogued device: id = prefix + receiver id, Source Catalog, the catalog
// row's tier for the collection's ids (DocsOnly without a row).
DeviceIdentity CatalogIdentity(std::string_view prefix, const HidInterface& collection, std::string name,
                               DeviceKind kind, DeviceConnection connection = DeviceConnection::Receiver,
                               std::optional<std::string> sourceLabel = std::nullopt);

// The target's endpoint when it is a HID collection.
const HidInterface* HidEndpoint(const DeviceTarget& target) noexcept;

// Failure(IoError, text): the target's endpoint is not the collection its adapter reads.
BatteryReading MismatchFailure(const DeviceTarget& target, std::string_view text);

// Failure(IoError, "安全门已拦截：" + reason) when a gate is given and blocks the endpoint.
std::optional<BatteryReading> GateRefusal(SafetyGateStore* gate, const DeviceTarget& target,
                                          const HidInterface& endpoint);

// The start of a read by a maker's models table: the target's HID endpoint and the row `match`
// finds for it, or the reading that ends the read at once: Failure(IoError, mismatch) when the
// target has no HID endpoint or the endpoint no longer matches a row, else the gate's refusal.
template <typename Row>
struct MatchedRead {
    const HidInterface* Endpoint = nullptr;
    const Row* Model = nullptr;
    std::optional<BatteryReading> Refusal{};
};
template <typename Row>
MatchedRead<Row> BeginMatchedRead(SafetyGateStore* gate, const DeviceTarget& target,
                                  const Row* (*match)(const HidInterface&), std::string_view mismatch) {
    const auto* endpoint = HidEndpoint(target);
    const Row* model = endpoint ? match(*endpoint) : nullptr;
    if (!model) return {.Refusal = MismatchFailure(target, mismatch)};
    if (auto refused = GateRefusal(gate, target, *endpoint)) return {.Refusal = std::move(refused)};
    return {.Endpoint = endpoint, .Model = model};
}

// Failure(IoError, "已识别，暂未启用：" + reason) when the catalog lists the endpoint as never queried.
std::optional<BatteryReading> NeverQueriedRefusal(const DeviceTarget& target);

// Throws TransportException(IoError, "报文未通过只读白名单") unless the request passed the
// maker's whitelist; call it before opening anything.
void RequireWhitelisted(bool allowed);

// The copies adapters open, never the discovered collection itself.
HidInterface OutputCopy(HidInterface endpoint, std::uint8_t outputReportId,
                        std::optional<std::uint8_t> inputReportId = std::nullopt);
HidInterface FeatureCopy(HidInterface endpoint, std::uint8_t featureReportId);
HidInterface ListenCopy(HidInterface endpoint, std::optional<std::uint8_t> inputReportId);

// No answer in time: link Asleep, issue Timeout, the maker's text.
BatteryReading TimeoutReading(const DeviceTarget& target, std::string text,
                              const IClock& clock = SystemClock::Instance());
// The device says it is not there: Offline (headsets, keyboards) or Asleep (a sleeping mouse), issue None.
BatteryReading AbsentReading(const DeviceTarget& target, LinkState link, std::string text,
                             const IClock& clock = SystemClock::Instance());
// A good answer.
BatteryReading OnlineReading(const DeviceTarget& target, int percentage, ChargingState charging, bool isEstimated,
                             const IClock& clock = SystemClock::Instance());

// A heartbeat's update from a full read: Battery only when Online.
PresenceUpdate PresenceFrom(const DeviceTarget& target, const BatteryReading& reading,
                            std::optional<DeviceConnection> connection = std::nullopt);

}  // namespace Tovra::Core::Adapters::AdapterPattern
