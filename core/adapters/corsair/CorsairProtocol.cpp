/*
 * Holds the Corsair model table and the pure byte rules around it. The encoders build the
 * read-only get-property or Void Elite requests, AllowsRequest accepts only those exact shapes,
 * and the decoders turn replies into a level, a charging state or an off status. Nothing here
 * keeps state except the table, which is built once on first use. The battery and charge decoders
 * both go through TryDecodeBragiValue, so any reply shape it accepts is accepted by both of them.
 */
#include "core/adapters/corsair/CorsairProtocol.h"

#include <algorithm>
#include <initializer_list>

#include "core/Errors.h"

namespace Tovra::Core::Adapters {

std::string_view ToString(CorsairProtocolKind value) {
    switch (value) {
        case CorsairProtocolKind::VoidElite: return "VoidElite";
        case CorsairProtocolKind::BragiFramed: return "BragiFramed";
        case CorsairProtocolKind::BragiBare: return "BragiBare";
        case CorsairProtocolKind::BragiBareSession: return "BragiBareSession";
        case CorsairProtocolKind::Hs80Usb: return "Hs80Usb";
        case CorsairProtocolKind::VoidV2: return "VoidV2";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Unknown";
}

}  // namespace Tovra::Core::Adapters

namespace Tovra::Core::Adapters::CorsairProtocol {

namespace {

using K = CorsairProtocolKind;
using D = DeviceKind;
constexpr auto Receiver = DeviceConnection::Receiver;
constexpr auto UsbCable = DeviceConnection::UsbCable;

// A 64-byte Bragi report plus the leading report id 0x00.
constexpr std::size_t kFramedLength = 65;
constexpr std::size_t kBareLength = 64;
// 1000 tenths is 100.0 percent, the highest level accepted.
constexpr int kMaxTenths = 1000;

// True when `from` is at or past the end, so a frame that ends right after its fixed bytes passes.
bool ZerosFrom(std::span<const std::uint8_t> data, std::size_t from) {
    return from >= data.size() || std::all_of(data.begin() + static_cast<std::ptrdiff_t>(from), data.end(),
                                              [](std::uint8_t b) { return b == 0; });
}

bool IsTarget(std::uint8_t b) { return b == TGT_Cable || b == TGT_Receiver; }

// Only the level, charging and the two wake properties may be requested; any other property byte
// refuses the whole request.
bool IsAllowedProperty(std::uint8_t b) {
    return b == PROP_BatteryLevel || b == PROP_ChargingState || b == PROP_WakeA || b == PROP_WakeB;
}

// t 02 p at `at`, zeros after.
bool IsGetProperty(std::span<const std::uint8_t> r, std::size_t at) {
    // The caller tests the report length first, so `at` + 2 lies inside r for the 64- and 65-byte
    // lengths AllowsRequest checks.
    return IsTarget(r[at]) && r[at + 1] == CMD_GetProperty && IsAllowedProperty(r[at + 2]) && ZerosFrom(r, at + 3);
}

Frame Encode(int length, std::size_t fixed, std::initializer_list<std::uint8_t> bytes) {
    // The frame is zero-filled to `length` and the fixed bytes are copied to its start; a shorter
    // length would overrun, so it throws instead. Example: length 64 with {0x02, 0x09, 0x02, 0x0F}
    // gives 02 09 02 0F followed by 60 zeros.
    if (length < 0 || static_cast<std::size_t>(length) < fixed)
        throw ArgumentOutOfRangeError("length", "shorter than the request's fixed bytes");
    Frame frame(static_cast<std::size_t>(length), 0);
    std::copy(bytes.begin(), bytes.end(), frame.begin());
    return frame;
}

// Little-endian: r[at] is the low byte. Example: E8 03 gives 0x03E8 = 1000.
int Le16(std::span<const std::uint8_t> r, std::size_t at) { return r[at] | (r[at + 1] << 8); }

}  // namespace

const std::vector<CorsairModel>& Models() {
    // Allocated once and never destroyed, so the returned reference stays valid for the life of
    // the process. Product ids are distinct; names repeat where one model has several ids with
    // different protocols or connections.
    static const auto* models = new std::vector<CorsairModel>{
        {0x0A55, "Corsair Void Elite Wireless", D::Headset, K::VoidElite, Receiver},
        {0x0A69, "Corsair HS80 RGB Wireless", D::Headset, K::Hs80Usb, UsbCable},
        {0x1B7F, "Corsair Dark Core RGB Pro SE", D::Mouse, K::BragiFramed, Receiver},
        {0x1BDC, "Corsair M75 Wireless", D::Mouse, K::BragiFramed, Receiver},
        {0x2B07, "Corsair K65 PLUS Wireless", D::Keyboard, K::BragiFramed, Receiver},
        {0x0A40, "Corsair Virtuoso RGB Wireless SE", D::Headset, K::BragiBareSession, Receiver},
        {0x0A3E, "Corsair Virtuoso RGB Wireless SE", D::Headset, K::BragiBare, Receiver},
        {0x0A3D, "Corsair Virtuoso RGB Wireless SE", D::Headset, K::BragiBare, UsbCable},
        {0x0A64, "Corsair Virtuoso RGB Wireless XT", D::Headset, K::BragiBare, Receiver},
        {0x0A62, "Corsair Virtuoso RGB Wireless XT", D::Headset, K::BragiBare, UsbCable},
        {0x2A08, "Corsair Void v2 Wireless", D::Headset, K::VoidV2, Receiver},
        {0x2A02, "Corsair Virtuoso Max Wireless", D::Headset, K::VoidV2, Receiver},
        {0x0A97, "Corsair HS80 Max Wireless", D::Headset, K::VoidV2, Receiver},
    };
    return *models;
}

const CorsairModel* Find(std::optional<std::uint16_t> productId) {
    // An absent product id matches nothing; otherwise the first row with that id, found by linear
    // scan.
    if (!productId) return nullptr;
    for (const auto& model : Models())
        if (model.Pid == *productId) return &model;
    return nullptr;
}

std::string_view FamilyName(CorsairProtocolKind kind) {
    switch (kind) {
        case K::VoidElite: return "Corsair Void C9";
        case K::Hs80Usb: return "Corsair HS80 USB";
        case K::VoidV2: return "Corsair Void v2";
        case K::BragiFramed:
        case K::BragiBare:
        case K::BragiBareSession: return "Corsair Bragi";
    }
    // Only for values outside the enumerators.
    return "Corsair Bragi";
}

Frame EncodeVoidElite(int length) { return Encode(length, 2, {0xC9, 0x64}); }

Frame EncodeBragiFramed(int length, std::uint8_t target, std::uint8_t property) {
    return Encode(length, 4, {0x00, target, CMD_GetProperty, property});
}

Frame EncodeBragiBare(int length, std::uint8_t target, std::uint8_t property) {
    // A 65-byte collection gets report id 0x00 in front of the bare frame, so the fixed part grows
    // to five bytes.
    if (length == static_cast<int>(kFramedLength)) return Encode(length, 5, {0x00, 0x02, target, CMD_GetProperty, property});
    return Encode(length, 4, {0x02, target, CMD_GetProperty, property});
}

bool AllowsRequest(std::span<const std::uint8_t> r) {
    // Fewer than two bytes cannot hold even the Void Elite query.
    if (r.size() < 2) return false;
    // The Void Elite query passes at any length, as long as every byte after C9 64 is zero.
    if (r[0] == 0xC9 && r[1] == 0x64) return ZerosFrom(r, 2);
    // The three Bragi framings are each tied to one exact report length: 00 t 02 p at 65 bytes, 02
    // t 02 p at 64 bytes, and 00 02 t 02 p at 65 bytes.
    if (r.size() == kFramedLength && r[0] == 0x00 && IsGetProperty(r, 1)) return true;
    if (r.size() == kBareLength && r[0] == 0x02 && IsGetProperty(r, 1)) return true;
    return r.size() == kFramedLength && r[0] == 0x00 && r[1] == 0x02 && IsGetProperty(r, 2);
}

std::optional<VoidEliteStatus> TryDecodeVoidElite(std::span<const std::uint8_t> reply) {
    // Byte 0 echoes 0x64 and byte 3 must be 0xB1; byte 4 is the status and byte 2 the percentage.
    if (reply.size() < 5 || reply[0] != 0x64 || reply[3] != 0xB1) return std::nullopt;
    // Status 0 means the headset is off, so the percentage byte is not checked.
    if (reply[4] == 0) return VoidEliteStatus{.Off = true, .Percentage = 0, .Charging = ChargingState::Unknown};
    if (reply[2] > 100) return std::nullopt;
    // Status 4 and 5 are the two charging phases; 1 is running on battery.
    const bool charging = reply[4] == 4 || reply[4] == 5;
    // Example: 64 00 55 B1 04 decodes to 85 percent, charging; status 01 in place of 04 gives 85
    // percent, not charging.
    return VoidEliteStatus{.Off = false, .Percentage = reply[2],
                           .Charging = charging ? ChargingState::Charging : ChargingState::NotCharging};
}

std::optional<int> TryDecodeBragiValue(std::span<const std::uint8_t> reply, std::uint8_t index) {
    // The length is checked both before and after dropping the report id, since a bare frame needs
    // five bytes.
    if (reply.size() < 5) return std::nullopt;
    // A 65-byte reply carries report id 0 in front of the Bragi frame.
    if (reply.size() >= kFramedLength && reply[0] == 0x00) reply = reply.subspan(1);
    if (reply.size() < 5) return std::nullopt;
    // Receivers answer for the device behind them without repeating the index.
    if (index == 1 && reply[0] == 0x01 && reply[1] == 0x02 && reply[2] == 0x00) return Le16(reply, 3);
    // The general shape is 01, index, 02, 00, then the value. Example: 01 00 02 00 E8 03 for index
    // 0 gives 1000.
    if (reply.size() >= 6 && reply[0] == 0x01 && reply[1] == index && reply[2] == 0x02 && reply[3] == 0x00)
        return Le16(reply, 4);
    // Any other leading bytes, such as a reply to a different request, yield no value.
    return std::nullopt;
}

std::optional<int> TryDecodeBragiBattery(std::span<const std::uint8_t> reply, std::uint8_t index, bool zeroInvalid) {
    const auto value = TryDecodeBragiValue(reply, index);
    // An absent value, one above 1000 tenths, or zero where the caller marks zero invalid gives no
    // level.
    if (!value || *value > kMaxTenths || (zeroInvalid && *value == 0)) return std::nullopt;
    // Integer division truncates: 955 tenths reads as 95 percent.
    return *value / 10;
}

std::optional<ChargingState> TryDecodeBragiCharge(std::span<const std::uint8_t> reply, std::uint8_t index) {
    const auto value = TryDecodeBragiValue(reply, index);
    // An absent value compares unequal to both 1 and 2, so an undecodable reply, or any other
    // value, gives nullopt.
    if (value == 1) return ChargingState::Charging;
    if (value == 2) return ChargingState::NotCharging;
    return std::nullopt;
}

}  // namespace Tovra::Core::Adapters::CorsairProtocol
