/*
 * Appends the optional context sections of a diagnostic report: safety gate state, per-device
 * history, process metrics, the settings summary and the current game judgement. It also provides
 * the UTC timestamp and duration formatters the report uses. Each section is written only when its
 * data is present, and text from settings, gates and devices passes through the privacy sanitizer
 * before it is written. All printf-style formatting goes through Format, which truncates at the
 * buffer size.
 */
#include "core/diagnostics/DiagnosticContext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "core/Enums.h"
#include "core/diagnostics/DiagnosticPrivacyText.h"
#include "core/diagnostics/DiagnosticReportText.h"

namespace Tovra::Core::Diagnostics::DiagnosticReport {

namespace {

using Detail::Line;

// The number of most recent gate rejections shown; older ones are left out.
constexpr std::size_t kRecentRejections = 16;
// The number of most recent readings shown per device.
constexpr std::size_t kHistoryReadings = 5;
constexpr std::size_t kTextLimit = 64;

// snprintf returns the length it wanted to write, so the result is clamped to 255 characters. A
// long result is truncated, and a negative error return gives "".
std::string Format(const char* pattern, auto... values) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, values...);
    return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

const char* OnOff(bool value) { return value ? "开" : "关"; }

std::string Sanitized(const std::string& text) { return DiagnosticPrivacy::SanitizeText(text, kTextLimit); }

// The time is floored to whole seconds since midnight, so 09:15:02.9 prints "09:15:02".
std::string TimeOfDay(UtcTime time) {
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::seconds>(time - day));
    return Format("%02d:%02d:%02d", static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
}

void AppendSafetyGate(std::string& report, Adapters::SafetyGateStore& gates) {
    const auto blocked = gates.Snapshot();
    const auto rejections = gates.RecentRejections();
    // With no blocked receivers and no rejections, the whole section, heading included, is left
    // out.
    if (blocked.empty() && rejections.empty()) return;
    Line(report, "");
    Line(report, "# 安全门状态");
    for (const auto& [signature, reason] : blocked) Line(report, "安全门拦截|" + Sanitized(signature) + "|" + Sanitized(reason));
    // Only the tail of the list is printed; with 20 rejections, first is 4 and indexes 4 to 19 are
    // written.
    const auto first = rejections.size() > kRecentRejections ? rejections.size() - kRecentRejections : 0;
    for (std::size_t i = first; i < rejections.size(); ++i) {
        const auto& r = rejections[i];
        Line(report, "安全门记录|门" + std::to_string(r.Gate) + "|" + Sanitized(r.Signature) + "|" + Sanitized(r.Reason));
    }
}

// An empty list prints "-"; otherwise the last five readings are joined by commas, such as
// "09:15:02=~80%/…", where "~" marks an estimated value.
std::string Readings(const SharedList<DiagnosticReadingSample>& readings) {
    if (readings.empty()) return "-";
    std::string text;
    const auto first = readings.size() > kHistoryReadings ? readings.size() - kHistoryReadings : 0;
    for (std::size_t i = first; i < readings.size(); ++i) {
        const auto& r = readings[i];
        if (!text.empty()) text += ',';
        text += TimeOfDay(r.At.Utc) + "=" + (r.IsEstimated ? "~" : "") + std::to_string(r.Percentage) + "%/" +
                std::string(ToString(r.Charging));
    }
    return text;
}

void AppendHistories(std::string& report, const std::vector<DiagnosticDeviceHistory>& histories) {
    if (histories.empty()) return;
    Line(report, "");
    Line(report, "# 设备历史（每台最多 5 次读数）");
    for (const auto& h : histories) {
        Line(report, "历史|" + std::string(ToString(h.Device.Kind)) + "|" + DiagnosticPrivacy::SafeDeviceLabel(h.Device) +
                         "|首次=" + FormatUtcRoundTrip(h.FirstSeen.Utc) +
                         "|最后在线=" + (h.LastOnline ? FormatUtcRoundTrip(h.LastOnline->Utc) : std::string("-")) +
                         "|读数=" + Readings(h.RecentReadings));
    }
}

void AppendMetrics(std::string& report, const DiagnosticProcessMetrics& m) {
    constexpr double kMiB = 1'048'576.0;
    Line(report, "");
    Line(report, "# 进程指标");
    // Byte counts are divided by 1,048,576 to print MB with one decimal. CPU time is divided by
    // 10,000,000 on the assumption that it is in 100 ns ticks, the same unit FormatDuration uses.
    Line(report, Format("进程|私有内存=%.1fMB|工作集=%.1fMB|句柄=%d|GDI=%d|USER=%d|累计CPU=%.2fs|运行时长=",
                        static_cast<double>(m.PrivateMemoryBytes) / kMiB, static_cast<double>(m.WorkingSetBytes) / kMiB,
                        m.HandleCount, m.GdiObjects, m.UserObjects,
                        static_cast<double>(m.TotalCpuTime.count()) / 10'000'000.0) +
                     FormatDuration(m.Uptime));
}

void AppendSettings(std::string& report, const DiagnosticSettingsSummary& s) {
    Line(report, "");
    Line(report, "# 当前设置摘要");
    Line(report, "设置|托盘模式=" + Sanitized(s.TrayMode) + "|低电量阈值=" + std::to_string(s.LowBatteryThreshold) +
                     "%|查询间隔=" + std::to_string(s.PollSeconds) + "s/游戏中" + std::to_string(s.GamePollSeconds) +
                     "s|心跳=" + std::to_string(s.HeartbeatSeconds) + "s/游戏中" +
                     std::to_string(s.GameHeartbeatSeconds) + "s|游戏中不打扰=" + OnOff(s.GameSilent) +
                     "|自定义游戏进程数=" + std::to_string(s.CustomGameProcessCount) +
                     "|开机自启=" + OnOff(s.StartWithWindows) + "|显示蓝牙设备=" + OnOff(s.ShowBluetoothDevices) +
                     "|自动检查更新=" + OnOff(s.AutoCheckUpdates) +
                     "|安全门拦截数=" + std::to_string(s.BlockedReceiverCount));
    // The display location line is written only when a location is known; a missing reason prints
    // as empty parentheses.
    if (s.ActualDisplayLocation)
        Line(report, "当前显示位置：" + Sanitized(*s.ActualDisplayLocation) + "（" +
                         Sanitized(s.DisplayLocationReason.value_or("")) + "）");
}

}  // namespace

