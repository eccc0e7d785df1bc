/*
 * Builds and checks HID++ frames and decodes battery replies. Every feature frame goes through
 * Encode, which fixes the 20-byte long layout. GetFeature asks the root feature for a feature's
 * index under a software id unique to that feature. ReadFeature and EncodeRegister accept only the
 * rows of their whitelists. The predicates check a reply's shape and whether it answers a given
 * request. BatteryQuery joins these pieces: Request builds the allowed read, TryBattery decodes
 * the reply by feature or register, and Summary renders the bytes TryBattery uses.
 */
#include "core/adapters/logitech/HidppProtocol.h"

#include "core/Errors.h"
#include "core/Text.h"

namespace Tovra::Core::Adapters {

namespace P = LogitechHidppProtocol;

std::string ToString(HidppFeature feature) {
    switch (feature) {
        case HidppFeature::DeviceInfo: return "DeviceInfo";
        case HidppFeature::DeviceName: return "DeviceName";
        case HidppFeature::Battery: return "Battery";
        case HidppFeature::Voltage: return "Voltage";
        case HidppFeature::Unified: return "Unified";
        case HidppFeature::Adc: return "Adc";
    }
    return std::to_string(static_cast<unsigned>(feature));
}

namespace LogitechHidppProtocol {

namespace {

constexpr const char* kFeatureRefused = "HID++ 查询超出只读白名单";
constexpr const char* kRegisterRefused = "HID++ 寄存器查询超出只读白名单";

// The software id of each root-feature lookup: one per feature, so a late lookup reply cannot be
// taken for the answer to another lookup.
std::optional<std::uint8_t> LookupSoftwareId(HidppFeature feature) {
    switch (feature) {
        case HidppFeature::DeviceInfo: return 0x0E;
        case HidppFeature::DeviceName: return 0x0B;
        case HidppFeature::Battery: return 0x0C;
        case HidppFeature::Voltage: return 0x0D;
        case HidppFeature::Unified: return 0x0A;
        case HidppFeature::Adc: return 0x0F;
    }
    // Any id outside the six gets nothing, and GetFeature then refuses it.
    return std::nullopt;
}

// The whitelist of feature reads: (feature, function) and the highest parameter allowed.
struct AllowedRead {
    HidppFeature Feature;
    std::uint8_t Function;
    std::uint8_t MaxParameter;
};
// A read passes when any row matches its feature and function and the parameter is at most
// MaxParameter. Only DeviceName function 1 may carry a nonzero parameter.
constexpr AllowedRead kAllowedReads[] = {
    {HidppFeature::DeviceInfo, 0, 0}, {HidppFeature::Battery, 0, 0},    {HidppFeature::Voltage, 0, 0},
    {HidppFeature::Adc, 0, 0},        {HidppFeature::Unified, 0, 0},    {HidppFeature::Unified, 1, 0},
    {HidppFeature::DeviceName, 0, 0}, {HidppFeature::DeviceName, 2, 0},
    {HidppFeature::DeviceName, 1, 63},  // index of the first name character wanted
};

}  // namespace

Frame Encode(std::uint8_t deviceIndex, std::uint8_t featureIndex, std::uint8_t function, std::uint8_t p0,
             std::uint8_t p1, std::uint8_t p2, std::uint8_t softwareId) {
    if (!IsDeviceAddress(deviceIndex)) throw ArgumentOutOfRangeError("slot", "HID++ 设备索引只能是 1 到 6 或 0xFF");
    // Function and software id share byte 3 as its high and low nibble, so each must fit in four
    // bits. For example, function 1 with software id 0x0A gives 0x1A.
    if (function > 0x0F || softwareId > 0x0F) throw ArgumentOutOfRangeError("function", kFeatureRefused);
    // Bytes 7 to 19 stay zero.
    Frame frame(LongLength, 0);
    frame[0] = LongReportId;
    frame[1] = deviceIndex;
    frame[2] = featureIndex;
    frame[3] = static_cast<std::uint8_t>((function << 4) | softwareId);
    frame[4] = p0;
    frame[5] = p1;
    frame[6] = p2;
    return frame;
}

Frame GetFeature(std::uint8_t deviceIndex, HidppFeature feature) {
    const auto softwareId = LookupSoftwareId(feature);
    if (!softwareId) throw ArgumentOutOfRangeError("feature", kFeatureRefused);
    const auto id = static_cast<std::uint16_t>(feature);
    // The feature id goes big-endian into the parameters, so 0x1004 becomes 0x10 and then 0x04.
    return Encode(deviceIndex, RootFeatureIndex, 0, static_cast<std::uint8_t>(id >> 8),
                  static_cast<std::uint8_t>(id & 0xFF), 0, *softwareId);
}

Frame ReadFeature(std::uint8_t deviceIndex, HidppFeature feature, std::uint8_t featureIndex, std::uint8_t function,
                  std::uint8_t parameter) {
    bool allowed = false;
    for (const auto& read : kAllowedReads)
        allowed = allowed || (read.Feature == feature && read.Function == function && parameter <= read.MaxParameter);
    // The index check keeps a read from addressing the root feature (index 0) or an index outside
    // the feature ranges.
    if (!allowed || !IsFeatureIndex(featureIndex)) throw ArgumentOutOfRangeError("function", kFeatureRefused);
    return Encode(deviceIndex, featureIndex, function, parameter, 0, 0, FeatureSoftwareId);
}

Frame EncodeRegister(std::uint8_t deviceIndex, std::uint8_t subId, std::uint8_t reg) {
    // Pairing info may be read only from DirectDevice, the receiver itself.
    const bool registerAllowed = reg == REG_BatteryLevel || reg == REG_BatteryPercent ||
                                 (reg == REG_PairingInfo && deviceIndex == DirectDevice);
    if (!IsDeviceAddress(deviceIndex) || subId != SUB_GetShortRegister || !registerAllowed)
        throw ArgumentOutOfRangeError("register", kRegisterRefused);
    // This is a 7-byte short report with a zero payload.
    return Frame{ShortReportId, deviceIndex, subId, reg, 0, 0, 0};
}

Frame Ping(std::uint8_t deviceIndex, std::uint8_t data) {
    // Byte 3 becomes 0x1A, the value IsPing looks for. `data` lands in byte 6, where Matches
    // expects the echo.
    return Encode(deviceIndex, RootFeatureIndex, PingFunction, 0, 0, data, FeatureSoftwareId);
}

bool IsDeviceAddress(std::uint8_t deviceIndex) noexcept {
    return (deviceIndex >= 1 && deviceIndex <= 6) || deviceIndex == DirectDevice;
}

bool IsFeatureIndex(std::uint8_t featureIndex) noexcept {
    // Index 0x00 (root) is excluded, as are 0x80 to 0x8F and 0xF0 to 0xFF, which include the sub
    // ids 0x81, 0x8F and 0xFF.
    return (featureIndex >= 0x01 && featureIndex <= 0x7F) || (featureIndex >= 0x90 && featureIndex <= 0xEF);
}

// A long id needs exactly 20 bytes, while a short id may come in 7 or 20.
bool HasReportShape(std::span<const std::uint8_t> frame) noexcept {
    if (frame.empty()) return false;
    if (frame[0] == LongReportId) return frame.size() == LongLength;
    if (frame[0] == ShortReportId) return frame.size() == ShortLength || frame.size() == LongLength;
    return false;
}

bool IsPing(std::span<const std::uint8_t> request) noexcept {
    return request.size() >= 4 && request[2] == RootFeatureIndex && request[3] == ((PingFunction << 4) | FeatureSoftwareId);
}

bool IsErrorReply(std::span<const std::uint8_t> reply) noexcept {
    return reply.size() >= 3 && (reply[2] == SUB_Hidpp10Error || reply[2] == SUB_Hidpp20Error);
}

bool Matches(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request) noexcept {
    if (!HasReportShape(reply) || request.size() < 4 || reply[1] != request[1]) return false;
    // An error reply repeats the failed request's bytes 2 and 3 in its bytes 3 and 4.
    // HasReportShape already guarantees seven bytes, so reading byte 4 stays in range.
    if (IsErrorReply(reply)) return reply[3] == request[2] && reply[4] == request[3];
    if (reply[2] != request[2] || reply[3] != request[3]) return false;
    // A ping reply must also echo byte 6, so a late reply to a ping with other data is rejected.
    return !IsPing(request) || (request.size() >= 7 && reply[6] == request[6]);
}

std::optional<std::uint8_t> Error(std::span<const std::uint8_t> reply) noexcept {
    if (reply.size() < ShortLength || !IsErrorReply(reply)) return std::nullopt;
    return reply[5];
}

std::optional<std::uint8_t> LegacyError(std::span<const std::uint8_t> reply) noexcept {
    // Only the HID++ 1.0 error sub id counts here, not 0xFF.
    if (reply.size() < ShortLength || reply[2] != SUB_Hidpp10Error) return std::nullopt;
    return reply[5];
}

bool IsUnreachable(std::span<const std::uint8_t> reply) noexcept {
    const auto error = LegacyError(reply);
    // A non-error reply gives nullopt, which equals neither code, so the result is false.
    return error == ERR_ConnectFail || error == ERR_ResourceError;
}

// Only the error sub id is checked here; whether the reply answers the request is left to Matches.
bool IsSuccess(std::span<const std::uint8_t> reply) noexcept { return reply.size() >= 3 && !IsErrorReply(reply); }

std::optional<RegisterBattery> TryRegisterBattery(std::span<const std::uint8_t> reply, std::uint8_t reg) noexcept {
    if (!HasReportShape(reply) || reply[2] != SUB_GetShortRegister || reply[3] != reg) return std::nullopt;
    RegisterBattery result{.Percentage = 0, .IsEstimated = reg == REG_BatteryLevel, .Charging = ChargingState::Unknown};
    if (reg == REG_BatteryLevel) {
        // The four coarse steps map 1→5, 3→20, 5→50 and 7→100. Any other value rejects the reply.
        switch (reply[4]) {
            case 1: result.Percentage = 5; break;
            case 3: result.Percentage = 20; break;
            case 5: result.Percentage = 50; break;
            case 7: result.Percentage = 100; break;
            default: return std::nullopt;
        }
        const auto status = reply[5];
        // The 0x21 test comes first, so status 0x23 reads as Charging. A status that matches
        // neither mask and is not zero leaves the state Unknown.
        if ((status & 0x21) == 0x21) result.Charging = ChargingState::Charging;
        else if ((status & 0x22) == 0x22) result.Charging = ChargingState::Full;
        else if (status == 0) result.Charging = ChargingState::NotCharging;
        return result;
    }
    if (reg == REG_BatteryPercent) {
        result.Percentage = reply[4];
        // The top two bits of byte 6 give the state. For example, 0x80 >> 6 = 2 gives Full, and 3
        // rejects the reply.
        switch (reply[6] >> 6) {
            case 0: result.Charging = ChargingState::NotCharging; break;
            case 1: result.Charging = ChargingState::Charging; break;
            case 2: result.Charging = ChargingState::Full; break;
            default: return std::nullopt;
        }
        // The range check comes after the charging bits, so either can reject the reply.
        if (result.Percentage > 100) return std::nullopt;
        return result;
    }
    return std::nullopt;
}

std::optional<ConnectionEvent> TryParseConnectionEvent(std::span<const std::uint8_t> report) noexcept {
    // Only short reports about slots 1 to 6 count as events.
    if (!HasReportShape(report) || report[0] != ShortReportId || report[1] < 1 || report[1] > 6) return std::nullopt;
    if (report[2] == SUB_DeviceDisconnected) return ConnectionEvent{report[1], false};
    // Bit 6 of byte 4 set means disconnected. For example, byte 4 = 0x40 gives Connected = false.
    // A zero byte 3 is ignored.
    if (report[2] == SUB_ConnectionState && report[3] != 0) return ConnectionEvent{report[1], (report[4] & 0x40) == 0};
    return std::nullopt;
}

DeviceKind NameKind(std::uint8_t deviceType) noexcept {
    switch (deviceType) {
        case 0:
        case 2: return DeviceKind::Keyboard;
        case 3:
        case 5: return DeviceKind::Mouse;
        case 8: return DeviceKind::Headset;
        default: return DeviceKind::Other;
    }
}

ChargingState Charging(std::uint8_t status, bool slowChargingCounts) noexcept {
    switch (status) {
        case 0: return ChargingState::NotCharging;
        case 1:
        case 2: return ChargingState::Charging;
        case 3: return ChargingState::Full;
        // Status 4 counts as charging only when the caller asks for it: the Battery feature passes
        // true and Unified passes false.
        case 4: return slowChargingCounts ? ChargingState::Charging : ChargingState::Unknown;
        default: return ChargingState::Unknown;
    }
}

std::optional<int> EstimateVoltage(std::int32_t millivolts) noexcept {
    // Voltages from 3200 to 3500 give 0, and from 4200 to 4380 give 100. Between them the scale is
    // linear with rounding to nearest. For example, 3850 gives (35000 + 350) / 700 = 50. Anything
    // outside 3200 to 4380 is rejected.
    if (millivolts < 3200 || millivolts > 4380) return std::nullopt;
    if (millivolts <= 3500) return 0;
    if (millivolts >= 4200) return 100;
    return ((millivolts - 3500) * 100 + 350) / 700;
}

}  // namespace LogitechHidppProtocol

std::string BatteryQuery::Label() const {
    if (IsRegister()) return "寄存器 " + Hex2(Register);
    return Hex4(static_cast<unsigned>(Feature));
}

P::Frame BatteryQuery::Request(std::uint8_t deviceIndex) const {
    if (IsRegister()) return P::EncodeRegister(deviceIndex, P::SUB_GetShortRegister, Register);
    // Unified is read through its status function 1, and every other feature through function 0.
    // ReadFeature throws on an index that is not allowed, zero included.
    const std::uint8_t function = Feature == HidppFeature::Unified ? 1 : 0;
    return P::ReadFeature(deviceIndex, Feature, Index, function, 0);
}

namespace {

std::optional<BatteryValue> VoltageStep(std::span<const std::uint8_t> reply, BatteryValue value) {
    // Millivolts are big-endian in bytes 4 and 5. For example, 0x0F 0x0A is 3850, which gives 50%.
    // A voltage out of range drops the whole value, charging state included.
    const int millivolts = (reply[4] << 8) | reply[5];
    value.Percentage = P::EstimateVoltage(millivolts);
    value.IsEstimated = value.Percentage.has_value();
    if (!value.Percentage) return std::nullopt;
    return value;
}

}  // namespace

std::optional<BatteryValue> BatteryQuery::TryBattery(std::span<const std::uint8_t> reply) const noexcept {
    BatteryValue value{};
    if (IsRegister()) {
        const auto decoded = P::TryRegisterBattery(reply, Register);
        if (!decoded) return std::nullopt;
        value.Percentage = decoded->Percentage;
        value.IsEstimated = decoded->IsEstimated;
        value.Charging = decoded->Charging;
        return value;
    }
    // Every feature decoder reads bytes 4 to 6.
    if (reply.size() < P::ShortLength) return std::nullopt;
    switch (Feature) {
        case HidppFeature::Battery: {
            const auto level = reply[4];
            if (level > 100) return std::nullopt;
            value.Charging = P::Charging(reply[6], true);
            // An unknown status byte rejects the whole reply, even when the level byte is valid.
            if (value.Charging == ChargingState::Unknown) return std::nullopt;
            if (level != 0) {
                value.Percentage = level;
                return value;
            }
            // Level 0 while charging or full: the device simply does not report a level then.
            if (value.Charging == ChargingState::NotCharging) return std::nullopt;
            // The value carries the charging state without a percentage.
            return value;
        }
        case HidppFeature::Unified: {
            // Bit 1 of Flags means byte 4 is an exact percentage. Otherwise byte 5 holds one of
            // the bits 1, 2, 4 and 8 for 5, 20, 50 and 100, and the level is marked as estimated.
            if (Flags & 0x02) {
                if (reply[4] > 100) return std::nullopt;
                value.Percentage = reply[4];
            } else {
                switch (reply[5]) {
                    case 1: value.Percentage = 5; break;
                    case 2: value.Percentage = 20; break;
                    case 4: value.Percentage = 50; break;
                    case 8: value.Percentage = 100; break;
                    default: return std::nullopt;
                }
                value.IsEstimated = true;
            }
            // Without flag bit 0 the charging state stays Unknown.
            if (Flags & 0x01) value.Charging = P::Charging(reply[6], false);
            return value;
        }
        case HidppFeature::Voltage: {
            const auto flags = reply[6];
            // With bit 7 set, the low three bits choose the state: 0 is charging, 1 full, 2 not
            // charging, and anything else unknown.
            if (flags & 0x80) {
                switch (flags & 0x07) {
                    case 0: value.Charging = ChargingState::Charging; break;
                    case 1: value.Charging = ChargingState::Full; break;
                    case 2: value.Charging = ChargingState::NotCharging; break;
                    default: value.Charging = ChargingState::Unknown; break;
                }
            } else {
                value.Charging = ChargingState::NotCharging;
            }
            return VoltageStep(reply, value);
        }
        case HidppFeature::Adc: {
            const auto flags = reply[6];
            if ((flags & 0x01) == 0) {
                // The headset's dongle answers for it: bit 0 clear means the headset is switched off.
                value.Link = LinkState::Offline;
                // The Offline value carries no percentage and no charging state.
                return value;
            }
            value.Charging = (flags & 0x02) ? ChargingState::Charging : ChargingState::NotCharging;
            return VoltageStep(reply, value);
        }
        // DeviceInfo and DeviceName carry no battery, so they decode to nothing.
        default: return std::nullopt;
    }
}

std::string BatteryQuery::Summary(std::span<const std::uint8_t> reply) const {
    auto byteAt = [&](std::size_t i) { return i < reply.size() ? Hex2(reply[i]) : std::string(); };
    // These are the bytes TryRegisterBattery reads. A byte beyond the reply prints as an empty
    // string.
    if (Register == P::REG_BatteryLevel) return byteAt(4) + " " + byteAt(5);
    if (Register == P::REG_BatteryPercent) return byteAt(4) + " " + byteAt(6);
    const std::size_t count =
        (Feature == HidppFeature::Unified && !reply.empty() && reply[0] == P::LongReportId) ? 4 : 3;
    std::string out;
    for (std::size_t i = 4; i < 4 + count && i < reply.size(); ++i) out += Hex2(reply[i]);
    return out;
}

std::string ToString(const BatteryQuery& query) {
    std::string out = "BatteryQuery { Feature = " + ToString(query.Feature) + ", Index = " + std::to_string(query.Index) +
                      ", Flags = " + std::to_string(query.Flags) + ", Register = " + std::to_string(query.Register) +
                      ", Fallback = " + (query.Fallback ? ToString(*query.Fallback) : std::string()) +
                      ", VoltageProbed = " + (query.VoltageProbed ? "True" : "False") + ", Label = " + query.Label() +
                      " }";
    return out;
}

}  // namespace Tovra::Core::Adapters
