/*
 * Finds wireless HyperX headset collections in a HID inventory and reads their battery level and
 * charging state, one protocol at a time. Detect keeps collections with catalogued ids, groups
 * them by receiver and picks at most one candidate per group through Match and a rank; for Cloud
 * III S it also attaches companion input collections. Read checks the target again through
 * BeginMatchedRead, then dispatches on the model's protocol to a reader that opens its own
 * sessions, asks the level first and the charging state second. No level in time becomes Asleep,
 * an explicit off answer becomes Offline, and anything else becomes Online. CheckPresence runs the
 * same Read without a trace.
 */
#include "core/adapters/hyperx/HyperXHeadsetAdapter.h"

#include <algorithm>
#include <array>

#include "core/DeviceCatalog.h"
#include "core/Text.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/DecodedQuery.h"

namespace Tovra::Core::Adapters {

namespace P = HyperXHeadsetProtocol;
using K = HyperXProtocolKind;
using Bytes = std::span<const std::uint8_t>;

namespace {

constexpr const char* kPrefix = "hyperx:";
constexpr const char* kSourceLabel = "HyperX 无线接收器";
constexpr const char* kMismatch = "HyperX 控制集合不匹配";
constexpr const char* kUnsupported = "不支持的 HyperX 协议";
constexpr const char* kFlightOff = "Cloud Flight 耳机未连接或已关机";
constexpr const char* kFlightAboveCurve = "Cloud Flight 充电中，电压高于放电曲线上限";
constexpr const char* kAlphaOff = "Cloud Alpha Wireless 未连接或已关机";
constexpr const char* kCloud3NoLevel = "HyperX 接收器尚未收到耳机电量（可能已关机）";

// Time limits per query in milliseconds, passed to QueryAllowedOutput; the Cloud III and Cloud III
// S reads pass none of these.
constexpr int kLevelMs = 900;
constexpr int kChargingMs = 700;
constexpr int kFlightMs = 1200;
// Minimum input report length for a Cloud III S companion; Detect checks it through IsCompanion
// and ReadCloud3S checks it again before opening.
constexpr std::size_t kCompanionMinInput = 6;

// Timestamp for readings built in this file.
DateTimeOffset Now() { return DateTimeOffset::FromUtc(SystemClock::Instance().UtcNow()); }

// No accepted answer in time: the headset is most likely off or out of range, not broken.
BatteryReading Asleep(const DeviceTarget& target) {
    return BatteryReading(target.Device, std::nullopt, false, ChargingState::Unknown, LinkState::Asleep, Now(),
                          ReadIssue::Timeout);
}

// No level, link Offline, with `text` as the explanation.
BatteryReading Off(const DeviceTarget& target, const char* text) {
    return AdapterPattern::AbsentReading(target, LinkState::Offline, text);
}

// A missing charging answer does not fail the reading: it becomes ChargingState::Unknown and the
// level is kept.
BatteryReading Online(const DeviceTarget& target, int level, std::optional<ChargingState> charging) {
    return AdapterPattern::OnlineReading(target, level, charging.value_or(ChargingState::Unknown), false);
}

// An absent value never passes, so a collection whose report length is unknown never fits a shape.
// Has(nullopt, 20) is false; Has(20, 20) is true.
bool Has(std::optional<std::uint16_t> value, int minimum) { return value && *value >= minimum; }

// An absent id list counts as listing 0C, because nothing rules it out. Pieces are split on commas
// and compared case-insensitively, without trimming. Trace for "01,0c": "01" fails, start moves to
// 3, and "0c" matches.
bool ListsOutputReport0C(const std::optional<std::string>& ids) {
    if (!ids) return true;
    std::size_t start = 0;
    for (;;) {
        const auto comma = ids->find(',', start);
        // When comma is npos, npos - start still asks for more than is left, so substr takes the
        // rest of the string.
        if (EqualsIgnoreCase(std::string_view(*ids).substr(start, comma - start), "0C")) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

// Each protocol needs its own usage page and usage, plus minimum output and input report lengths.
// Cloud III also accepts a 62-byte feature report in place of the output report.
bool FitsShape(const HidInterface& c, K protocol) {
    const auto page = c.UsagePage;
    const auto usage = c.Usage;
    switch (protocol) {
        case K::Cloud2Hp: return page == 0xFF90 && usage == 0x0303 && Has(c.OutputLength, 52) && Has(c.InputLength, 20);
        case K::Cloud2Kingston:
            return page == 0xFF13 && usage == 0x0001 && Has(c.OutputLength, 62) && Has(c.InputLength, 8);
        case K::CloudFlight:
            return (page == 0xFF53 || page == 0xFF90) && usage == 0x0303 && Has(c.OutputLength, 20) &&
                   Has(c.InputLength, 15);
        case K::CloudAlpha: return page == 0xFF43 && usage == 0x0202 && Has(c.OutputLength, 31) && Has(c.InputLength, 4);
        case K::Cloud3:
            return page == 0xFF13 && usage == 0x0001 && (Has(c.OutputLength, 62) || Has(c.FeatureLength, 62)) &&
                   Has(c.InputLength, 5);
        case K::Cloud3S:
            return P::IsCloud3SOutputCandidate(c.VendorId, c.ProductId, page, c.InterfaceNumber, c.OutputLength) &&
                   ListsOutputReport0C(c.OutputReportIds);
    }
    // Reached only for a protocol value outside the listed enumerators.
    return false;
}

// Another collection of the same vendor and product, with no metadata issue, usage page at least
// 0xFF00 and input reports of at least 6 bytes. `c != candidate` keeps the candidate itself out.
bool IsCompanion(const HidInterface& c, const HidInterface& candidate) {
    return c != candidate && c.VendorId == candidate.VendorId && c.ProductId == candidate.ProductId &&
           c.MetadataIssue == ReadIssue::None && Has(c.UsagePage, 0xFF00) &&
           Has(c.InputLength, static_cast<int>(kCompanionMinInput));
}

// The exchange of the Cloud II, Cloud Flight and Cloud Alpha reads: one session, one request per query.
struct OutputExchange {
    // Holds references only: each reader builds it on the stack next to the session it opened, so
    // it must not outlive that session.
    IHidSession& Session;
    const HidInterface& Endpoint;
    const FrameTrace& Trace;
    std::stop_token Stop;

    template <typename Decoder>
    auto Ask(const P::Frame& request, Decoder decode, int timeLimitMs) {
        return QueryDecoded(
            [&](const HidQuery::AcceptReply& accept) {
                return HyperXHeadsetAdapter::QueryAllowedOutput(Session, request, Endpoint.InputLength.value_or(0),
                                                                accept, Trace, Stop, timeLimitMs);
            },
            decode);
    }
    // Returns 0 when unknown, and the encoders throw ArgumentOutOfRangeError for it. FitsShape
    // already requires a known output length for these protocols.
    int OutputLength() const { return Endpoint.OutputLength.value_or(0); }
};

// Level, then charging state: the two Cloud II dialects differ only in their frames.
template <typename Encode, typename LevelDecoder, typename ChargingDecoder>
BatteryReading ReadLevelAndCharging(const DeviceTarget& target, OutputExchange& io, Encode encode,
                                    LevelDecoder level, ChargingDecoder charging) {
    // The level comes first; without it the headset counts as asleep and the charging state is
    // never asked.
    const auto percentage = io.Ask(encode(io.OutputLength(), P::CMD_Cloud2Level), level, kLevelMs);
    if (!percentage) return Asleep(target);
    // An unanswered charging query still gives an Online reading, because Online maps nullopt to
    // Unknown.
    const auto state = io.Ask(encode(io.OutputLength(), P::CMD_Cloud2Charging), charging, kChargingMs);
    return Online(target, *percentage, state);
}

// HP and Kingston share output report Cloud2ReportId, but the Kingston replies arrive on
// KingstonInputReportId, so the input id passed to OutputCopy differs.
BatteryReading ReadCloud2(const DeviceTarget& target, const HidInterface& endpoint, IReceiverTransport& transport,
                          const FrameTrace& trace, const std::stop_token& stop, bool kingston) {
    const auto input = kingston ? P::KingstonInputReportId : P::Cloud2ReportId;
    // The session is owned here and closes when the function returns, on every path including
    // exceptions.
    const auto session = transport.OpenHid(AdapterPattern::OutputCopy(endpoint, P::Cloud2ReportId, input), stop);
    OutputExchange io{*session, endpoint, trace, stop};
    if (kingston)
        return ReadLevelAndCharging(target, io, P::EncodeCloud2Kingston, P::TryDecodeCloud2KingstonLevel,
                                    P::TryDecodeCloud2KingstonCharging);
    return ReadLevelAndCharging(target, io, P::EncodeCloud2Hp, P::TryDecodeCloud2HpLevel, P::TryDecodeCloud2HpCharging);
}

// A single query yields a voltage-derived status with three outcomes: off, a level on the curve,
// or charging above the curve.
BatteryReading ReadCloudFlight(const DeviceTarget& target, const HidInterface& endpoint, IReceiverTransport& transport,
                               const FrameTrace& trace, const std::stop_token& stop) {
    const auto session = transport.OpenHid(AdapterPattern::OutputCopy(endpoint, P::FlightAlphaReportId), stop);
    OutputExchange io{*session, endpoint, trace, stop};
    const auto status = io.Ask(P::EncodeCloudFlight(io.OutputLength()), P::TryDecodeCloudFlight, kFlightMs);
    if (!status) return Asleep(target);
    if (status->Off) return Off(target, kFlightOff);
    // The voltage was within the discharge curve, so an estimated percentage is present.
    if (status->Percentage) return AdapterPattern::OnlineReading(target, *status->Percentage, status->Charging, true);
    // The voltage was above the curve: the headset is online and charging but has no level, and
    // the reading carries the explanatory text.
    return BatteryReading(target.Device, std::nullopt, false, status->Charging, LinkState::Online, Now(),
                          ReadIssue::None, kFlightAboveCurve);
}

BatteryReading ReadCloudAlpha(const DeviceTarget& target, const HidInterface& endpoint, IReceiverTransport& transport,
                              const FrameTrace& trace, const std::stop_token& stop) {
    const auto session =
        transport.OpenHid(AdapterPattern::OutputCopy(endpoint, P::FlightAlphaReportId, P::FlightAlphaReportId), stop);
    OutputExchange io{*session, endpoint, trace, stop};
    const auto length = io.OutputLength();
    // No answer to the connection query is not "disconnected": older firmware skips it.
    const auto connected =
        io.Ask(P::EncodeCloudAlpha(length, P::CMD_AlphaConnection), P::TryDecodeCloudAlphaConnected, kLevelMs);
    // Only an explicit "not connected" answer ends the read as Offline. No answer falls through to
    // the level query.
    if (connected && !*connected) return Off(target, kAlphaOff);
    const auto level = io.Ask(P::EncodeCloudAlpha(length, P::CMD_AlphaLevel), P::TryDecodeCloudAlphaLevel, kLevelMs);
    if (!level) return Asleep(target);
    const auto charging =
        io.Ask(P::EncodeCloudAlpha(length, P::CMD_AlphaCharging), P::TryDecodeCloudAlphaCharging, kChargingMs);
    return Online(target, *level, charging);
}

// Takes the shared TransportPtr rather than a reference because Cloud3Channel stores it and opens
// its sessions on first use. The channel also picks the output or feature report path.
BatteryReading ReadCloud3(const DeviceTarget& target, const HidInterface& endpoint, const TransportPtr& transport,
                          const FrameTrace& trace, const std::stop_token& stop) {
    HyperXHeadsetAdapter::Cloud3Channel channel(endpoint, transport);
    const auto ask = [&](std::uint8_t command, auto decode) {
        return QueryDecoded([&](const HidQuery::AcceptReply& accept) { return channel.Query(command, accept, trace, stop); },
                            decode);
    };
    const auto level = ask(P::CMD_Cloud3Level, P::TryDecodeCloud3Level);
    if (!level) return Asleep(target);
    // The dongle answered, but bytes 2 and 3 were zero, meaning it has no level from the headset,
    // so the headset counts as Offline rather than Asleep.
    if (level->NotReceived) return Off(target, kCloud3NoLevel);
    const auto charging = ask(P::CMD_Cloud3Charging, P::TryDecodeCloud3Charging);
    return Online(target, level->Level, charging);
}

// The sessions of one Cloud III S read. Whatever way the read ends (a reading, a Disconnected open
// of a later companion, a failed query), the companions close first, then the main session.
struct Cloud3SSessions {
    // Opened first and closed last.
    std::unique_ptr<IHidSession> Main;
    std::vector<HyperXHeadsetAdapter::Cloud3SCompanion> Companions;

    // Makes the close order explicit instead of leaving it to field declaration order.
    ~Cloud3SSessions() {
        Companions.clear();
        Main.reset();
    }
};

BatteryReading ReadCloud3S(const DeviceTarget& target, const HidInterface& endpoint, IReceiverTransport& transport,
                           const FrameTrace& trace, const std::stop_token& stop) {
    // Declared before any open, so a throw from a companion open still closes the main session and
    // any companions opened so far.
    Cloud3SSessions sessions;
    sessions.Main = transport.OpenHid(AdapterPattern::OutputCopy(endpoint, P::Cloud3SReportId), stop);
    for (const auto& collection : target.InputCollections) {
        // Collections without a known input length of at least 6 bytes are skipped.
        if (!Has(collection.InputLength, static_cast<int>(kCompanionMinInput))) continue;
        try {
            // A listen-only session on the collection, stored with its input length.
            sessions.Companions.push_back({transport.OpenHid(AdapterPattern::ListenCopy(collection, std::nullopt), stop),
                                           *collection.InputLength});
        } catch (const TransportException& e) {
            // A companion only widens where answers may arrive; a vanished dongle ends the read.
            if (e.Issue() == ReadIssue::Disconnected) throw;
        }
    }
    // One request is encoded per command from the endpoint's output length. QueryCloud3S may
    // remove failed companions from sessions.Companions, so the charging query sees only the ones
    // that survived the level query.
    const auto ask = [&](std::uint8_t command, auto decode) {
        const auto request = P::EncodeCloud3S(endpoint.OutputLength.value_or(0), command);
        return QueryDecoded(
            [&](const HidQuery::AcceptReply& accept) {
                return HyperXHeadsetAdapter::QueryCloud3S(*sessions.Main, endpoint, sessions.Companions, request,
                                                          accept, trace, stop);
            },
            decode);
    };
    const auto level = ask(P::CMD_Cloud3SLevel, P::TryDecodeCloud3SLevel);
    if (!level) return Asleep(target);
    const auto charging = ask(P::CMD_Cloud3SCharging, P::TryDecodeCloud3SCharging);
    return Online(target, *level, charging);
}

}  // namespace

// A collection on a disabled catalogue path, or one with a metadata issue, is rejected before the
// model lookup; a catalogued model must then also fit its protocol's shape.
const HyperXModel* HyperXHeadsetAdapter::Match(const HidInterface& c) {
    if (DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId) || c.MetadataIssue != ReadIssue::None) return nullptr;
    const auto* model = P::Find(c.VendorId, c.ProductId);
    return model && FitsShape(c, model->Protocol) ? model : nullptr;
}

// The first pass keeps collections by catalogued ids alone, so grouping sees all of them. Match is
// applied per group afterwards.
std::vector<DeviceTarget> HyperXHeadsetAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> known;
    for (const auto& c : inventory.Hid)
        if (P::Find(c.VendorId, c.ProductId)) known.push_back(c);

