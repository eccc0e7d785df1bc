#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Enums.h"

// The HID++ protocol of Logitech receivers (Unifying, Bolt, Nano, LIGHTSPEED), of Logitech devices
// on a cable or on Bluetooth, and of Logitech HID++ headsets. The encoders are the read-only
// whitelist: nothing outside the handful of read requests below can be built, so no code path can
// produce a frame that changes a device's settings.
//
// Two generations share the transport. HID++ 1.0 reads numbered registers with 7-byte short
// reports (receivers and old devices); HID++ 2.0 addresses features through a per-device feature
// table with 20-byte long reports. A receiver forwards both to the device in a slot (1..6).
namespace Tovra::Core::Adapters {

// The HID++ 2.0 features read. The value is the feature id; values stored in maps may also hold
// ids outside this list (the diagnostic report keeps whatever feature id a device announced).
enum class HidppFeature : std::uint16_t {
    DeviceInfo = 0x0003,  // unit identifier (function 0)
    DeviceName = 0x0005,  // name length (0), name characters (1), device type (2)
    Battery = 0x1000,     // level and status (0)
    Voltage = 0x1001,     // battery voltage (0)
    Unified = 0x1004,     // unified battery: capabilities (0), status (1)
    Adc = 0x1F20,         // voltage measurement of headsets (0)
};
std::string ToString(HidppFeature feature);  // the member name; the number in decimal otherwise

// Feature-table memory of one endpoint read: key = feature index * 256 + device index, value =
// the feature id the device gave for that index.
using HidppFeatureMap = std::unordered_map<std::uint32_t, HidppFeature>;

// What a battery reply says.
struct BatteryValue {
    std::optional<int> Percentage{};  // 0..100 when present
    bool IsEstimated = false;
    ChargingState Charging = ChargingState::Unknown;
    LinkState Link = LinkState::Online;

