#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Enums.h"

namespace Tovra::Core::Adapters {

// The protocol family a receiver speaks.
enum class MouseFamily : std::int32_t { CompxOut = 0, CompxFeature = 1, BitMouse = 2, XviOld = 3, XviNew = 4, Unknown = 5 };
// How well a row is documented; nothing decides on it.
enum class MouseEvidence : std::int32_t { MultipleSources = 0, SingleSource = 1, Unverified = 2 };
// The reply layout of a BitMouse receiver.
enum class BitMouseReply : std::int32_t { WithoutChecksum = 0, WithChecksum = 1, Auto = 2 };

// How a family's request and reply travel.
enum class MouseChannel : std::int32_t {
    OutputInput = 0,   // request as an output report, reply as an input report
    FeatureInput = 1,  // request as a feature report, reply as an input report
    Feature = 2,       // request and reply as feature reports
};

// The vendor collection a protocol family talks through.
struct MouseProtocolShape {
    std::uint16_t UsagePage = 0;
    std::optional<std::uint16_t> Usage{};  // none: any usage fits, but such a shape is never queried
    std::uint16_t Length = 0;              // report id included
    std::uint8_t ReportId = 0;
    MouseChannel Channel = MouseChannel::OutputInput;

    bool operator==(const MouseProtocolShape&) const = default;

    bool Matches(const HidInterface& collection) const;
    // The copy opened for the request: feature-only for the feature channels, otherwise with the
    // output and input report ids required.
    HidInterface QueryEndpoint(const HidInterface& collection) const;
    // The read-only copy that receives the reply half of a FeatureInput pair.
    HidInterface InputEndpoint(const HidInterface& collection) const;
};

// One row of the receiver-family routing table.
struct MouseReceiver {
    std::string Model{};
    std::uint16_t VendorId = 0;
    std::optional<std::uint16_t> ProductId{};  // a row without one only records a model name
    MouseFamily Family = MouseFamily::Unknown;
    MouseEvidence Evidence = MouseEvidence::Unverified;
    bool Enabled = false;
    BitMouseReply BitReply = BitMouseReply::WithoutChecksum;
    bool ResolveModelByCidMid = false;
    bool IsGeneric = false;
    std::optional<std::uint8_t> InterfaceNumber{};
    bool ExactCollectionOnly = false;
    DeviceConnection Connection = DeviceConnection::Receiver;

    bool operator==(const MouseReceiver&) const = default;

    std::optional<MouseProtocolShape> Shape() const;
    // The G-Wolves XVI receivers talk only on interface 2 although the table pins none.
    std::optional<std::uint8_t> RequiredInterface() const;
    bool Matches(const HidInterface& collection) const;
    // Enabled, with a shape that pins a usage: only such a row is ever sent a request.
    bool IsQueryable() const;
};

// The 2.4 GHz receiver designs many small mouse brands share. The tables and IsListed are defined
// in the header: the device catalog and the registry's known-receiver test read them without
// linking the adapters. The routing lookups below them live with the adapters.
class MouseReceiverCatalog {
public:
    using CreditedRow = std::pair<MouseReceiver, std::string>;