    std::vector<DeviceTarget> targets;
    for (const auto& group : AdapterPattern::GroupByReceiver(known)) {
        // Rank: a Cloud III S collection that lists its output reports, then interface 3. The best
        // class wins; its first collection in inventory order is the candidate.
        const auto rank = [](const HidInterface& c, const HyperXModel& model) {
            // std::array<bool, 2> compares lexicographically, so the first flag dominates: {true,
            // false} beats {false, true}.
            return std::array<bool, 2>{model.Protocol == K::Cloud3S && c.OutputReportIds.has_value(),
                                       c.InterfaceNumber == 3};
        };
        const HidInterface* candidate = nullptr;
        const HyperXModel* model = nullptr;
        std::array<bool, 2> best{};
        int classSize = 0;
        for (const auto& c : group) {
            const auto* matched = Match(c);
            if (!matched) continue;
            const auto key = rank(c, *matched);
            // The strict `>` keeps the first of equal keys in inventory order. classSize counts
            // ties in the best class and resets when a better key appears. Trace: keys {0,1},
            // {0,1}, {1,0} give classSize 2, then the third collection wins with classSize 1.
            if (!candidate || key > best) {
                candidate = &c;
                model = matched;
                best = key;
                classSize = 1;
            } else if (key == best) {
                ++classSize;
            }
        }
        if (!candidate) continue;
        // Two equally good Cloud III S collections: which one carries the requests is a guess.
        if (model->Protocol == K::Cloud3S && classSize > 1) continue;
        if (AdapterPattern::IsBlocked(gate_.get(), *candidate)) continue;
        // Slot is fixed at "0": one headset per receiver group.
        DeviceTarget target{
            .Device = AdapterPattern::CatalogIdentity(kPrefix, *candidate, model->Name, DeviceKind::Headset,
                                                      DeviceConnection::Receiver, std::string(kSourceLabel)),
            .Endpoint = *candidate,
            .Slot = "0"};
        if (model->Protocol == K::Cloud3S) {
            // Companions are drawn from the whole receiver group, not only from matched
            // collections. InputCollections is assigned only when at least one is found.
            std::vector<HidInterface> companions;
            for (const auto& c : group)
                if (IsCompanion(c, *candidate)) companions.push_back(c);
            if (!companions.empty()) target.InputCollections = std::move(companions);
        }
        targets.push_back(std::move(target));
    }
    return targets;
}

BatteryReading HyperXHeadsetAdapter::Read(const DeviceTarget& target, const TransportPtr& transport,
                                          const FrameTrace& trace, std::stop_token stop) {
    // BeginMatchedRead checks the endpoint through Match and the gate again; when it refuses, its
    // ready reading is returned and no I/O happens.
    const auto read = AdapterPattern::BeginMatchedRead(gate_.get(), target, &Match, kMismatch);
    if (read.Refusal) return *read.Refusal;
    const auto* endpoint = read.Endpoint;
    const auto* model = read.Model;
    switch (model->Protocol) {
        case K::Cloud2Hp: return ReadCloud2(target, *endpoint, *transport, trace, stop, false);
        case K::Cloud2Kingston: return ReadCloud2(target, *endpoint, *transport, trace, stop, true);
        case K::CloudFlight: return ReadCloudFlight(target, *endpoint, *transport, trace, stop);
        case K::CloudAlpha: return ReadCloudAlpha(target, *endpoint, *transport, trace, stop);
        case K::Cloud3: return ReadCloud3(target, *endpoint, transport, trace, stop);
        case K::Cloud3S: return ReadCloud3S(target, *endpoint, *transport, trace, stop);
    }
    // Reached only for a protocol value outside the switch.
    return AdapterRegistry::Failure(target, ReadIssue::IoError, kUnsupported);
}

// Returns nullopt when the target has no HID endpoint, no longer matches or is blocked. Otherwise
// it runs a full Read with an empty trace and converts the reading.
std::optional<PresenceUpdate> HyperXHeadsetAdapter::CheckPresence(const DeviceTarget& target,
                                                                  const TransportPtr& transport, std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    if (!endpoint || !Match(*endpoint) || AdapterPattern::IsBlocked(gate_.get(), *endpoint)) return std::nullopt;
    return AdapterPattern::PresenceFrom(target, Read(target, transport, {}, std::move(stop)));
}

std::optional<HyperXHeadsetAdapter::Frame> HyperXHeadsetAdapter::QueryAllowedOutput(
    IHidSession& session, std::span<const std::uint8_t> request, int inputLength, const HidQuery::AcceptReply& accept,
    const FrameTrace& trace, std::stop_token stop, int timeLimitMs) {
    // The whitelist check comes before any write, so a rejected request never reaches the device.
    AdapterPattern::RequireWhitelisted(P::AllowsRequest(request));
    // The one session is passed for both session parameters of HidQuery::Output.
    return HidQuery::Output(session, session, request, inputLength, accept, trace, std::move(stop), timeLimitMs);
}

}  // namespace Tovra::Core::Adapters
