/*
 * Implements the test adapters declared in TestAdapters.h. The fakes count their calls and hand
 * the work to settable functions, with fixed answers when those are unset. The Acme adapter runs
 * each step through Match: Detect keeps the matching collections, groups them by receiver, refuses
 * receivers with several, skips blocked ones and names the rest from the model table. Read matches
 * the endpoint again, checks the gate, builds and whitelists the request, opens a session, queries
 * it and maps the reply bytes to a reading. CheckPresence reuses Read with an empty trace.
 */
#include "tests/support/TestAdapters.h"

#include <span>

#include "core/DeviceCatalog.h"
#include "core/adapters/AdapterPattern.h"
#include "core/adapters/AdapterRegistry.h"
#include "core/adapters/HidQuery.h"

namespace Tovra::Testing {

using namespace Core;
using namespace Core::Adapters;

// The device id is "test:" plus the receiver id, so two collections on one receiver give targets
// with the same device id. Slot is always "0".
DeviceTarget TestTarget(const HidInterface& collection, std::string name) {
    return DeviceTarget{
        .Device = DeviceIdentity{.Id = "test:" + collection.ReceiverId, .Name = std::move(name), .Kind = DeviceKind::Mouse},
        .Endpoint = collection,
        .Slot = "0",
    };
}

// DetectCalls is a mutable atomic so this const method can count. Each call returns a copy of
// Targets.
std::vector<DeviceTarget> FakeAdapter::Detect(const DeviceInventory&) const {
    ++DetectCalls;
    return Targets;
}

BatteryReading FakeAdapter::Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                                 std::stop_token stop) {
    // Counted before the OnRead check, so calls answered by OnRead are counted too.
    ++ReadCalls;
    if (OnRead) return OnRead(target, transport, trace, stop);
    return AdapterPattern::OnlineReading(target, 50, ChargingState::NotCharging, false);
}

BatteryReading FakeMultiAdapter::Read(const DeviceTarget& target, const TransportPtr&, const FrameTrace&,
                                      std::stop_token) {
    // This fake never reads through the single-device path: every call gets a failure reading
    // whose issue is None, and real readings come only from ReadDevices.
    return AdapterRegistry::Failure(target, ReadIssue::None, "请使用多设备读取接口");
}

std::vector<BatteryReading> FakeMultiAdapter::ReadDevices(const DeviceTarget& target, const TransportPtr& transport,
                                                          const FrameTrace&, std::stop_token stop) {
    // The trace is dropped: OnReadDevices gets only target, transport and stop. When it is unset
    // the answer is an empty list.
    return OnReadDevices ? OnReadDevices(target, transport, stop) : std::vector<BatteryReading>{};
}

std::optional<PresenceUpdate> FakePresenceAdapter::CheckPresence(const DeviceTarget& target,
                                                                 const TransportPtr& transport, std::stop_token stop) {
    // Counted even when OnProbe is unset and the answer is nullopt.
    ++ProbeCalls;
    return OnProbe ? OnProbe(target, transport, stop) : std::nullopt;
}

void FakePushAdapter::ListenPush(const DeviceTarget& target, const TransportPtr& transport, PresenceCallback callback,
                                 std::stop_token stop) {
    // When OnListen is unset this returns at once and never calls the callback.
    if (OnListen) OnListen(target, transport, std::move(callback), stop);
}

// ---------------------------------------------------------------------------------------------
// Acme

namespace {

// The first byte of every Acme request, and the first byte a reply must carry to be accepted.
constexpr std::uint8_t kReportId = 0x51;

struct AcmeModel {
    std::uint16_t ProductId;
    const char* Name;
    std::uint8_t Command;
};
// Match returns pointers into this static table, so a model pointer stays valid after the call.
// The faulty model's command lets tests watch the whitelist refuse a request.
constexpr AcmeModel kModels[] = {{0x1001, "Acme Air", 0x01}, {0x1002, "Acme Faulty", 0xE1}};

const AcmeModel* Match(const HidInterface& c) {
    // Returns nullptr on the first check that fails: a disabled catalog path or a metadata issue,
    // then vendor and usage, then both report lengths at 20, then the product. A collection with a
    // right vendor but product 0x1003 still gets nullptr. A missing length is not equal to 20, so
    // it is refused here too.
    if (DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId) || c.MetadataIssue != ReadIssue::None) return nullptr;
    if (c.VendorId != AcmeAdapter::kVendorId || c.UsagePage != 0xFF00 || c.Usage != 0x0001) return nullptr;
    if (c.InputLength != 20 || c.OutputLength != 20) return nullptr;
    for (const auto& m : kModels)
        if (c.ProductId == m.ProductId) return &m;
    return nullptr;
}

