/*
 * Finds HID++ endpoints (receivers, Bluetooth devices, USB-cable devices and headsets) among the
 * 20-byte long collections and reads the battery of each paired slot. Detect classifies each
 * unique long collection, pairs it with a 7-byte short companion on the same receiver, and after a
 * complete scan drops the state of endpoints that are gone. Reads go ReadSelected → ReadEndpoint.
 * That method opens the sessions under a time budget for the endpoint and gives
 * LogitechHidppSlotReader an exchange lambda. Each exchange calls QueryCollections, which writes
 * once and lets readers on both collections race until one accepts a matching reply. State for
 * each endpoint lives in endpointStates_ under statesLock_, and a malformed first ping blocks the
 * endpoint through the safety gate.
 */
#include "core/adapters/logitech/LogitechHidppAdapter.h"

#include <algorithm>

#include "core/BluetoothBattery.h"
#include "core/DeviceCatalog.h"
#include "core/HidBusClassifier.h"
#include "core/adapters/HidQuery.h"
#include "core/adapters/StopTimer.h"
#include "core/adapters/logitech/DiagnosticPrivacyLogitech.h"
#include "core/adapters/logitech/LogitechHidppChannels.h"
#include "core/adapters/logitech/LogitechHidppSlotReader.h"
#include "core/crypto/Sha256.h"
#include "core/threading/StopLink.h"

namespace Tovra::Core::Adapters {

namespace P = LogitechHidppProtocol;

namespace {

constexpr const char* kGateRefusal = "HID++ 集合未通过安全检查";
constexpr const char* kMalformedPing = "首个 HID++ Ping 应答格式不匹配";
constexpr const char* kBudgetExpired = "HID++ 接收器扫描超时";
constexpr const char* kNoDevice = "未确认有已配对的 HID++ 设备";

bool HasUsage(const HidInterface& c, std::uint16_t page, std::uint16_t usage) {
    return c.UsagePage == page && c.Usage == usage;
}

// Gives the link state of a failure reading from its transport issue; any issue not listed maps to
// Unknown.
LinkState LinkByIssue(ReadIssue issue) {
    switch (issue) {
        case ReadIssue::Timeout: return LinkState::Asleep;
        case ReadIssue::Busy: return LinkState::Busy;
        case ReadIssue::Disconnected: return LinkState::Offline;
        default: return LinkState::Unknown;
    }
}

// The sessions of one endpoint read, released in this order on every way out.
struct EndpointSessions {
    // Always opened first. It carries long requests and long replies.
    std::shared_ptr<IHidSession> Long;
    // A short collection opened for writing and reading short reports; short requests are only
    // sent when this one exists.
    std::shared_ptr<IHidSession> StrictShort;
    // A read-only fallback, opened only when StrictShort failed, that can still receive short
    // replies.
    std::shared_ptr<IHidSession> RelaxedShort;
    ~EndpointSessions() {
        RelaxedShort.reset();
        StrictShort.reset();
        Long.reset();
    }
};

}  // namespace

// --- collection tests ---------------------------------------------------------------------------

bool LogitechHidppAdapter::IsLong(const HidInterface& c) {
    // A long collection needs the vendor, a product id, 20-byte input and output, no metadata
    // issue and a path that is not disabled. Usage FF00/0002 or FF43/0202 qualifies for any
    // product, while usage 000C/0001 qualifies only for 0x0AC4.
    if (c.VendorId != LogitechVendorId || !c.ProductId || c.InputLength != 20 || c.OutputLength != 20) return false;
    if (c.MetadataIssue != ReadIssue::None || DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId)) return false;
    return HasUsage(c, 0xFF00, 0x0002) || HasUsage(c, 0xFF43, 0x0202) ||
           (c.ProductId == 0x0AC4 && HasUsage(c, 0x000C, 0x0001));
}

