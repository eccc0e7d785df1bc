#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Transport.h"
#include "core/adapters/DeviceTarget.h"

// What every maker's adapter offers the registry. One adapter instance serves polling and the
// diagnostic report at once, from many threads: any state it keeps is guarded by its own lock.
//
// The transport arrives with each call and is never stored. It is handed over as a shared pointer
// because a read abandoned at its deadline goes on running: whatever work an adapter starts that
// may outlive the call must hold its own reference to the transport (and to everything else it
// touches). An empty FrameTrace means no trace; a given one is passed on to every exchange.
namespace Tovra::Core::Adapters {

using TransportPtr = std::shared_ptr<IReceiverTransport>;
using PresenceCallback = std::function<void(const PresenceUpdate& update)>;

class IDeviceAdapter {
public:
    virtual ~IDeviceAdapter() = default;

    // Which devices of the inventory this adapter reads. Sends nothing to any device and may be
    // called any number of times; as a rule at most one target per receiver (an ambiguous
    // receiver is refused), and collections the safety gate blocks are left out.
    virtual std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const = 0;

    // Reads one target: an Online, Asleep or Offline reading, or a failure reading
    // (AdapterRegistry::Failure). May throw TransportException, which the registry converts, and
    // OperationCanceledError when `stop` is triggered.
    virtual BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                                std::stop_token stop) = 0;
};

// An adapter whose one target stands for several devices behind one receiver.
class IMultiDeviceAdapter : public IDeviceAdapter {
public:
    // One reading per device behind the receiver.
    virtual std::vector<BatteryReading> ReadDevices(const DeviceTarget& target, const TransportPtr& transport,
                                                    const FrameTrace& trace, std::stop_token stop) = 0;
};

// An adapter whose devices can be checked between full polls. Implemented beside IDeviceAdapter
// by the same class; the registry finds it with dynamic_cast.
class IPresenceAdapter {
public:
    virtual ~IPresenceAdapter() = default;

    virtual PresenceProbeKind PresenceKind() const = 0;

    // A light or full read turned into a link state (Battery only when Online); nullopt when the
    // collection no longer matches or is blocked, or when the adapter does not probe.
    virtual std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                        std::stop_token stop) = 0;
};

// An adapter whose receiver reports link and battery changes by itself.
class IPushPresenceAdapter : public IPresenceAdapter {
public:
    // Blocks, calling `callback` for each change, until `stop` is triggered or the channel fails
    // (then it throws; it never retries by itself). Opens its own read-only sessions and takes no
    // receiver lock.
    virtual void ListenPush(const DeviceTarget& target, const TransportPtr& transport, PresenceCallback callback,
                            std::stop_token stop) = 0;
};

}  // namespace Tovra::Core::Adapters
