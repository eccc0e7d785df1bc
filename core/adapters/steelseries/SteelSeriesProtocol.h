#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Enums.h"

// SteelSeries wireless receivers (vendor 0x1038): Arctis and Nova headsets, Rival 3 and Aerox mice.
// Every request is a two- or three-byte template zero-padded to the collection's output length;
// replies are input reports. The model table, the read-only whitelist and the pure decoders live
// here; the device catalog and the diagnostic report read them unchanged.
namespace Tovra::Core::Adapters {

// Selects the request, the decoder and, for Arctis7_2018 and ArctisProWireless, the two-step read.
// Nova7 to GameBuds share the request 00 B0 and differ only in how the reply is decoded.
enum class SteelSeriesProtocolKind : std::int32_t {
    Nova7 = 0,
    Nova7Discrete = 1,
    Nova5 = 2,
    Arctis7Plus = 3,
    GameBuds = 4,
    Arctis1 = 5,
    Arctis7_2018 = 6,
    Arctis7 = 7,
    Arctis9 = 8,
    ArctisProWireless = 9,
    NovaProWireless = 10,
    AeroxMouse = 11,
    Rival3Mouse = 12,
};

// One receiver model. `Interfaces` empty means any interface number; an absent usage page or usage
// is not compared.
struct SteelSeriesModel {
    std::uint16_t Pid = 0;
    std::string Name{};
    DeviceKind Kind = DeviceKind::Headset;
    SteelSeriesProtocolKind Protocol = SteelSeriesProtocolKind::Nova7;
    std::vector<std::uint8_t> Interfaces{};
    std::optional<std::uint16_t> UsagePage{};
    std::optional<std::uint16_t> Usage{};

    bool operator==(const SteelSeriesModel&) const = default;
};

// What one reply says. Not Recognised: the bytes answer no request of this kind (every other member
// then stays empty). Recognised but not Connected: the device behind the receiver is off or asleep.
struct SteelSeriesDecoded {
    bool Recognised = false;
    bool Connected = false;
    std::optional<int> Percentage{};  // present exactly when Connected
    bool IsEstimated = false;         // coarse steps rather than a percent value
    ChargingState Charging = ChargingState::Unknown;

    bool operator==(const SteelSeriesDecoded&) const = default;
};

namespace SteelSeriesProtocol {

// The 45 models, built once, never changed; no product id twice.
const std::vector<SteelSeriesModel>& Models();
// The first row of the product id; callers test the vendor id.
const SteelSeriesModel* Find(std::optional<std::uint16_t> productId);

// Row factories: a vendor collection on usage page 0xFFC0, usage 1, any interface.
SteelSeriesModel HeadsetB0(std::uint16_t productId, std::string name, SteelSeriesProtocolKind kind);
SteelSeriesModel Mouse(std::uint16_t productId, std::string name, SteelSeriesProtocolKind kind);

// `length` zero bytes with `requestTemplate` at the start. Throws TransportException(IoError,
// "报文未通过只读白名单") when the whitelist refuses the result, so nothing refused is ever written.
std::vector<std::uint8_t> Encode(int length, std::span<const std::uint8_t> requestTemplate);
// The read-only whitelist: exactly the listed requests, zero-padded to any length.
bool AllowsRequest(std::span<const std::uint8_t> request);

// The reply without a leading 00 report id when the command byte `expected` follows it; otherwise
// the reply unchanged.
std::span<const std::uint8_t> StripZeroReportId(std::span<const std::uint8_t> reply, std::uint8_t expected);

// Decoders. Pure, never fail; the Try forms reset their out value first.
SteelSeriesDecoded DecodeB0(std::span<const std::uint8_t> reply, SteelSeriesProtocolKind kind);
SteelSeriesDecoded DecodeArctis1(std::span<const std::uint8_t> reply);
SteelSeriesDecoded DecodeArctis7Level(std::span<const std::uint8_t> reply, bool zeroMeansOffline);
SteelSeriesDecoded DecodeArctis9(std::span<const std::uint8_t> reply);
SteelSeriesDecoded DecodeNovaPro(std::span<const std::uint8_t> reply);
SteelSeriesDecoded DecodeAerox(std::span<const std::uint8_t> reply);
SteelSeriesDecoded DecodeRival3(std::span<const std::uint8_t> reply);
bool TryDecodeArctis7Link(std::span<const std::uint8_t> reply, bool& connected);
bool TryDecodeProWirelessState(std::span<const std::uint8_t> reply, bool& connected);
bool TryDecodeProWirelessLevel(std::span<const std::uint8_t> reply, int& percentage);

// The protocol-family label of the catalog rows.
std::string_view FamilyName(SteelSeriesProtocolKind kind);

}  // namespace SteelSeriesProtocol
}  // namespace Tovra::Core::Adapters