// An output length of 0 is allowed here; such an input-only collection can only ever become the
// relaxed short session.
bool LogitechHidppAdapter::IsShort(const HidInterface& c) {
    return c.VendorId == LogitechVendorId && HasUsage(c, 0xFF00, 0x0001) && c.InputLength == 7 &&
           (c.OutputLength == 0 || c.OutputLength == 7) && c.MetadataIssue == ReadIssue::None;
}

// "RECEIVER" and "DONGLE" are matched without regard to case; the third word is matched in the
// original text.
bool LogitechHidppAdapter::ReceiverLabel(const std::optional<std::string>& product) {
    if (!product) return false;
    const auto upper = ToUpperInvariant(*product);
    return upper.find("RECEIVER") != std::string::npos || upper.find("DONGLE") != std::string::npos ||
           product->find("接收器") != std::string::npos;
}

// A receiver-usage collection whose product id is not a known receiver family but whose name looks
// like a receiver. Such an endpoint's first ping must be checked.
bool LogitechHidppAdapter::UsesReceiverName(const HidInterface& c) {
    return IsLong(c) && HasUsage(c, 0xFF00, 0x0002) && !DeviceCatalog::LogitechReceiverFamily(c.ProductId) &&
           ReceiverLabel(c.Product);
}

// Any one of the four Bluetooth signals is enough.
bool LogitechHidppAdapter::IsBluetooth(const HidInterface& c) {
    return c.BluetoothHid || c.Bus == HidBus::Bluetooth || c.BluetoothAddress.has_value() ||
           BluetoothHidPath::UsbVendorId(c.Path) == LogitechVendorId;
}

// The catalog must list the product as a headset, and the usage must fit it: 000C/0001 for 0x0AC4,
// FF43/0202 for every other headset.
bool LogitechHidppAdapter::IsHeadset(const HidInterface& c) {
    if (!IsLong(c) || !DeviceCatalog::LogitechHidppHeadset(c.ProductId)) return false;
    return c.ProductId == 0x0AC4 ? HasUsage(c, 0x000C, 0x0001) : HasUsage(c, 0xFF43, 0x0202);
}

// Pairs a short companion with its long collection by ReceiverId, ignoring case.
bool LogitechHidppAdapter::SameReceiver(const HidInterface& a, const HidInterface& b) {
    return EqualsIgnoreCase(a.ReceiverId, b.ReceiverId);
}

// These issues only make the optional short channel unavailable; any other transport failure ends
// the read.
bool LogitechHidppAdapter::OptionalChannelUnavailable(const TransportException& failure) {
    const auto issue = failure.Issue();
    return issue == ReadIssue::AccessDenied || issue == ReadIssue::Busy || issue == ReadIssue::IoError;
}

// The first ping is checked whenever the endpoint's identity does not come from the catalog.
bool LogitechHidppAdapter::NeedsFirstPingCheck(const HidInterface& endpoint, const DeviceTarget& target) {
    return UsesReceiverName(endpoint) || target.Device.Source == AdaptationSource::Generic;
}

// --- construction, detection ----------------------------------------------------------------------

LogitechHidppAdapter::LogitechHidppAdapter(std::shared_ptr<SafetyGateStore> gate,
                                           std::optional<SavedLogitechSlots> savedSlots)
    : gate_(gate ? std::move(gate) : std::make_shared<SafetyGateStore>()),
      savedSlots_(savedSlots ? std::move(*savedSlots) : SavedLogitechSlots{}) {}

