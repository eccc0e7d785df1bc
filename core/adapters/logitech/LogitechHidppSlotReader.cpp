/*
 * Reads one slot per call. Begin snapshots the slot memory under the endpoint lock. Then
 * ReadCached replays a cached battery query, or Discover pings the slot, learns version, name,
 * kind and id, and probes battery features in order. Every outcome that writes the slot memory
 * goes through Remember, which rechecks the slot's generation under the lock, decides whether a
 * result without a level may overwrite the memory, and stores or clears the cached query. Requests
 * go through the injected exchange, and feature indexes found during one slot read are kept in the
 * context and shown in the summary.
 */
#include "core/adapters/logitech/LogitechHidppSlotReader.h"

#include <atomic>

#include "core/Text.h"
#include "core/adapters/logitech/LogitechHidppAdapter.h"

namespace Tovra::Core::Adapters {

namespace P = LogitechHidppProtocol;

namespace {

// Shared by every endpoint so that a late ping reply from one read never echoes the data byte of
// the next one; the first ping of the process sends 1.
std::atomic<std::uint32_t> pingCounter{0};

// Separates the summary prefix from its battery part; ParseBattery cuts a previous summary at this
// marker so that it can reuse the prefix.
constexpr std::string_view kBatteryMarker = "；电量 ";

// Used to spot the placeholder ids that Begin builds for receiver slots.
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An absent reply becomes an empty span, so the protocol checks get a span either way.
std::span<const std::uint8_t> View(const std::optional<P::Frame>& reply) {
    return reply ? std::span<const std::uint8_t>(*reply) : std::span<const std::uint8_t>();
}

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not well formed.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // Leads 0xC0, 0xC1 and 0xF5..0xFF are rejected here: C0 and C1 could only start overlong
    // two-byte forms, and F5 and above would lead past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, codePoint = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, codePoint = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, codePoint = lead & 0x07;
    else return 0;
    // A sequence cut off by the end of the text is malformed.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits; for example, E2 82 AC gives (0x2<<6|0x02)=0x82,
        // then (0x82<<6)|0x2C = 0x20AC.
        codePoint = (codePoint << 6) | (c & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, code points past U+10FFFF and UTF-16
    // surrogates; for example, E0 80 80 decodes to 0, which is below 0x800, and fails.
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// The device's own name, or nullopt when it is not clean text. Devices that lose part of their
// name table report zeros or garbage; showing that would be worse than the generic name.
std::optional<std::string> CleanName(std::string_view raw) {
    // This first pass only validates the whole raw text; any malformed sequence rejects the name.
    for (std::size_t i = 0; i < raw.size();) {
        char32_t codePoint = 0;
        const auto length = Utf8SequenceLength(raw, i, codePoint);
        if (length == 0) return std::nullopt;
        i += length;
    }
    // Blank means space or the ASCII controls from tab through carriage return, and only these are
    // trimmed from both ends.
    const auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t first = 0, last = raw.size();
    while (first < last && isBlank(raw[first])) ++first;
    while (last > first && isBlank(raw[last - 1])) --last;
    const auto name = raw.substr(first, last - first);
    // A name made only of blanks counts as no name.
    if (name.empty()) return std::nullopt;
    // Trimming removed only ASCII bytes, so the trimmed text is still valid UTF-8 cut at sequence
    // boundaries; any remaining C0 control, DEL or C1 control rejects the name.
    for (std::size_t i = 0; i < name.size();) {
        char32_t codePoint = 0;
        i += Utf8SequenceLength(name, i, codePoint);
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) return std::nullopt;
    }
    return std::string(name);
}

}  // namespace

// Receiver mode is fixed at construction, set when the target's slot string is "0".
LogitechHidppSlotReader::LogitechHidppSlotReader(DeviceTarget target, HidInterface endpoint,
                                                 std::shared_ptr<LogitechEndpointState> state, Exchange exchange)
    : target_(std::move(target)),
      endpoint_(std::move(endpoint)),
      state_(std::move(state)),
      exchange_(std::move(exchange)),
      receiver_(target_.Slot == "0") {}

// Resetting the context keeps the features, version and identity of the previous slot out of this
// one.
void LogitechHidppSlotReader::Begin(std::uint8_t slot) {
    ctx_ = Context{};
    ctx_.Slot = slot;
    {
        // Everything needed from the slot memory is copied in one locked block; later steps work
        // on these copies and compare Generation when they write back.
        std::lock_guard lock(state_->Lock);
        const auto& memory = state_->Slot(slot);
        ctx_.Previous = memory.Last;
        if (memory.Last) ctx_.Learned = memory.Last->Device;
        else ctx_.Learned = memory.SavedIdentity;
        ctx_.Cached = state_->Query(slot);
        ctx_.ModelKey = memory.ModelKey;
        ctx_.Generation = memory.Generation;
        ctx_.SlotOffline = memory.Offline;
        ctx_.EventSeen = memory.EventSeen;
    }
    const auto& device = target_.Device;
    // Keeps the identity of the last reading while no connection report has arrived since it;
    // otherwise it starts from the target's device. In either case the target's source label fills
    // a missing one.
    ctx_.Identity = (!ctx_.EventSeen && ctx_.Previous) ? ctx_.Previous->Device : device;
    if (!ctx_.Identity.SourceLabel && device.SourceLabel) ctx_.Identity.SourceLabel = device.SourceLabel;
    const auto number = std::to_string(slot);
    // A receiver slot with no prior reading, or one that reported a connection change, may now
    // hold a different device. It gets a placeholder id and a generic name until Discover learns
    // better; for example, target id R and slot 2 give R/2/unknown.
    if (IsReceiver() && (!ctx_.Previous || ctx_.EventSeen)) {
        ctx_.Identity = device;
        ctx_.Identity.Id = device.Id + "/" + number + "/unknown";
        ctx_.Identity.Name = "Logitech 无线设备（槽 " + number + "）";
    }
    // The prefix starts every summary built by Summary; for a direct device it follows the
    // connection type, and other connection types leave it empty.
    if (IsReceiver()) {
        ctx_.SummaryPrefix = "接收器槽位 " + number;
    } else {
        switch (device.Connection) {
            case DeviceConnection::UsbCable: ctx_.SummaryPrefix = "线缆"; break;
            case DeviceConnection::Bluetooth: ctx_.SummaryPrefix = "蓝牙 HID++"; break;
            case DeviceConnection::Receiver: ctx_.SummaryPrefix = "耳机接收器"; break;
        }
    }
}

// A cached query means the battery path is already known and one request suffices; otherwise the
// full discovery runs.
std::optional<BatteryReading> LogitechHidppSlotReader::ReadSlot(std::uint8_t slot) {
    Begin(slot);
    if (ctx_.Cached) return ReadCached(*ctx_.Cached);
    return Discover();
}

std::optional<BatteryReading> LogitechHidppSlotReader::ReadCached(const BatteryQuery& cached) {
    // The previous summary is reused because this read does not redo discovery and has no feature
    // list of its own.
    const auto previousSummary = PreviousSummary();
    const auto reply = Query(cached.Request(ctx_.Slot), kCachedQueryTimeout);
    auto reading = ParseBattery(cached, reply, previousSummary);
    // A result with a level, or any parsed result from a feature other than Battery, is final.
    if (reading && (cached.Feature != HidppFeature::Battery || reading->Percentage))
        return Remember(std::move(*reading), cached);

    if (reading) {
        // The battery feature says charging (or full) without a level: some keyboards only give
        // a level through the voltage feature then.
        auto batteryQuery = cached;
        std::optional<BatteryQuery> fallback;
        // A known voltage fallback is used as it is. Otherwise the voltage feature is looked up
        // once, and VoltageProbed records that so later polls skip the lookup.
        if (cached.Fallback) fallback = *cached.Fallback;
        if (!fallback && !cached.VoltageProbed) {
            const auto lookup = Query(P::GetFeature(ctx_.Slot, HidppFeature::Voltage), kRequestTimeout);
            // On a receiver, an unreachable answer to the lookup reports the device offline and
            // drops the cached query.
            if (IsReceiver() && P::IsUnreachable(View(lookup))) return Remember(Unavailable(true, previousSummary), {});
            if (lookup && P::IsSuccess(*lookup) && P::IsFeatureIndex((*lookup)[4])) {
                fallback = BatteryQuery{.Feature = HidppFeature::Voltage, .Index = (*lookup)[4]};
                batteryQuery.Fallback = *fallback;
                batteryQuery.VoltageProbed = true;
            } else if (lookup) {
                // An error, or a lookup that says the feature is absent: do not ask again.
                batteryQuery.VoltageProbed = true;
            }
        }
        // Without a fallback, the charging-only reading is kept together with the updated probe
        // flag.
        if (!fallback) return Remember(std::move(*reading), batteryQuery);
        const auto voltageReply = Query(fallback->Request(ctx_.Slot), kRequestTimeout);
        if (IsReceiver() && P::IsUnreachable(View(voltageReply)))
            return Remember(Unavailable(true, previousSummary), {});
        auto voltage = ParseBattery(*fallback, voltageReply, previousSummary);
        if (voltage && voltage->Percentage) {
            // The voltage reading gives the level, and borrows the charging state from the battery
            // feature when it has none of its own.
            if (voltage->Charging == ChargingState::Unknown) voltage->Charging = reading->Charging;
            return Remember(std::move(*voltage), batteryQuery);
        }
        return Remember(std::move(*reading), batteryQuery);
    }

    // When no reply came at all, the last online reading is handed out once before falling back to
    // asleep.
    if (!reply) {
        if (auto held = HoldOnline()) return held;
    }
    // On a receiver, an unknown-device error counts as offline.
    if (IsReceiver() && P::LegacyError(View(reply)) == P::ERR_UnknownDevice)
        return Remember(Unavailable(true, previousSummary), {});
    // Any other reply that is not unreachable, such as a device error or an unparsable payload,
    // reports asleep with a timeout issue and forgets the query.
    if (reply && (!IsReceiver() || !P::IsUnreachable(*reply))) return Remember(Unavailable(false, previousSummary), {});
    // Silent, or the receiver says the device cannot be reached: keep the query for a silent device.
    const bool unreachable = reply.has_value();
    // A present reply here is a receiver's unreachable answer, which gives offline with the query
    // dropped. No reply gives asleep and keeps the cached query, so the next poll retries the same
    // single request.
    return Remember(Unavailable(unreachable, previousSummary), reply ? std::nullopt : std::optional(cached));
}

std::optional<BatteryReading> LogitechHidppSlotReader::Discover() {
    // The counter wraps into one data byte: the 256th ping sends 0 and the 257th sends 1.
    const auto data = static_cast<std::uint8_t>((++pingCounter) & 0xFF);
    const auto reply = Query(P::Ping(ctx_.Slot, data), kPingTimeout);
    const auto legacyError = P::LegacyError(View(reply));
    // On a receiver, an unknown-device error or an unreachable reply to the ping reports the slot
    // offline and clears any cached query.
    if (IsReceiver() && (legacyError == P::ERR_UnknownDevice || P::IsUnreachable(View(reply))))
        return Remember(Unavailable(true), {});
    // When the slot is silent, the last online reading is held once; otherwise it reports asleep,
    // or offline if the last connection report said disconnected.
    if (!reply) {
        if (auto held = HoldOnline()) return held;
        return Remember(Unavailable(ctx_.SlotOffline), {});
    }
    // An invalid sub-id error to the ping sends the read down the register path, which records
    // version 1.0.
    if (legacyError == P::ERR_InvalidSubId) return ReadRegisters();
    // Any other error, or a major version below 2 or equal to 0xFF, is not a usable answer; a
    // receiver slot never read before is then left unreported.
    if (P::Error(*reply) || (*reply)[4] < 2 || (*reply)[4] == 0xFF) {
        if (IsReceiver() && !ctx_.Previous) return std::nullopt;
        return Remember(Unavailable(ctx_.SlotOffline, PreviousSummary()), {});
    }
    // Reply bytes 4 and 5 give the version; for example, 4 and 2 give "4.2".
    ctx_.Version = std::to_string((*reply)[4]) + "." + std::to_string((*reply)[5]);

    const auto info = ReadFeature(HidppFeature::DeviceInfo, 0, 0);
    // A unit digest replaces the model key. Without one, the old key is kept, unless a connection
    // report was seen, in which case the key is cleared.
    const auto unitKey = info ? LogitechHidppAdapter::UnitDigest(*info) : std::nullopt;
    if (unitKey || ctx_.EventSeen) ctx_.ModelKey = unitKey;

    LearnName();
    // Function 2 of the name feature gives the device type; an identity already marked as headset
    // keeps that kind, since the headset kind adds the ADC probe below.
    if (const auto type = ReadFeature(HidppFeature::DeviceName, 2, 0); type && ctx_.Identity.Kind != DeviceKind::Headset)
        ctx_.Identity.Kind = P::NameKind((*type)[4]);

    if (ctx_.Identity.Connection != DeviceConnection::Bluetooth) {
        // Bluetooth ids must stay those of the Windows Bluetooth readings, so they are never replaced.
        auto key = ctx_.ModelKey;
        // A receiver slot that may hold a new device falls back to a digest of its identity when
        // no unit key exists.
        if (!key && IsReceiver() && (!ctx_.Previous || ctx_.EventSeen))
            key = LogitechHidppAdapter::ModelDigest(ctx_.Identity);
        if (key) {
            // For example, target id R, slot 3 and key K give R/3/K on a receiver, and R/K for a
            // direct device.
            ctx_.Identity.Id = IsReceiver() ? target_.Device.Id + "/" + std::to_string(ctx_.Slot) + "/" + *key
                                            : target_.Device.Id + "/" + *key;
        }
    }

    const bool headset = ctx_.Identity.Kind == DeviceKind::Headset;
    // Features are tried in this order and the first one that yields a level wins; a reading
    // without a level is kept as pending in case nothing better follows.
    std::vector<HidppFeature> order{HidppFeature::Unified};
    if (headset) order.push_back(HidppFeature::Adc);
    order.push_back(HidppFeature::Battery);
    order.push_back(HidppFeature::Voltage);

    std::optional<std::pair<BatteryReading, BatteryQuery>> pending;
    for (const auto feature : order) {
        const auto index = FindFeature(feature);
        if (!P::IsFeatureIndex(index)) continue;
        BatteryQuery query{.Feature = feature, .Index = index};
        if (feature == HidppFeature::Unified) {
            // The Unified feature needs its capability flags from function 0, and these are stored
            // in the query before its battery request is sent.
            const auto capabilities = ReadFeature(HidppFeature::Unified, 0, 0);
            if (!capabilities) continue;
            query.Flags = (*capabilities)[5];
        }
        const auto batteryReply = Query(query.Request(ctx_.Slot), kRequestTimeout);
        auto reading = ParseBattery(query, batteryReply, std::nullopt);
        // A feature whose reply cannot be parsed is skipped, except that a receiver reporting the
        // device unreachable ends the read as offline.
        if (!reading) {
            if (IsReceiver() && P::IsUnreachable(View(batteryReply))) return Remember(Unavailable(true), {});
            continue;
        }
        if (!reading->Percentage) {
            if (!pending) pending.emplace(std::move(*reading), query);
            continue;
        }
        auto remembered = query;
        // A level found after a charging-only result inherits that result's charging state. When
        // the pair is Battery then Voltage, the Battery query is cached with Voltage as its
        // fallback, so ReadCached repeats the same two-step read.
        if (pending) {
            if (reading->Charging == ChargingState::Unknown) reading->Charging = pending->first.Charging;
            if (pending->second.Feature == HidppFeature::Battery && feature == HidppFeature::Voltage) {
                remembered = pending->second;
                remembered.Fallback = query;
                remembered.VoltageProbed = true;
            }
        }
        return Remember(std::move(*reading), remembered);
    }
    // The device answered the ping but gave no parsable battery reply, so it is reported online
    // without a level and nothing is cached.
    if (!pending) return Remember(OnlineWithoutLevel(), {});
    auto query = pending->second;
    if (query.Feature == HidppFeature::Battery) {
        const auto voltageIndex = FindFeature(HidppFeature::Voltage);  // already known: no request
        if (P::IsFeatureIndex(voltageIndex)) query.Fallback = BatteryQuery{.Feature = HidppFeature::Voltage, .Index = voltageIndex};
        // It is marked probed even when voltage is absent, so ReadCached does not look it up
        // again.
        query.VoltageProbed = true;
    }
    return Remember(std::move(pending->first), query);
}

void LogitechHidppSlotReader::LearnName() {
    const auto lengthReply = ReadFeature(HidppFeature::DeviceName, 0, 0);
    if (!lengthReply) return;
    // Function 0 gives the name length, and lengths outside 1..64 are ignored.
    const std::size_t length = (*lengthReply)[4];
    if (length < 1 || length > 64) return;
    std::string buffer;
    while (buffer.size() < length) {
        // Each function-1 request asks from the current offset. A short frame carries 3 name bytes
        // after the 4-byte header and a long one 16; for example, a length of 20 read through
        // 20-byte frames takes 16 bytes and then 4.
        const auto chunk = ReadFeature(HidppFeature::DeviceName, 1, static_cast<std::uint8_t>(buffer.size()));
        if (!chunk) return;
        const std::size_t carried = chunk->size() == P::ShortLength ? 3 : 16;
        const std::size_t take = std::min({carried, length - buffer.size(), chunk->size() - 4});
        buffer.append(reinterpret_cast<const char*>(chunk->data() + 4), take);
    }
    // An embedded zero byte points to a damaged name table, so the generic name stays.
    if (buffer.find('\0') != std::string::npos) return;
    const auto name = CleanName(buffer);
    if (!name) return;
    ctx_.Identity.Name = *name;
    // NameFromHidpp is set only for Bluetooth devices.
    ctx_.Identity.NameFromHidpp = ctx_.Identity.Connection == DeviceConnection::Bluetooth;
}

std::optional<BatteryReading> LogitechHidppSlotReader::ReadRegisters() {
    ctx_.Version = "1.0";
    // There is no unit digest on this path, so the model key is dropped and Remember keys the
    // cached query by the device id.
    ctx_.ModelKey.reset();
    // The percentage register is tried before the level register, and the first parsable one is
    // cached.
    for (const std::uint8_t reg : {P::REG_BatteryPercent, P::REG_BatteryLevel}) {
        const BatteryQuery query{.Register = reg};
        const auto reply = Query(query.Request(ctx_.Slot), kRequestTimeout);
        auto reading = ParseBattery(query, reply, std::nullopt);
        if (reading) return Remember(std::move(*reading), query);
        if (IsReceiver() && P::IsUnreachable(View(reply))) return Remember(Unavailable(true), {});
    }
    return Remember(OnlineWithoutLevel(), {});
}

std::optional<LogitechHidppSlotReader::Frame> LogitechHidppSlotReader::Query(const Frame& request,
                                                                             std::chrono::milliseconds timeout) {
    return exchange_(request, timeout);
}

// Each feature is looked up at most once per slot read; the result, including a failed lookup
// stored as 0, is reused, and Summary lists only the entries that P::IsFeatureIndex accepts.
std::uint8_t LogitechHidppSlotReader::FindFeature(HidppFeature feature) {
    for (const auto& [known, index] : ctx_.Features)
        if (known == feature) return index;
    const auto reply = Query(P::GetFeature(ctx_.Slot, feature), kRequestTimeout);
    const std::uint8_t index = (reply && P::IsSuccess(*reply)) ? (*reply)[4] : 0;
    ctx_.Features.emplace_back(feature, index);
    return index;
}

// Returns nullopt when the feature is absent, the request gets no reply, or the reply is not a
// success.
std::optional<LogitechHidppSlotReader::Frame> LogitechHidppSlotReader::ReadFeature(HidppFeature feature,
                                                                                   std::uint8_t function,
                                                                                   std::uint8_t parameter) {
    const auto index = FindFeature(feature);
    if (!P::IsFeatureIndex(index)) return std::nullopt;
    auto reply = Query(P::ReadFeature(ctx_.Slot, feature, index, function, parameter), kRequestTimeout);
    if (!reply || !P::IsSuccess(*reply)) return std::nullopt;
    return reply;
}

std::optional<BatteryReading> LogitechHidppSlotReader::ParseBattery(const BatteryQuery& query,
                                                                    const std::optional<Frame>& reply,
                                                                    const std::optional<std::string>& summary) {
    if (!reply || !P::IsSuccess(*reply)) return std::nullopt;
    const auto value = query.TryBattery(*reply);
    if (!value) return std::nullopt;
    std::string prefix;
    // With a previous summary, only its text before the battery marker is kept, so the old battery
    // part is replaced and not repeated; without one, the current discovery summary is the prefix.
    if (summary) {
        const auto marker = summary->find(kBatteryMarker);
        prefix = marker == std::string::npos ? *summary : summary->substr(0, marker);
    } else {
        prefix = Summary();
    }
    return LogitechHidppAdapter::Reading(
        ctx_.Identity, value->Percentage, value->IsEstimated, value->Charging, value->Link,
        prefix + std::string(kBatteryMarker) + query.Label() + "，回复载荷 " + query.Summary(*reply), endpoint_,
        ReadIssue::None);
}

// The identity is the explicit one, else the learnt one, else the current one. Offline gives
// Offline with no issue, and otherwise it gives Asleep with a Timeout issue.
BatteryReading LogitechHidppSlotReader::Unavailable(bool offline, std::optional<std::string> summary,
                                                    std::optional<DeviceIdentity> identity) {
    const auto& device = identity ? *identity : (ctx_.Learned ? *ctx_.Learned : ctx_.Identity);
    return LogitechHidppAdapter::Reading(device, std::nullopt, false, ChargingState::Unknown,
                                         offline ? LinkState::Offline : LinkState::Asleep,
                                         summary ? std::move(summary) : std::optional(Summary()), endpoint_,
                                         offline ? ReadIssue::None : ReadIssue::Timeout);
}

BatteryReading LogitechHidppSlotReader::OnlineWithoutLevel() {
    return LogitechHidppAdapter::Reading(ctx_.Identity, std::nullopt, false, ChargingState::Unknown, LinkState::Online,
                                         Summary(), endpoint_, ReadIssue::None);
}

// Hands back the previous online reading only once until Remember next stores an online reading
// and resets Holds, so a second silent poll in a row falls through to asleep or offline. A
// connection report since Begin also blocks it.
std::optional<BatteryReading> LogitechHidppSlotReader::HoldOnline() {
    std::lock_guard lock(state_->Lock);
    if (!ctx_.Previous || ctx_.Previous->Link != LinkState::Online) return std::nullopt;
    auto& memory = state_->Slot(ctx_.Slot);
    if (memory.Generation != ctx_.Generation || memory.Holds > 0) return std::nullopt;
    memory.Holds = 1;
    return ctx_.Previous;
}

std::optional<BatteryReading> LogitechHidppSlotReader::Remember(BatteryReading reading,
                                                                std::optional<BatteryQuery> query) {
    std::unique_lock lock(state_->Lock);
    auto& memory = state_->Slot(ctx_.Slot);
    if (memory.Generation != ctx_.Generation) {
        // A connection report arrived while we were reading: it is newer than anything read here.
        std::optional<DeviceIdentity> known = memory.Last ? std::optional(memory.Last->Device) : memory.SavedIdentity;
        const bool offline = memory.Offline;
        lock.unlock();
        // On a receiver with no known identity the result cannot be attributed, so nothing is
        // reported.
        if (IsReceiver() && !known) return std::nullopt;
        return Unavailable(offline, std::nullopt, known);
    }
    const bool online = reading.Link == LinkState::Online;
    // A result is useful when it has a level, or when it is online and charging or full.
    const bool useful = reading.Percentage.has_value() ||
                        (online && (reading.Charging == ChargingState::Charging || reading.Charging == ChargingState::Full));
    // On a receiver, a result that is not useful is stored only when the slot has a previous
    // reading and the result's id matches the learnt one, with a /unknown placeholder swapped for
    // the learnt identity. Otherwise it is returned unstored, or dropped when it is offline and
    // the learnt identity is missing or different.
    if (IsReceiver() && !useful) {
        if (!ctx_.Learned) return online ? std::optional(std::move(reading)) : std::nullopt;
        if (!EqualsIgnoreCase(ctx_.Learned->Id, reading.Device.Id)) {
            if (!online) return std::nullopt;
            if (!EndsWith(reading.Device.Id, "/unknown")) return reading;
            reading.Device = *ctx_.Learned;
        }
        if (!ctx_.Previous) return reading;
    }
    memory.Last = reading;
    // A stored reading takes the place of the identity saved before start-up.
    memory.SavedIdentity.reset();
    memory.ModelKey = ctx_.ModelKey;
    // The query is keyed by the model key, else by the device id; a null query clears the cache so
    // that the next poll runs discovery again.
    if (query) state_->SetQuery(ctx_.Slot, ctx_.ModelKey ? ctx_.ModelKey : std::optional(reading.Device.Id), query);
    else state_->SetQuery(ctx_.Slot, std::nullopt, std::nullopt);
    // Only an online reading clears the offline and event flags and re-arms HoldOnline.
    if (online) {
        memory.Offline = false;
        memory.EventSeen = false;
        memory.Holds = 0;
    }
    return reading;
}

// Lists each found feature with its index in the order found, or a dash when none was found.
std::string LogitechHidppSlotReader::Summary() const {
    std::string features;
    for (const auto& [feature, index] : ctx_.Features) {
        if (!P::IsFeatureIndex(index)) continue;
        if (!features.empty()) features += "、";
        features += Hex4(static_cast<unsigned>(feature)) + "=" + Hex2(index);
    }
    if (features.empty()) features = "—";
    return ctx_.SummaryPrefix + "；HID++ " + ctx_.Version + "；功能索引 " + features;
}

std::optional<std::string> LogitechHidppSlotReader::PreviousSummary() const {
    return ctx_.Previous ? ctx_.Previous->ProtocolSummary : std::nullopt;
}

}  // namespace Tovra::Core::Adapters
