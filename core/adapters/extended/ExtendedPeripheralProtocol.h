#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/DeviceRecords.h"
#include "core/Enums.h"

namespace Tovra::Core::Adapters {

enum class ExtendedProtocolKind : std::int32_t {
    PulsarSonix = 0,
    Eweadn30 = 1,
    AjazzV2Max = 2,
    AjazzGearHubV5 = 3,
    MchoseV3_4D = 4,
    AulaF87Kb = 5,
    KeychronB3 = 6,
    AudezeMaxwell = 7,
    Scyrox2E = 8,
};

// One known extended peripheral: a mouse, keyboard or headset of a small maker's protocol.
struct ExtendedPeripheralModel {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::string Name{};
    DeviceKind Kind = DeviceKind::Mouse;
    ExtendedProtocolKind Protocol = ExtendedProtocolKind::PulsarSonix;
    std::string Source{};
    DeviceConnection Connection = DeviceConnection::Receiver;
    std::optional<std::uint8_t> InterfaceNumber{};

    bool operator==(const ExtendedPeripheralModel&) const = default;
};

// The table and the lookups discovery, the catalog and the registry's known-receiver test use.
// Defined in the header: discovery calls them without linking the adapters.
namespace ExtendedPeripheralProtocol {

inline const std::vector<ExtendedPeripheralModel>& Models() {
    static const auto* models = new std::vector<ExtendedPeripheralModel>([] {
        using K = ExtendedProtocolKind;
        constexpr auto Mouse = DeviceKind::Mouse;
        constexpr auto Headset = DeviceKind::Headset;
        constexpr auto Receiver = DeviceConnection::Receiver;
        constexpr auto Cable = DeviceConnection::UsbCable;
        const std::string a = "pulsar-x3-python / HaloBattery（MIT）";
        const std::string b = "EWEADN E HUB / HaloBattery（MIT）";
        const std::string c = "aj179-linux（MIT）/ HaloBattery（MIT）";
        const std::string d = "OpenMouse GearHub V5 实机记录（research/domestic-mice-webdriver.md）";
        const std::string e = "OpenMouse MCHOSE V3（research/domestic-mice-webdriver.md）";
        const std::string f = "AULA HUB / HaloBattery（MIT）";
        const std::string g = "keychron-battery-dkms / HaloBattery（MIT）";
        const std::string h = "HaloBattery（MIT）";
        const std::string i = "HeadsetControl / HaloBattery（MIT）";
        // The maker's web-driver site is not named: host names are not kept in credits.
        const std::string j = "Scyrox 官方网页驱动";
        const auto row = [](std::uint16_t vid, std::uint16_t pid, std::string name, DeviceKind kind, K protocol,
                            DeviceConnection connection, std::optional<std::uint8_t> iface, const std::string& source) {
            return ExtendedPeripheralModel{.VendorId = vid, .ProductId = pid, .Name = std::move(name), .Kind = kind,
                                           .Protocol = protocol, .Source = source, .Connection = connection,
                                           .InterfaceNumber = iface};
        };
        const std::optional<std::uint8_t> any;
        std::vector<ExtendedPeripheralModel> rows{
            row(0x3710, 0x5403, "Pulsar X2 V3 Mini", Mouse, K::PulsarSonix, Receiver, 3, a),
            row(0x3710, 0x3402, "Pulsar X2 V3 Mini", Mouse, K::PulsarSonix, Cable, 3, a),
            row(0x089D, 0x062F, "EWEADN S9", Mouse, K::Eweadn30, Receiver, any, b),
            row(0x088D, 0x062E, "EWEADN S9", Mouse, K::Eweadn30, Cable, any, b),
            row(0x249A, 0x5C2F, "AJAZZ AJ179 V2 MAX", Mouse, K::AjazzV2Max, Receiver, 2, c),
            row(0x248A, 0x5D2E, "AJAZZ AJ179 V2 MAX", Mouse, K::AjazzV2Max, Cable, 2, c),
            row(0x3151, 0x402D, "AJAZZ AJ179 Pro", Mouse, K::AjazzGearHubV5, Receiver, any, d),
            row(0x3837, 0x1014, "MCHOSE V3 鼠标", Mouse, K::MchoseV3_4D, Receiver, any, e),
            row(0x3837, 0x1016, "MCHOSE V3 鼠标", Mouse, K::MchoseV3_4D, Receiver, any, e),
            row(0x3837, 0x1018, "MCHOSE V3 鼠标", Mouse, K::MchoseV3_4D, Receiver, any, e),
            row(0x0C45, 0xFEFC, "AULA F87 Pro V2C", DeviceKind::Keyboard, K::AulaF87Kb, Receiver, any, f),
            row(0x3434, 0xD028, "Keychron Ultra-Link 8K", Mouse, K::KeychronB3, Receiver, 4, g),
            row(0x3434, 0xD048, "Keychron M5", Mouse, K::KeychronB3, Cable, 4, g),
            row(0x3434, 0xD026, "Keychron Nape Pro", Mouse, K::KeychronB3, Receiver, 1, h),
            row(0x3329, 0x4B19, "Audeze Maxwell", Headset, K::AudezeMaxwell, Receiver, any, i),
            row(0x3329, 0x4B18, "Audeze Maxwell (Xbox)", Headset, K::AudezeMaxwell, Receiver, any, i),
            row(0x3329, 0x4B1A, "Audeze Maxwell", Headset, K::AudezeMaxwell, Cable, any, i),
            row(0x3329, 0x4B1E, "Audeze Maxwell (Xbox)", Headset, K::AudezeMaxwell, Cable, any, i),
            row(0x3329, 0x4B29, "Audeze Maxwell 2", Headset, K::AudezeMaxwell, Receiver, any, i),
            row(0x3329, 0x4B28, "Audeze Maxwell 2 (Xbox)", Headset, K::AudezeMaxwell, Receiver, any, i),
        };
        for (std::uint16_t pid = 0x0002; pid <= 0x0010; pid += 2)
            rows.push_back(row(0x395A, pid, "Scyrox 鼠标", Mouse, K::Scyrox2E, Receiver, any, j));
        const std::pair<std::uint16_t, const char*> cables[] = {
            {0x0003, "Scyrox V12L"}, {0x0005, "Scyrox V12M"}, {0x0007, "Scyrox V12L-U"}, {0x0009, "Scyrox V12M-U"},
            {0x000B, "Scyrox V6S"},  {0x000D, "Scyrox V8S"},  {0x000F, "Scyrox 鼠标"}};
        for (const auto& [pid, name] : cables) rows.push_back(row(0x395A, pid, name, Mouse, K::Scyrox2E, Cable, any, j));
        return rows;
    }());
    return *models;
}

// The first row with both ids; nullptr when either is absent or no row has them.
inline const ExtendedPeripheralModel* Find(std::optional<std::uint16_t> vendorId,
                                           std::optional<std::uint16_t> productId) {
    if (!vendorId || !productId) return nullptr;
    for (const auto& model : Models())
        if (model.VendorId == *vendorId && model.ProductId == *productId) return &model;
    return nullptr;
}

inline std::string_view FamilyName(ExtendedProtocolKind kind) {
    switch (kind) {
        case ExtendedProtocolKind::PulsarSonix: return "Pulsar Sonix Feature";
        case ExtendedProtocolKind::Eweadn30: return "EWEADN 30";
        case ExtendedProtocolKind::AjazzV2Max: return "AJAZZ 10/C0";
        case ExtendedProtocolKind::AjazzGearHubV5: return "GearHub V5 Feature";
        case ExtendedProtocolKind::MchoseV3_4D: return "MCHOSE V3 4D";
        case ExtendedProtocolKind::AulaF87Kb: return "AULA AA10 键盘";
        case ExtendedProtocolKind::KeychronB3: return "Keychron B3/B4";
        case ExtendedProtocolKind::AudezeMaxwell: return "Audeze 0CD6";
        case ExtendedProtocolKind::Scyrox2E: return "Scyrox 2E (64B)";
    }
    return "扩展外设";
}

// The Scyrox receivers' vendor collection numbers its reports; the adapter needs the ids the
// descriptor declares, so discovery lists them for exactly these collections.
inline bool NeedsReportIds(std::optional<std::uint16_t> vendorId, std::optional<std::uint16_t> productId,
                           std::uint16_t usagePage, std::uint16_t inputLength, std::uint16_t outputLength) {
    if (vendorId != 0x395A) return false;
    const auto* model = Find(vendorId, productId);
    return model && model->Protocol == ExtendedProtocolKind::Scyrox2E && usagePage == 0xFF00 && inputLength == 64 &&
           outputLength == 64;
}

// What a reply says. Asleep: the device answered that it sleeps or is not linked (percentage 0).
struct ExtendedStatus {
    bool Asleep = false;
    int Percentage = 0;  // 0..100
    ChargingState Charging = ChargingState::Unknown;
    std::optional<std::string> Model{};  // the model the reply names