std::vector<DeviceTarget> LogitechHidppAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> longs;
    for (const auto& c : inventory.Hid)
        if (IsLong(c)) longs.push_back(c);

    std::vector<DeviceTarget> targets;
    for (const auto& candidate : HidQuery::UniqueCollections(longs)) {
        const auto family = DeviceCatalog::LogitechReceiverFamily(candidate.ProductId);
        // A plain string: g++ 12 for mingw misreads an optional string_view here (maybe-uninitialized).
        std::optional<std::string> headset;
        if (IsHeadset(candidate)) {
            if (const auto model = DeviceCatalog::LogitechHidppHeadset(candidate.ProductId)) headset.emplace(*model);
        }
        // Bluetooth needs usage FF43/0202. Receiver usage (FF00/0002) counts only on a collection
        // that is not Bluetooth.
        const bool bluetooth = IsBluetooth(candidate) && HasUsage(candidate, 0xFF43, 0x0202);
        const bool receiverUsage = HasUsage(candidate, 0xFF00, 0x0002) && !IsBluetooth(candidate);
        // Receiver usage without a known family or a receiver-like name can still become a
        // USB-cable target, but only if a short companion is found.
        const bool receiver = receiverUsage && (family || ReceiverLabel(candidate.Product));
        // A collection blocked by the gate is dropped before anything else is looked at.
        if (gate_->IsBlocked(SafetyGateStore::Signature(candidate))) continue;
        // For example, an FF43/0202 collection that is not Bluetooth and not a catalogued headset
        // is skipped here.
        if (!bluetooth && !receiverUsage && !headset) continue;

        std::vector<HidInterface> shorts;
        for (const auto& c : inventory.Hid)
            if (IsShort(c) && c.ProductId == candidate.ProductId && SameReceiver(c, candidate)) shorts.push_back(c);
        // A strict companion (output length 7) is preferred; any short collection, including an
        // input-only one, is accepted only for a receiver.
        std::vector<HidInterface> strictShorts;
        std::copy_if(shorts.begin(), shorts.end(), std::back_inserter(strictShorts),
                     [](const HidInterface& c) { return c.OutputLength == 7; });
        std::optional<HidInterface> companion;
        if (const auto strict = HidQuery::UniqueCollections(strictShorts); !strict.empty()) companion = strict.front();
        if (const auto any = HidQuery::UniqueCollections(shorts); !companion && receiver && !any.empty()) companion = any.front();
        const bool usbCable = receiverUsage && !receiver && companion.has_value();

        DeviceIdentity device;
        // Only a receiver gets slot "0", which ReadEndpoint reads as slots 1–6; every other target
        // keeps "255".
        std::string slot = "255";
        if (bluetooth) {
            // The device id uses both the receiver id and the address. The container key leaves
            // out the address, so it is shared by everything under the same receiver id.
            device.Id = BluetoothBattery::DeviceId(candidate.ReceiverId, candidate.BluetoothAddress);
            device.Name = headset ? *headset : "Logitech 蓝牙设备";
            device.SourceLabel = "罗技蓝牙";
            device.Kind = headset ? DeviceKind::Headset : DeviceKind::Other;
            device.Connection = DeviceConnection::Bluetooth;
            device.BluetoothContainerKey = BluetoothBattery::DeviceId(candidate.ReceiverId, std::nullopt);
        } else if (receiver) {
            const std::string familyText = family ? std::string(*family) : "HID++";
            device.Id = "logitech-hidpp:" + candidate.ReceiverId;
            device.Name = "Logitech " + familyText + " 接收器 " + Hex4(*candidate.ProductId);
            device.SourceLabel = "罗技 " + familyText + " 接收器";
            device.Kind = DeviceKind::Other;
            device.Connection = DeviceConnection::Receiver;
            slot = "0";
        } else if (usbCable) {
            device.Id = "logitech-hidpp-direct:" + candidate.ReceiverId;
            device.Name = candidate.Product && !candidate.Product->empty() ? *candidate.Product : "Logitech 无线设备";
            device.SourceLabel = "罗技 USB 直连";
            device.Kind = DeviceKind::Other;
            device.Connection = DeviceConnection::UsbCable;
        } else if (headset) {
            device.Id = "logitech-hidpp-direct:" + candidate.ReceiverId;
            device.Name = *headset;
            device.SourceLabel = "罗技无线接收器";
            device.Kind = DeviceKind::Headset;
            device.Connection = DeviceConnection::Receiver;
        } else {
            continue;
        }
        // A Generic source triggers the first-ping check. Without a catalog entry the verification
        // tier is DocsOnly.
        const bool known = family || headset;
        device.Source = known ? AdaptationSource::Catalog : AdaptationSource::Generic;
        const auto* entry = known ? DeviceCatalog::FindEntry(candidate.VendorId, candidate.ProductId) : nullptr;
        device.Verification = entry ? entry->Verification : VerificationTier::DocsOnly;
        targets.push_back(DeviceTarget{.Device = std::move(device), .Endpoint = candidate, .Slot = slot,
                                       .CompanionCollection = companion});
    }

    if (inventory.Warnings.empty()) {
        // Only a complete scan tells that an endpoint is gone; a partial one keeps every state.
        std::lock_guard lock(statesLock_);
        // Removes each stored state whose path matches no target's path (ignoring case); states of
        // endpoints blocked by the gate are removed here as well.
        std::erase_if(endpointStates_, [&](const auto& entry) {
            return std::none_of(targets.begin(), targets.end(), [&](const DeviceTarget& t) {
                return EqualsIgnoreCase(PathOf(t.Endpoint), entry.first);
            });
        });
    }
    return targets;
}

