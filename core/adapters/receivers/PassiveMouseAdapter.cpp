/*
 * Reads mouse status from receivers whose row is an input row, and never writes to them. Read
 * opens a listen-only session and waits a bounded window for the first report that decodes.
 * ListenPush keeps reading until stopped and calls back for each report that decodes. Every
 * report, decoded or not, is masked and queued per collection path under lock_. Detect prunes
 * those queues, so the memory follows the receivers of the last complete scan.
 */
#include "core/adapters/receivers/PassiveMouseAdapter.h"

#include <unordered_set>

#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/StopTimer.h"
#include "core/threading/StopLink.h"

namespace Tovra::Core::Adapters {

namespace {

constexpr const char* kMismatch = "未匹配鼠标电量输入集合";
constexpr const char* kWaiting = "等待鼠标上报电量";

// Two characters per byte from Hex2, so a 3-byte report gives a 6-character string.
std::string HexDigits(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto b : bytes) text += Hex2(b);
    return text;
}

// The no-op deleter lets the process-wide clock sit in the same shared_ptr type as an injected
// clock without ever being deleted.
std::shared_ptr<const IClock> SystemClockPtr() {
    // Not owned: the system clock lives for the whole process.
    return std::shared_ptr<const IClock>(&SystemClock::Instance(), [](const IClock*) {});
}

}  // namespace

// A zero or negative window is kept as given; Read then skips listening and returns the waiting
// reading at once.
PassiveMouseAdapter::PassiveMouseAdapter(std::optional<std::chrono::milliseconds> listenWindow,
                                         std::shared_ptr<const IClock> clock)
    : listenWindow_(listenWindow.value_or(kDefaultListenWindow)),
      clock_(clock ? std::move(clock) : SystemClockPtr()) {}

// Null when the target has no HID endpoint or no row matches it. A matching feature row is refused
// too, since this adapter only listens.
const DomesticMouseStatus* PassiveMouseAdapter::InputRow(const DeviceTarget& target) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    if (!endpoint) return nullptr;
    const auto* row = DomesticMouseStatus::Match(*endpoint);
    return row && !row->Feature ? row : nullptr;
}

std::vector<DeviceTarget> PassiveMouseAdapter::Detect(const DeviceInventory& inventory) const {
    // Passes false where RapooVt9Adapter passes true for the feature rows.
    auto targets = DomesticMouseStatus::Detect(inventory, false);
    // A partial scan may have missed a receiver that is still there: keep its frames.
    if (!inventory.Warnings.empty()) return targets;
    // Paths compare without regard to letter case, matching the case-insensitive keys of frames_.
    std::unordered_set<std::string, IgnoreCaseHash, IgnoreCaseEqual> seen;
    for (const auto& target : targets) seen.insert(PathOf(target.Endpoint));
    std::lock_guard lock(lock_);
    std::erase_if(frames_, [&](const auto& entry) { return !seen.contains(entry.first); });
    return targets;
}

std::unique_ptr<IHidSession> PassiveMouseAdapter::OpenInput(const HidInterface& endpoint,
                                                            const DomesticMouseStatus& row,
                                                            IReceiverTransport& transport,
                                                            std::stop_token stop) const {
    // The session is opened on a listen copy of the endpoint for the row's report id, so nothing
    // is written through it.
    return transport.OpenHid(AdapterPattern::ListenCopy(endpoint, row.ReportId), std::move(stop));
}

BatteryReading PassiveMouseAdapter::Reading(const DeviceTarget& target, const DomesticStatusReport& status) const {
    auto device = target.Device;
    // A decoded model name replaces the inventory name. The percentage is passed through as
    // decoded, and the link is always Online with no issue.
    if (status.ModelName) device.Name = *status.ModelName;
    return BatteryReading(std::move(device), status.Percentage, false, status.Charging, LinkState::Online,
                          DateTimeOffset::FromUtc(clock_->UtcNow()), ReadIssue::None);
}

PassiveMouseFrame PassiveMouseAdapter::DiagnosticFrame(const DomesticMouseStatus& row,
                                                       std::span<const std::uint8_t> report, bool valid) {
    // Starts from zeros of the report's length; only the fields the row copies survive, so every
    // other byte shows as "00".
    std::vector<std::uint8_t> masked(report.size(), 0);
    row.CopyDiagnosticFields(report, masked);
    return PassiveMouseFrame{HexDigits(masked), valid};
}

