/*
 * Reads battery state from the peripherals in ExtendedPeripheralProtocol's table. Detect keeps the
 * inventory's collections that Match ties to a table row and turns each unique one into a target.
 * Match checks the vendor and product ids, the interface number when the row fixes one, and the
 * HID shape HasShape requires for the row's protocol. Read re-matches the target through
 * BeginMatchedRead, packs the pieces into a Context and dispatches on the row's protocol to one of
 * four exchanges. Each exchange builds its request, checks it against the whitelist, opens the
 * transport and maps the decoded reply to a no-answer, asleep or valid BatteryReading.
 * CheckPresence runs a whole Read and turns the reading into a presence update.
 */
#include "core/adapters/extended/ExtendedPeripheralsAdapter.h"

#include "core/DeviceCatalog.h"
#include "core/Text.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/ArmedRead.h"
#include "core/adapters/HidQuery.h"
#include "core/adapters/StopAwareDelay.h"

namespace Tovra::Core::Adapters {

namespace P = ExtendedPeripheralProtocol;
using K = ExtendedProtocolKind;
using P::ExtendedStatus;

namespace {

// Handed to CatalogIdentity in Detect as the prefix of every target this adapter lists.
constexpr const char* kPrefix = "ext:";
constexpr const char* kMismatch = "扩展外设控制集合不匹配";
constexpr const char* kUnsupported = "不支持的扩展协议";
constexpr const char* kScyroxIds = "Scyrox 集合未声明唯一的输入/输出报告 ID";
constexpr const char* kAudezeAbsent = "Audeze 接收器报告耳机未连接";
// Request and reply length of the feature-report kinds; HasShape accepts PulsarSonix and
// AjazzGearHubV5 collections only with a feature length of 65, so the buffer equals the
// collection's report.
constexpr int kFeatureLength = 65;
// Time limit in milliseconds and number of input reads handed to ArmedQuery, which must pick the
// battery report out of the other input reports.
constexpr int kKeychronMs = 800;
constexpr int kKeychronReads = 6;

// A usage page of 0xFF00 or above, the vendor-defined range; an absent page never qualifies.
bool VendorPage(std::optional<std::uint16_t> page) { return page && *page >= 0xFF00; }
// Comparing the optional with a value: an absent usage or length never matches.
bool Is(std::optional<std::uint16_t> value, std::uint16_t expected) { return value == expected; }
bool AtLeast(std::optional<std::uint16_t> value, std::uint16_t minimum) { return value && *value >= minimum; }

// HasShape is applied by Match after the ids match. KeychronB3 takes any lengths of at least 64
// because ReadKeychron sizes its request and reads from the collection's own lengths. Scyrox2E
// also needs report ids TryResolveScyroxReportIds can name, since ReadScyrox frames its request
// with them.
bool HasShape(const HidInterface& c, K kind) {
    switch (kind) {
        case K::PulsarSonix: return VendorPage(c.UsagePage) && Is(c.FeatureLength, 65);
        case K::Eweadn30:
            return Is(c.UsagePage, 0xFF01) && Is(c.Usage, 0x10) && Is(c.InputLength, 33) && Is(c.OutputLength, 33);
        case K::AjazzV2Max: return VendorPage(c.UsagePage) && Is(c.InputLength, 33) && Is(c.OutputLength, 33);
        case K::AjazzGearHubV5: return Is(c.UsagePage, 0xFFFF) && Is(c.Usage, 2) && Is(c.FeatureLength, 65);
        case K::MchoseV3_4D:
            return Is(c.UsagePage, 0xFF01) && Is(c.Usage, 1) && Is(c.InputLength, 64) && Is(c.OutputLength, 64);
        case K::AulaF87Kb:
            return Is(c.UsagePage, 0xFF80) && Is(c.Usage, 1) && Is(c.InputLength, 33) && Is(c.OutputLength, 33);
        case K::KeychronB3: return VendorPage(c.UsagePage) && AtLeast(c.InputLength, 64) && AtLeast(c.FeatureLength, 64);
        case K::AudezeMaxwell:
            return Is(c.UsagePage, 0xFF13) && Is(c.Usage, 1) && Is(c.InputLength, 62) && Is(c.OutputLength, 62);
        case K::Scyrox2E:
            return Is(c.UsagePage, 0xFF00) && Is(c.InputLength, 64) && Is(c.OutputLength, 64) &&
                   P::TryResolveScyroxReportIds(c).has_value();
    }
    // Reached only for a value outside the enumeration.
    return false;
}

// The exchange of the kinds that ask with an output report and answer on input reports.
struct OutputExchange {
    // Report ids handed to OutputCopy for the written and the read reports.
    std::uint8_t OutputId;
    std::uint8_t InputId;
    // Request and reply length for HidQuery::Output; each equals the input and output length
    // HasShape requires for the kind (33, 64 or 62).
    int Length;
    int LimitMs;
    const char* AsleepText;  // nullptr: the kind has no asleep answer
};

// The parameters of the five kinds ReadOutputKind serves; nullopt for the rest, which Read never
// sends there, so ReadOutputKind's dereference holds.
std::optional<OutputExchange> OutputExchangeOf(K kind) {
    switch (kind) {
        case K::Eweadn30: return OutputExchange{0, 0, 33, 600, "EWEADN 鼠标正在休眠"};
        case K::AjazzV2Max: return OutputExchange{0, 0, 33, 700, nullptr};
        case K::MchoseV3_4D: return OutputExchange{0x4D, 0x4D, 64, 700, "迈从 V3 鼠标正在休眠"};
        case K::AulaF87Kb: return OutputExchange{0, 0, 33, 700, nullptr};
        case K::AudezeMaxwell: return OutputExchange{6, 7, 62, 800, nullptr};
        default: return std::nullopt;
    }
}

// Timestamp of every reading built here, in UTC from the shared SystemClock.
DateTimeOffset Now() { return DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow()); }

// No decodable reply in time: percentage unknown, link Asleep and issue Timeout, so a silent
// device is shown asleep rather than as a plain failure.
BatteryReading NoAnswer(const DeviceTarget& target) {
    return BatteryReading(target.Device, std::nullopt, false, ChargingState::Unknown, LinkState::Asleep, Now(),
                          ReadIssue::Timeout, std::nullopt);
}

// The device answered that it sleeps: the same empty reading as NoAnswer but with no issue, and
// the kind's asleep text, when it has one, as the detail.
BatteryReading AsleepAnswer(const DeviceTarget& target, const char* text) {
    return BatteryReading(target.Device, std::nullopt, false, ChargingState::Unknown, LinkState::Asleep, Now(),
                          ReadIssue::None, text ? std::optional<std::string>(text) : std::nullopt);
}

// A valid answer; EWEADN and Scyrox replies name the model, which then replaces the table's name.
BatteryReading ValidAnswer(const DeviceTarget& target, const ExtendedStatus& status, ChargingState charging) {
    // A copy of the identity, so the renamed model stays in this reading and the target keeps the
    // table's name.
    auto device = target.Device;
    if (status.Model) device.Name = *status.Model;
    // The third argument is false: every percentage here comes straight from a decoded reply, not
    // an estimate.
    return BatteryReading(std::move(device), status.Percentage, false, charging, LinkState::Online, Now(),
                          ReadIssue::None, std::nullopt);
}

// Charging inferred from the row alone: a cable row counts as charging, a receiver row as not
// charging; used for PulsarSonix and AudezeMaxwell.
ChargingState ByConnection(const ExtendedPeripheralModel& row) {
    return row.Connection == DeviceConnection::UsbCable ? ChargingState::Charging : ChargingState::NotCharging;
}

// The wired flag reaches only the AjazzV2Max decoder; report id 0 is never used for Scyrox2E,
// which ReadScyrox decodes with the collection's input id.
std::optional<ExtendedStatus> Decode(K kind, std::span<const std::uint8_t> reply, bool wired) {
    return P::TryDecode(kind, reply, wired, 0);  // Scyrox has a reader of its own
}

// A receiver row's product text ending in "dongle": the receiver says its headset is not there.
bool ReportsHeadsetAbsent(const HidInterface& collection) {
    // An absent, empty or all-whitespace product string counts as the headset being there.
    if (!collection.Product) return false;
    std::string_view text = *collection.Product;
    const auto last = text.find_last_not_of(" \t\r\n");
    if (last == std::string_view::npos) return false;
    text = text.substr(0, last + 1);
    // The size test keeps size() - 6 from wrapping. Example: "USB Dongle \r\n" trims to "USB
    // Dongle", whose last six characters match "dongle" ignoring case, so the headset is absent.
    return text.size() >= 6 && EqualsIgnoreCase(text.substr(text.size() - 6), "dongle");
}

}  // namespace