// Formats a time as date plus time of day with a seven-digit fraction and a fixed +00:00 offset.
// The fraction is the sub-second remainder in the clock's own units, zero-padded.
std::string FormatUtcRoundTrip(UtcTime time) {
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(day);
    const auto within = time - day;
    const auto seconds = std::chrono::floor<std::chrono::seconds>(within);
    const std::chrono::hh_mm_ss clock(seconds);
    const auto fraction = (within - seconds).count();
    return Format("%04d-%02u-%02uT%02d:%02d:%02d.%07lld+00:00", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<long long>(fraction));
}

// Negative durations print as "0s". For example, 3,725 seconds gives 62 minutes, so minutes is 62
// % 60 = 2 and the result is "1h02m05s"; 125 seconds gives "2m05s". Hours are capped at the int32
// maximum.
std::string FormatDuration(Ticks duration) {
    const std::int64_t ticks = std::max<std::int64_t>(0, duration.count());
    constexpr std::int64_t kSecond = 10'000'000, kMinute = 60 * kSecond, kHour = 60 * kMinute;
    const auto minutes = static_cast<int>((ticks / kMinute) % 60);
    const auto seconds = static_cast<int>((ticks / kSecond) % 60);
    if (ticks >= kHour) {
        const auto hours = std::min<std::int64_t>(ticks / kHour, std::numeric_limits<std::int32_t>::max());
        return Format("%lldh%02dm%02ds", static_cast<long long>(hours), minutes, seconds);
    }
    if (ticks >= kMinute) return Format("%dm%02ds", minutes, seconds);
    return Format("%ds", seconds);
}

// A null context appends nothing. Sections follow a fixed order and each is skipped when its
// pointer is empty; the game judgement is a single line with no heading of its own.
void AppendContextSections(std::string& report, const DiagnosticContext* context) {
    if (!context) return;
    if (context->Gates) AppendSafetyGate(report, *context->Gates);
    if (context->DeviceHistories) AppendHistories(report, *context->DeviceHistories);
    if (context->ProcessMetrics) AppendMetrics(report, *context->ProcessMetrics);
    if (context->SettingsSummary) AppendSettings(report, *context->SettingsSummary);
    if (context->GameState)
        Line(report, std::string("当前游戏判定：") + (context->GameState->Active ? "游戏中" : "非游戏中") + "（" +
                         context->GameState->Description + "）");
}

}  // namespace Tovra::Core::Diagnostics::DiagnosticReport
