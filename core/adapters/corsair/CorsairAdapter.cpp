/*
 * Detects Corsair HID collections that fit a known model and shape, and reads their batteries with
 * one of five protocol kinds. Match gates every step: the catalog's disabled path, the vendor id,
 * a usage page of at least 0xFF00, the model found by product id, and the shape that model's
 * protocol expects. Detect groups matches per receiver and picks one collection from each group.
 * Read re-matches through BeginMatchedRead, then dispatches on the protocol kind to a reader that
 * opens one session, sends the wake-up queries for some kinds, checks requests against the
 * read-only whitelist, and asks with a per-kind time limit. CheckPresence builds its update from a
 * full Read.
 */
#include "core/adapters/corsair/CorsairAdapter.h"

#include <array>
#include <utility>

#include "core/DeviceCatalog.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/DecodedQuery.h"
#include "core/adapters/HidQuery.h"

namespace Tovra::Core::Adapters {

namespace P = CorsairProtocol;
using K = CorsairProtocolKind;
using Bytes = std::span<const std::uint8_t>;

namespace {

constexpr const char* kPrefix = "corsair:";
constexpr const char* kLabelCable = "海盗船 USB 直连";
constexpr const char* kLabelReceiver = "海盗船无线接收器";
constexpr const char* kMismatch = "海盗船控制集合不匹配";
constexpr const char* kVoidEliteOff = "Corsair Void Elite 未连接或已关机";

constexpr std::uint8_t kVoidEliteOutputId = 0xC9;
constexpr std::uint8_t kVoidEliteInputId = 0x64;
constexpr std::uint8_t kFramedOutputId = 0x00;
constexpr std::uint8_t kBareOutputId = 0x02;
constexpr std::uint8_t kBareInputId = 0x01;
constexpr std::uint16_t kBareLength = 64;
constexpr std::uint8_t kReceiverIndex = 1;

// No accepted answer in time: the device is most likely asleep or out of range; no text.
BatteryReading Asleep(const DeviceTarget& target) {
    // TimeoutReading is given no text and its Detail is then cleared, so the reading carries no
    // message at all.
    auto reading = AdapterPattern::TimeoutReading(target, {});
    reading.Detail.reset();
    return reading;
}

BatteryReading WhitelistRefusal(const DeviceTarget& target) {
    return AdapterRegistry::Failure(target, ReadIssue::IoError, std::string(AdapterPattern::kWhitelistRefusal));
}

// An absent value never passes. With 0xFF00, Has accepts only vendor-defined usage pages.
bool Has(std::optional<std::uint16_t> value, int minimum) { return value && *value >= minimum; }
// An optional compared with an int is unequal when it is empty, so an absent length never matches.
bool IsOneOf(std::optional<std::uint16_t> value, int a, int b) { return value == a || value == b; }
// A collection that reports no interface number is accepted like interface 3.
bool IsAbsentOr3(std::optional<std::uint8_t> interfaceNumber) { return !interfaceNumber || *interfaceNumber == 3; }

// Each kind requires its own report lengths. The framed kind requires an output length of exactly
// 65, while the bare kinds require 64 both ways. Hs80Usb does not check the usage. VoidV2 checks
// only lengths and interface 4; its usage page is already held to 0xFF00 or above by Match.
bool FitsShape(const HidInterface& c, K protocol) {
    switch (protocol) {
        case K::VoidElite:
            return c.UsagePage == 0xFFC5 && c.Usage == 0x0001 && Has(c.InputLength, 5) && Has(c.OutputLength, 2) &&
                   IsAbsentOr3(c.InterfaceNumber);
        case K::BragiFramed:
            return c.UsagePage == 0xFF42 && c.Usage == 0x0001 && IsOneOf(c.InputLength, 64, 65) && c.OutputLength == 65;
        case K::BragiBare:
        case K::BragiBareSession:
            return c.UsagePage == 0xFF42 && c.Usage == 0x0001 && c.InputLength == 64 && c.OutputLength == 64;
        case K::Hs80Usb:
            return c.UsagePage == 0xFF42 && c.InputLength == 64 && c.OutputLength == 64 && IsAbsentOr3(c.InterfaceNumber);
        case K::VoidV2:
            return IsOneOf(c.InputLength, 64, 65) && IsOneOf(c.OutputLength, 64, 65) && c.InterfaceNumber == 4;
    }
    // Reached only for a protocol value outside the listed kinds, which then fits no shape.
    return false;
}

// One session, one accepted reply per request.
struct Exchange {
    // These are references, so an Exchange must not outlive the session or trace it was built
    // from.
    IHidSession& Session;
    int InputLength;
    const FrameTrace& Trace;
    std::stop_token Stop;

