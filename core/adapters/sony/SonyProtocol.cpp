/*
 * Holds the three fixed query frames and the tests that recognise event frames from the receiver.
 * HasEventHeader checks a possibly partial header, IsEvent adds the length and checksum checks,
 * IsReply matches bytes 6 to 10 against the query, and TryBattery reads the two battery fields.
 */
#include "core/adapters/sony/SonyProtocol.h"

#include "core/Errors.h"

namespace Tovra::Core::Adapters::SonyProtocol {

namespace {

constexpr std::array<Query, 3> kQueries{{
    {0x01, 0x00, 0xFC, 0x08, 0x96, 0xC3, 0x21, 0x01, 0x01, 0x01, 0x00, 0x7D},
    {0x01, 0x00, 0xFC, 0x08, 0x96, 0xC3, 0x41, 0x02, 0x01, 0x01, 0x00, 0x9E},
    {0x01, 0x00, 0xFC, 0x08, 0x96, 0xC3, 0x41, 0x04, 0x01, 0x01, 0x00, 0xA0},
}};

// Bytes 6 and 7 of each query's reply; bytes 8..10 are 10 01 00 for all three.
constexpr std::array<std::array<std::uint8_t, 2>, 3> kReplyKinds{{{0x12, 0x01}, {0x14, 0x02}, {0x14, 0x04}}};

// The 8-bit sum of bytes 4 to 10; the static_assert below checks each table entry's last byte
// against it at compile time.
constexpr std::uint8_t QuerySum(const Query& q) {
    unsigned sum = 0;
    for (std::size_t i = 4; i <= 10; ++i) sum += q[i];
    return static_cast<std::uint8_t>(sum);
}
static_assert(QuerySum(kQueries[0]) == kQueries[0][11] && QuerySum(kQueries[1]) == kQueries[1][11] &&
              QuerySum(kQueries[2]) == kQueries[2][11]);

void RequireQuery(int query) {
    if (query < 0 || query > 2) throw ArgumentOutOfRangeError("query", "只有 0、1、2 三个查询");
}

}  // namespace

Query Encode(int query) {
    RequireQuery(query);
    return kQueries[static_cast<std::size_t>(query)];
}

// Each test applies only if the run reaches that byte, so a short run that agrees so far still
// counts as a header.
bool HasEventHeader(std::span<const std::uint8_t> run) noexcept {
    if (run.empty() || run[0] != 0x04) return false;
    if (run.size() > 1 && run[1] != 0xFF) return false;
    if (run.size() > 2 && run[2] <= 8) return false;
    if (run.size() > 3 && run[3] != 0x00) return false;
    if (run.size() > 4 && run[4] != 0x96) return false;
    if (run.size() > 5 && run[5] != 0xC3) return false;
    return true;
}

std::uint8_t EventChecksum(std::span<const std::uint8_t> frame) noexcept {
    unsigned sum = 0;
    // Stops before the last byte, which holds the sum itself; bytes 0 to 2 are left out.
    for (std::size_t i = 3; i + 1 < frame.size(); ++i) sum += frame[i];
    return static_cast<std::uint8_t>(sum);
}

bool IsEvent(std::span<const std::uint8_t> frame) noexcept {
    // The minimum length is tested first, so the header check and the frame[2] read see a full
    // header.
    return frame.size() >= MinimumEventLength && HasEventHeader(frame) && frame.size() == frame[2] + 3u &&
           frame.back() == EventChecksum(frame);
}

bool IsReply(std::span<const std::uint8_t> frame, int query) {
    RequireQuery(query);
    // IsEvent guarantees at least 12 bytes, so indexes 6 to 10 are in range.
    if (!IsEvent(frame)) return false;
    const auto& kind = kReplyKinds[static_cast<std::size_t>(query)];
    return frame[6] == kind[0] && frame[7] == kind[1] && frame[8] == 0x10 && frame[9] == 0x01 && frame[10] == 0x00;
}

std::optional<Battery> TryBattery(std::span<const std::uint8_t> frame) noexcept {
    if (frame.size() != BatteryReplyLength || !IsReply(frame, QUERY_Battery)) return std::nullopt;
    // A charging flag above 01 or a percentage above 100 rejects the frame.
    if (frame[11] > 0x01 || frame[12] > 100) return std::nullopt;
    return Battery{.Percentage = frame[12],
                   .Charging = frame[11] == 0x01 ? ChargingState::Charging : ChargingState::NotCharging};
}

}  // namespace Tovra::Core::Adapters::SonyProtocol