    bool operator==(const ExtendedStatus&) const = default;
};

// Codecs, defined with the adapter. Every request the adapter writes is one of these fixed frames:
// EncodeRequest refuses Scyrox2E (its frame depends on the collection's report id) and values
// outside the enumeration with ArgumentOutOfRangeError("protocol").
int MinRequestLength(ExtendedProtocolKind kind);
std::vector<std::uint8_t> EncodeRequest(ExtendedProtocolKind kind, int length);
bool AllowsRequest(ExtendedProtocolKind kind, std::span<const std::uint8_t> request);
std::vector<std::uint8_t> EncodeScyrox2E(std::uint8_t reportId);
bool AllowsScyrox2E(std::span<const std::uint8_t> request);
std::optional<std::string> LookupScyroxModel(std::uint16_t productId);

// "03,05"-style report-id lists: the one id a list names ("00(raw)" is id 0); nullopt for none,
// several, or anything that is not one hexadecimal byte.
std::optional<std::uint8_t> TryResolveSingleReportId(const std::optional<std::string>& text);
struct ScyroxReportIds {
    std::uint8_t Input = 0;
    std::uint8_t Output = 0;
};
std::optional<ScyroxReportIds> TryResolveScyroxReportIds(const HidInterface& collection);

// Decoders: nullopt for a short, foreign or malformed reply; never throw.
std::optional<ExtendedStatus> TryDecodePulsarSonix(std::span<const std::uint8_t> reply);
std::optional<ExtendedStatus> TryDecodeEweadn(std::span<const std::uint8_t> reply);
std::optional<ExtendedStatus> TryDecodeAjazzV2Max(std::span<const std::uint8_t> reply, bool wired);
std::optional<ExtendedStatus> TryDecodeAjazzGearHubV5(std::span<const std::uint8_t> reply);
std::optional<ExtendedStatus> TryDecodeMchoseV3(std::span<const std::uint8_t> reply);
std::optional<ExtendedStatus> TryDecodeAulaF87(std::span<const std::uint8_t> reply);
std::optional<ExtendedStatus> TryDecodeKeychron(std::span<const std::uint8_t> reply);
std::optional<ExtendedStatus> TryDecodeAudeze(std::span<const std::uint8_t> reply);
std::optional<ExtendedStatus> TryDecodeScyrox2E(std::span<const std::uint8_t> reply, std::uint8_t reportId);
// The kind's decoder: `wired` reaches the AJAZZ V2 MAX decoder, `reportId` the Scyrox one.
std::optional<ExtendedStatus> TryDecode(ExtendedProtocolKind kind, std::span<const std::uint8_t> reply, bool wired,
                                        std::uint8_t reportId);

}  // namespace ExtendedPeripheralProtocol
}  // namespace Tovra::Core::Adapters
