/*
 * Reads one feature report from the VT9 Pro receiver and turns it into a reading, writing nothing.
 * An empty buffer becomes a time-out reading. A report that fails to decode or has no percentage
 * becomes an invalid-response failure.
 */
#include "core/adapters/receivers/RapooVt9Adapter.h"

#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/receivers/DomesticMouseStatus.h"

namespace Tovra::Core::Adapters {

namespace {

constexpr const char* kMismatch = "未匹配雷柏 VT9 Pro 只读特征集合";
constexpr const char* kEmpty = "雷柏 VT9 Pro 返回空特征报告，鼠标可能正在休眠或关机";
constexpr const char* kInvalid = "雷柏 VT9 Pro 返回无效电量报告";

}  // namespace

std::vector<DeviceTarget> RapooVt9Adapter::Detect(const DeviceInventory& inventory) const {
    return DomesticMouseStatus::Detect(inventory, true);
}

BatteryReading RapooVt9Adapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                     const FrameTrace& trace, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    const auto* row = endpoint ? DomesticMouseStatus::Match(*endpoint) : nullptr;
    if (!row || !row->Feature) return AdapterRegistry::Failure(target, ReadIssue::IoError, kMismatch);

    const auto session = transport->OpenHid(AdapterPattern::FeatureCopy(*endpoint, row->ReportId), stop);
    std::vector<std::uint8_t> buffer(endpoint->FeatureLength.value_or(0));
    // at(0) throws std::out_of_range when no feature length is declared. Byte 0 carries the report
    // id the feature read asks for.
    buffer.at(0) = row->ReportId;
    session->ReadFeature(buffer, stop);
    if (trace) trace(FrameDirection::Received, buffer);

    // The receiver keeps answering while its mouse sleeps or is off, with nothing in the report.
    if (DomesticMouseStatus::IsEmptyFeatureBuffer(buffer)) return AdapterPattern::TimeoutReading(target, kEmpty);
    const auto status = row->Decode(buffer);
    // A report that decodes but carries no percentage still counts as invalid.
    if (!status.Valid || !status.Percentage)
        return AdapterRegistry::Failure(target, ReadIssue::InvalidResponse, kInvalid);
    return AdapterPattern::OnlineReading(target, *status.Percentage, status.Charging, false);
}

}  // namespace Tovra::Core::Adapters