void PassiveMouseAdapter::Remember(const std::string& path, const DomesticMouseStatus& row,
                                   std::span<const std::uint8_t> report, bool valid) {
    // Masking happens before the lock is taken, keeping the critical section to the queue update.
    auto frame = DiagnosticFrame(row, report, valid);
    std::lock_guard lock(lock_);
    auto& queue = frames_[path];
    // The queue is bounded: the 13th report of a path drops the oldest, leaving 12.
    if (queue.size() >= kFramesPerCollection) queue.pop_front();
    queue.push_back(std::move(frame));
}

std::vector<PassiveMouseFrame> PassiveMouseAdapter::RecentFrames(const std::string& path) const {
    std::lock_guard lock(lock_);
    const auto found = frames_.find(path);
    if (found == frames_.end()) return {};
    return {found->second.begin(), found->second.end()};
}

BatteryReading PassiveMouseAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                         const FrameTrace& trace, std::stop_token stop) {
    const auto* row = InputRow(target);
    if (!row) return AdapterRegistry::Failure(target, ReadIssue::IoError, kMismatch);
    ThrowIfStopRequested(stop);
    const auto& endpoint = *AdapterPattern::HidEndpoint(target);

    // Listening is skipped entirely when the window is not positive.
    if (listenWindow_.count() > 0) {
        std::stop_source window;
        // The window's token fires on either the caller's stop or the timer, whichever comes
        // first.
        const auto fromCaller = LinkStop(stop, window);
        const auto limit = StopAfter(window, listenWindow_);
        const auto token = window.get_token();
        try {
            const auto session = OpenInput(endpoint, *row, *transport, token);
            // Sized to the declared input length; zero when none is declared.
            std::vector<std::uint8_t> buffer(endpoint.InputLength.value_or(0));
            while (!token.stop_requested()) {
                const int n = session->ReadInput(buffer, token);
                // A stop seen after a read means the window closed, so that report is discarded
                // rather than decoded.
                if (n <= 0 || token.stop_requested()) break;
                // The reported count is clamped to the buffer so a larger n cannot overrun the
                // span.
                const auto report = std::span<const std::uint8_t>(buffer).first(
                    std::min(static_cast<std::size_t>(n), buffer.size()));
                if (trace) trace(FrameDirection::Received, report);
                const auto status = row->Decode(report);
                // Invalid reports are remembered too, so the diagnostic list shows what did not
                // decode.
                Remember(endpoint.Path, *row, report, status.Valid);
                if (status.Valid) return Reading(target, status);
            }
        } catch (const OperationCanceledError&) {
            // A cancellation caused only by the window ending is swallowed. It propagates only
            // when the caller asked to stop.
            if (stop.stop_requested()) throw;
        } catch (const TransportException& failure) {
            // A transport time-out is treated as the window ending; any other transport failure
            // escapes.
            if (failure.Issue() != ReadIssue::Timeout) throw;
        }
    }
    // A caller stop that arrived as the window ended still cancels instead of returning a reading.
    ThrowIfStopRequested(stop);
    return BatteryReading(target.Device, std::nullopt, false, ChargingState::Unknown, LinkState::Asleep,
                          DateTimeOffset::FromUtc(clock_->UtcNow()), ReadIssue::None, kWaiting);
}

void PassiveMouseAdapter::ListenPush(const DeviceTarget& target, const TransportPtr& transport,
                                     PresenceCallback callback, std::stop_token stop) {
    const auto* row = InputRow(target);
    if (!row) return;
    const auto& endpoint = *AdapterPattern::HidEndpoint(target);
    const auto session = OpenInput(endpoint, *row, *transport, stop);
    std::vector<std::uint8_t> buffer(endpoint.InputLength.value_or(0));
    while (!stop.stop_requested()) {
        const int n = session->ReadInput(buffer, stop);
        if (n <= 0) return;  // the receiver went away
        // A stop seen during a read throws, while a stop seen at the loop top returns quietly.
        ThrowIfStopRequested(stop);
        const auto report =
            std::span<const std::uint8_t>(buffer).first(std::min(static_cast<std::size_t>(n), buffer.size()));
        const auto status = row->Decode(report);
        Remember(endpoint.Path, *row, report, status.Valid);
        // Undecoded reports are kept for diagnostics but produce no presence update.
        if (!status.Valid) continue;
        auto reading = Reading(target, status);
        PresenceUpdate update{.ReceiverId = endpoint.ReceiverId, .DeviceId = reading.Device.Id,
                              .Link = LinkState::Online, .Issue = ReadIssue::None, .Battery = std::move(reading)};
        if (callback) callback(update);
    }
}

}  // namespace Tovra::Core::Adapters