    template <typename Decode>
    auto Ask(const P::Frame& request, Decode decode, int timeLimitMs) {
        // Ask gives QueryDecoded a function that runs one output exchange with the accept
        // predicate QueryDecoded supplies, together with `decode`. Callers treat the result as
        // empty when no reply was decoded in time.
        return QueryDecoded(
            [&](const HidQuery::AcceptReply& accept) {
                return HidQuery::Output(Session, Session, request, InputLength, accept, Trace, Stop, timeLimitMs);
            },
            decode);
    }
};

BatteryReading ReadVoidElite(const DeviceTarget& target, const HidInterface& endpoint, IReceiverTransport& transport,
                             const FrameTrace& trace, const std::stop_token& stop) {
    // Match has already required both lengths to be present, so the value_or(0) fallbacks are not
    // used after a match.
    const auto request = P::EncodeVoidElite(endpoint.OutputLength.value_or(0));
    if (!P::AllowsRequest(request)) return WhitelistRefusal(target);
    // This kind is written with output report 0xC9 and answered on input report 0x64.
    const auto session =
        transport.OpenHid(AdapterPattern::OutputCopy(endpoint, kVoidEliteOutputId, kVoidEliteInputId), stop);
    Exchange io{*session, endpoint.InputLength.value_or(0), trace, stop};
    const auto status = io.Ask(request, P::TryDecodeVoidElite, CorsairAdapter::kVoidEliteMs);
    if (!status) return Asleep(target);
    // The decoder can report the headset as switched off. That gives an Offline reading with text,
    // unlike silence, which gives Asleep.
    if (status->Off) return AdapterPattern::AbsentReading(target, LinkState::Offline, kVoidEliteOff);
    return AdapterPattern::OnlineReading(target, status->Percentage, status->Charging, false);
}

BatteryReading ReadBragiFramed(const DeviceTarget& target, const HidInterface& endpoint, IReceiverTransport& transport,
                               const FrameTrace& trace, const std::stop_token& stop) {
    const auto request =
        P::EncodeBragiFramed(endpoint.OutputLength.value_or(0), P::TGT_Receiver, P::PROP_BatteryLevel);
    if (!P::AllowsRequest(request)) return WhitelistRefusal(target);
    // Only an output report id (0x00) is given for the framed session.
    const auto session = transport.OpenHid(AdapterPattern::OutputCopy(endpoint, kFramedOutputId), stop);
    Exchange io{*session, endpoint.InputLength.value_or(0), trace, stop};
    // The receiver index is 1, and a zero level is rejected.
    const auto level = io.Ask(
        request, [](Bytes r) { return P::TryDecodeBragiBattery(r, kReceiverIndex, true); }, CorsairAdapter::kFramedMs);
    if (!level) return Asleep(target);
    return AdapterPattern::OnlineReading(target, *level, ChargingState::Unknown, false);
}

BatteryReading ReadBragiBare(const DeviceTarget& target, const HidInterface& endpoint, const CorsairModel& model,
                             IReceiverTransport& transport, const FrameTrace& trace, const std::stop_token& stop) {
    // The index counts from the cable target, so a cable model uses index 0.
    const std::uint8_t tgt = model.Connection == DeviceConnection::UsbCable ? P::TGT_Cable : P::TGT_Receiver;
    const std::uint8_t index = tgt - P::TGT_Cable;
    const int outputLength = endpoint.OutputLength.value_or(0);
    const auto session = transport.OpenHid(AdapterPattern::OutputCopy(endpoint, kBareOutputId, kBareInputId), stop);
    Exchange io{*session, endpoint.InputLength.value_or(0), trace, stop};
    // This kind receives the wake-up queries before its first request, on the same session.
    if (model.Protocol == K::BragiBareSession)
        CorsairAdapter::SendReadOnlySession(*session, outputLength, io.InputLength, trace, stop);

    const auto levelRequest = P::EncodeBragiBare(outputLength, tgt, P::PROP_BatteryLevel);
    if (!P::AllowsRequest(levelRequest)) return WhitelistRefusal(target);
    // Zero counts as a level only for the HS80 on its cable; elsewhere it is a receiver without a headset.
    const bool zeroInvalid = model.Protocol != K::Hs80Usb;
    const auto level = io.Ask(
        levelRequest, [&](Bytes r) { return P::TryDecodeBragiBattery(r, index, zeroInvalid); },
        CorsairAdapter::kBareLevelMs);
    if (!level) return Asleep(target);
    // On its cable the HS80 always charges; it has no charging-state property to ask.
    if (model.Protocol == K::Hs80Usb) return AdapterPattern::OnlineReading(target, *level, ChargingState::Charging, false);

    const auto chargingRequest = P::EncodeBragiBare(outputLength, tgt, P::PROP_ChargingState);
    if (!P::AllowsRequest(chargingRequest)) return WhitelistRefusal(target);
    const auto charging = io.Ask(
        chargingRequest, [&](Bytes r) { return P::TryDecodeBragiCharge(r, index); }, CorsairAdapter::kBareChargingMs);
    return AdapterPattern::OnlineReading(target, *level, charging.value_or(ChargingState::Unknown), false);
}

BatteryReading ReadVoidV2(const DeviceTarget& target, const HidInterface& endpoint, IReceiverTransport& transport,
                          const FrameTrace& trace, const std::stop_token& stop) {
    const int outputLength = endpoint.OutputLength.value_or(0);
    // The output report id follows the endpoint's output length. A length of 64 uses the bare id
    // 0x02, and 65 uses 0x00.
    const auto outputId = outputLength == kBareLength ? kBareOutputId : kFramedOutputId;
    const auto session = transport.OpenHid(AdapterPattern::OutputCopy(endpoint, outputId), stop);
    Exchange io{*session, endpoint.InputLength.value_or(0), trace, stop};
    // VoidV2 always receives the wake-up queries before its level request.
    CorsairAdapter::SendReadOnlySession(*session, outputLength, io.InputLength, trace, stop);
    const auto request = P::EncodeBragiBare(outputLength, P::TGT_Receiver, P::PROP_BatteryLevel);
    if (!P::AllowsRequest(request)) return WhitelistRefusal(target);
    const auto level = io.Ask(
        request, [](Bytes r) { return P::TryDecodeBragiBattery(r, kReceiverIndex, true); }, CorsairAdapter::kBareLevelMs);
    if (!level) return Asleep(target);
    return AdapterPattern::OnlineReading(target, *level, ChargingState::Unknown, false);
}

}  // namespace

const CorsairModel* CorsairAdapter::Match(const HidInterface& c) {
    if (DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId)) return nullptr;
    if (c.VendorId != P::VendorId || c.MetadataIssue != ReadIssue::None || !Has(c.UsagePage, 0xFF00)) return nullptr;
    const auto* model = P::Find(c.ProductId);
    // The model is returned only when the collection also has the shape that the model's protocol
    // needs.
    return model && FitsShape(c, model->Protocol) ? model : nullptr;
}

