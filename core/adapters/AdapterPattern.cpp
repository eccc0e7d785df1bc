/*
 * Implements the shared adapter steps as free functions that keep no state. Grouping and ranking
 * collections serve detection. The gate, never-query and whitelist checks open a read, and the
 * endpoint copies are what an adapter hands to the transport. The readings and presence updates
 * built at the end take their time from the given clock, whereas the failures built here go
 * through AdapterRegistry::Failure, which stamps the system clock.
 */
#include "core/adapters/AdapterPattern.h"

#include <algorithm>
#include <unordered_map>

#include "core/DeviceCatalog.h"
#include "core/Text.h"
#include "core/Transport.h"
#include "core/adapters/AdapterRegistry.h"

namespace Tovra::Core::Adapters::AdapterPattern {

namespace {
DateTimeOffset Now(const IClock& clock) { return DateTimeOffset::FromUtc(clock.UtcNow()); }
}  // namespace

std::vector<std::vector<HidInterface>> GroupByReceiver(const std::vector<HidInterface>& collections) {
    std::vector<std::vector<HidInterface>> groups;
    // The keys are views into the ReceiverId strings of `collections`, which outlive the map. The
    // value is the group's index, so a receiver seen again, in any letter case, appends to its
    // first group.
    std::unordered_map<std::string_view, std::size_t, IgnoreCaseHash, IgnoreCaseEqual> byReceiver;
    for (const auto& collection : collections) {
        auto [it, added] = byReceiver.try_emplace(collection.ReceiverId, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(collection);
    }
    return groups;
}

const HidInterface& Preferred(const std::vector<HidInterface>& group,
                              const std::function<int(const HidInterface&)>& preference) {
    // The pairs rank by preference first and interface number second. For example, preference 0 on
    // interface 2 beats preference 0 with no interface, which counts as 99. std::min_element
    // returns the first of equal ranks.
    auto rank = [&](const HidInterface& c) { return std::make_pair(preference(c), c.InterfaceNumber.value_or(99)); };
    return *std::min_element(group.begin(), group.end(),
                             [&](const HidInterface& a, const HidInterface& b) { return rank(a) < rank(b); });
}

bool IsBlocked(SafetyGateStore* gate, const HidInterface& collection) {
    // Only whether a reason exists matters here; GateRefusal below does the same lookup but keeps
    // the reason.
    return gate && gate->IsBlocked(SafetyGateStore::Signature(collection)).has_value();
}

DeviceIdentity CatalogIdentity(std::string_view prefix, const HidInterface& collection, std::string name,
                               DeviceKind kind, DeviceConnection connection, std::optional<std::string> sourceLabel) {
    // Without a catalog row for the vendor and product ids, Verification falls back to DocsOnly.
    const auto* entry = DeviceCatalog::FindEntry(collection.VendorId, collection.ProductId);
    return DeviceIdentity{
        .Id = std::string(prefix) + collection.ReceiverId,
        .Name = std::move(name),
        .Kind = kind,
        .Source = AdaptationSource::Catalog,
        .Verification = entry ? entry->Verification : VerificationTier::DocsOnly,
        .Connection = connection,
        .SourceLabel = std::move(sourceLabel),
    };
}

const HidInterface* HidEndpoint(const DeviceTarget& target) noexcept {
    return std::get_if<HidInterface>(&target.Endpoint);
}

BatteryReading MismatchFailure(const DeviceTarget& target, std::string_view text) {
    return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(text));
}

std::optional<BatteryReading> GateRefusal(SafetyGateStore* gate, const DeviceTarget& target,
                                          const HidInterface& endpoint) {
    if (!gate) return std::nullopt;
    auto reason = gate->IsBlocked(SafetyGateStore::Signature(endpoint));
    if (!reason) return std::nullopt;
    return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(kGateBlocked) + *reason);
}

std::optional<BatteryReading> NeverQueriedRefusal(const DeviceTarget& target) {
    const DisabledDevicePath* row = nullptr;
    // Relies on IsDisabledPath setting row whenever it returns true. The text starts like the
    // registry's own never-query refusal.
    if (!DeviceCatalog::IsDisabledPath(target.Endpoint, &row)) return std::nullopt;
    return AdapterRegistry::Failure(target, ReadIssue::IoError, "已识别，暂未启用：" + row->Reason);
}

void RequireWhitelisted(bool allowed) {
    if (!allowed) throw TransportException(ReadIssue::IoError, std::string(kWhitelistRefusal));
}

// Each copy takes the endpoint by value, so the discovered collection stays unchanged. The
// transport checks the required report ids against the descriptor when the copy is opened.
HidInterface OutputCopy(HidInterface endpoint, std::uint8_t outputReportId, std::optional<std::uint8_t> inputReportId) {
    endpoint.RequiredOutputReportId = outputReportId;
    endpoint.RequiredInputReportId = inputReportId;
    return endpoint;
}

HidInterface FeatureCopy(HidInterface endpoint, std::uint8_t featureReportId) {
    endpoint.FeatureOnly = true;
    endpoint.RequiredFeatureReportId = featureReportId;
    return endpoint;
}

HidInterface ListenCopy(HidInterface endpoint, std::optional<std::uint8_t> inputReportId) {
    endpoint.ReadOnly = true;
    endpoint.RequiredInputReportId = inputReportId;
    return endpoint;
}

BatteryReading TimeoutReading(const DeviceTarget& target, std::string text, const IClock& clock) {
    // Unlike Failure(Timeout), whose link is Unknown, this reports the device Asleep.
    return BatteryReading(target.Device, std::nullopt, false, ChargingState::Unknown, LinkState::Asleep, Now(clock),
                          ReadIssue::Timeout, std::move(text));
}

BatteryReading AbsentReading(const DeviceTarget& target, LinkState link, std::string text, const IClock& clock) {
    // Issue None: the device's own report of its absence is an answer, not a failed read.
    return BatteryReading(target.Device, std::nullopt, false, ChargingState::Unknown, link, Now(clock),
                          ReadIssue::None, std::move(text));
}

BatteryReading OnlineReading(const DeviceTarget& target, int percentage, ChargingState charging, bool isEstimated,
                             const IClock& clock) {
    return BatteryReading(target.Device, percentage, isEstimated, charging, LinkState::Online, Now(clock),
                          ReadIssue::None);
}

PresenceUpdate PresenceFrom(const DeviceTarget& target, const BatteryReading& reading,
                            std::optional<DeviceConnection> connection) {
    // Battery is copied only for an Online reading, so an Offline, Asleep or failed update carries
    // no reading.
    return PresenceUpdate{
        .ReceiverId = ReceiverIdOf(target.Endpoint),
        .DeviceId = target.Device.Id,
        .Link = reading.Link,
        .Issue = reading.Issue,
        .Battery = reading.Link == LinkState::Online ? std::optional<BatteryReading>(reading) : std::nullopt,
        .Connection = connection,
    };
}

}  // namespace Tovra::Core::Adapters::AdapterPattern
