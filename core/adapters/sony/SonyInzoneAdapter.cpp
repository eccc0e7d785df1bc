/*
 * Reads the headset's battery over the receiver's serial port. Detect yields one target per
 * receiver ID. Read refuses early on a wrong endpoint, an active back-off or a running hub, then
 * opens the port, waits, and sends queries 0, 1 and 2 through Exchange, which pulls frames from
 * one shared SonyEventStream until the matching reply arrives or its own limit expires. The
 * per-path back-off map is guarded by a mutex, fed by Read, pruned by Detect, and consulted only
 * by reads without a trace.
 */
#include "core/adapters/sony/SonyInzoneAdapter.h"

#include <algorithm>

#include "core/DeviceCatalog.h"
#include "core/Errors.h"
#include "core/Utf16Text.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/StopAwareDelay.h"
#include "core/adapters/StopTimer.h"
#include "core/adapters/sony/SonyEventStream.h"
#include "core/adapters/sony/SonyProtocol.h"
#include "core/threading/StopLink.h"

namespace Tovra::Core::Adapters {

namespace S = SonyProtocol;

namespace {

constexpr std::string_view kControlPrefix = "USB\\VID_054C&PID_0E53&";
constexpr std::string_view kWrongEndpoint = "INZONE H9 接口类型不匹配";
constexpr std::string_view kNoControlPort = "未找到 INZONE H9 的 MI_06 串口";
constexpr std::string_view kNoPath = "串口设备路径不可用";
constexpr std::string_view kBackedOff = "耳机持续未响应，退避等待下次查询";
constexpr std::string_view kHubRunning = "INZONE Hub 正在运行，已退让避免占用串口";
constexpr std::string_view kBadReply = "串口回复不完整或电量字段不符合协议";

constexpr std::uint32_t TH32CS_SNAPPROCESS = 0x2;
// Size of each serial read; ReadState holds one such buffer and reuses it for every read of a
// session.
constexpr std::size_t kReceiveBuffer = 256;

bool HasControlInterface(const UsbSerialPort& port) {
    return std::any_of(port.HardwareIds.begin(), port.HardwareIds.end(),
                       [](const std::string& id) { return SonyInzoneAdapter::IsControlInterface(id); });
}

// Runs a deferred step on every way out of a scope (the trace flush must see failed reads too).
template <typename F>
struct Finally {
    F Run;
    ~Finally() {
        try {
            Run();
        } catch (...) {
            // A failing trace must not replace the read's own outcome.
        }
    }
};
template <typename F>
Finally(F) -> Finally<F>;

}  // namespace

// Shared by the three Exchange calls of one Read: bytes read during one query stay in the stream
// for the next, and InvalidReply records a matching battery reply that TryBattery rejected.
struct SonyInzoneAdapter::ReadState {
    ISerialSession& Session;
    SonyEventStream Stream;
    const FrameTrace& Trace;
    std::array<std::uint8_t, kReceiveBuffer> Buffer{};
    bool InvalidReply = false;
};

SonyInzoneAdapter::SonyInzoneAdapter(int baudRate, HubCheck hubCheck, std::shared_ptr<const IClock> clock,
                                     std::optional<std::chrono::milliseconds> openDelay,
                                     std::optional<std::chrono::milliseconds> queryTimeout)
    : baudRate_(baudRate),
      hubCheck_(std::move(hubCheck)),
      clock_(std::move(clock)),
      openDelay_(openDelay.value_or(kDefaultOpenDelay)),
      queryTimeout_(queryTimeout) {
    // Any other rate throws, so no adapter exists with another rate.
    if (baudRate != 115200 && baudRate != 460800) throw ArgumentOutOfRangeError("baudRate", "115200 或 460800");
    if (!hubCheck_) hubCheck_ = [] { return DefaultInzoneHubCheck(); };
    // The system clock lives for the whole process: a non-owning pointer is enough.
    if (!clock_) clock_ = std::shared_ptr<const IClock>(&SystemClock::Instance(), [](const IClock*) {});
}

// After the prefix, the whole ID is split on '&' and each part is compared with MI_06. The last
// part runs to the end because find returns npos and substr clamps the count, so an ID ending in
// &MI_06 matches.
bool SonyInzoneAdapter::IsControlInterface(std::string_view id) {
    if (!StartsWithIgnoreCase(id, kControlPrefix)) return false;
    std::size_t start = 0;
    for (;;) {
        const auto end = id.find('&', start);
        if (EqualsIgnoreCase(id.substr(start, end - start), "MI_06")) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

std::vector<DeviceTarget> SonyInzoneAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<DeviceTarget> targets;
    // Keys view the inventory's receiver IDs and compare ignoring case; try_emplace fails for a
    // receiver already seen, so only its first control port becomes a target.
    std::unordered_map<std::string_view, bool, IgnoreCaseHash, IgnoreCaseEqual> receivers;
    const auto* entry = DeviceCatalog::FindEntry(0x054C, 0x0E53);
    for (const auto& port : inventory.Serial) {
        if (!HasControlInterface(port) || !receivers.try_emplace(port.ReceiverId, true).second) continue;
        targets.push_back(DeviceTarget{
            .Device = DeviceIdentity{.Id = "inzone-h9:" + port.ReceiverId,
                                     .Name = "Sony INZONE H9（一代接收器）",
                                     .Kind = DeviceKind::Headset,
                                     .Source = AdaptationSource::Catalog,
                                     .Verification = entry ? entry->Verification : VerificationTier::DocsOnly,
                                     .Connection = DeviceConnection::Receiver,
                                     .SourceLabel = "Sony INZONE 接收器"},
            .Endpoint = port,
            .Slot = "0"});
    }
    // A scan with warnings may have missed ports that are still there: keep their back-off.
    if (inventory.Warnings.empty()) {
        // An entry survives only if its path equals, ignoring case, the endpoint path of a target
        // found in this scan.
        std::lock_guard lock(backoffMutex_);
        std::erase_if(backoff_, [&](const auto& item) {
            return std::none_of(targets.begin(), targets.end(), [&](const DeviceTarget& t) {
                return EqualsIgnoreCase(PathOf(t.Endpoint), item.first);
            });
        });
    }
    return targets;
}

bool SonyInzoneAdapter::IsBackedOff(const std::string& path) const {
    std::lock_guard lock(backoffMutex_);
    const auto it = backoff_.find(path);
    // One silent read never backs off; two open a 120 s window and three or more a 300 s window,
    // counted from the last silence. For example, a third timeout at tick 10000 blocks the path
    // until tick 310000.
    if (it == backoff_.end() || it->second.Count < 2) return false;
    const auto window = it->second.Count >= 3 ? kLongBackoff : kShortBackoff;
    const auto elapsed = clock_->TickMs() - it->second.LastSilentMs;
    return elapsed < std::chrono::duration_cast<std::chrono::milliseconds>(window).count();
}

void SonyInzoneAdapter::RecordTimeout(const std::string& path) {
    const auto now = clock_->TickMs();
    std::lock_guard lock(backoffMutex_);
    auto& entry = backoff_[path];
    entry.LastSilentMs = now;
    entry.Count = std::min(entry.Count + 1, 3);
}

void SonyInzoneAdapter::ClearBackoff(const std::string& path) {
    std::lock_guard lock(backoffMutex_);
    backoff_.erase(path);
}

void SonyInzoneAdapter::ResetBackoff() {
    std::lock_guard lock(backoffMutex_);
    backoff_.clear();
}

std::optional<std::vector<std::uint8_t>> SonyInzoneAdapter::Exchange(ReadState& state, int query,
                                                                     std::stop_token stop) const {
    // An explicit queryTimeout applies to all three queries; otherwise the battery query gets 1500
    // ms and the others 700 ms.
    const auto limit = queryTimeout_.value_or(query == S::QUERY_Battery ? kBatteryQueryTimeout : kPreambleQueryTimeout);
    // The linked source stops on the caller's stop or when the limit expires; the catch below
    // tells the two apart.
    std::stop_source linked;
    const auto fromCaller = LinkStop(stop, linked);
    const auto timer = StopAfter(linked, limit);
    const auto token = linked.get_token();
    try {
        const auto request = S::Encode(query);
        state.Session.Write(request, token);
        if (state.Trace) state.Trace(FrameDirection::Sent, request);
        std::vector<std::uint8_t> frame;
        for (;;) {
            ThrowIfStopRequested(token);
            // Pending frames are drained before reading more. An earlier query's late answer or an
            // event is skipped, and a battery reply with a bad field sets InvalidReply while
            // waiting goes on until the limit.
            while (state.Stream.TryRead(frame)) {
                if (!S::IsReply(frame, query)) continue;  // an answer to another query, or an event
                if (query != S::QUERY_Battery || S::TryBattery(frame)) return frame;
                state.InvalidReply = true;
            }
            const int n = state.Session.Read(state.Buffer, token);
            // A negative count becomes zero and a count above the buffer size is capped, so the
            // insert never reads past the buffer.
            const auto count = static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(state.Buffer.size())));
            state.Stream.Pending().insert(state.Stream.Pending().end(), state.Buffer.begin(),
                                          state.Buffer.begin() + static_cast<std::ptrdiff_t>(count));
        }
    } catch (const OperationCanceledError&) {
        // Only the caller's stop propagates; a stop from the timer alone means this query got no
        // acceptable answer.
        if (stop.stop_requested()) throw;
        return std::nullopt;  // the query's own time limit ran out
    }
}

