#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Transport.h"
#include "core/adapters/receivers/MouseReceiverCatalog.h"

// How the receiver-family adapter opens a receiver and runs one query on it. These receivers are
// cheap and inconsistent: some answer on the collection asked, some on a sibling vendor collection
// of the same receiver, some declare no input report for the reply, some keep pushing frames of
// their own, and feature-report receivers return stale or empty buffers. The engine listens where
// a reply can come from, skips what is not one, and stops at a fixed time-out.
namespace Tovra::Core::Adapters::MouseReceiverQuery {

// The decoded outcome of one query.
struct Reply {
    std::optional<int> Percentage{};
    ChargingState Charging = ChargingState::Unknown;
    ReadIssue Issue = ReadIssue::None;  // Timeout: nothing came; InvalidResponse: replies, none decoded
    bool Asleep = false;
    bool FromPrimary = false;  // false only for a Compx battery reply picked up on a sibling collection

    bool IsDecoded() const noexcept { return Percentage.has_value() || Asleep; }
    bool operator==(const Reply&) const = default;
};

// A session operation the paired session cannot serve.
class NotSupportedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A request collection (output reports) paired with a sibling collection that carries the replies.
class SplitInputSession final : public IHidSession {
public:
    SplitInputSession(std::unique_ptr<IHidSession> request, std::unique_ptr<IHidSession> input,
                      std::size_t inputLength);
    ~SplitInputSession() override;
    void WriteOutput(std::span<const std::uint8_t> report, std::stop_token stop) override;
    // Reads one report of the sibling's length and copies what fits into `buffer`.
    int ReadInput(std::span<std::uint8_t> buffer, std::stop_token stop) override;
    void WriteFeature(std::span<const std::uint8_t>, std::stop_token) override;
    void ReadFeature(std::span<std::uint8_t>, std::stop_token) override;

private:
    std::unique_ptr<IHidSession> request_;
    std::unique_ptr<IHidSession> input_;
    std::vector<std::uint8_t> buffer_;
};

// A feature session for the request paired with an input session for the reply.
class SplitFeatureInputSession final : public IHidSession {
public:
    SplitFeatureInputSession(std::unique_ptr<IHidSession> feature, std::unique_ptr<IHidSession> input);
    ~SplitFeatureInputSession() override;
    void WriteOutput(std::span<const std::uint8_t>, std::stop_token) override;
    int ReadInput(std::span<std::uint8_t> buffer, std::stop_token stop) override;
    void WriteFeature(std::span<const std::uint8_t> report, std::stop_token stop) override;
    void ReadFeature(std::span<std::uint8_t> buffer, std::stop_token stop) override;

private:
    std::unique_ptr<IHidSession> feature_;
    std::unique_ptr<IHidSession> input_;
};

inline constexpr int kBatteryTimeoutMs = 500;
inline constexpr int kOnlineTimeoutMs = 300;
inline constexpr int kModelTimeoutMs = 250;
inline constexpr int kBatteryAttempts = 8;
inline constexpr int kSmallQueryAttempts = 4;
inline constexpr int kForeignSiblingReports = 64;

Reply Decode(std::span<const std::uint8_t> reply, const MouseReceiver& route, bool chargeFrame);

// The session a query of the route uses; a Compx receiver whose collection declares no reply
// report falls back to a sibling collection that does.
std::shared_ptr<IHidSession> OpenQuerySession(IReceiverTransport& transport, const HidInterface& collection,
                                              const MouseReceiver& route, const std::vector<HidInterface>& siblings,
                                              std::stop_token stop);
// Nullptr when no sibling declares the reply report; TransportException when two do.
std::unique_ptr<SplitInputSession> TryOpenSplitInput(IReceiverTransport& transport, const HidInterface& queryEndpoint,
                                                     const std::vector<HidInterface>& siblings,
                                                     const MouseProtocolShape& shape, std::stop_token stop);

// One battery (or BitMouse charge) query. Refuses with TransportException (IoError,
// "报文未通过只读白名单") before writing anything unless the route is queryable, matches the
// collection and its request passes the whitelist. `siblings` are listened to for Compx replies.
Reply QueryBattery(const std::shared_ptr<IHidSession>& session, const HidInterface& collection,
                   const MouseReceiver& route, bool chargeFrame, const std::vector<HidInterface>& siblings,
                   IReceiverTransport& transport, const FrameTrace& trace, std::stop_token stop);
// The Compx online flag; nullopt when it may not be asked or no answer came.
std::optional<bool> QueryCompxOnline(const std::shared_ptr<IHidSession>& session, const HidInterface& collection,
                                     std::stop_token stop);
// The ATK model the receiver names; nullopt when unknown, unanswered or failed.
std::optional<std::string> QueryCompxModel(const std::shared_ptr<IHidSession>& session,
                                           const HidInterface& collection, const FrameTrace& trace,
                                           std::stop_token stop);

}  // namespace Tovra::Core::Adapters::MouseReceiverQuery