    bool operator==(const BatteryValue&) const = default;
};

namespace LogitechHidppProtocol {

inline constexpr std::uint8_t ShortReportId = 0x10;  // 7-byte HID++ 1.0 report
inline constexpr std::uint8_t LongReportId = 0x11;   // 20-byte HID++ report
inline constexpr std::size_t ShortLength = 7;
inline constexpr std::size_t LongLength = 20;

inline constexpr std::uint8_t DirectDevice = 0xFF;  // the receiver itself, or a device on cable/Bluetooth

// Byte 2 of a report.
inline constexpr std::uint8_t RootFeatureIndex = 0x00;
inline constexpr std::uint8_t SUB_DeviceDisconnected = 0x40;  // unsolicited
inline constexpr std::uint8_t SUB_ConnectionState = 0x41;     // unsolicited
inline constexpr std::uint8_t SUB_GetShortRegister = 0x81;    // the only register access allowed
inline constexpr std::uint8_t SUB_Hidpp10Error = 0x8F;
inline constexpr std::uint8_t SUB_Hidpp20Error = 0xFF;

// Registers (byte 3 of a short register read).
inline constexpr std::uint8_t REG_BatteryLevel = 0x07;    // coarse level in four steps
inline constexpr std::uint8_t REG_BatteryPercent = 0x0D;  // percentage
inline constexpr std::uint8_t REG_PairingInfo = 0xB5;     // receiver only

// HID++ 1.0 error codes acted on.
inline constexpr std::uint8_t ERR_InvalidSubId = 0x01;      // the device does not know the request
inline constexpr std::uint8_t ERR_ConnectFail = 0x04;       // paired device cannot be reached
inline constexpr std::uint8_t ERR_UnknownDevice = 0x08;     // no device in that slot
inline constexpr std::uint8_t ERR_ResourceError = 0x09;     // paired device cannot be reached

inline constexpr std::uint8_t FeatureSoftwareId = 0x0A;  // feature reads and the ping
inline constexpr std::uint8_t PingFunction = 0x01;

using Frame = std::vector<std::uint8_t>;

// Encoders. Each refuses anything outside the whitelist with ArgumentOutOfRangeError naming
// "slot", "feature", "function" or "register"; no frame is built then.
Frame Encode(std::uint8_t deviceIndex, std::uint8_t featureIndex, std::uint8_t function, std::uint8_t p0,
             std::uint8_t p1, std::uint8_t p2, std::uint8_t softwareId);
Frame GetFeature(std::uint8_t deviceIndex, HidppFeature feature);
Frame ReadFeature(std::uint8_t deviceIndex, HidppFeature feature, std::uint8_t featureIndex, std::uint8_t function,
                  std::uint8_t parameter);
Frame EncodeRegister(std::uint8_t deviceIndex, std::uint8_t subId, std::uint8_t reg);
// The root feature's ping; the reply echoes `data` in byte 6.
Frame Ping(std::uint8_t deviceIndex, std::uint8_t data);

// Predicates and decoders. An empty span stands for an absent reply; a frame shorter than a rule
// needs gives false or nothing.
bool IsDeviceAddress(std::uint8_t deviceIndex) noexcept;
bool IsFeatureIndex(std::uint8_t featureIndex) noexcept;
bool HasReportShape(std::span<const std::uint8_t> frame) noexcept;
bool IsPing(std::span<const std::uint8_t> request) noexcept;
bool Matches(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request) noexcept;
bool IsErrorReply(std::span<const std::uint8_t> reply) noexcept;  // byte 2 is 0x8F or 0xFF
std::optional<std::uint8_t> Error(std::span<const std::uint8_t> reply) noexcept;
std::optional<std::uint8_t> LegacyError(std::span<const std::uint8_t> reply) noexcept;
bool IsUnreachable(std::span<const std::uint8_t> reply) noexcept;
bool IsSuccess(std::span<const std::uint8_t> reply) noexcept;

struct RegisterBattery {
    int Percentage = 0;
    bool IsEstimated = false;
    ChargingState Charging = ChargingState::Unknown;
    bool operator==(const RegisterBattery&) const = default;
};
std::optional<RegisterBattery> TryRegisterBattery(std::span<const std::uint8_t> reply, std::uint8_t reg) noexcept;

struct ConnectionEvent {
    std::uint8_t Slot = 0;
    bool Connected = false;
    bool operator==(const ConnectionEvent&) const = default;
};
std::optional<ConnectionEvent> TryParseConnectionEvent(std::span<const std::uint8_t> report) noexcept;

DeviceKind NameKind(std::uint8_t deviceType) noexcept;
ChargingState Charging(std::uint8_t status, bool slowChargingCounts) noexcept;
std::optional<int> EstimateVoltage(std::int32_t millivolts) noexcept;

}  // namespace LogitechHidppProtocol

// An optional value held by pointer, so a record can contain one of its own kind. Copies share
// the immutable value; equality compares the values.
template <typename T>
class IndirectOptional {
public:
    IndirectOptional() = default;
    IndirectOptional(std::nullopt_t) {}
    IndirectOptional(T value) : value_(std::make_shared<const T>(std::move(value))) {}

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }
    const T& operator*() const noexcept { return *value_; }
    const T* operator->() const noexcept { return value_.get(); }
    bool operator==(const IndirectOptional& other) const {
        if (!value_ || !other.value_) return value_ == other.value_;
        return *value_ == *other.value_;
    }

private:
    std::shared_ptr<const T> value_;
};

// How one device's battery is read: a feature function, or a HID++ 1.0 register, with an optional
// voltage fallback for a battery feature that reports charging without a level. Cached per slot
// between polls and shared with the push listener.
struct BatteryQuery {
    HidppFeature Feature{};     // zero for a register query
    std::uint8_t Index = 0;     // the feature's index in the device's feature table
    std::uint8_t Flags = 0;     // Unified: capabilities byte 5 (bit 0 charging meaningful, bit 1 percentage)
    std::uint8_t Register = 0;  // 0x07 or 0x0D for a HID++ 1.0 device; zero for a feature query
    IndirectOptional<BatteryQuery> Fallback{};
    bool VoltageProbed = false;  // the Voltage lookup was already made

    bool IsRegister() const noexcept { return Register != 0; }
    // "寄存器 0D" for a register query, else the feature id as four hex digits ("1004").
    std::string Label() const;
    // The request for `deviceIndex`; throws ArgumentOutOfRangeError when the query is not one the
    // whitelist allows (an index of zero, say).
    LogitechHidppProtocol::Frame Request(std::uint8_t deviceIndex) const;
    // Decodes a reply already known to answer this query (or a pushed battery event).
    std::optional<BatteryValue> TryBattery(std::span<const std::uint8_t> reply) const noexcept;
    // The payload bytes the decoder reads, as hexadecimal, for the protocol summary.
    std::string Summary(std::span<const std::uint8_t> reply) const;

    bool operator==(const BatteryQuery&) const = default;
};
std::string ToString(const BatteryQuery& query);

}  // namespace Tovra::Core::Adapters