// --- endpoint state -------------------------------------------------------------------------------

std::shared_ptr<LogitechEndpointState> LogitechHidppAdapter::State(const HidInterface& endpoint,
                                                                    const DeviceTarget& target) {
    // operator[] inserts an empty pointer for a new path, and it is filled below, so each path
    // gets exactly one shared state.
    std::lock_guard lock(statesLock_);
    auto& state = endpointStates_[endpoint.Path];
    if (state) return state;
    state = std::make_shared<LogitechEndpointState>();
    // For a receiver, saved identities keyed "<device id>/<n>" for n = 1..6 are copied into the
    // new state's slots.
    if (target.Slot == "0") {
        for (int i = 1; i <= 6; ++i) {
            const auto found = savedSlots_.find(target.Device.Id + "/" + std::to_string(i));
            if (found == savedSlots_.end()) continue;
            state->Slots[static_cast<std::size_t>(i)].SavedIdentity = found->second;
            savedSlots_.erase(found);  // a saved identity is handed out once per adapter
        }
    }
    return state;
}

// The next State call creates a fresh state; saved identities that were already handed out are not
// restored.
void LogitechHidppAdapter::Forget(const HidInterface& endpoint) {
    std::lock_guard lock(statesLock_);
    endpointStates_.erase(endpoint.Path);
}

// Drops every endpoint's state, so each endpoint starts over on its next read.
void LogitechHidppAdapter::ResetCache() {
    std::lock_guard lock(statesLock_);
    endpointStates_.clear();
}

// --- reads ----------------------------------------------------------------------------------------

BatteryReading LogitechHidppAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                          const FrameTrace& trace, std::stop_token stop) {
    // A single reading is returned as it is. No readings, or more than one, give a failure with
    // issue None; for several, the message tells the caller to use the multi-device interface.
    auto readings = ReadSelected(target, transport, trace, std::move(stop), nullptr);
    if (readings.size() == 1) return std::move(readings.front());
    if (readings.empty()) return AdapterRegistry::Failure(target, ReadIssue::None, kNoDevice);
    return AdapterRegistry::Failure(target, ReadIssue::None,
                                    "已确认 " + std::to_string(readings.size()) + " 个槽位，请使用多设备读取接口");
}

std::vector<BatteryReading> LogitechHidppAdapter::ReadDevices(const DeviceTarget& target,
                                                              const TransportPtr& transport, const FrameTrace& trace,
                                                              std::stop_token stop) {
    return ReadSelected(target, transport, trace, std::move(stop), nullptr);
}