BatteryReading SonyInzoneAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                       const FrameTrace& trace, std::stop_token stop) {
    // The endpoint must be a serial port on the control interface with a path; otherwise the read
    // fails as IoError, using the port's metadata error when it has one.
    const auto* port = std::get_if<UsbSerialPort>(&target.Endpoint);
    if (!port) return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(kWrongEndpoint));
    if (!HasControlInterface(*port)) return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(kNoControlPort));
    if (port->Path.empty())
        return AdapterRegistry::Failure(target, ReadIssue::IoError, port->MetadataError.value_or(std::string(kNoPath)));
    if (auto refused = AdapterPattern::NeverQueriedRefusal(target)) return *refused;
    const auto& path = port->Path;
    if (!trace && IsBackedOff(path))
        return AdapterPattern::AbsentReading(target, LinkState::Unknown, std::string(kBackedOff), *clock_);
    // The hub check comes after the back-off test and before the port opens, and a hub refusal
    // erases the path's back-off count.
    if (hubCheck_()) {
        ClearBackoff(path);
        return AdapterRegistry::Failure(target, ReadIssue::Busy, std::string(kHubRunning));
    }

    const auto session = transport->OpenSerial(*port, baudRate_, stop);
    // The stream keeps its own copy of the trace for Received and Incomplete frames, while
    // Exchange traces Sent through the reference in state.
    ReadState state{.Session = *session, .Stream = SonyEventStream(trace), .Trace = trace};
    // Declared after state, so it is destroyed first and flushes the stream while the stream still
    // exists, on a return or an exception alike.
    Finally flush{[&] { state.Stream.FlushTrace(); }};
    StopAwareDelay(openDelay_, stop);

    // The receiver answers the battery query only after the other two; their answers say nothing we use.
    Exchange(state, 0, stop);
    Exchange(state, 1, stop);
    const auto reply = Exchange(state, S::QUERY_Battery, stop);
    if (const auto battery = reply ? S::TryBattery(*reply) : std::nullopt) {
        ClearBackoff(path);
        return AdapterPattern::OnlineReading(target, battery->Percentage, battery->Charging, false, *clock_);
    }
    // A rejected battery reply, dropped bytes or a leftover partial frame all show that the
    // receiver sent something, so the result is InvalidResponse rather than a timeout.
    if (state.InvalidReply || state.Stream.Discarded() || !state.Stream.Pending().empty()) {
        // The receiver talks, so the headset is not simply off: no reason to back off.
        ClearBackoff(path);
        return AdapterRegistry::Failure(target, ReadIssue::InvalidResponse, std::string(kBadReply));
    }
    // Only an untraced read of a silent port adds to the back-off count.
    if (!trace) RecordTimeout(path);
    return AdapterRegistry::Failure(target, ReadIssue::Timeout,
                                    "串口电量查询超时（" + std::to_string(baudRate_) +
                                        " 波特），请确认耳机已开机且接收器处于 PC 档");
}

