#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Enums.h"

namespace Tovra::Core::Adapters {

// The six request/reply dialects of the HyperX dongles. The numbers are fixed: never renumber.
enum class HyperXProtocolKind : std::int32_t {
    Cloud2Hp = 0,        // 06 FF BB cmd, HP-era Cloud II dongles
    Cloud2Kingston = 1,  // the Kingston-era Cloud II dongle: a 15-byte prefix, then cmd
    CloudFlight = 2,     // 21 FF 05: the dongle reports the battery voltage, not a level
    CloudAlpha = 3,      // 21 BB cmd
    Cloud3 = 4,          // 66 cmd, as output report or, without one, as feature report
    Cloud3S = 5,         // 0C 02 03 01 00 cmd; the answer may come on any collection of the dongle
};
std::string_view ToString(HyperXProtocolKind value);

// One row of the model table: a dongle by its USB ids.
struct HyperXModel {
    std::uint16_t VendorId = 0;
    std::uint16_t Pid = 0;
    std::string Name{};
    HyperXProtocolKind Protocol = HyperXProtocolKind::Cloud2Hp;

    bool operator==(const HyperXModel&) const = default;
};
// "HyperXModel { VendorId = 1008, Pid = 1686, Name = …, Protocol = Cloud2Hp }"
std::string ToString(const HyperXModel& model);

}  // namespace Tovra::Core::Adapters

// The pure codec of the wireless HyperX headsets read through their USB dongles (vendors 0x03F0
// and 0x0951). Every frame is a whole HID report: byte 0 is the report id, the array is as long as
// the collection's report. No I/O, no clock; nothing here throws except an encoder given a length
// shorter than its fixed bytes (ArgumentOutOfRangeError "length"), which the collection match
// rules out.
namespace Tovra::Core::Adapters::HyperXHeadsetProtocol {

using Frame = std::vector<std::uint8_t>;

// The table, in lookup order (the first matching row wins).
const std::vector<HyperXModel>& Models();
// The first row with both ids; nullptr when either id is absent or no row has them.
const HyperXModel* Find(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId);
// The catalog's protocol-family label of a kind; "HyperX" for a value outside the six.
std::string_view FamilyName(HyperXProtocolKind kind);

// Whether discovery should probe a collection for output report 0x0C (the Cloud III S dongles).
bool IsCloud3SOutputCandidate(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId,
                              std::optional<std::uint16_t> usagePage, std::optional<std::uint8_t> interfaceNumber,
                              std::optional<std::uint16_t> outputLength);

// The first 15 bytes of every Cloud2Kingston request.
inline constexpr std::array<std::uint8_t, 15> KingstonPrefix{0x06, 0x00, 0x02, 0x00, 0x9A, 0x00, 0x00, 0x68,
                                                             0x4A, 0x8E, 0x0A, 0x00, 0x00, 0x00, 0xBB};

// The only commands the adapter sends, by kind.
inline constexpr std::uint8_t CMD_Cloud2Level = 0x02;
inline constexpr std::uint8_t CMD_Cloud2Charging = 0x03;
inline constexpr std::uint8_t CMD_AlphaConnection = 0x03;
inline constexpr std::uint8_t CMD_AlphaLevel = 0x0B;
inline constexpr std::uint8_t CMD_AlphaCharging = 0x0C;
inline constexpr std::uint8_t CMD_Cloud3Level = 0x89;
inline constexpr std::uint8_t CMD_Cloud3Charging = 0x8A;
inline constexpr std::uint8_t CMD_Cloud3SLevel = 0x06;
inline constexpr std::uint8_t CMD_Cloud3SCharging = 0x48;

// Report ids of the requests.
inline constexpr std::uint8_t Cloud2ReportId = 0x06;
inline constexpr std::uint8_t KingstonInputReportId = 0x0B;
inline constexpr std::uint8_t FlightAlphaReportId = 0x21;
inline constexpr std::uint8_t Cloud3ReportId = 0x66;
inline constexpr std::uint8_t Cloud3SReportId = 0x0C;

// Request encoders: `length` zero bytes with the kind's fixed bytes and the command set.
Frame EncodeCloud2Hp(int length, std::uint8_t command);
Frame EncodeCloud2Kingston(int length, std::uint8_t command);
Frame EncodeCloudFlight(int length);
Frame EncodeCloudAlpha(int length, std::uint8_t command);
Frame EncodeCloud3S(int length, std::uint8_t command);

// The read-only whitelist: true only for the requests above with their listed commands, of at
// least the kind's report length, with nothing but zeros after the command byte.
bool AllowsRequest(std::span<const std::uint8_t> request);

// Decoders: nullopt when the reply is not the expected answer (other traffic, echo, a level above 100).
std::optional<int> TryDecodeCloud2HpLevel(std::span<const std::uint8_t> reply);
std::optional<int> TryDecodeCloud2KingstonLevel(std::span<const std::uint8_t> reply);
std::optional<int> TryDecodeCloudAlphaLevel(std::span<const std::uint8_t> reply);
std::optional<int> TryDecodeCloud3SLevel(std::span<const std::uint8_t> reply);
std::optional<ChargingState> TryDecodeCloud2HpCharging(std::span<const std::uint8_t> reply);
std::optional<ChargingState> TryDecodeCloud2KingstonCharging(std::span<const std::uint8_t> reply);
std::optional<ChargingState> TryDecodeCloudAlphaCharging(std::span<const std::uint8_t> reply);
std::optional<ChargingState> TryDecodeCloud3Charging(std::span<const std::uint8_t> reply);
std::optional<ChargingState> TryDecodeCloud3SCharging(std::span<const std::uint8_t> reply);
// true: the headset is connected.
std::optional<bool> TryDecodeCloudAlphaConnected(std::span<const std::uint8_t> reply);

struct CloudFlightStatus {
    bool Off = false;                      // 0 mV: not connected or switched off
    std::optional<int> Percentage{};       // from the voltage curve; absent while off or above the curve
    ChargingState Charging = ChargingState::Unknown;
    bool operator==(const CloudFlightStatus&) const = default;
};
std::optional<CloudFlightStatus> TryDecodeCloudFlight(std::span<const std::uint8_t> reply);

struct Cloud3Level {
    bool NotReceived = false;  // the dongle answers but has no level from the headset yet
    int Level = 0;
    bool operator==(const Cloud3Level&) const = default;
};
std::optional<Cloud3Level> TryDecodeCloud3Level(std::span<const std::uint8_t> reply);

// The Cloud III S request for `command` read back unchanged (some dongles echo it on an input collection).
bool IsCloud3SRequestEcho(std::span<const std::uint8_t> reply, std::uint8_t command);

// The Cloud Flight's discharge curve: millivolts to a percentage 0..100.
int EstimateCloudFlightLevel(int millivolts);

}  // namespace Tovra::Core::Adapters::HyperXHeadsetProtocol