std::vector<BatteryReading> LogitechHidppAdapter::ReadSelected(const DeviceTarget& target,
                                                               const TransportPtr& transport, const FrameTrace& trace,
                                                               std::stop_token stop,
                                                               const DeviceIdSelection* selection) {
    // The endpoint is checked again at read time; a target that is not long, or is blocked, gives
    // one InvalidResponse failure without opening anything.
    const auto* endpoint = std::get_if<HidInterface>(&target.Endpoint);
    if (!endpoint || !IsLong(*endpoint) || gate_->IsBlocked(SafetyGateStore::Signature(*endpoint)))
        return {AdapterRegistry::Failure(target, ReadIssue::InvalidResponse, kGateRefusal)};
    return ReadEndpoint(target, *endpoint, transport, trace, std::move(stop), selection);
}

std::vector<BatteryReading> LogitechHidppAdapter::ReadEndpoint(const DeviceTarget& target,
                                                               const HidInterface& endpoint,
                                                               const TransportPtr& transport, const FrameTrace& trace,
                                                               std::stop_token stop,
                                                               const DeviceIdSelection* selection) {
    const bool receiver = target.Slot == "0";
    const auto state = State(endpoint, target);
    std::vector<std::uint8_t> slots;
    if (receiver) slots = {1, 2, 3, 4, 5, 6};
    else slots = {P::DirectDevice};

    // A slot is kept if its last reading's id is selected, or if a selected id starts with its
    // prefix. For example, target "logitech-hidpp:R" with slot 2 has the prefix
    // "logitech-hidpp:R/2/". A direct device is also kept when its own id or container key is
    // selected. An empty result returns before any session is opened.
    if (selection) {
        std::lock_guard lock(state->Lock);
        std::erase_if(slots, [&](std::uint8_t slot) {
            const auto& last = state->Slot(slot).Last;
            if (last && selection->contains(last->Device.Id)) return false;
            const auto prefix = receiver ? target.Device.Id + "/" + std::to_string(slot) + "/" : target.Device.Id + "/";
            const bool byPrefix = std::any_of(selection->begin(), selection->end(),
                                              [&](const std::string& id) { return StartsWithIgnoreCase(id, prefix); });
            if (receiver) return !byPrefix;
            const auto& containerKey = target.Device.BluetoothContainerKey;
            return !(byPrefix || selection->contains(target.Device.Id) ||
                     (containerKey && selection->contains(*containerKey)));
        });
        if (slots.empty()) return {};
    }

    std::vector<BatteryReading> results;
    // The endpoint's own budget, inside the registry's: what it leaves unread is reported as a timeout.
    std::stop_source budget;
    // The caller's stop is linked into the budget, and the budget stops itself after
    // kEndpointBudget. Both objects stay in locals for the whole read, and every session and
    // exchange uses the budget token.
    const auto callerLink = LinkStop(stop, budget);
    const auto budgetTimer = StopAfter(budget, kEndpointBudget);
    const auto token = budget.get_token();
    // The sessions are declared outside the try, so they are released on every exit, including the
    // catch paths.
    EndpointSessions sessions;
    try {
        // The long session requires LongReportId on both input and output.
        auto longCopy = endpoint;
        longCopy.RequiredInputReportId = P::LongReportId;
        longCopy.RequiredOutputReportId = P::LongReportId;
        sessions.Long = transport->OpenHid(longCopy, token);

        // The companion is matched again against this endpoint. The strict attempt needs output
        // length 7. The relaxed attempt opens read-only with no output report id. An unavailable
        // channel gives nullptr instead of failing the read.
        const auto openShort = [&](bool relaxed) -> std::shared_ptr<IHidSession> {
            const auto& companion = target.CompanionCollection;
            if (!companion || !IsShort(*companion) || companion->ProductId != endpoint.ProductId ||
                !SameReceiver(*companion, endpoint))
                return nullptr;
            if (!relaxed && companion->OutputLength != 7) return nullptr;
            auto copy = *companion;
            copy.ReadOnly = relaxed;
            copy.RequiredInputReportId = P::ShortReportId;
            copy.RequiredOutputReportId = relaxed ? std::nullopt : std::optional<std::uint8_t>(P::ShortReportId);
            try {
                return transport->OpenHid(copy, token);
            } catch (const TransportException& failure) {
                if (OptionalChannelUnavailable(failure)) return nullptr;
                throw;
            }
        };
        sessions.StrictShort = openShort(false);
        if (!sessions.StrictShort) sessions.RelaxedShort = openShort(true);
        const auto shortReplies = sessions.StrictShort ? sessions.StrictShort : sessions.RelaxedShort;

        // The ping check stays on until a well-formed reply sets Verified on the endpoint's state.
        bool verifyFirstPing = NeedsFirstPingCheck(endpoint, target) && !state->Verified;
        bool pingMalformed = false;
        HidppFeatureMap traceFeatures;

        const auto exchange = [&](const Frame& request, std::chrono::milliseconds timeout) -> std::optional<Frame> {
            // Without a strict short session a short request returns nullopt and is never written.
            const bool shortRequest = request[0] == P::ShortReportId;
            if (shortRequest && !sessions.StrictShort) return std::nullopt;
            const bool ping = P::IsPing(request);
            bool seenMalformed = false;
            // A frame that does not match is still passed to HandleEvent. During a ping that still
            // needs checking, a frame without report shape is marked as malformed.
            const auto accept = [&](std::span<const std::uint8_t> frame) {
                if (P::Matches(frame, request)) return true;
                // Not our answer: connection reports still update the slots in the middle of a poll.
                HandleEvent(target, *state, frame, false);
                if (verifyFirstPing && ping && !P::HasReportShape(frame)) seenMalformed = true;
                return false;
            };
            FrameTrace masked;
            if (trace) {
                // Received frames pass through DiagnosticPrivacy::HidppReply, together with the
                // request and traceFeatures, before they reach the caller's trace; sent frames are
                // traced unchanged.
                masked = [&](FrameDirection direction, std::span<const std::uint8_t> frame) {
                    if (direction == FrameDirection::Sent) return trace(direction, frame);
                    const auto kept = Diagnostics::DiagnosticPrivacy::HidppReply(frame, request, traceFeatures);
                    trace(direction, kept);
                };
            }
            // A short request is written on the strict short session, anything else on the long
            // one. Replies are read from the long session and from whichever short session opened.
            auto reply = QueryCollections(shortRequest ? sessions.StrictShort : sessions.Long, sessions.Long,
                                          shortReplies, request, accept, masked, token, timeout);
            // With no reply, the ping is malformed only if a shapeless frame was seen. An HID++
            // error reply counts as well formed. Otherwise byte 4 must be in 2..254, so 0 or 255
            // is malformed. A good reply sets Verified, which turns off checks for later reads.
            if (verifyFirstPing && ping) {
                bool malformed = false;
                if (!reply) malformed = seenMalformed;
                else if (P::Error(*reply)) malformed = false;
                else malformed = !((*reply)[4] >= 2 && (*reply)[4] <= 254);
                pingMalformed = malformed;
                if (!malformed && reply) {
                    state->Verified = true;
                    verifyFirstPing = false;
                }
            }
            return reply;
        };

        LogitechHidppSlotReader reader(target, endpoint, state, exchange);
        for (const auto slot : slots) {
            auto reading = reader.ReadSlot(slot);
            // This is checked after each slot, so the first malformed ping stops the loop before
            // any further slot is written to.
            if (pingMalformed) {
                // Whatever answers here is not a HID++ receiver: never write to it again.
                gate_->Block(endpoint, kMalformedPing);
                Forget(endpoint);
                return {AdapterRegistry::Failure(target, ReadIssue::InvalidResponse, kMalformedPing)};
            }
            if (reading) results.push_back(std::move(*reading));
        }
        return results;
    } catch (const OperationCanceledError&) {
        if (stop.stop_requested()) throw;
        results.push_back(AdapterRegistry::Failure(target, ReadIssue::Timeout, kBudgetExpired));
        return results;
    } catch (const TransportException& failure) {
        const auto issue = failure.Issue();
        // This applies only to Bluetooth targets with Disconnected or IoError. They get an Asleep
        // reading that reuses the last direct reading's identity and summary when there is one.
        if ((issue == ReadIssue::Disconnected || issue == ReadIssue::IoError) &&
            target.Device.Connection == DeviceConnection::Bluetooth) {
            // A Bluetooth device that went to sleep drops its HID channel; that is not an unplug.
            std::optional<BatteryReading> last;
            {
                std::lock_guard lock(state->Lock);
                last = state->Slot(P::DirectDevice).Last;
            }
            results.push_back(Reading(last ? last->Device : target.Device, std::nullopt, false,
                                      ChargingState::Unknown, LinkState::Asleep,
                                      last ? last->ProtocolSummary : std::nullopt, endpoint, ReadIssue::IoError));
            return results;
        }
        // On a non-Bluetooth disconnect the state is forgotten and partial readings are dropped.
        // Other issues keep those readings and add one failure with the mapped link.
        if (issue == ReadIssue::Disconnected) {
            Forget(endpoint);
            results.clear();
        }
        results.push_back(Reading(target.Device, std::nullopt, false, ChargingState::Unknown, LinkByIssue(issue),
                                  std::nullopt, endpoint, issue));
        return results;
    }
}