std::vector<DeviceTarget> CorsairAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> matching;
    for (const auto& c : inventory.Hid)
        if (Match(c)) matching.push_back(c);
    std::vector<DeviceTarget> targets;
    for (const auto& group : AdapterPattern::GroupByReceiver(matching)) {
        // Several matching collections of one receiver are one device: take the vendor usage 1.
        const auto& chosen = AdapterPattern::Preferred(group, [](const HidInterface& c) { return c.Usage == 0x0001 ? 0 : 1; });
        if (AdapterPattern::IsBlocked(gate_.get(), chosen)) continue;
        // `chosen` came from a group of matched collections, so Match returns a model here.
        const auto* model = Match(chosen);
        const auto* label = model->Connection == DeviceConnection::UsbCable ? kLabelCable : kLabelReceiver;
        targets.push_back(DeviceTarget{
            .Device = AdapterPattern::CatalogIdentity(kPrefix, chosen, model->Name, model->Kind, model->Connection,
                                                      std::string(label)),
            .Endpoint = chosen,
            .Slot = "0"});
    }
    return targets;
}

BatteryReading CorsairAdapter::Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                                    std::stop_token stop) {
    // BeginMatchedRead re-checks the gate and Match for the stored target. A refusal is returned
    // as the reading without any exchange.
    const auto read = AdapterPattern::BeginMatchedRead(gate_.get(), target, &Match, kMismatch);
    if (read.Refusal) return *read.Refusal;
    const auto* endpoint = read.Endpoint;
    const auto* model = read.Model;
    switch (model->Protocol) {
        case K::VoidElite: return ReadVoidElite(target, *endpoint, *transport, trace, stop);
        case K::BragiFramed: return ReadBragiFramed(target, *endpoint, *transport, trace, stop);
        case K::BragiBare:
        case K::BragiBareSession:
        case K::Hs80Usb: return ReadBragiBare(target, *endpoint, *model, *transport, trace, stop);
        case K::VoidV2: return ReadVoidV2(target, *endpoint, *transport, trace, stop);
    }
    // Reached only for a protocol value outside the listed kinds.
    return AdapterRegistry::Failure(target, ReadIssue::IoError, kMismatch);
}

std::optional<PresenceUpdate> CorsairAdapter::CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                            std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    // No update is made for an endpoint that no longer matches or is now blocked. Otherwise a full
    // read runs with an empty trace.
    if (!endpoint || !Match(*endpoint) || AdapterPattern::IsBlocked(gate_.get(), *endpoint)) return std::nullopt;
    return AdapterPattern::PresenceFrom(target, Read(target, transport, {}, std::move(stop)), target.Device.Connection);
}

void CorsairAdapter::SendReadOnlySession(IHidSession& session, int outputLength, int inputLength,
                                         const FrameTrace& trace, std::stop_token stop) {
    // The receivers of these kinds expect a session to begin by reading these properties of the
    // cable side and the receiver side; the answers carry nothing we use.
    constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 3> wakeUp{{
        {P::TGT_Cable, P::PROP_WakeB},
        {P::TGT_Cable, P::PROP_WakeA},
        {P::TGT_Receiver, P::PROP_WakeA},
    }};
    for (const auto& [tgt, property] : wakeUp) {
        const auto request = P::EncodeBragiBare(outputLength, tgt, property);
        // A wake-up frame the whitelist refuses is skipped rather than failing the read.
        if (!P::AllowsRequest(request)) continue;
        (void)HidQuery::Output(session, session, request, inputLength, [](Bytes) { return true; }, trace, stop,
                               kWarmUpMs);
    }
}

}  // namespace Tovra::Core::Adapters
