/*
 * Routes every adapter call through one registry. Detect drops never-query paths. ReadDevices,
 * Read, CheckPresence and ListenPush first skip never-query targets and find the adapter interface
 * they need by dynamic cast. Reads and heartbeat probes run inside OperationDeadline under the
 * process-wide lock of the target's receiver, with a budget chosen by adapter kind. Exceptions
 * other than the caller's cancellation become Failure readings, presence updates or no update.
 */
#include "core/adapters/AdapterRegistry.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "core/DeviceCatalog.h"
#include "core/threading/OperationDeadline.h"
#include "core/adapters/ReceiverLocks.h"
#include "core/adapters/TypeName.h"

namespace Tovra::Core::Adapters {

namespace {

constexpr std::string_view kNeverQueried = "已识别，暂未启用：";
constexpr std::string_view kReceiverTimeout = "接收器查询超时";

LinkState LinkOfFailure(ReadIssue issue) {
    // Only Busy and Disconnected say something about the link. Timeout, IoError and the rest leave
    // it Unknown for a read.
    switch (issue) {
        case ReadIssue::Busy:
            return LinkState::Busy;
        case ReadIssue::Disconnected:
            return LinkState::Offline;
        default:
            return LinkState::Unknown;
    }
}

// A probe that got no answer in time most likely met a sleeping device.
LinkState LinkOfProbeFailure(ReadIssue issue) {
    return issue == ReadIssue::Timeout ? LinkState::Asleep : LinkOfFailure(issue);
}

// Only the exception's short type name reaches the reading; the message goes to the log.
std::string AdapterFailureText(const std::string& typeName) { return "适配器读取异常（" + typeName + "）"; }

}  // namespace

AdapterRegistry::AdapterRegistry(AdapterList adapters, LogSink log)
    : adapters_(std::move(adapters)), log_(std::move(log)) {}

BatteryReading AdapterRegistry::Failure(const DeviceTarget& target, ReadIssue issue, std::string detail) {
    return BatteryReading(target.Device, std::nullopt, false, ChargingState::Unknown, LinkOfFailure(issue),
                          DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow()), issue, std::move(detail));
}

std::chrono::milliseconds AdapterRegistry::ReadBudget(const IDeviceAdapter& adapter) {
    // Multi-device adapters get 13.5 s instead of 7 s, since one call returns readings for every
    // device behind the receiver.
    return dynamic_cast<const IMultiDeviceAdapter*>(&adapter) ? kMultiReadBudget : kSingleReadBudget;
}

std::optional<BatteryReading> AdapterRegistry::NeverQueried(const DeviceTarget& target) const {
    const DisabledDevicePath* row = nullptr;
    if (!DeviceCatalog::IsDisabledPath(target.Endpoint, &row)) return std::nullopt;
    return Failure(target, ReadIssue::IoError, std::string(kNeverQueried) + row->Reason);
}

std::vector<DetectedDevice> AdapterRegistry::Detect(const DeviceInventory& inventory) const {
    // Reserved before any adapter looks: the list is then one block at the bottom of what this call
    // allocates, not a block grown at the heap's top and handed back to the system after every poll
    // (which made half of detection's cost page faults). Rarely more than one target per two
    // collections; capped so the block stays a heap block.
    constexpr std::size_t kReservedAtMost = 96;
    std::vector<DetectedDevice> detected;
    // For example, 10 HID collections and 2 ports reserve min(96, 11 / 2 + 2) = 7 entries.
    detected.reserve(std::min(kReservedAtMost, (inventory.Hid.size() + 1) / 2 + inventory.Serial.size()));
    for (const auto& adapter : adapters_) {
        for (auto& target : adapter->Detect(inventory)) {
            if (DeviceCatalog::IsDisabledPath(target.Endpoint)) continue;
            // Each entry holds a copy of the adapter's shared pointer, so detected devices keep
            // their adapter alive.
            detected.push_back(DetectedDevice{adapter, std::move(target)});
        }
    }
    return detected;
}

std::vector<BatteryReading> AdapterRegistry::ReadDevices(const DetectedDevice& device, const TransportPtr& transport,
                                                         const FrameTrace& trace, std::stop_token stop) const {
    // A never-query device is answered at once, with no lock, budget or device I/O.
    if (auto refused = NeverQueried(device.Target)) return {std::move(*refused)};
    if (auto multi = std::dynamic_pointer_cast<IMultiDeviceAdapter>(device.Adapter)) {
        return ReadWithDeadline(
            device,
            [multi, transport, target = device.Target, trace](std::stop_token token) {
                return multi->ReadDevices(target, transport, trace, token);
            },
            std::move(stop));
    }
    // Read repeats the never-query check because it is also public.
    return ReadSingle(device, transport, trace, std::move(stop));
}

std::vector<BatteryReading> AdapterRegistry::ReadSingle(const DetectedDevice& device, const TransportPtr& transport,
                                                        const FrameTrace& trace, std::stop_token stop) const {
    return {Read(device, transport, trace, std::move(stop))};
}

BatteryReading AdapterRegistry::Read(const DetectedDevice& device, const TransportPtr& transport,
                                     const FrameTrace& trace, std::stop_token stop) const {
    if (auto refused = NeverQueried(device.Target)) return std::move(*refused);
    auto readings = ReadWithDeadline(
        device,
        [adapter = device.Adapter, transport, target = device.Target, trace](std::stop_token token) {
            return std::vector<BatteryReading>{adapter->Read(target, transport, trace, token)};
        },
        std::move(stop));
    // front() always has an element here: the lambda yields exactly one reading, and each caught
    // failure becomes a one-element list.
    return std::move(readings.front());
}