// References to everything one Read needs, built on Read's stack and passed to the per-exchange
// readers; it must not outlive that call.
struct ExtendedPeripheralsAdapter::Context {
    const DeviceTarget& Target;
    const HidInterface& Collection;
    const ExtendedPeripheralModel& Row;
    IReceiverTransport& Transport;
    const FrameTrace& Trace;
    std::stop_token Stop;
};

// Runs in Detect and again, through BeginMatchedRead, at each read, so a collection the catalog
// has since disabled or whose descriptor failed to read stops matching.
const ExtendedPeripheralModel* ExtendedPeripheralsAdapter::Match(const HidInterface& collection) {
    if (DeviceCatalog::FindDisabledPath(collection.VendorId, collection.ProductId)) return nullptr;
    if (collection.MetadataIssue != ReadIssue::None) return nullptr;
    const auto* row = P::Find(collection.VendorId, collection.ProductId);
    if (!row) return nullptr;
    // An absent collection interface number never equals a row's fixed one; a row with none
    // accepts any interface.
    if (row->InterfaceNumber && collection.InterfaceNumber != row->InterfaceNumber) return nullptr;
    return HasShape(collection, row->Protocol) ? row : nullptr;
}

std::vector<std::uint8_t> ExtendedPeripheralsAdapter::VerifiedRequest(ExtendedProtocolKind kind, int length) {
    // Built from the table, then checked as if it came from anywhere else.
    const bool buildable = static_cast<std::int32_t>(kind) >= 0 && kind != K::Scyrox2E &&
                           static_cast<std::int32_t>(kind) <= static_cast<std::int32_t>(K::AudezeMaxwell) &&
                           length >= P::MinRequestLength(kind);
    // Before encoding, refuses values outside the enumeration, Scyrox2E (its frame needs a report
    // id) and lengths below the kind's minimum. Example: a KeychronB3 collection with no feature
    // length arrives with length 0.
    AdapterPattern::RequireWhitelisted(buildable);
    auto request = P::EncodeRequest(kind, length);
    // The encoded frame is checked again; both checks throw instead of returning, so no session is
    // opened with a refused frame.
    AdapterPattern::RequireWhitelisted(P::AllowsRequest(kind, request));
    return request;
}