// --- the exchange ---------------------------------------------------------------------------------

std::optional<LogitechHidppAdapter::Frame> LogitechHidppAdapter::QueryCollections(
    const std::shared_ptr<IHidSession>& output, const std::shared_ptr<IHidSession>& longInput,
    const std::shared_ptr<IHidSession>& shortInput, std::span<const std::uint8_t> request, Acceptance accept,
    const FrameTrace& trace, std::stop_token stop, std::chrono::milliseconds timeout) {
    // The deadline is fixed before the write, so the write and the wait share the same timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The exchange's limit covers the write as well: a write the driver never completes ends as
    // "no reply" here instead of holding the whole receiver until the endpoint's budget runs out.
    std::stop_source exchange;
    // The caller's stop is linked into the exchange source, which stops itself after the timeout;
    // the readers run on its token.
    const auto callerLink = LinkStop(stop, exchange);
    const auto limit = StopAfter(exchange, timeout);
    LogitechChannelPair readers(exchange.get_token());
    try {
        // If the exchange's own timeout cancels the write, the result is nullopt; a stop from the
        // caller is passed on.
        output->WriteOutput(request, readers.Token());
    } catch (const OperationCanceledError&) {
        if (stop.stop_requested()) throw;
        return std::nullopt;
    }
    // Sent frames are traced only after the write succeeded.
    if (trace) trace(FrameDirection::Sent, request);

    // Trace and acceptance run for one frame at a time, whichever collection it came on, and only
    // while this call waits for the readers (through their gate): both belong to the caller.
    const auto gate = readers.Gate();
    // Each reader fills buffers of its collection's length until a frame is accepted. A read that
    // is zero or negative throws Disconnected. Once the gate refuses to run, the exchange is over
    // and the reader cancels itself.
    const auto startReader = [&](int index, std::shared_ptr<IHidSession> session, std::size_t length) {
        readers.Start(index, [session, length, gate, &accept, &trace](std::stop_token token) -> std::optional<Frame> {
            while (true) {
                Frame buffer(length);
                const int read = session->ReadInput(buffer, token);
                if (token.stop_requested()) throw OperationCanceledError();
                if (read <= 0) throw TransportException(ReadIssue::Disconnected, "HID 输入通道已关闭");
                buffer.resize(static_cast<std::size_t>(read));
                bool accepted = false;
                const bool owned = gate->Run([&] {
                    if (trace) trace(FrameDirection::Received, buffer);
                    accepted = accept(buffer);
                });
                if (!owned) throw OperationCanceledError();  // the exchange is over
                if (accepted) return buffer;
            }
        });
    };
    // The long reader always gets index 0; the short reader gets index 1 and exists only when a
    // short input session was opened.
    startReader(0, longInput, P::LongLength);
    if (shortInput) startReader(1, shortInput, P::ShortLength);
    // The collection that does not carry this request's report type may go away on its own.
    const int optionalReader = request[0] == P::ShortReportId ? 0 : 1;

    std::optional<Frame> reply;
    std::exception_ptr failure;
    // Finished readers are handled one at a time until the deadline; the first accepted frame ends
    // the wait.
    while (auto ended = readers.WaitNext(deadline)) {
        auto outcome = readers.Take(*ended);
        if (outcome.Result) {
            reply = std::move(outcome.Result);
            break;
        }
        // A transport failure on the optional reader is ignored while the other reader still runs.
        // Any other error, or a failure of the required reader, ends the wait with that error.
        bool transportFailure = false;
        try {
            std::rethrow_exception(outcome.Error);
        } catch (const TransportException&) {
            transportFailure = true;
        } catch (...) {
        }
        const int other = 1 - *ended;
        // Reader 0 always exists; reader 1 counts only when a short input was given.
        const bool otherRunning = (other == 0 || shortInput) && !readers.HasEnded(other);
        if (transportFailure && otherRunning && *ended == optionalReader) continue;
        failure = outcome.Error;
        break;
    }
    // The readers are stopped and waited on before returning, since their lambdas hold references
    // to accept and trace.
    readers.StopAndWait();
    // Only a cancellation is caught here: the exchange's own timeout becomes nullopt, and
    // transport errors go back to the caller.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const OperationCanceledError&) {
            if (stop.stop_requested()) throw;
            return std::nullopt;  // our own time-out
        }
    }
    // nullopt when the deadline passed without an accepted frame.
    return reply;
}

