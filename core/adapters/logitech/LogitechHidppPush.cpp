#include <condition_variable>

#include "core/adapters/logitech/LogitechHidppAdapter.h"
#include "core/adapters/logitech/LogitechHidppChannels.h"
#include "core/threading/StopAwareWait.h"

// Reports Logitech receivers and devices send unasked: connection changes of a slot and battery
// broadcasts. The push listener turns them into presence updates between polls; polls hand the
// frames they did not ask for to the same HandleEvent so a change seen mid-poll is not lost.
namespace Tovra::Core::Adapters {

namespace P = LogitechHidppProtocol;

std::optional<PresenceUpdate> LogitechHidppAdapter::HandleEvent(const DeviceTarget& target,
                                                                LogitechEndpointState& state,
                                                                std::span<const std::uint8_t> report,
                                                                bool batteryEvents) {
    const auto* endpoint = std::get_if<HidInterface>(&target.Endpoint);
    if (!endpoint) return std::nullopt;
    const bool receiver = target.Slot == "0";
    std::lock_guard lock(state.Lock);

    if (receiver) {
        if (const auto event = P::TryParseConnectionEvent(report)) {
            auto& slot = state.Slot(event->Slot);
            ++slot.Generation;
            state.SetQuery(event->Slot, std::nullopt, std::nullopt);
            slot.Offline = !event->Connected;
            slot.EventSeen = true;
            std::string deviceId;
            if (slot.Last) deviceId = slot.Last->Device.Id;
            else if (slot.SavedIdentity) deviceId = slot.SavedIdentity->Id;
            return PresenceUpdate{.ReceiverId = endpoint->ReceiverId, .Slot = event->Slot, .DeviceId = deviceId,
                                  .Link = event->Connected ? LinkState::Online : LinkState::Offline,
                                  .Issue = ReadIssue::None};
        }
    }
    if (!batteryEvents || !P::HasReportShape(report)) return std::nullopt;
    const std::uint8_t device = report[1];
    const bool slotDevice = device >= 1 && device <= 6;
    if (!P::IsDeviceAddress(device) || (receiver ? !slotDevice : device != P::DirectDevice)) return std::nullopt;
    if (report[3] != 0) return std::nullopt;  // function 0 with software id 0: a broadcast, not a reply
    auto& slot = state.Slot(device);
    if (slot.Offline || !slot.Last) return std::nullopt;
    const auto query = state.Query(device);
    if (!query || (query->Feature != HidppFeature::Battery && query->Feature != HidppFeature::Unified) ||
        query->Index != report[2])
        return std::nullopt;
    const auto value = query->TryBattery(report);
    if (!value || !(value->Percentage || value->Charging == ChargingState::Charging ||
                    value->Charging == ChargingState::Full))
        return std::nullopt;
    auto reading = Reading(slot.Last->Device, value->Percentage, value->IsEstimated, value->Charging, value->Link,
                           slot.Last->ProtocolSummary, *endpoint, ReadIssue::None);
    slot.Last = reading;
    return PresenceUpdate{.ReceiverId = endpoint->ReceiverId,
                          .Slot = receiver ? std::optional(device) : std::nullopt,
                          .DeviceId = reading.Device.Id,
                          .Link = value->Link,
                          .Issue = ReadIssue::None,
                          .Battery = std::move(reading)};
}

void LogitechHidppAdapter::ListenPush(const DeviceTarget& target, const TransportPtr& transport,
                                      PresenceCallback callback, std::stop_token stop) {
    const auto* found = std::get_if<HidInterface>(&target.Endpoint);
    if (!found || !IsLong(*found) || gate_->IsBlocked(SafetyGateStore::Signature(*found))) return;
    const HidInterface endpoint = *found;
    const auto state = State(endpoint, target);
    // An unlisted receiver is only listened to after a poll saw a proper HID++ reply on it.
    if (NeedsFirstPingCheck(endpoint, target) && !state->Verified) return;

    LogitechChannelPair channels(stop);
    // Frames are handled, and reported to the caller, only while this call waits for the readers:
    // a reader the pair leaves behind (stuck in a driver that ignores the stop) then reaches
    // neither this adapter nor the caller's callback, only what it owns.
    const FrameHandler handle = [this, target, state, callback, gate = channels.Gate()](std::span<const std::uint8_t> frame) {
        gate->Run([&] {
            const auto update = HandleEvent(target, *state, frame, true);
            if (update && callback) callback(*update);
        });
    };
    channels.Start(0, [endpoint, transport, handle](std::stop_token token) {
        ListenChannel(endpoint, P::LongReportId, transport, handle, token);
        return std::optional<LogitechChannelPair::Frame>();
    });
    if (const auto& companion = target.CompanionCollection) {
        channels.Start(1, [companion = *companion, transport, handle](std::stop_token token) {
            try {
                ListenChannel(companion, P::ShortReportId, transport, handle, token);
            } catch (const TransportException& failure) {
                if (!OptionalChannelUnavailable(failure)) throw;
                // The short channel is optional: the long one alone decides when listening ends.
                std::mutex mutex;
                std::condition_variable wake;
                std::unique_lock lock(mutex);
                WaitUnlessStopped(wake, lock, token, [] { return false; });
            }
            return std::optional<LogitechChannelPair::Frame>();
        });
    }
    const auto first = channels.WaitNext(std::nullopt);
    const auto outcome = first ? channels.Take(*first) : LogitechChannelPair::Outcome{};
    channels.StopAndWait();
    if (outcome.Error) std::rethrow_exception(outcome.Error);
}

void LogitechHidppAdapter::ListenChannel(const HidInterface& collection, std::uint8_t reportId,
                                         const TransportPtr& transport, const FrameHandler& handle,
                                         std::stop_token stop) {
    auto copy = collection;
    copy.RequiredInputReportId = reportId;
    copy.ReadOnly = true;
    const auto session = transport->OpenHid(copy, stop);
    Frame buffer(reportId == P::LongReportId ? P::LongLength : P::ShortLength);
    while (!stop.stop_requested()) {
        const int read = session->ReadInput(buffer, stop);
        if (read <= 0) return;  // the collection went away
        handle(std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(read)));
    }
    ThrowIfStopRequested(stop);
}

}  // namespace Tovra::Core::Adapters