    // 25 rows with their protocol-source credits, in order.
    static const std::vector<CreditedRow>& ListA() {
        static const auto* list = new std::vector<CreditedRow>([] {
            using F = MouseFamily;
            using E = MouseEvidence;
            return std::vector<CreditedRow>{
                Listed(0x3554, 0xF58A, "VXE R1 系列", F::CompxOut, E::MultipleSources, "atk-control / HaloBattery"),
                Listed(0x3554, 0xF505, "VXE / VGN 鼠标", F::CompxOut, E::MultipleSources,
                       "atk-control / HaloBattery / VGN HUB"),
                Listed(0x3554, 0xF58E, "VXE 鼠标", F::CompxOut, E::SingleSource, "mouse_tray 接收器记录"),
                Listed(0x373B, 0x1040, "MAD 鼠标", F::CompxOut, E::MultipleSources, "ATK HUB / HaloBattery"),
                Listed(0x373B, 0x1085, "VXE R1 SE+", F::CompxOut, E::SingleSource, "HaloBattery"),
                Listed(0x3554, 0xF5F7, "Scyrox V8", F::CompxOut, E::MultipleSources, "Scyrox S-center / HaloBattery"),
                Listed(0x3554, 0xF5F4, "Scyrox 鼠标", F::CompxOut, E::SingleSource, "Scyrox S-center"),
                Listed(0x3554, 0xF517, "Compx 方案鼠标", F::CompxOut, E::MultipleSources,
                       "Scyrox S-center / Control HUB / OpenMouse"),
                Listed(0x3554, 0xFB56, "VGN F2 Master", F::CompxOut, E::SingleSource, "VGN HUB"),
                Listed(0x3554, 0xFB3E, "VGN Y2 Ultra", F::CompxOut, E::SingleSource, "VGN HUB"),
                Listed(0x3554, 0xFB52, "VGN Y2 Master", F::CompxOut, E::SingleSource, "VGN HUB"),
                Listed(0x3554, 0xFB54, "VGN Y2 Pro Max", F::CompxOut, E::SingleSource, "VGN HUB"),
                Listed(0x3554, 0xFB58, "VGN Dragonfly 3 Master", F::CompxOut, E::SingleSource, "VGN HUB"),
                Listed(0x3554, 0xF503, "VGN 鼠标", F::CompxOut, E::SingleSource, "VGN HUB"),
                Listed(0x3554, 0xF50B, "VGN 鼠标", F::CompxOut, E::SingleSource, "VGN HUB"),
                Listed(0x3554, 0xF50D, "Compx 方案鼠标", F::CompxOut, E::MultipleSources, "Lamzu Aurora / Control HUB"),
                Listed(0x373E, 0x001E, "Lamzu Maya X 8K", F::XviNew, E::MultipleSources, "Lamzu Aurora / HaloBattery",
                       DeviceConnection::Receiver, 2),
                Listed(0x373E, 0x001D, "Lamzu Maya X 1K", F::XviNew, E::SingleSource, "Lamzu Aurora",
                       DeviceConnection::Receiver, 2),
                Listed(0x36A7, 0xA880, "WLmouse Beast X Max", F::XviNew, E::MultipleSources,
                       "WL MOUSE HUB / HaloBattery"),
                Listed(0x36A7, 0xA868, "WLmouse Beast X Mini Pro", F::XviNew, E::SingleSource, "WL MOUSE HUB"),
                Listed(0x36A7, 0xA883, "WLmouse Beast X", F::XviNew, E::SingleSource, "WL MOUSE HUB"),
                Listed(0x36A7, 0xA887, "WLmouse Beast X 接收器", F::XviNew, E::SingleSource, "HaloBattery"),
                Listed(0x36A7, 0xA882, "WLmouse 鼠标", F::XviNew, E::SingleSource, "WL MOUSE HUB"),
                Listed(0x2023, 0xF013, "MCHOSE A5 Pro Max 1K", F::XviNew, E::MultipleSources,
                       "HaloBattery / mchose-macos"),
                Listed(0x2023, 0xF015, "MCHOSE A5 Pro Max 4K", F::XviNew, E::MultipleSources,
                       "HaloBattery / mchose-macos"),
            };
        }());
        return *list;
    }

    // 13 rows with their credits, in order.
    static const std::vector<CreditedRow>& ListB() {
        static const auto* list = new std::vector<CreditedRow>([] {
            using F = MouseFamily;
            using E = MouseEvidence;
            constexpr auto Receiver = DeviceConnection::Receiver;
            constexpr auto Cable = DeviceConnection::UsbCable;
            const char* pulsar = "python-pulsar-mouse-tool / HaloBattery（MIT）";
            const char* hitscan = "hitscan-battery / HaloBattery（MIT）";
            const char* halo = "HaloBattery（MIT）";
            return std::vector<CreditedRow>{
                Listed(0x3554, 0xF508, "Pulsar X2 V2 Mini", F::CompxOut, E::MultipleSources, pulsar, Receiver),
                Listed(0x3554, 0xF507, "Pulsar X2 V2 Mini", F::CompxOut, E::MultipleSources, pulsar, Cable),
                Listed(0x3710, 0x5406, "Pulsar X2 CrazyLight Mini", F::CompxOut, E::MultipleSources, pulsar, Receiver),
                Listed(0x3710, 0x3414, "Pulsar X2 CrazyLight Mini", F::CompxOut, E::MultipleSources, pulsar, Cable),
                Listed(0x3770, 0x0300, "Hitscan Hyperlight 8K", F::CompxOut, E::MultipleSources, hitscan, Receiver),
                Listed(0x3770, 0x0200, "Hitscan Hyperlight", F::CompxOut, E::MultipleSources, hitscan, Receiver),
                Listed(0x3770, 0x0100, "Hitscan Hyperlight", F::CompxOut, E::MultipleSources, hitscan, Cable),
                Listed(0x3554, 0xF5DF, "Cougar Revenger Pro 4K", F::CompxOut, E::SingleSource, halo, Receiver),
                Listed(0x3554, 0xF5DE, "Cougar Revenger Pro 4K", F::CompxOut, E::SingleSource, halo, Cable),
                Listed(0x3554, 0xF5DC, "Cougar Revenger Pro", F::CompxOut, E::SingleSource, halo, Receiver),
                Listed(0x3554, 0xF55E, "Redragon M991", F::CompxOut, E::SingleSource, halo, Cable),
                Listed(0x1B1C, 0x2B2A, "Corsair Sabre v2 Pro Ultralight", F::CompxOut, E::SingleSource, halo, Receiver),
                Listed(0x258A, 0x2022, "Glorious Model O Wireless", F::XviNew, E::MultipleSources,
                       "GloriousBatteryMonitor / HaloBattery（MIT）", Receiver),
            };
        }());
        return *list;
    }

