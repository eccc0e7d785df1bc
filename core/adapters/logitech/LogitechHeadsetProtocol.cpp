/*
 * Builds and parses the 64-byte reports for the headsets in the model table. Encode works as the
 * whitelist. It returns fixed requests for three product/kind pairs with zero indexes, and
 * Centurion bridge, feature-index and read requests for 0x0AF7 and 0x0B18 with fixed index rules.
 * It throws ArgumentOutOfRangeError for anything else. TryCenturion and TryFixedBattery handle the
 * reply side: a frame is accepted only if its length is exact, its prefix belongs to the product
 * and its fields echo the request; otherwise they return nullopt, so callers use them both as
 * acceptance filters and as parsers. LegacyCharging maps the status byte of two of the fixed
 * replies.
 */
#include "core/adapters/logitech/LogitechHeadsetProtocol.h"

#include <algorithm>

#include "core/Errors.h"

namespace Tovra::Core::Adapters::LogitechHeadsetProtocol {

namespace {

constexpr const char* kRefused = "罗技耳机查询超出只读白名单";

// Zero-fills up to FrameLength; resize would cut a longer list, and every list passed here is
// shorter.
Frame Padded(std::initializer_list<std::uint8_t> bytes) {
    Frame frame(bytes);
    frame.resize(FrameLength, 0);
    return frame;
}

bool IsIndex(std::uint8_t index) { return index >= 1 && index <= 239; }

// The size test runs first, so std::equal never reads past the end of a short reply.
bool StartsWith(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

bool IsCenturionProduct(std::uint16_t productId) { return productId == 0x0AF7 || productId == 0x0B18; }

}  // namespace

// The prefixes are one or two bytes long, which moves every later Centurion offset by that length.
Frame Prefix(std::uint16_t productId) {
    if (productId == 0x0AF7) return {0x51};
    if (productId == 0x0B18) return {0x50, 0x23};
    throw ArgumentOutOfRangeError("pid", "不是 Centurion 耳机");
}

// Fixed requests are checked first. Kind 2 is a fixed request only for 0x0B1C and 0x0B21; for the
// two Centurion products kind 2 falls through to the Centurion read.
Frame Encode(std::uint16_t productId, int kind, std::uint8_t bridgeIndex, std::uint8_t featureIndex) {
    const bool fixed = (productId == 0x0AF7 && kind == KindFixed0AF7) || (productId == 0x0B1C && kind == 2) ||
                       (productId == 0x0B21 && kind == 2);
    if (fixed) {
        // Fixed frames carry no indexes, so any nonzero index throws with parameter "bridge".
        if (bridgeIndex != 0 || featureIndex != 0) throw ArgumentOutOfRangeError("bridge", kRefused);
        if (productId == 0x0AF7) return Padded({0x51, 0x08, 0x00, 0x03, 0x1A, 0x00, 0x03, 0x00, 0x04, 0x0A});
        if (productId == 0x0B1C) return Padded({0x02, 0x0C, 0x03, 0x00, 0x06, 0x0C});
        return Padded({0x50, 0x23, 0x0B, 0x00, 0x03, 0x1A, 0x00, 0x03, 0x00, 0x07, 0x0A});
    }
    if (!IsCenturionProduct(productId)) throw ArgumentOutOfRangeError("query", kRefused);
    Frame body;
    // Each Centurion kind allows exactly one index pattern: bridge needs both indexes 0,
    // feature-index needs a valid bridge and feature 0, and read needs both indexes valid. The
    // indexes are written into the body.
    if (kind == KindBridge && bridgeIndex == 0 && featureIndex == 0) {
        body = {0x05, 0x00, 0x00, 0x01, 0x00, 0x03};
    } else if (kind == KindFeatureIndex && IsIndex(bridgeIndex) && featureIndex == 0) {
        body = {0x0A, 0x00, bridgeIndex, 0x11, 0x00, 0x05, 0x00, 0x00, 0x01, 0x01, 0x04};
    } else if (kind == KindRead && IsIndex(bridgeIndex) && IsIndex(featureIndex)) {
        body = {0x08, 0x00, bridgeIndex, 0x11, 0x00, 0x03, 0x00, featureIndex, 0x01};
    } else {
        throw ArgumentOutOfRangeError("query", kRefused);
    }
    // The frame is the prefix, then the body, then zeros. For example, the 0x0B18 bridge request
    // is 50 23 05 00 00 01 00 03 followed by 56 zero bytes.
    auto frame = Prefix(productId);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.resize(FrameLength, 0);
    return frame;
}

// Expected layout: the prefix (p bytes), a length byte L at reply[p], 0x00 at reply[p+1], then L -
// 1 payload bytes starting at p + 2.
std::optional<Frame> TryCenturion(std::span<const std::uint8_t> reply, std::uint16_t productId, int kind,
                                  std::uint8_t bridgeIndex, std::uint8_t featureIndex) {
    if (!IsCenturionProduct(productId) || reply.size() != FrameLength) return std::nullopt;
    const auto prefix = Prefix(productId);
    if (!StartsWith(reply, prefix)) return std::nullopt;
    const std::size_t p = prefix.size();
    const std::size_t length = reply[p];
    // `length < 1` is tested first so that `length - 1` cannot wrap around. The payload must end
    // inside the frame: p + 2 + (L - 1) <= 64. With the two-byte prefix this allows L up to 61.
    if (length < 1 || length - 1 > 62 - p || reply[p + 1] != 0x00) return std::nullopt;
    const auto payload = reply.subspan(p + 2, length - 1);
    if (kind == KindBridge) {
        // A bridge reply payload starts 00 01 followed by a usable index; the returned frame
        // starts at that index.
        if (payload.size() < 3 || payload[0] != 0x00 || payload[1] != 0x01 || !IsIndex(payload[2])) return std::nullopt;
        return Frame(payload.begin() + 2, payload.end());
    }
    if (kind != KindFeatureIndex && kind != KindRead) return std::nullopt;
    // A feature-index payload needs at least 8 bytes and a read payload at least 10. Byte 0 must
    // echo the bridge and byte 5 the feature (0 for the feature-index request). Byte 3 must equal
    // the number of bytes after the first four. The result starts at byte 7, so a 10-byte read
    // payload yields 3 bytes.
    if (!IsIndex(bridgeIndex) || payload.size() < (kind == KindFeatureIndex ? 8u : 10u)) return std::nullopt;
    const std::uint8_t expectedFeature = kind == KindFeatureIndex ? 0 : featureIndex;
    if (payload[0] != bridgeIndex || payload[1] != 0x10 || payload[2] != 0x00 || payload[3] != payload.size() - 4 ||
        payload[4] != 0x00 || payload[5] != expectedFeature || payload[6] != 0x01)
        return std::nullopt;
    return Frame(payload.begin() + 7, payload.end());
}

// The layout depends on the product. For 0x0AF7 the percentage is at reply[10] and the status at
// reply[12]. For 0x0B21 they are at reply[12] and reply[13]. For 0x0B1C the header is checked with
// its length byte in 6..61, the percentage is at reply[6], and reply[8] holds its own 0/1 charging
// code. Other products always give nullopt.
std::optional<FixedBattery> TryFixedBattery(std::span<const std::uint8_t> reply, std::uint16_t productId) {
    if (reply.size() != FrameLength) return std::nullopt;
    FixedBattery battery;
    if (productId == 0x0AF7) {
        static constexpr std::uint8_t kStart[] = {0x51, 0x0B, 0x00, 0x03, 0x10, 0x00, 0x06, 0x00, 0x04, 0x0A};
        if (!StartsWith(reply, kStart)) return std::nullopt;
        battery = {reply[10], LegacyCharging(reply[12])};
    } else if (productId == 0x0B21) {
        static constexpr std::uint8_t kStart[] = {0x50, 0x23, 0x0B, 0x00, 0x03, 0x10, 0x00, 0x06, 0x00, 0x07, 0x0A};
        if (!StartsWith(reply, kStart)) return std::nullopt;
        battery = {reply[12], LegacyCharging(reply[13])};
    } else if (productId == 0x0B1C) {
        if (reply[0] != 0x02 || reply[1] != 0x0C || reply[2] < 6 || reply[2] > 61 || reply[3] != 0x00 ||
            reply[4] != 0x06 || (reply[5] != 0x00 && reply[5] != 0x0C))
            return std::nullopt;
        const auto charging = reply[8] == 0   ? ChargingState::NotCharging
                              : reply[8] == 1 ? ChargingState::Charging
                                              : ChargingState::Unknown;
        battery = {reply[6], charging};
    } else {
        return std::nullopt;
    }
    // For every product a percentage above 100 rejects the reply.
    if (battery.Percentage > 100) return std::nullopt;
    return battery;
}

// Used by the 0x0AF7 and 0x0B21 fixed replies: 0 means not charging, 2 means charging, and any
// other value means unknown.
ChargingState LegacyCharging(std::uint8_t value) noexcept {
    if (value == 0) return ChargingState::NotCharging;
    if (value == 2) return ChargingState::Charging;
    return ChargingState::Unknown;
}

}  // namespace Tovra::Core::Adapters::LogitechHeadsetProtocol