bool SonyInzoneAdapter::MatchesProcessName(std::string_view name, std::span<const std::string_view> names) {
    // The size check guards the four-byte suffix: "INZONEHub.EXE" becomes "INZONEHub" and matches,
    // while a name of just ".exe" becomes empty.
    if (name.size() > 3 && EqualsIgnoreCase(name.substr(name.size() - 4), ".exe")) name.remove_suffix(4);
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return EqualsIgnoreCase(name, n); });
}

bool SonyInzoneAdapter::DefaultInzoneHubCheck() {
    const auto native = MachineNative();
    return native && DefaultInzoneHubCheck(*native);
}

bool SonyInzoneAdapter::DefaultInzoneHubCheck(Native& native) {
    const auto snapshot = native.CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A zero or invalid snapshot handle switches to the platform's process list.
    if (snapshot == 0 || snapshot == kInvalidNativeValue) return FallbackProcessCheck(native);
    bool found = false;
    try {
        ProcessEntry entry{};
        entry.Size = sizeof(ProcessEntry);
        for (bool more = native.FirstProcess(snapshot, entry); more; more = native.NextProcess(snapshot, entry)) {
            // The name ends at the first null or, if there is none, at the array's end, so the
            // view never runs past the entry.
            const auto end = std::find(entry.ExeFile.begin(), entry.ExeFile.end(), u'\0');
            const std::u16string_view name(entry.ExeFile.data(), static_cast<std::size_t>(end - entry.ExeFile.begin()));
            if (MatchesProcessName(Utf16ToUtf8(name), HubProcessNames)) {
                found = true;
                break;
            }
        }
    } catch (...) {
        // The snapshot handle is closed on the exception path as well as on the normal path below.
        native.CloseRawHandle(snapshot);
        throw;
    }
    native.CloseRawHandle(snapshot);
    return found;
}

bool SonyInzoneAdapter::FallbackProcessCheck(Native& native) {
    const auto names = native.ProcessNames();
    if (!names) return false;
    return std::any_of(names->begin(), names->end(),
                       [](const std::string& name) { return MatchesProcessName(name, HubProcessNames); });
}

}  // namespace Tovra::Core::Adapters