std::vector<DeviceTarget> ExtendedPeripheralsAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> matching;
    for (const auto& collection : inventory.Hid)
        if (Match(collection)) matching.push_back(collection);
    std::vector<DeviceTarget> targets;
    for (const auto& collection : HidQuery::UniqueCollections(matching)) {
        // Collections the safety gate has blocked get no target.
        if (AdapterPattern::IsBlocked(gate_.get(), collection)) continue;
        const auto* row = Match(collection);
        const auto* label = row->Connection == DeviceConnection::UsbCable ? "USB 充电线" : "无线接收器";
        targets.push_back(DeviceTarget{
            .Device = AdapterPattern::CatalogIdentity(kPrefix, collection, row->Name, row->Kind, row->Connection, label),
            .Endpoint = collection,
        });
    }
    return targets;
}

BatteryReading ExtendedPeripheralsAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                                const FrameTrace& trace, std::stop_token stop) {
    // A refusal, such as the endpoint no longer matching (kMismatch), ends the read before any
    // session is opened.
    auto read = AdapterPattern::BeginMatchedRead(gate_.get(), target, &Match, kMismatch);
    if (read.Refusal) return std::move(*read.Refusal);
    const auto* endpoint = read.Endpoint;
    const auto* row = read.Model;

    const Context context{target, *endpoint, *row, *transport, trace, std::move(stop)};
    switch (row->Protocol) {
        case K::PulsarSonix:
        case K::AjazzGearHubV5: return ReadFeatureKind(context);
        case K::Eweadn30:
        case K::AjazzV2Max:
        case K::MchoseV3_4D:
        case K::AulaF87Kb:
        case K::AudezeMaxwell: return ReadOutputKind(context);
        case K::KeychronB3: return ReadKeychron(context);
        case K::Scyrox2E: return ReadScyrox(context);
    }
    // Reached only for a protocol value outside the enumeration.
    return AdapterRegistry::Failure(target, ReadIssue::IoError, kUnsupported);
}