// Only the battery query is a read; every other command may change the device.
bool AllowsRequest(std::span<const std::uint8_t> request) {
    // Needs at least 2 bytes, 0x51 0x01 first and zeros after. The Air request "51 01" plus 18
    // zeros passes. The Faulty "51 E1 ..." fails at the second byte.
    if (request.size() < 2 || request[0] != kReportId || request[1] != 0x01) return false;
    for (std::size_t i = 2; i < request.size(); ++i)
        if (request[i] != 0) return false;
    return true;
}

}  // namespace

HidInterface AcmeAdapter::Collection(std::string receiverId, std::string path, std::uint16_t productId) {
    // Fills in exactly what Match checks, so the result matches for any product in kModels unless
    // the catalog disables it.
    return HidInterface{.ReceiverId = std::move(receiverId), .Path = std::move(path), .VendorId = kVendorId,
                        .ProductId = productId, .UsagePage = 0xFF00, .Usage = 0x0001, .InputLength = 20,
                        .OutputLength = 20, .FeatureLength = 0};
}

std::vector<DeviceTarget> AcmeAdapter::Detect(const DeviceInventory& inventory) const {
    std::vector<HidInterface> matching;
    for (const auto& c : inventory.Hid)
        if (Match(c)) matching.push_back(c);
    std::vector<DeviceTarget> targets;
    for (const auto& group : AdapterPattern::GroupByReceiver(matching)) {
        // A receiver with several matching collections is skipped as a whole, not cut down to one.
        // The rejection is recorded against its first collection only when a gate exists.
        if (group.size() > 1) {
            if (gate_) gate_->RecordRejection(group.front(), 1, "Acme 接收器有多个控制集合，已拒绝");
            continue;
        }
        const auto& chosen = group.front();
        if (AdapterPattern::IsBlocked(gate_.get(), chosen)) continue;
        // The chosen collection already passed Match in the filter above, so model is not null
        // here.
        const auto* model = Match(chosen);
        targets.push_back(DeviceTarget{
            .Device = AdapterPattern::CatalogIdentity("acme:", chosen, model->Name, DeviceKind::Mouse),
            .Endpoint = chosen,
        });
    }
    return targets;
}

BatteryReading AcmeAdapter::Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                                 std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    const auto* model = endpoint ? Match(*endpoint) : nullptr;
    // The target may have been built elsewhere or earlier, so the endpoint is matched again. A
    // mismatch gives an IoError failure before any transport use.
    if (!model) return AdapterRegistry::Failure(target, ReadIssue::IoError, "Acme 控制集合不匹配");
    if (auto refused = AdapterPattern::GateRefusal(gate_.get(), target, *endpoint)) return *refused;

    // Dereferencing the report lengths is sound here: Match only accepts an endpoint whose lengths
    // equal 20.
    std::vector<std::uint8_t> request(*endpoint->OutputLength, 0);
    request[0] = kReportId;
    request[1] = model->Command;
    // The whitelist check runs before OpenHid, ahead of any traffic to the device.
    AdapterPattern::RequireWhitelisted(AllowsRequest(request));

    auto session = transport->OpenHid(AdapterPattern::OutputCopy(*endpoint, kReportId, kReportId), stop);
    // A reply counts only if it has at least 4 bytes and starts 51 01. No such reply within
    // timeLimitMs_ gives the timeout reading.
    auto reply = HidQuery::Output(
        *session, *session, request, *endpoint->InputLength,
        [](std::span<const std::uint8_t> r) { return r.size() >= 4 && r[0] == kReportId && r[1] == 0x01; }, trace,
        stop, timeLimitMs_);
    if (!reply) return AdapterPattern::TimeoutReading(target, "Acme 接收器查询超时，设备可能正在休眠或已关机");
    // Byte 2 is the level: 0xFF means asleep, anything above 100 is rejected, and 0 to 100 is
    // online. Byte 3 nonzero means charging. For example "51 01 40 01" gives 64 %, charging.
    const auto level = (*reply)[2];
    if (level == 0xFF) return AdapterPattern::AbsentReading(target, LinkState::Asleep, "Acme 鼠标休眠中");
    if (level > 100) return AdapterRegistry::Failure(target, ReadIssue::InvalidResponse, "Acme 百分比超出范围");
    return AdapterPattern::OnlineReading(target, level,
                                         (*reply)[3] ? ChargingState::Charging : ChargingState::NotCharging, false);
}

std::optional<PresenceUpdate> AcmeAdapter::CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                         std::stop_token stop) {
    const auto* endpoint = AdapterPattern::HidEndpoint(target);
    // An endpoint that is missing, no longer matches or is blocked gives nullopt rather than a
    // failure update. Otherwise a full Read runs, with an empty trace.
    if (!endpoint || !Match(*endpoint) || AdapterPattern::IsBlocked(gate_.get(), *endpoint)) return std::nullopt;
    return AdapterPattern::PresenceFrom(target, Read(target, transport, {}, std::move(stop)));
}

}  // namespace Tovra::Testing