std::vector<BatteryReading> AdapterRegistry::ReadWithDeadline(const DetectedDevice& device, ReadFunction read,
                                                              std::stop_token stop,
                                                              std::optional<std::chrono::milliseconds> budget) const {
    const auto& target = device.Target;
    // An explicit budget wins. A device without an adapter falls back to the single-read budget.
    const auto limit = budget.value_or(device.Adapter ? ReadBudget(*device.Adapter) : kSingleReadBudget);
    // The work may outlive this call (abandoned at the deadline): it owns the read function, which
    // owns the adapter, transport, target and trace, and a copy of the receiver id.
    auto work = [read = std::move(read), receiverId = ReceiverIdOf(target.Endpoint)](std::stop_token token) {
        // The lock is taken inside the work, so time spent waiting behind another read of the same
        // receiver counts against this budget.
        return ReceiverLocks::Shared().Run(receiverId, token, [&] { return read(token); });
    };
    try {
        return OperationDeadline::Run(std::move(work), limit, std::move(stop));
    } catch (const OperationCanceledError&) {
        throw;  // only the caller's own cancellation comes out of the deadline runner as such
    } catch (const DeadlineExceededError&) {
        // The budget ran out: issue Timeout with link Unknown, and the registry's text instead of
        // any adapter text.
        return {Failure(target, ReadIssue::Timeout, std::string(kReceiverTimeout))};
    } catch (const TransportException& e) {
        // TransportException derives from std::runtime_error and is caught before std::exception,
        // so transport failures keep their issue and message and are not logged.
        return {Failure(target, e.Issue(), e.what())};
    } catch (const std::exception& e) {
        const auto name = ShortTypeName(typeid(e));
        if (log_) log_("读取 " + target.Device.Id + " 时适配器异常（" + name + "）：" + e.what());
        const auto issue =
            dynamic_cast<const ObjectDisposedError*>(&e) ? ReadIssue::Disconnected : ReadIssue::InvalidResponse;
        return {Failure(target, issue, AdapterFailureText(name))};
    } catch (...) {
        if (log_) log_("读取 " + target.Device.Id + " 时适配器抛出未知异常");
        return {Failure(target, ReadIssue::InvalidResponse, AdapterFailureText("unknown"))};
    }
}

std::optional<PresenceUpdate> AdapterRegistry::CheckPresence(const DetectedDevice& device,
                                                             const TransportPtr& transport,
                                                             std::stop_token stop) const {
    const auto& target = device.Target;
    if (DeviceCatalog::IsDisabledPath(target.Endpoint)) return std::nullopt;
    auto* probe = dynamic_cast<IPresenceAdapter*>(device.Adapter.get());
    // Adapters without a heartbeat probe get no update, and the device is not touched.
    if (!probe || probe->PresenceKind() != PresenceProbeKind::Heartbeat) return std::nullopt;

    // Shares ownership of the adapter object, for the same reason as reads.
    std::shared_ptr<IPresenceAdapter> presence(device.Adapter, probe);
    const auto& receiverId = ReceiverIdOf(target.Endpoint);
    auto work = [presence, transport, target, receiverId](std::stop_token token) {
        return ReceiverLocks::Shared().Run(receiverId, token,
                                           [&] { return presence->CheckPresence(target, transport, token); });
    };
    auto update = [&](LinkState link, ReadIssue issue) {
        return PresenceUpdate{.ReceiverId = receiverId, .DeviceId = target.Device.Id, .Link = link, .Issue = issue};
    };
    try {
        // stop is copied, not moved, because the handler below checks it after the runner throws.
        return OperationDeadline::Run(std::move(work), kPresenceBudget, stop);
    } catch (...) {
        // A caller that cancels sees cancellation, whatever the probe was doing meanwhile.
        if (stop.stop_requested()) throw OperationCanceledError();
        try {
            // Rethrowing inside a nested try picks the handler by type, after the cancellation
            // check has already run.
            throw;
        } catch (const DeadlineExceededError&) {
            return update(LinkState::Asleep, ReadIssue::Timeout);
        } catch (const TransportException& e) {
            // For example, a transport Timeout gives Asleep, Busy stays Busy, Disconnected gives
            // Offline and any other issue gives Unknown.
            return update(LinkOfProbeFailure(e.Issue()), e.Issue());
        } catch (...) {
            // Any other exception gives no update rather than a link state the probe did not
            // establish.
            return std::nullopt;
        }
    }
}

void AdapterRegistry::ListenPush(const DetectedDevice& device, const TransportPtr& transport,
                                 PresenceCallback callback, std::stop_token stop) const {
    if (DeviceCatalog::IsDisabledPath(device.Target.Endpoint)) return;
    auto* push = dynamic_cast<IPushPresenceAdapter*>(device.Adapter.get());
    if (!push) return;
    // This copy keeps the adapter alive for the whole blocking listen, even if the DetectedDevice
    // referred to is destroyed meanwhile.
    const auto keepAlive = device.Adapter;
    push->ListenPush(device.Target, transport, std::move(callback), std::move(stop));
}

}  // namespace Tovra::Core::Adapters