BatteryReading ExtendedPeripheralsAdapter::ReadFeatureKind(const Context& c) const {
    const auto kind = c.Row.Protocol;
    const auto request = VerifiedRequest(kind, kFeatureLength);
    // One session on a copy of the collection for feature report 0, used for both the write and
    // the read.
    const auto session = c.Transport.OpenHid(AdapterPattern::FeatureCopy(c.Collection, 0), c.Stop);
    session->WriteFeature(request, c.Stop);
    if (c.Trace) c.Trace(FrameDirection::Sent, request);
    // Waits settle_ between writing and reading the feature report; a stop request cuts the wait
    // short.
    StopAwareDelay(settle_, c.Stop);
    std::vector<std::uint8_t> reply(kFeatureLength, 0);
    session->ReadFeature(reply, c.Stop);
    if (c.Trace) c.Trace(FrameDirection::Received, reply);

    // wired is false here: only AjazzV2Max uses it, and that kind goes through ReadOutputKind.
    const auto status = Decode(kind, reply, false);
    if (kind == K::AjazzGearHubV5) {
        // The GearHub answers with nothing it can decode while its mouse sleeps.
        if (!status || status->Asleep) return AsleepAnswer(c.Target, nullptr);
        return ValidAnswer(c.Target, *status, ChargingState::Unknown);
    }
    // A PulsarSonix reply that does not decode counts as no answer.
    if (!status) return NoAnswer(c.Target);
    return ValidAnswer(c.Target, *status, ByConnection(c.Row));
}

BatteryReading ExtendedPeripheralsAdapter::ReadOutputKind(const Context& c) const {
    const auto kind = c.Row.Protocol;
    // The dereference holds because Read sends only the five kinds OutputExchangeOf knows.
    const auto exchange = *OutputExchangeOf(kind);
    const bool wired = c.Row.Connection == DeviceConnection::UsbCable;
    // A receiver whose product text ends in "dongle" gets an Offline reading without any request;
    // cable rows are always queried.
    if (kind == K::AudezeMaxwell && !wired && ReportsHeadsetAbsent(c.Collection))
        return BatteryReading(c.Target.Device, std::nullopt, false, ChargingState::Unknown, LinkState::Offline, Now(),
                              ReadIssue::None, kAudezeAbsent);

    const auto request = VerifiedRequest(kind, exchange.Length);
    const auto session = c.Transport.OpenHid(
        AdapterPattern::OutputCopy(c.Collection, exchange.OutputId, exchange.InputId), c.Stop);
    // The predicate lets through only replies the kind's decoder accepts, within the kind's
    // LimitMs.
    const auto reply = HidQuery::Output(
        *session, *session, request, exchange.Length,
        [&](std::span<const std::uint8_t> r) { return Decode(kind, r, wired).has_value(); }, c.Trace, c.Stop,
        exchange.LimitMs);
    if (!reply) return NoAnswer(c.Target);
    // The dereference holds because the predicate already accepted this reply.
    const auto status = *Decode(kind, *reply, wired);
    if (status.Asleep) return AsleepAnswer(c.Target, exchange.AsleepText);
    // AudezeMaxwell's charging comes from the row's connection; the other kinds use what the reply
    // decoded.
    const auto charging = kind == K::AudezeMaxwell ? ByConnection(c.Row) : status.Charging;
    return ValidAnswer(c.Target, status, charging);
}

