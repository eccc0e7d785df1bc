/*
 * Matches HID collections to the rows of DomesticMouseStatus::Table, turns the matches into one
 * target per receiver, decodes the status reports those collections send, and copies the status
 * bytes out for diagnostics. Match is the single gate: Detect calls it both to filter the
 * inventory and to fetch a kept collection's row. CopyDiagnosticFields runs Decode first, so it
 * copies only bytes from a report that decodes. Decode branches on the row: the feature row reads
 * byte 9, 1D57 rows go through DecodeBeken and its model-code table, Incott reads byte 1, and the
 * remaining input rows read bytes 7 and 8.
 */
#include "core/adapters/receivers/DomesticMouseStatus.h"

#include <algorithm>
#include <array>

#include "core/Text.h"
#include "core/adapters/AdapterPattern.h"

namespace Tovra::Core::Adapters {

namespace {

constexpr std::uint16_t kBeken = 0x1D57;
constexpr std::uint16_t kIncott = 0x093A;
constexpr std::uint16_t kInphic = 0xFA65;
constexpr const char* kSourceLabel = "2.4G 无线接收器";

// Pairs the model code found in byte 1 of a 1D57 report with the name DecodeBeken reports for it.
struct BekenModel {
    std::uint8_t Code;
    const char* Name;
};
constexpr std::array kBekenModels{
    BekenModel{0x07, "ATTACK SHARK X11 SE"}, BekenModel{0x10, "ATTACK SHARK R1 / X6"},
    BekenModel{0x20, "Delux M600 Pro"},      BekenModel{0x4D, "ATTACK SHARK X3"},
    BekenModel{0x4E, "ATTACK SHARK X3 Max"}, BekenModel{0x55, "ATTACK SHARK X11"},
    BekenModel{0x85, "ATTACK SHARK X6"},     BekenModel{0xBE, "ATTACK SHARK X11 Pro"},
};

// These two models report their level in tenths in byte 4.
bool ReportsTenths(std::uint8_t code) { return code == 0x10 || code == 0x85; }

// Builds a valid report. Every invalid outcome is instead the default-constructed {} returned by
// the decoders.
DomesticStatusReport Valid(std::optional<std::string> name, ChargingState charging, std::optional<int> percentage) {
    return DomesticStatusReport{true, std::move(name), charging, percentage};
}

// An absent id list accepts any report id. Otherwise the comma-separated entries are compared
// case-insensitively with Hex2's text for the id, without trimming spaces.
bool ListsReportId(const std::optional<std::string>& ids, std::uint8_t reportId) {
    if (!ids) return true;
    const auto wanted = Hex2(reportId);
    std::string_view rest = *ids;
    // substr(0, npos) takes the last entry whole. The loop returns after testing it, so it always
    // ends.
    for (;;) {
        const auto comma = rest.find(',');
        if (EqualsIgnoreCase(rest.substr(0, comma), wanted)) return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

// Copies indices first..last inclusive and stops at the end of the shorter span, so a short report
// copies only the bytes it has.
void CopyRange(std::span<const std::uint8_t> from, std::span<std::uint8_t> to, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i <= last && i < from.size() && i < to.size(); ++i) to[i] = from[i];
}

}  // namespace

const DomesticMouseStatus* DomesticMouseStatus::Match(const HidInterface& c) {
    const auto* row = Find(c.VendorId, c.ProductId);
    // Bluetooth nodes are refused even when both ids match a row.
    if (!row || c.BluetoothHid || c.Bus == HidBus::Bluetooth) return nullptr;
    if (!row->MatchesCollection(c.UsagePage, c.Usage, c.InterfaceNumber, c.InputLength.value_or(0),
                                c.FeatureLength.value_or(0)))
        return nullptr;
    // The feature row is checked against the collection's feature report ids, and the input rows
    // against its input report ids.
    return ListsReportId(row->Feature ? c.FeatureReportIds : c.InputReportIds, row->ReportId) ? row : nullptr;
}

std::vector<DeviceTarget> DomesticMouseStatus::Detect(const DeviceInventory& inventory, bool feature) {
    std::vector<HidInterface> matching;
    for (const auto& c : inventory.Hid) {
        const auto* row = Match(c);
        // Only rows of the requested kind are gathered, so the input and feature detections never
        // yield the same collection.
        if (row && row->Feature == feature) matching.push_back(c);
    }
    std::vector<DeviceTarget> targets;
    for (const auto& group : AdapterPattern::GroupByReceiver(matching)) {
        if (group.size() != 1) continue;
        const auto& c = group.front();
        // Match cannot return nullptr here, because this collection already passed it in the loop
        // above.
        const auto& model = Match(c)->Model;
        // The id joins the row's adapter prefix with the receiver id. The slot is always "0", and
        // passive reports are flagged only for the input rows.
        targets.push_back(DeviceTarget{
            .Device = DeviceIdentity{.Id = model.AdapterPrefix + c.ReceiverId,
                                     .Name = model.Model,
                                     .Kind = model.Kind,
                                     .Source = AdaptationSource::Catalog,
                                     .Verification = model.Verification,
                                     .Connection = DeviceConnection::Receiver,
                                     .UsesPassiveBatteryReports = !feature,
                                     .SourceLabel = kSourceLabel},
            .Endpoint = c,
            .Slot = "0"});
    }
    return targets;
}

bool DomesticMouseStatus::IsEmptyFeatureBuffer(std::span<const std::uint8_t> report) noexcept {
    // A report of zero or one byte has no body to judge, so it is not treated as empty.
    if (report.size() <= 1) return false;
    const auto body = report.subspan(1);
    return std::all_of(body.begin(), body.end(), [](std::uint8_t b) { return b == 0x00; }) ||
           std::all_of(body.begin(), body.end(), [](std::uint8_t b) { return b == 0xFF; });
}

DomesticStatusReport DomesticMouseStatus::Decode(std::span<const std::uint8_t> report) const {
    // MinimumLength is clamped to at least 1, which keeps report[0] readable even for a row whose
    // minimum is 0.
    if (report.size() < static_cast<std::size_t>(std::max(MinimumLength, 1)) || report[0] != ReportId) return {};
    if (Feature) {
        // A receiver whose mouse sleeps answers with an empty buffer, not with 0 %.
        if (IsEmptyFeatureBuffer(report) || report.size() < 10 || report[9] > 100) return {};
        // Feature reports carry no charging state, so Charging stays Unknown and only the level in
        // byte 9 is used.
        return Valid(std::nullopt, ChargingState::Unknown, report[9]);
    }
    if (Model.VendorId == kBeken) return DecodeBeken(report);
    if (Model.VendorId == kIncott) {
        if (report.size() < 2) return {};
        const std::uint8_t level = report[1];
        if (level <= 100) return Valid(std::nullopt, ChargingState::NotCharging, level);
        // The charging range subtracts 0x80; for example, 0xB2 reads as 50 % charging. Bytes 0x65
        // to 0x7F and anything above 0xE4 are invalid.
        if (level >= 0x80 && level <= 0xE4) return Valid(std::nullopt, ChargingState::Charging, level - 0x80);
        return {};
    }
    // Covers the input rows that are neither 1D57 nor Incott. Byte 7 must be 1 or 2, and 2 means
    // charging.
    if (report.size() < 9 || (report[7] != 1 && report[7] != 2) || report[8] > 100) return {};
    return Valid(std::nullopt, report[7] == 2 ? ChargingState::Charging : ChargingState::NotCharging, report[8]);
}

DomesticStatusReport DomesticMouseStatus::DecodeBeken(std::span<const std::uint8_t> report) const {
    // Callable on any span: the model code, marker and state take bytes 1 to 3, a level byte 4.
    if (report.size() < 4 || report[2] != 0x40) return {};
    const std::uint8_t code = report[1];
    std::optional<std::string> name;
    // The Inphic row accepts four codes and names the report after its own catalog model. Other
    // 1D57 rows look the code up in kBekenModels.
    if (Model.ProductId == kInphic) {
        if (code == 0x90 || code == 0x93 || code == 0x95 || code == 0x99) name = Model.Model;
    } else {
        for (const auto& m : kBekenModels)
            if (m.Code == code) name = m.Name;
    }
    if (!name) return {};
    // Byte 4 is optional here, because states 2 and 3 decode without a level.
    const auto level = report.size() >= 5 ? std::optional<int>(report[4]) : std::nullopt;
    if (ReportsTenths(code)) {
        if (!level || *level < 1 || *level > 10) return {};
        // Scales the tenths reading; for example, byte 4 = 7 gives 70 %. The tenths models ignore
        // the state byte.
        return Valid(std::move(name), ChargingState::Unknown, *level * 10);
    }
    switch (report[3]) {
        case 1:
            if (!level || *level < 1 || *level > 100) return {};
            return Valid(std::move(name), ChargingState::NotCharging, *level);
        case 2:
            // The X3 Max says "charging" with this state, the others "full".
            if (code == 0x4E) return Valid(std::move(name), ChargingState::Charging, std::nullopt);
            // A full state reports 100 % without reading byte 4.
            return Valid(std::move(name), ChargingState::Full, 100);
        case 3: return Valid(std::move(name), ChargingState::Charging, std::nullopt);
        default: return {};
    }
}

void DomesticMouseStatus::CopyDiagnosticFields(std::span<const std::uint8_t> report,
                                               std::span<std::uint8_t> destination) const {
    if (report.empty() || destination.empty()) return;
    destination[0] = report[0];
    // The report id is copied even when the report does not decode.
    if (!Decode(report).Valid) return;
    if (Feature) {
        CopyRange(report, destination, 9, 9);
    } else if (Model.VendorId == kBeken) {
        CopyRange(report, destination, 1, 3);
        // Byte 4 is copied only when Decode read it, which is for the tenths models or state 1.
        if (ReportsTenths(report[1]) || report[3] == 1) CopyRange(report, destination, 4, 4);
    } else if (Model.VendorId == kIncott) {
        CopyRange(report, destination, 1, 1);
    } else {
        CopyRange(report, destination, 7, 8);
    }
}

}  // namespace Tovra::Core::Adapters
