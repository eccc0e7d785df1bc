/*
 * Detects MCHOSE mouse receivers and reads their battery by writing a feature report and reading
 * one back. Match decides which collections qualify and returns their catalog entry. Detect groups
 * the matches by receiver and keeps only receivers that have a single candidate. Read repeats
 * write, settle and read up to kAttempts times inside a 1200 ms budget that is linked to the
 * caller's stop token, then chooses a failure from what the attempts saw.
 */
#include "core/adapters/mchose/MchoseMouseAdapter.h"

#include <algorithm>

#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/StopAwareDelay.h"
#include "core/adapters/StopTimer.h"
#include "core/adapters/mchose/MchoseProtocols.h"
#include "core/threading/StopLink.h"

namespace Tovra::Core::Adapters {

namespace P = MchoseMouseProtocol;

namespace {
constexpr const char* kMismatch = "迈从鼠标控制集合不匹配";
constexpr const char* kAmbiguous = "迈从鼠标命中多个候选 Feature 集合";
constexpr const char* kInvalid = "迈从鼠标未返回有效电量";
constexpr const char* kNoReading = "迈从接收器未返回新读数，鼠标可能正在休眠";
}  // namespace

const DeviceCatalogEntry* MchoseMouseAdapter::Match(const HidInterface* c) {
    if (!c || c->UsagePage != 0xFF01 || c->Usage != 0x0001 || c->MetadataIssue != ReadIssue::None) return nullptr;
    // 21 and 65 are the only lengths for which the protocol has a request and a report id (0x11
    // and 0x12).
    if (c->FeatureLength != 21 && c->FeatureLength != 65) return nullptr;
    // The A7 V2 receiver also exposes this shape on interfaces that do not answer.
    if (c->VendorId == 0x3837 && c->InterfaceNumber != 2) return nullptr;
    if (DeviceCatalog::FindDisabledPath(c->VendorId, c->ProductId)) return nullptr;
    // Find returns null for any ids outside the adapter's own two catalog entries, so only those
    // receivers pass.
    return Find(c->VendorId, c->ProductId);
}

std::vector<DeviceTarget> MchoseMouseAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> matching;
    for (const auto& collection : inventory.Hid)
        if (Match(&collection)) matching.push_back(collection);
    std::vector<DeviceTarget> targets;
    for (const auto& group : AdapterPattern::GroupByReceiver(matching)) {
        const auto& collection = group.front();
        // A receiver with more than one qualifying collection is recorded as a rejection with the
        // gate and skipped rather than guessed at.
        if (group.size() > 1) {
            if (gate_) gate_->RecordRejection(collection, 1, kAmbiguous);
            continue;
        }
        if (AdapterPattern::IsBlocked(gate_.get(), collection)) continue;
        // Match is run again only to fetch the catalog entry. It cannot be null here, because the
        // collection already passed Match.
        const auto* entry = Match(&collection);
        auto identity = AdapterPattern::CatalogIdentity("mchose-mouse:", collection, entry->Model, DeviceKind::Mouse,
                                                        DeviceConnection::Receiver, "迈从无线接收器");
        identity.Verification = entry->Verification;
        targets.push_back(DeviceTarget{.Device = std::move(identity), .Endpoint = collection});
    }
    return targets;
}

BatteryReading MchoseMouseAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                        const FrameTrace& trace, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    if (!Match(endpoint)) return AdapterRegistry::Failure(target, ReadIssue::IoError, kMismatch);
    if (auto refusal = AdapterPattern::GateRefusal(gate_.get(), target, *endpoint)) return std::move(*refusal);

    // Match accepted only lengths 21 or 65, so the optional has a value and ReportId yields 0x11
    // or 0x12.
    const auto length = *endpoint->FeatureLength;
    const auto reportId = P::ReportId(length);
    const auto request = P::Request(length);
    if (!P::Allows(request))
        return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(AdapterPattern::kWhitelistRefusal));

    const auto session = transport->OpenHid(AdapterPattern::FeatureCopy(*endpoint, reportId), stop);
    std::vector<std::uint8_t> buffer(length);
    // The budget source stops either through the caller's token, via LinkStop, or through the
    // timer after kBudgetMs. Every write, delay and read below uses the budget's token, and
    // fromCaller and limit stay as locals for the rest of Read.
    std::stop_source budget;
    const auto fromCaller = LinkStop(stop, budget);
    const auto limit = StopAfter(budget, std::chrono::milliseconds(kBudgetMs));
    const auto token = budget.get_token();

    bool invalidSeen = false;
    std::optional<TransportException> lastIoError;
    try {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            try {
                session->WriteFeature(request, token);
                if (trace) trace(FrameDirection::Sent, request);
                StopAwareDelay(settle_, token);
                // The buffer is zeroed and given its report id before each read, so a short read
                // cannot leave bytes from an earlier attempt.
                std::fill(buffer.begin(), buffer.end(), 0);
                buffer[0] = reportId;
                session->ReadFeature(buffer, token);
                // A successful read clears an earlier I/O error. For example, an I/O error
                // followed by an idle reply ends as a no-reading timeout rather than as the I/O
                // error.
                lastIoError.reset();
                if (trace) trace(FrameDirection::Received, buffer);
                if (const auto status = P::TryDecode(buffer, reportId))
                    return AdapterPattern::OnlineReading(target, status->Percentage, status->Charging, false);
                // Idle replies are not counted as invalid, so four idle replies in a row end in
                // TimeoutReading.
                if (!P::IsIdleReply(buffer)) invalidSeen = true;
            } catch (const TransportException& e) {
                // A timeout ends the retries at once. Any issue other than IoError propagates out
                // of Read.
                if (e.Issue() == ReadIssue::Timeout) break;
                if (e.Issue() != ReadIssue::IoError) throw;
                lastIoError = e;  // the receiver drops a transfer now and then: try again
            }
        }
    } catch (const OperationCanceledError&) {
        // Cancellation by the caller propagates. Only the expiry of the budget is absorbed here.
        if (stop.stop_requested()) throw;
        // The 1200 ms ran out: what the attempts so far saw decides.
    }
    // An invalid reply outranks the last I/O error, which in turn outranks the no-reading timeout.
    if (invalidSeen) return AdapterRegistry::Failure(target, ReadIssue::InvalidResponse, kInvalid);
    if (lastIoError) return AdapterRegistry::Failure(target, lastIoError->Issue(), lastIoError->what());
    return AdapterPattern::TimeoutReading(target, kNoReading);
}

}  // namespace Tovra::Core::Adapters