BatteryReading ExtendedPeripheralsAdapter::ReadKeychron(const Context& c) const {
    // HasShape required both lengths to be at least 64; the request is sized to the collection's
    // feature length.
    const auto featureLength = c.Collection.FeatureLength.value_or(0);
    const auto inputLength = c.Collection.InputLength.value_or(0);
    const auto request = VerifiedRequest(K::KeychronB3, featureLength);
    // Two sessions on one collection: one listening for input report 0xB4, one for feature report
    // 0xB3 that carries the request.
    const auto input = c.Transport.OpenHid(AdapterPattern::ListenCopy(c.Collection, 0xB4), c.Stop);
    const auto feature = c.Transport.OpenHid(AdapterPattern::FeatureCopy(c.Collection, 0xB3), c.Stop);
    const auto write = [&](std::stop_token token) {
        feature->WriteFeature(request, token);
        if (c.Trace) c.Trace(FrameDirection::Sent, request);
    };
    // The battery report arrives among the keyboard's other input reports.
    const auto reply =
        ArmedQuery(*input, inputLength, write,
                   [](std::span<const std::uint8_t> r) { return P::TryDecodeKeychron(r).has_value(); }, c.Trace,
                   c.Stop, kKeychronMs, kKeychronReads);
    if (!reply) return NoAnswer(c.Target);
    // Decoded a second time; the predicate already accepted this reply, and the charging state is
    // left Unknown.
    return ValidAnswer(c.Target, *P::TryDecodeKeychron(*reply), ChargingState::Unknown);
}

BatteryReading ExtendedPeripheralsAdapter::ReadScyrox(const Context& c) const {
    const auto ids = P::TryResolveScyroxReportIds(c.Collection);
    // Without one input and one output id the request cannot be framed, so the read fails with
    // IoError before anything is opened.
    if (!ids) return AdapterRegistry::Failure(c.Target, ReadIssue::IoError, kScyroxIds);
    // The frame carries the collection's output id, so it is built here and checked by the
    // Scyrox2E whitelist instead of VerifiedRequest.
    const auto request = P::EncodeScyrox2E(ids->Output);
    AdapterPattern::RequireWhitelisted(P::AllowsScyrox2E(request));
    const auto session = c.Transport.OpenHid(AdapterPattern::OutputCopy(c.Collection, ids->Output, ids->Input), c.Stop);
    const auto decode = [&](std::span<const std::uint8_t> r) { return P::TryDecodeScyrox2E(r, ids->Input); };
    const auto reply = HidQuery::Output(
        *session, *session, request, 64, [&](std::span<const std::uint8_t> r) { return decode(r).has_value(); },
        c.Trace, c.Stop, 700);
    if (!reply) return NoAnswer(c.Target);
    const auto status = *decode(*reply);
    if (status.Asleep) return AsleepAnswer(c.Target, "Scyrox 鼠标未连接或正在休眠");
    return ValidAnswer(c.Target, status, status.Charging);
}

std::optional<PresenceUpdate> ExtendedPeripheralsAdapter::CheckPresence(const DeviceTarget& target,
                                                                        const TransportPtr& transport,
                                                                        std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    // No update for a target without a HID endpoint, one that no longer matches, or one the gate
    // blocks.
    if (!endpoint || !Match(*endpoint) || AdapterPattern::IsBlocked(gate_.get(), *endpoint)) return std::nullopt;
    // Unlike the other probes the update says how the device is connected: cable or receiver.
    return AdapterPattern::PresenceFrom(target, Read(target, transport, {}, std::move(stop)), target.Device.Connection);
}

}  // namespace Tovra::Core::Adapters
