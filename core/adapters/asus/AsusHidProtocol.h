#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Enums.h"
#include "core/HidReportDescriptor.h"

// ASUS ROG and TUF wireless keyboards, mice and the ROG Strix Go 2.4 headset (vendor 0x0B05), on
// their own receiver or cable, and the two devices behind a ROG OMNI receiver (0x1ACE). The model
// tables, the fixed query frames, the read-only whitelist every ASUS frame passes first, and the
// pure reply decoders; the device catalog and the diagnostic report read them unchanged.
namespace Tovra::Core::Adapters {

// Where a keyboard reply holds its percentage: 5 or 10 places after the command byte, or chosen
// per reply (Auto, for a product id shipped with both firmware layouts).
enum class AsusBatteryLayout : std::int32_t { Byte6 = 0, Byte11 = 1, Auto = 2 };
// A mouse's battery value: a percentage, or a step 0 to 4 of 25 % each.
enum class AsusMouseScale : std::int32_t { Percent = 0, FiveStep = 1 };

struct AsusKeyboardModel {
    std::uint16_t Pid = 0;
    std::string Name{};
    DeviceConnection Connection = DeviceConnection::Receiver;
    AsusBatteryLayout Layout = AsusBatteryLayout::Byte6;
    bool operator==(const AsusKeyboardModel&) const = default;
};

struct AsusMouseModel {
    std::uint16_t Pid = 0;
    std::string Name{};
    DeviceConnection Connection = DeviceConnection::Receiver;
    AsusMouseScale Scale = AsusMouseScale::Percent;
    std::uint8_t InterfaceNumber = 0;          // the interface the mouse's collection must have
    std::optional<std::uint16_t> UsagePage{};  // compared when given
    std::uint8_t ReportId = 0;                 // of the mouse's queries; 0: none
    bool operator==(const AsusMouseModel&) const = default;
};

struct AsusHeadsetModel {
    std::uint16_t Pid = 0;
    std::string Name{};
    DeviceConnection Connection = DeviceConnection::Receiver;
    bool operator==(const AsusHeadsetModel&) const = default;
};

// A keyboard paired to an OMNI receiver, keyed by the product id the receiver reports.
struct AsusOmniKeyboard {
    std::string Name{};
    AsusBatteryLayout Layout = AsusBatteryLayout::Byte6;
    bool operator==(const AsusOmniKeyboard&) const = default;
};

// A decoded battery reply: Asleep (standby, nothing else set), or a percentage and charging state.
struct AsusBattery {
    bool Asleep = false;
    int Percentage = 0;
    bool IsEstimated = false;  // five-step mice
    ChargingState Charging = ChargingState::Unknown;
    bool operator==(const AsusBattery&) const = default;
};

namespace AsusHidProtocol {

inline constexpr std::uint16_t VendorId = 0x0B05;
inline constexpr std::uint16_t OmniProductId = 0x1ACE;
// The Strix Go battery query; byte 0 is the feature report id 0xFF.
inline constexpr std::array<std::uint8_t, 10> StrixGoRequest{0xFF, 0x08, 0x00, 0xFD, 0x04,
                                                             0x12, 0xF1, 0x03, 0x52, 0x01};

// Built once on first use, never changed.
const std::vector<AsusKeyboardModel>& Keyboards();
const std::vector<AsusMouseModel>& Mice();
const std::vector<AsusHeadsetModel>& Headsets();
const std::map<std::uint16_t, std::string>& OmniMice();
const std::map<std::uint16_t, AsusOmniKeyboard>& OmniKeyboards();

const AsusKeyboardModel* FindKeyboard(std::optional<std::uint16_t> productId);
const AsusMouseModel* FindMouse(std::optional<std::uint16_t> productId);
const AsusHeadsetModel* FindHeadset(std::optional<std::uint16_t> productId);
// The OMNI receiver or a product of one of the three tables.
bool IsKnownPid(std::optional<std::uint16_t> productId);
// Which Strix Go collections carry the feature report 0xFF.
using HidProbeCandidates::IsStrixGoFeatureCandidate;

// Frames of the given length: report id, 12 01 (keyboard) or 12 07 (mouse), then zeros.
std::vector<std::uint8_t> EncodeKeyboardBattery(int length, std::uint8_t reportId);
std::vector<std::uint8_t> EncodeMouseBattery(int length, std::uint8_t reportId);
// StrixGoRequest, then zeros to `length` (the feature report length).
std::vector<std::uint8_t> EncodeHeadsetBattery(int length);
// The OMNI receiver's pair-list query: 01 A0, then zeros.
std::vector<std::uint8_t> EncodeOmniPairList(int length);

// 64 or 65 bytes: the input and output report lengths of the vendor collections that answer these
// queries (65 where the report id byte is counted).
bool IsQueryReportLength(std::optional<std::uint16_t> length);

// The read-only whitelist over the whole frame as written (report id in byte 0).
bool AllowsRequest(std::span<const std::uint8_t> request);

// The decoders; nullopt for a reply that is no battery reply. `reportId` 0 means none is given.
std::optional<AsusBattery> TryDecodeKeyboardBattery(std::span<const std::uint8_t> reply, AsusBatteryLayout layout,
                                                    std::uint8_t reportId);
std::optional<AsusBattery> TryDecodeMouseBattery(std::span<const std::uint8_t> reply, AsusMouseScale scale,
                                                 std::uint8_t reportId);
std::optional<AsusBattery> TryDecodeHeadsetBattery(std::span<const std::uint8_t> reply, bool forceCharging);

// The product ids paired to an OMNI receiver, in reply order; empty for anything else.
std::vector<std::uint16_t> DecodeOmniPairList(std::span<const std::uint8_t> reply);

}  // namespace AsusHidProtocol
}  // namespace Tovra::Core::Adapters
