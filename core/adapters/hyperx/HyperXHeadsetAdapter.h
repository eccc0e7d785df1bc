#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/adapters/HidQuery.h"
#include "core/adapters/IDeviceAdapter.h"
#include "core/adapters/SafetyGateStore.h"
#include "core/adapters/hyperx/HyperXHeadsetProtocol.h"

// The wireless HyperX headsets behind their USB dongles (HyperXHeadsetProtocol). Stateless between
// calls: every read opens its own sessions and closes them before it returns.
namespace Tovra::Core::Adapters {

class HyperXHeadsetAdapter final : public IDeviceAdapter, public IPresenceAdapter {
public:
    using Frame = std::vector<std::uint8_t>;

    // The Cloud III and Cloud III S exchanges give up after this long without an accepted reply.
    static constexpr int kCloud3QueryMs = 900;
    // At most this many input reports are looked at per Cloud III S query, whatever else the
    // dongle's collections deliver.
    static constexpr int kCloud3SRounds = 16;

    explicit HyperXHeadsetAdapter(std::shared_ptr<SafetyGateStore> gate = nullptr) : gate_(std::move(gate)) {}

    PresenceProbeKind PresenceKind() const override { return PresenceProbeKind::Heartbeat; }

    // The model a collection serves as, or nullptr: catalogued ids, no metadata problem, and the
    // shape its protocol needs.
    static const HyperXModel* Match(const HidInterface& collection);

    std::vector<DeviceTarget> Detect(const DeviceInventory& inventory) const override;
    // Transport failures and the caller's cancellation are not caught here: the registry turns
    // them into readings.
    BatteryReading Read(const DeviceTarget& target, const TransportPtr& transport, const FrameTrace& trace,
                        std::stop_token stop) override;
    std::optional<PresenceUpdate> CheckPresence(const DeviceTarget& target, const TransportPtr& transport,
                                                std::stop_token stop) override;

    // Writes `request` on `session` and waits up to `timeLimitMs` for an input report `accept`
    // takes (nullopt: none in time). A request off the whitelist throws TransportException(IoError,
    // "报文未通过只读白名单") before anything is written.
    static std::optional<Frame> QueryAllowedOutput(IHidSession& session, std::span<const std::uint8_t> request,
                                                   int inputLength, const HidQuery::AcceptReply& accept,
                                                   const FrameTrace& trace, std::stop_token stop, int timeLimitMs);

    // The Cloud III exchange of one read: the request as output report 0x66 or, when the dongle has
    // no usable output report, as feature report 0x66 for the rest of the read; replies as input
    // report 0x66. Sessions open on first use and close with the channel.
    class Cloud3Channel {
    public:
        Cloud3Channel(HidInterface endpoint, TransportPtr transport);
        ~Cloud3Channel();
        Cloud3Channel(const Cloud3Channel&) = delete;
        Cloud3Channel& operator=(const Cloud3Channel&) = delete;

        // The first accepted reply within 900 ms, or nullopt. Throws TransportException
        // (Disconnected "HID 输入通道已关闭" when the input channel closes, any failure the output
        // path cannot fall back from), OperationCanceledError when `stop` was triggered.
        std::optional<Frame> Query(std::uint8_t command, const HidQuery::AcceptReply& accept, const FrameTrace& trace,
                                   std::stop_token stop);
        // 66 command, zeros to `length`; TransportException(IoError, "报文未通过只读白名单") when
        // the whitelist refuses it (shorter than 62 bytes, a command other than 0x89 and 0x8A).
        static Frame Encode(std::uint8_t command, int length);
        // Closes the main session, then the feature session.
        void Dispose();

    private:
        bool CanFallBack(const TransportException& failure) const;

        HidInterface endpoint_;
        TransportPtr transport_;
        std::unique_ptr<IHidSession> main_;
        std::unique_ptr<IHidSession> feature_;
        bool useOutput_;
    };

    // A Cloud III S companion: a read-only session on another input collection of the dongle.
    struct Cloud3SCompanion {
        std::unique_ptr<IHidSession> Session;
        int InputLength = 0;
    };

    // The Cloud III S exchange: arms a read on the main collection (when its input reports have at
    // least 6 bytes) and on every companion, writes `request` on the main session, and returns the
    // first reply `accept` takes from any of them, or nullopt after 900 ms or 16 replies looked at.
    // A companion that fails is closed and removed from `companions`, so later queries of the same
    // read skip it. Throws TransportException(IoError, "报文未通过只读白名单") before any I/O for a
    // request off the whitelist; Disconnected when the main collection closes, or when no
    // collection is left and a companion closed. Every read it started has ended when it returns.
    static std::optional<Frame> QueryCloud3S(IHidSession& main, const HidInterface& endpoint,
                                             std::vector<Cloud3SCompanion>& companions,
                                             std::span<const std::uint8_t> request,
                                             const HidQuery::AcceptReply& accept, const FrameTrace& trace,
                                             std::stop_token stop);

private:
    std::shared_ptr<SafetyGateStore> gate_;
};

}  // namespace Tovra::Core::Adapters
