/*
 * Builds the Compx online and battery queries for receivers that take requests on one collection
 * and answer on another, and decodes both replies. Encode takes its frame from
 * MouseBatteryProtocol. AllowsRequest narrows the general Compx feature rule to these two
 * commands. Both decoders first pass IsReply's framing test and then read their value from byte 6.
 */
#include "core/adapters/splitcompx/SplitCompxProtocol.h"

#include "core/Errors.h"
#include "core/adapters/receivers/MouseBatteryProtocol.h"
#include "core/adapters/receivers/MouseReceiverCatalog.h"

namespace Tovra::Core::Adapters::SplitCompxProtocol {

namespace {

constexpr std::uint8_t kLinkQuery = 0x03;
constexpr std::uint8_t kBatteryQuery = 0x04;

// The framing both replies share: report 9, the command answered, a payload of 1 to 10 bytes and
// the Compx check byte.
bool IsReply(std::span<const std::uint8_t> reply, std::uint8_t command) {
    if (reply.size() != 17 || reply[0] != 0x09 || reply[1] != command) return false;
    if (reply[2] != 0 || reply[3] != 0 || reply[4] != 0 || reply[5] < 1 || reply[5] > 10) return false;
    return reply[16] == MouseBatteryProtocol::CompxCheck(reply);
}

}  // namespace

std::vector<std::uint8_t> Encode(std::uint8_t command) {
    // Only the two queries this adapter can decode are built; any other command throws before a
    // frame exists.
    if (command != kLinkQuery && command != kBatteryQuery) throw ArgumentOutOfRangeError("cmd", "仅支持 0x03 和 0x04");
    const auto frame = MouseBatteryProtocol::CompxRequestSpan(command);
    return {frame.begin(), frame.end()};
}

bool AllowsRequest(std::span<const std::uint8_t> request) {
    return MouseBatteryProtocol::Allows(MouseFamily::CompxFeature, request) && request.size() > 1 &&
           (request[1] == kLinkQuery || request[1] == kBatteryQuery);
}

std::optional<SplitCompxBattery> TryDecodeBattery(std::span<const std::uint8_t> reply) {
    // A percentage above 100 rejects the whole reply rather than being clamped.
    if (!IsReply(reply, kBatteryQuery) || reply[6] > 100) return std::nullopt;
    return SplitCompxBattery{
        .Percentage = reply[6],
        .Charging = reply[5] >= 2 ? MouseBatteryProtocol::Charge(reply[7]) : ChargingState::Unknown,
    };
}

std::optional<bool> TryDecodeLink(std::span<const std::uint8_t> reply) {
    if (!IsReply(reply, kLinkQuery)) return std::nullopt;
    // Any byte 6 other than 1 reads as offline, so a well-framed link reply always yields a value.
    return reply[6] == 1;
}

}  // namespace Tovra::Core::Adapters::SplitCompxProtocol