// --- readings and keys ----------------------------------------------------------------------------

BatteryReading LogitechHidppAdapter::Reading(const DeviceIdentity& device, std::optional<int> percentage,
                                             bool isEstimated, ChargingState charging, LinkState link,
                                             std::optional<std::string> summary, const HidInterface& endpoint,
                                             ReadIssue issue) {
    // The timestamp is the current UTC time. The Bluetooth container is set only for Bluetooth
    // devices, while the address is always copied from the endpoint.
    BatteryReading reading(device, percentage, isEstimated, charging, link,
                           DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow()), issue);
    reading.ProtocolSummary = std::move(summary);
    if (device.Connection == DeviceConnection::Bluetooth) reading.BluetoothContainer = endpoint.ReceiverId;
    reading.BluetoothAddress = endpoint.BluetoothAddress;
    return reading;
}

// Accepts only a long reply. Bytes 5..8 are the unit value, and all 00 or all FF gives no digest.
// The hash input is those four bytes followed by bytes 10..15, and the result is "unit-" followed
// by the Sha256HexPrefix output.
std::optional<std::string> LogitechHidppAdapter::UnitDigest(std::span<const std::uint8_t> reply) {
    if (reply.size() != P::LongLength || reply[0] != P::LongReportId) return std::nullopt;
    const auto unit = reply.subspan(5, 4);
    if (std::all_of(unit.begin(), unit.end(), [](std::uint8_t b) { return b == 0x00; }) ||
        std::all_of(unit.begin(), unit.end(), [](std::uint8_t b) { return b == 0xFF; }))
        return std::nullopt;
    std::vector<std::uint8_t> material(unit.begin(), unit.end());
    material.insert(material.end(), reply.begin() + 10, reply.begin() + 16);
    return "unit-" + Crypto::Sha256HexPrefix(material, 12);
}

// The kind comes before the name, so the same name with a different kind gives a different digest.
std::string LogitechHidppAdapter::ModelDigest(const DeviceIdentity& device) {
    return "model-" + Crypto::Sha256HexPrefix(std::string(ToString(device.Kind)) + ":" + device.Name, 12);
}

}  // namespace Tovra::Core::Adapters
