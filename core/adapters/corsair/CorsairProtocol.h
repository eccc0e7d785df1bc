#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Enums.h"

namespace Tovra::Core::Adapters {

// How a Corsair device is asked. The numbers are fixed: never renumber.
enum class CorsairProtocolKind : std::int32_t {
    VoidElite = 0,         // the Void Elite status query C9 64
    BragiFramed = 1,       // Bragi get-property behind report id 0x00 in 65-byte reports
    BragiBare = 2,         // Bragi get-property in 64-byte reports with report id 0x02: level, then charging
    BragiBareSession = 3,  // as BragiBare, after the three warm-up requests
    Hs80Usb = 4,           // as BragiBare over the USB cable: level only, always charging
    VoidV2 = 5,            // Bragi get-property in 64- or 65-byte reports after the warm-up: level only
};
std::string_view ToString(CorsairProtocolKind value);

struct CorsairModel {
    std::uint16_t Pid = 0;
    std::string Name{};
    DeviceKind Kind = DeviceKind::Other;
    CorsairProtocolKind Protocol = CorsairProtocolKind::VoidElite;
    DeviceConnection Connection = DeviceConnection::Receiver;  // how a device with this product id is attached

    bool operator==(const CorsairModel&) const = default;
};

}  // namespace Tovra::Core::Adapters

// The pure codec of Corsair's vendor collections (vendor 0x1B1C): the model table, the read-only
// request encoders and whitelist, and the reply decoders. The diagnostic report reuses Find and the
// decoders to decide which reply bytes it keeps, so their rules are exact.
//
// Bragi terms: the target byte (0x08 the device on its cable, 0x09 the device behind its receiver)
// names what a get-property request (command 0x02) addresses; a reply carries index = target - 8.
// Properties: 0x0F battery level in tenths of a percent, 0x10 charging state (1 charging, 2 not),
// 0x12 and 0x13 read only to wake the session.
namespace Tovra::Core::Adapters::CorsairProtocol {

using Frame = std::vector<std::uint8_t>;

inline constexpr std::uint16_t VendorId = 0x1B1C;

inline constexpr std::uint8_t TGT_Cable = 0x08;
inline constexpr std::uint8_t TGT_Receiver = 0x09;
inline constexpr std::uint8_t CMD_GetProperty = 0x02;
inline constexpr std::uint8_t PROP_BatteryLevel = 0x0F;
inline constexpr std::uint8_t PROP_ChargingState = 0x10;
inline constexpr std::uint8_t PROP_WakeA = 0x12;
inline constexpr std::uint8_t PROP_WakeB = 0x13;

// The table, one row per product id. Callers test the vendor id.
const std::vector<CorsairModel>& Models();
const CorsairModel* Find(std::optional<std::uint16_t> productId);
std::string_view FamilyName(CorsairProtocolKind kind);

// Encoders: `length` bytes, zeros after the fixed bytes. A length shorter than the fixed bytes
// (2 or 4) is refused with ArgumentOutOfRangeError ("length"); the collection match rules it out.
Frame EncodeVoidElite(int length);                                          // C9 64
Frame EncodeBragiFramed(int length, std::uint8_t target, std::uint8_t property);  // 00 t 02 p
// 65 bytes: 00 02 t 02 p; any other length: 02 t 02 p.
Frame EncodeBragiBare(int length, std::uint8_t target, std::uint8_t property);

// The read-only whitelist: the Void Elite query, or a get-property of an allowed property in one
// of the three framings with its exact report length, zeros after the property.
bool AllowsRequest(std::span<const std::uint8_t> request);

struct VoidEliteStatus {
    bool Off = false;  // the headset is off: no percentage
    int Percentage = 0;
    ChargingState Charging = ChargingState::Unknown;
    bool operator==(const VoidEliteStatus&) const = default;
};
std::optional<VoidEliteStatus> TryDecodeVoidElite(std::span<const std::uint8_t> reply);

// The 16-bit value of a get-property reply for `index` (0 cable, 1 receiver).
std::optional<int> TryDecodeBragiValue(std::span<const std::uint8_t> reply, std::uint8_t index);
// The level in percent (tenths / 10); a value above 1000, or 0 when zero is invalid, is refused.
std::optional<int> TryDecodeBragiBattery(std::span<const std::uint8_t> reply, std::uint8_t index, bool zeroInvalid);
std::optional<ChargingState> TryDecodeBragiCharge(std::span<const std::uint8_t> reply, std::uint8_t index);

}  // namespace Tovra::Core::Adapters::CorsairProtocol
