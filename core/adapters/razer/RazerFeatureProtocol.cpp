/*
 * Builds and checks the 91-byte request and reply buffers for the mouse and keyboard table, and
 * looks rows up in it. Encode fills only the header bytes and the checksum. TryDecode and
 * IsForeignReply both start from the shared IsWellFormed shape, then sort a reply into ours,
 * another program's, or neither.
 */
#include "core/adapters/razer/RazerFeatureProtocol.h"

#include <algorithm>

#include "core/Errors.h"

namespace Tovra::Core::Adapters {

std::string ToString(const RazerFeatureModel& m) {
    return "RazerFeatureModel { Pid = " + std::to_string(m.Pid) + ", Name = " + std::string(m.Name) +
           ", Kind = " + std::string(Core::ToString(m.Kind)) + ", InterfaceNumber = " +
           std::to_string(m.InterfaceNumber) + ", TransactionId = " + std::to_string(m.TransactionId) +
           ", HasCharging = " + (m.HasCharging ? "True" : "False") + ", Connection = " +
           std::string(Core::ToString(m.Connection)) + ", SettleMs = " + std::to_string(m.SettleMs) + " }";
}

namespace RazerFeatureProtocol {

namespace {

// Evaluated at compile time by the static_assert below. Adjacent Pids must strictly rise, so a
// repeated Pid fails as well.
constexpr bool IsSortedUnique() {
    for (std::size_t i = 1; i < RazerFeatureTable::Rows.size(); ++i)
        if (RazerFeatureTable::Rows[i - 1].Pid >= RazerFeatureTable::Rows[i].Pid) return false;
    return true;
}
static_assert(IsSortedUnique(), "Find searches the table by halving: keep it ascending and free of repeats");

// The shape both the reply to our query and another program's reply share.
bool IsWellFormed(std::span<const std::uint8_t> r) noexcept {
    // The size is tested first, so Checksum never sees fewer than 89 bytes and cannot throw inside
    // this noexcept function.
    return r.size() == ReportLength && r[0] == 0x00 && r[1] >= STATUS_Busy && r[1] <= STATUS_NotSupported &&
           r[90] == 0x00 && r[89] == Checksum(r);
}

}  // namespace

std::span<const RazerFeatureModel> Models() noexcept { return RazerFeatureTable::Rows; }

const RazerFeatureModel* Find(std::optional<std::uint16_t> productId) noexcept {
    if (!productId) return nullptr;
    const auto& rows = RazerFeatureTable::Rows;
    const auto it = std::lower_bound(rows.begin(), rows.end(), *productId,
                                     [](const RazerFeatureModel& m, std::uint16_t pid) { return m.Pid < pid; });
    return it != rows.end() && it->Pid == *productId ? &*it : nullptr;
}

Report Encode(std::uint16_t pid, std::uint8_t query) {
    const auto* model = Find(pid);
    if (!model) throw ArgumentOutOfRangeError("pid", "不在雷蛇 90B 型号表中");
    if (query != CMD_BatteryLevel && !(query == CMD_ChargingState && model->HasCharging))
        throw ArgumentOutOfRangeError("query", "不是该型号的只读查询");
    Report request{};
    request[2] = model->TransactionId;
    request[6] = 0x02;
    request[7] = CommandClass;
    request[8] = query;
    // Computed last, after the header is set. Byte 2 lies outside the sum, so for 07:80 it is 0x02
    // ^ 0x07 ^ 0x80 = 0x85 whatever the transaction id.
    request[89] = Checksum(request);
    return request;
}

std::optional<Reply> TryDecode(std::span<const std::uint8_t> r, const RazerFeatureModel& model,
                               std::uint8_t command) noexcept {
    if (!IsWellFormed(r)) return std::nullopt;
    // A reply with a nonzero byte among 3..5 fails here, yet IsForeignReply still treats it as
    // ours, so it counts as neither answer nor foreign.
    if (r[2] != model.TransactionId || r[3] != 0 || r[4] != 0 || r[5] != 0 || r[6] != 0x02 || r[7] != CommandClass ||
        r[8] != command)
        return std::nullopt;
    return Reply{.Status = r[1], .Value = r[1] == STATUS_Success ? r[10] : std::uint8_t{0}};
}

bool IsForeignReply(std::span<const std::uint8_t> r, const RazerFeatureModel& model, std::uint8_t command) noexcept {
    if (!IsWellFormed(r)) return false;
    const bool ours = r[2] == model.TransactionId && r[7] == CommandClass && r[8] == command;
    // A well-formed frame whose bytes 6..8 are all zero is never foreign.
    return !ours && (r[6] != 0 || r[7] != 0 || r[8] != 0);
}

std::uint8_t Checksum(std::span<const std::uint8_t> frame) {
    if (frame.size() < 89) throw ArgumentOutOfRangeError("frame", "至少需要 89 字节");
    std::uint8_t sum = 0;
    for (std::size_t i = 3; i <= 88; ++i) sum ^= frame[i];
    return sum;
}

// Rounds to the nearest whole percent: raw 64 gives (6400 + 127) / 255 = 25. The int arithmetic
// peaks at 25627, far from overflow.
int Percentage(std::uint8_t raw) noexcept { return (raw * 100 + 127) / 255; }

ChargingState Charging(std::uint8_t value) noexcept {
    switch (value) {
        case 0x00: return ChargingState::NotCharging;
        case 0x01: return ChargingState::Charging;
        default: return ChargingState::Unknown;
    }
}

}  // namespace RazerFeatureProtocol
}  // namespace Tovra::Core::Adapters
