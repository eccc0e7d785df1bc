/*
 * Describes each receiver family's HID collection shape (usage page, optional usage, report
 * length, report id, channel) and matches collections against catalogue rows and generic families.
 * MouseReceiver::Matches combines ids, the family shape and a required interface number;
 * IsQueryable additionally needs an enabled row whose shape pins a usage. Candidates filters
 * Table() by exact ids, while MatchingGenericFamilies and GenericRoute build a route from shape
 * alone for kAtk collections. QueryEndpoint and InputEndpoint copy a collection with the report
 * ids and direction a session must use.
 */
#include "core/adapters/receivers/MouseReceiverCatalog.h"

#include <algorithm>
#include <array>

#include "core/DeviceCatalog.h"

namespace Tovra::Core::Adapters {

namespace {

constexpr std::uint16_t kGWolves = 0x33E4;
constexpr std::uint16_t kAtk = 0x373B;

bool IsXvi(MouseFamily family) { return family == MouseFamily::XviOld || family == MouseFamily::XviNew; }

struct AtkModel {
    std::uint8_t Cid;
    std::uint8_t Mid;
    const char* Model;
};

// Searched linearly by LookupAtkModel; the first (Cid, Mid) pair that matches wins, and different
// pairs may share a model name.
constexpr std::array kAtkModels{
    AtkModel{1, 3, "ATK A9 Ultimate"},   AtkModel{1, 8, "ATK F1 Ultimate 2.0"}, AtkModel{1, 31, "ATK A9 Mini +"},
    AtkModel{1, 52, "ATK A9 Mini +"},    AtkModel{2, 36, "ATK F1 Pro"},         AtkModel{2, 37, "ATK F1 Pro Max"},
    AtkModel{2, 42, "ATK F1 Ultimate"},  AtkModel{2, 43, "ATK X1 Ultra"},       AtkModel{2, 45, "ATK F1 Ultra"},
    AtkModel{2, 46, "ATK X1 Ultimate"},  AtkModel{2, 64, "ATK U2 Mini"},        AtkModel{2, 65, "ATK U2 Ultimate"},
    AtkModel{2, 66, "ATK U2 Ultra"},     AtkModel{2, 85, "ATK A9 Pro Max"},     AtkModel{2, 99, "ATK A9"},
    AtkModel{2, 100, "ATK U2 Pro Max"},
};

}  // namespace

// An empty usage, unread metadata or a different usage page never matches. Usage is compared only
// when the shape pins one. The Feature channel skips the input-length check; OutputInput checks
// the output length; both feature channels check the feature length.
bool MouseProtocolShape::Matches(const HidInterface& c) const {
    if (c.MetadataIssue != ReadIssue::None || c.UsagePage != UsagePage || !c.Usage) return false;
    if (Usage && c.Usage != Usage) return false;
    if (Channel != MouseChannel::Feature && c.InputLength != Length) return false;
    if (Channel == MouseChannel::OutputInput) return c.OutputLength == Length;
    return c.FeatureLength == Length;
}

HidInterface MouseProtocolShape::QueryEndpoint(const HidInterface& collection) const {
    auto copy = collection;
    // FeatureInput also goes through the feature-only branch, so only OutputInput sends output
    // reports.
    if (Channel == MouseChannel::OutputInput) {
        copy.RequiredOutputReportId = ReportId;
        copy.RequiredInputReportId = ReportId;
    } else {
        copy.FeatureOnly = true;
        copy.RequiredFeatureReportId = ReportId;
    }
    return copy;
}

// A read-only copy for listening on the input report id.
HidInterface MouseProtocolShape::InputEndpoint(const HidInterface& collection) const {
    auto copy = collection;
    copy.ReadOnly = true;
    copy.RequiredInputReportId = ReportId;
    return copy;
}

std::optional<MouseProtocolShape> MouseReceiver::Shape() const { return MouseReceiverCatalog::Shape(Family, VendorId); }

// A row's own interface number wins; XVI rows of vendor kGWolves default to interface 2.
std::optional<std::uint8_t> MouseReceiver::RequiredInterface() const {
    if (InterfaceNumber) return InterfaceNumber;
    if (VendorId == kGWolves && IsXvi(Family)) return std::uint8_t{2};
    return std::nullopt;
}

bool MouseReceiver::Matches(const HidInterface& c) const {
    // Generic rows skip the product check; a non-generic row without a product id never matches.
    if (!IsGeneric && (!ProductId || c.ProductId != ProductId)) return false;
    if (c.VendorId != VendorId) return false;
    const auto shape = Shape();
    if (!shape || !shape->Matches(c)) return false;
    const auto required = RequiredInterface();
    return !required || c.InterfaceNumber == required;
}

bool MouseReceiver::IsQueryable() const {
    const auto shape = Shape();
    // A CompxOut row of vendor kGWolves has a shape without a usage, so it is never queryable.
    return Enabled && shape && shape->Usage.has_value();
}

std::optional<MouseProtocolShape> MouseReceiverCatalog::Shape(MouseFamily family, std::uint16_t vendorId) {
    using C = MouseChannel;
    switch (family) {
        case MouseFamily::CompxOut:
            // The G-Wolves Compx receivers were seen with several usages: their shape pins none.
            return MouseProtocolShape{0xFF02, vendorId == kGWolves ? std::nullopt : std::optional<std::uint16_t>(0x0002),
                                      17, 0x08, C::OutputInput};
        case MouseFamily::CompxFeature: return MouseProtocolShape{0xFF04, std::nullopt, 17, 0x08, C::FeatureInput};
        case MouseFamily::BitMouse: return MouseProtocolShape{0xFF05, 0x0001, 64, 0x08, C::OutputInput};
        case MouseFamily::XviOld:
        case MouseFamily::XviNew: return MouseProtocolShape{0xFFFF, 0x0000, 65, 0x00, C::Feature};
        default: return std::nullopt;
    }
}

bool MouseReceiverCatalog::IsVendor(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId) {
    if (vendorId == kGWolves || vendorId == kAtk) return true;
    return IsListed(vendorId, productId);
}

std::vector<MouseReceiver> MouseReceiverCatalog::Candidates(std::optional<std::uint16_t> vendorId,
                                                            std::optional<std::uint16_t> productId) {
    std::vector<MouseReceiver> rows;
    // Missing ids return no rows.
    if (!vendorId || !productId) return rows;
    for (const auto& row : Table())
        if (row.VendorId == *vendorId && row.ProductId == productId) rows.push_back(row);
    return rows;
}

std::optional<std::string> MouseReceiverCatalog::LookupAtkModel(std::uint8_t cid, std::uint8_t mid) {
    for (const auto& m : kAtkModels)
        if (m.Cid == cid && m.Mid == mid) return std::string(m.Model);
    return std::nullopt;
}

const std::vector<MouseFamily>& MouseReceiverCatalog::GenericFamilies() {
    // The vector is never freed, so the reference stays valid during static destruction.
    static const auto* families = new std::vector<MouseFamily>{MouseFamily::CompxOut, MouseFamily::BitMouse, MouseFamily::XviOld,
                                                   MouseFamily::XviNew};
    return *families;
}

std::vector<MouseFamily> MouseReceiverCatalog::MatchingGenericFamilies(const HidInterface& c) {
    std::vector<MouseFamily> families;
    // Only vendors kGWolves and kAtk have generic families.
    if (c.MetadataIssue != ReadIssue::None || !c.VendorId || (*c.VendorId != kGWolves && *c.VendorId != kAtk))
        return families;
    const bool gWolves = *c.VendorId == kGWolves;
    for (const auto family : GenericFamilies()) {
        if (IsXvi(family) != gWolves) continue;  // G-Wolves speaks only XVI, ATK never
        const auto shape = Shape(family, *c.VendorId);
        if (!shape || !shape->Usage || !shape->Matches(c)) continue;
        // XVI also needs interface 2, as RequiredInterface does.
        if (IsXvi(family) && c.InterfaceNumber != 2) continue;
        families.push_back(family);
    }
    return families;
}

std::optional<MouseReceiver> MouseReceiverCatalog::GenericRoute(const HidInterface& c) {
    // Only kAtk products that are not disabled are routed generically.
    if (c.VendorId != kAtk || !c.ProductId || DeviceCatalog::FindDisabledPath(c.VendorId, c.ProductId))
        return std::nullopt;
    // A listed receiver is routed generically only while some row of it leaves the family open.
    const auto candidates = Candidates(c.VendorId, c.ProductId);
    if (!candidates.empty() && std::none_of(candidates.begin(), candidates.end(), [](const MouseReceiver& row) {
            return row.Family == MouseFamily::Unknown;
        }))
        return std::nullopt;
    const auto families = MatchingGenericFamilies(c);
    // Zero families, or more than one, give no route.
    if (families.size() != 1) return std::nullopt;
    MouseReceiver row{.Model = "ATK 鼠标", .VendorId = kAtk, .ProductId = c.ProductId, .Family = families.front(),
                      .Evidence = MouseEvidence::SingleSource, .Enabled = true,
                      .BitReply = BitMouseReply::WithoutChecksum, .ResolveModelByCidMid = true, .IsGeneric = true,
                      .InterfaceNumber = std::nullopt, .ExactCollectionOnly = false,
                      .Connection = DeviceConnection::Receiver};
    // CompxOut keeps the defaults: replies without checksum, with model resolution by Cid and Mid.
    if (row.Family == MouseFamily::CompxOut) return row;
    if (row.Family == MouseFamily::BitMouse) {
        // BitMouse detects its reply layout automatically and keeps the generic model name.
        row.BitReply = BitMouseReply::Auto;
        row.ResolveModelByCidMid = false;
        return row;
    }
    return std::nullopt;
}

}  // namespace Tovra::Core::Adapters