    // The full routing table: the main list (61 rows), then list A, then list B.
    static const std::vector<MouseReceiver>& Table() {
        static const auto* table = new std::vector<MouseReceiver>([] {
            std::vector<MouseReceiver> rows = MainList();
            for (const auto& [row, credit] : ListA()) rows.push_back(row);
            for (const auto& [row, credit] : ListB()) rows.push_back(row);
            return rows;
        }());
        return *table;
    }

    // True when the product id is present and some row has exactly this vendor and product id.
    static bool IsListed(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId) {
        if (!vendorId || !productId) return false;
        for (const auto& row : Table())
            if (row.VendorId == *vendorId && row.ProductId == productId) return true;
        return false;
    }

    // The shape of a family's collection for a vendor; none for Unknown.
    static std::optional<MouseProtocolShape> Shape(MouseFamily family, std::uint16_t vendorId);
    // ATK and G-Wolves vendors, or a listed pair.
    static bool IsVendor(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId);
    // The rows of exactly this pair, in table order.
    static std::vector<MouseReceiver> Candidates(std::optional<std::uint16_t> vendorId,
                                                 std::optional<std::uint16_t> productId);
    // The ATK model a Compx receiver names by its CID and MID.
    static std::optional<std::string> LookupAtkModel(std::uint8_t cid, std::uint8_t mid);
    // The families an unlisted ATK or G-Wolves collection may speak, in this order.
    static const std::vector<MouseFamily>& GenericFamilies();
    static std::vector<MouseFamily> MatchingGenericFamilies(const HidInterface& collection);
    // A made-up row for an unlisted ATK receiver whose collections fit exactly one family.
    static std::optional<MouseReceiver> GenericRoute(const HidInterface& collection);

private:
    static CreditedRow Listed(std::uint16_t vid, std::uint16_t pid, const char* model, MouseFamily family,
                              MouseEvidence evidence, const char* credit,
                              DeviceConnection connection = DeviceConnection::Receiver,
                              std::optional<std::uint8_t> interfaceNumber = std::nullopt) {
        return {MouseReceiver{.Model = model, .VendorId = vid, .ProductId = pid, .Family = family,
                              .Evidence = evidence, .Enabled = true, .BitReply = BitMouseReply::WithoutChecksum,
                              .ResolveModelByCidMid = false, .IsGeneric = false, .InterfaceNumber = interfaceNumber,
                              .ExactCollectionOnly = true, .Connection = connection},
                credit};
    }

