/*
 * Turns tray events into one-line log texts and hands each to the sink given at construction; an
 * empty sink makes every write do nothing. Unknown receivers, safety-gate refusals and read
 * failures first pass through de-duplication sets or counters guarded by lock_. Each locked method
 * builds its text under the lock and calls Write only after releasing it. RecordReadFailure only
 * counts failures, and FlushReadFailuresIfDue turns the counts into one summary line.
 */
#include "tray/text/TrayEventTracker.h"

#include <utility>
#include <vector>

#include "core/diagnostics/DiagnosticPrivacyText.h"

namespace Tovra::Tray {

using Core::LinkState;
using Core::ReadIssue;
namespace DiagnosticPrivacy = Core::Diagnostics::DiagnosticPrivacy;

TrayEventTracker::TrayEventTracker(LogSink log) : log_(std::move(log)) {}

void TrayEventTracker::Write(const std::string& line) const {
    if (log_) log_(line);
}

namespace {
// Formats an optional 16-bit id with Core::Hex4, or "----" when it is absent, so a line keeps its
// vendor:product shape either way.
std::string Id(std::optional<std::uint16_t> value) { return value ? Core::Hex4(*value) : std::string("----"); }
}  // namespace

void TrayEventTracker::LogReceiverChanges(std::span<const Core::Adapters::ReceiverChange> changes) {
    for (const auto& change : changes) {
        std::string line = change.Inserted ? "接收器插入 " : "接收器拔出 ";
        line += Id(change.VendorId);
        line += ':';
        line += Id(change.ProductId);
        line += "（接口 ";
        line += std::to_string(change.CollectionCount);
        line += "）";
        Write(line);
    }
}

void TrayEventTracker::LogUnknownReceivers(std::span<const Core::Adapters::UnknownReceiverInfo> receivers) {
    std::vector<std::string> lines;
    {
        std::lock_guard guard(lock_);
        for (const auto& receiver : receivers) {
            // insert reports false for a signature already in the set, compared ignoring case; the
            // set is never cleared, so each signature is written once for the tracker's lifetime.
            if (!unknownReceivers_.insert(receiver.Signature).second) continue;
            std::string line = "未识别设备 ";
            line += Id(receiver.VendorId);
            line += ':';
            line += Id(receiver.ProductId);
            line += ' ';
            line += Id(receiver.UsagePage);
            line += ':';
            line += Id(receiver.Usage);
            line += " in=";
            line += std::to_string(receiver.InputLength);
            line += "/out=";
            line += std::to_string(receiver.OutputLength);
            line += "/feat=";
            line += std::to_string(receiver.FeatureLength);
            lines.push_back(std::move(line));
        }
    }
    // The sink runs outside the lock, so a slow sink does not hold up other threads waiting on
    // lock_.
    for (const auto& line : lines) Write(line);
}

std::string_view TrayEventTracker::LinkLabel(LinkState link) noexcept {
    switch (link) {
        case LinkState::Online: return "在线";
        case LinkState::Asleep: return "休眠";
        case LinkState::Offline: return "离线";
        case LinkState::Busy: return "被占用";
        case LinkState::Unknown: break;
    }
    return "未知";
}

void TrayEventTracker::LogDeviceLinkChange(const Core::DeviceIdentity& device, std::optional<LinkState> previous,
                                           LinkState current) {
    // An empty previous never equals current, so the first report for a device gets past this
    // check.
    if (previous == current) return;
    // Busy and Unknown are never written, even when they differ from the previous state.
    if (current != LinkState::Online && current != LinkState::Asleep && current != LinkState::Offline) return;
    // The name may be one the user typed or a product string with a serial in it: log only what
    // any owner of the same model would see.
    const std::string label = DiagnosticPrivacy::SafeDeviceLabel(device);
    std::string line;
    // With no known earlier state the line shows only the new state; otherwise it shows old → new.
    if (!previous || *previous == LinkState::Unknown) {
        line = "设备状态：" + label + " → " + std::string(LinkLabel(current));
    } else {
        line = "设备状态变化：" + label + "：" + std::string(LinkLabel(*previous)) + " → " +
               std::string(LinkLabel(current));
    }
    Write(line);
}

void TrayEventTracker::LogSafetyGateRejection(const Core::Adapters::SafetyGateRejection& rejection) {
    // The key holds the raw signature and reason and is compared ignoring case; sanitising applies
    // only to the written text.
    const std::string key = std::to_string(rejection.Gate) + "|" + rejection.Signature + "|" + rejection.Reason;
    {
        std::lock_guard guard(lock_);
        if (!rejections_.insert(key).second) return;
    }
    Write("安全门 " + std::to_string(rejection.Gate) + " 拦截 " + DiagnosticPrivacy::SanitizeText(rejection.Signature, 64) +
          "：" + DiagnosticPrivacy::SanitizeText(rejection.Reason, 64));
}

void TrayEventTracker::ResetSafetyGateLog() {
    std::lock_guard guard(lock_);
    rejections_.clear();
}

void TrayEventTracker::RecordReadFailure(ReadIssue issue, std::int64_t nowMs) {
    if (issue == ReadIssue::None) return;
    {
        std::lock_guard guard(lock_);
        // One counter per issue kind; the map keeps them ordered by the enum's value for the
        // summary.
        ++readFailures_[issue];
    }
    FlushReadFailuresIfDue(nowMs, false);
}

void TrayEventTracker::FlushReadFailuresIfDue(std::int64_t nowMs, bool force) {
    std::string line;
    {
        std::lock_guard guard(lock_);
        // With nothing pending, nothing is written and lastSummaryMs_ stays as it was, so the
        // interval counts from the last summary actually written.
        if (readFailures_.empty()) return;
        // kNever is tested first: nowMs - kNever would overflow.
        if (!force && lastSummaryMs_ != kNever && nowMs - lastSummaryMs_ < kSummaryIntervalMs) return;
        // Example: last summary at 1'000 and nowMs 3'000'000 gives 2'999'000 < 3'600'000, so it
        // waits; at 3'601'000 it writes.
        line = "读取失败汇总（近一小时）：";
        bool first = true;
        for (const auto& [issue, count] : readFailures_) {  // ascending by the issue's value
            if (!first) line += "，";
            first = false;
            line += Core::ToString(issue);
            line += '=';
            line += std::to_string(count);
        }
        // Counts restart after each summary, so every line covers only failures since the previous
        // one.
        readFailures_.clear();
        lastSummaryMs_ = nowMs;
    }
    Write(line);
}

void TrayEventTracker::LogGameMode(const DiagnosticGameState& state) {
    const bool active = state.Active();
    // These members are read and written without the lock, which relies on the UI-thread-only
    // rule; a repeat of the logged state writes nothing.
    if (gameModeLogged_ && gameModeActive_ == active) return;
    const bool first = !gameModeLogged_;
    gameModeLogged_ = true;
    gameModeActive_ = active;
    // An inactive first state is only recorded; an active first state is written as entering.
    if (first && !active) return;
    Write(active ? "进入游戏模式（" + state.Describe() + "）" : std::string("退出游戏模式"));
}

void TrayEventTracker::LogUpdateCheck(std::string_view text) {
    Write("检查更新：" + DiagnosticPrivacy::SanitizeText(text, 80));
}

}  // namespace Tovra::Tray