    static std::vector<MouseReceiver> MainList() {
        using F = MouseFamily;
        using E = MouseEvidence;
        const auto row = [](std::uint16_t vid, std::optional<std::uint16_t> pid, const char* model, F family,
                            E evidence, bool enabled, bool resolve = false,
                            BitMouseReply reply = BitMouseReply::WithoutChecksum) {
            return MouseReceiver{.Model = model, .VendorId = vid, .ProductId = pid, .Family = family,
                                 .Evidence = evidence, .Enabled = enabled, .BitReply = reply,
                                 .ResolveModelByCidMid = resolve, .IsGeneric = false, .InterfaceNumber = std::nullopt,
                                 .ExactCollectionOnly = false, .Connection = DeviceConnection::Receiver};
        };
        const std::optional<std::uint16_t> none;
        const auto atk = [&](const char* model, F family) { return row(0x373B, none, model, family, E::Unverified, false); };
        const auto xviOld = [&](std::uint16_t pid, const char* model) {
            return row(0x33E4, pid, model, F::XviOld, E::SingleSource, true);
        };
        const auto xviNew = [&](std::uint16_t pid, const char* model) {
            return row(0x33E4, pid, model, F::XviNew, E::SingleSource, true);
        };
        return {
            row(0x373B, 0x101A, "ATK 鼠标", F::CompxOut, E::SingleSource, true, true),
            atk("ATK X1 Pro Max", F::CompxOut),
            atk("ATK X1 Ultra", F::CompxOut),
            atk("ATK X1 Ultimate", F::CompxOut),
            atk("ATK F1 Pro", F::CompxOut),
            atk("ATK F1 Pro Max", F::CompxOut),
            row(0x373B, 0x1031, "ATK F1 Ultimate", F::CompxOut, E::SingleSource, true),
            atk("ATK F1 Ultimate 2.0", F::CompxOut),
            atk("ATK F1 Ultra", F::CompxOut),
            atk("ATK A9", F::CompxOut),
            atk("ATK A9 Pro Max", F::CompxOut),
            row(0x373B, 0x111A, "ATK A9 Ultra", F::CompxFeature, E::SingleSource, false),
            row(0x373B, 0x101B, "ATK 鼠标", F::Unknown, E::Unverified, false),
            row(0x373B, 0x11D9, "ATK 鼠标", F::CompxOut, E::MultipleSources, true, true),
            row(0x373B, 0x1278, "ATK 鼠标", F::CompxOut, E::SingleSource, true, true),
            atk("ATK U2 Pro Max", F::CompxOut),
            atk("ATK U2 Ultra", F::CompxOut),
            atk("ATK U2 Ultimate", F::CompxOut),
            atk("ATK U2 Mini", F::CompxOut),
            row(0x373B, 0x1155, "ATK ZERO", F::BitMouse, E::MultipleSources, true),
            row(0x373B, 0x1216, "ATK NK NANO 接收器", F::BitMouse, E::SingleSource, true, false, BitMouseReply::Auto),
            row(0x373B, 0x10C9, "ATK A9 Plus NK 接收器（星闪）", F::CompxOut, E::SingleSource, true, true),
            row(0x373B, 0x11DC, "ATK A9 Pro Max 2.0 NK", F::BitMouse, E::SingleSource, true, false, BitMouseReply::Auto),
            row(0x373B, 0x11DB, "ATK A9 Pro Max 2.0 NK（另一候选）", F::BitMouse, E::SingleSource, true, false,
                BitMouseReply::Auto),
            atk("ATK A9 Ultimate+", F::BitMouse),
            atk("ATK X1 V2 Ultimate 2.0+", F::BitMouse),
            atk("ATK F1 V3 Ultimate+", F::BitMouse),
            atk("ATK F1 V3 Ultra Max", F::BitMouse),
            atk("ATK U2 V2 Ultimate", F::Unknown),
            atk("ATK U2 Plus NK", F::BitMouse),
            row(0x33E4, 0x3854, "G-Wolves Receiver RS（Fenrir Pro / HTX Ultra 实测）", F::CompxOut, E::MultipleSources,
                false),
            row(0x33E4, 0x3854,
                "G-Wolves Receiver RS（Lycan / HTS Plus / HTS Plus Pro / Warg / HTX Mini / HTX Mini Asym / Fenrir Asym 候选）",
                F::CompxOut, E::Unverified, false),
            row(0x33E4, 0x3854, "G-Wolves Receiver RS", F::XviNew, E::Unverified, false),
            xviNew(0x3817, "G-Wolves HTM Plus"),
            xviNew(0x6817, "G-Wolves HSK Pro 2.0 8K"),
            xviNew(0x5617, "G-Wolves HTX Ultra 8K"),
            xviNew(0x3617, "G-Wolves Fenrir Pro 8K"),
            row(0x33E4, 0x3517, "G-Wolves Fenrir Asym 8K", F::XviOld, E::Unverified, false),
            row(0x33E4, 0x3517, "G-Wolves Fenrir Asym 8K", F::XviNew, E::Unverified, false),
            xviOld(0x3917, "G-Wolves VUK"),
            xviOld(0x7913, "G-Wolves HT-S2"),
            xviOld(0x3717, "G-Wolves Fenrir Max 8K"),
            xviOld(0x5317, "G-Wolves HTS Ultra"),
            xviOld(0x7713, "G-Wolves HTR"),
            xviOld(0x7917, "G-Wolves HT-S2 Pro"),
            xviOld(0x5817, "G-Wolves HSK Pro 8K"),
            xviOld(0x5807, "G-Wolves HSK Pro 4K"),
            xviOld(0x2717, "G-Wolves HTX Mini 8K"),
            xviOld(0x5417, "G-Wolves HTS Plus 8K"),
            xviOld(0x5407, "G-Wolves HTS Plus 4K"),
            xviOld(0x5717, "G-Wolves HTX 8K"),
            xviOld(0x5707, "G-Wolves HTX 4K"),
            xviOld(0x5917, "G-Wolves HSK Plus 8K"),
            xviOld(0x5907, "G-Wolves HSK Plus 4K"),
            xviOld(0x7203, "G-Wolves HSK Lite"),
            xviOld(0x7717, "G-Wolves HTR Pro"),
            xviOld(0x5803, "G-Wolves HSK Pro ACE"),
            xviOld(0x5403, "G-Wolves HTS Plus ACE"),
            xviOld(0x5703, "G-Wolves HTX ACE"),
            xviOld(0x5903, "G-Wolves HSK Plus ACE"),
            row(0x33E4, none, "G-Wolves HSK Plus ACE-2", F::XviOld, E::Unverified, false),
        };
    }
};

}  // namespace Tovra::Core::Adapters
