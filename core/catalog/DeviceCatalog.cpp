/*
 * Builds two read-only tables once and answers lookups against them: the catalog rows of supported
 * devices and the rows of device paths kept disabled. Entries come from hand-written rows and from
 * projections of the per-maker tables, appended in a fixed order. Both tables are indexed by a
 * 32-bit vendor/product key in which the first row for a key wins. Catalog() constructs everything
 * on first use and never frees it, so returned references and pointers stay valid for the whole
 * process. The rest is text output, USB hardware-id parsing, verification-tier resolution and
 * fixed product-id groupings for one vendor.
 */
#include "core/DeviceCatalog.h"

#include <array>
#include <unordered_map>
#include <variant>

#include "core/Text.h"
#include "core/catalog/DeviceCatalogProjections.h"

namespace Tovra::Core {

namespace {

using Kind = DeviceKind;
using Tier = VerificationTier;

// Product id in the high 16 bits, vendor id in the low 16, so each pair maps to a distinct key.
// For example, vendor 0x046D with product 0xC539 gives 0xC539046D.
constexpr std::uint32_t Key(std::uint16_t vendorId, std::uint16_t productId) {
    return (static_cast<std::uint32_t>(productId) << 16) | vendorId;
}

// Arguments are stored in the aggregate's field order; a row without a note gets an empty
// optional.
DeviceCatalogEntry Row(std::uint16_t vid, std::uint16_t pid, std::string model, std::string family, Kind kind,
                       Tier tier, std::string prefix, std::string source,
                       std::optional<std::string> note = std::nullopt) {
    return DeviceCatalogEntry{vid,  pid,           std::move(model),  std::move(family), kind,
                              tier, std::move(prefix), std::move(source), std::move(note)};
}

// The rows vector is taken by value, so the temporary projections are moved in rather than copied.
void Append(std::vector<DeviceCatalogEntry>& to, std::vector<DeviceCatalogEntry> rows) {
    for (auto& row : rows) to.push_back(std::move(row));
}

// Rows that share everything but the product id (and sometimes the model).
void AppendFamily(std::vector<DeviceCatalogEntry>& to, std::uint16_t vid,
                  std::initializer_list<std::pair<std::uint16_t, const char*>> models, const char* family, Kind kind,
                  Tier tier, const char* prefix, const char* source) {
    // Each pair becomes one row. Every row of the call gets the same family, kind, tier, prefix
    // and source, and the C strings are copied into std::string.
    for (const auto& [pid, model] : models) to.push_back(Row(vid, pid, model, family, kind, tier, prefix, source));
}

// Shared source text for the family-inferred rows of this vendor built in AppendW1ToW15.
constexpr const char* kGWolvesNewSource =
    "G-Wolves 官方型号表（XVI=1，IsNewProtocol=1，与 HTX Ultra 8K 同属 XVI-NEW 代）";

// Only rows built here, in AppendW78ToW81 and in the projections carry a verified note;
// AppendFamily rows never do.
void AppendW1ToW15(std::vector<DeviceCatalogEntry>& rows) {
    rows.push_back(Row(0x054C, 0x0E53, "Sony INZONE H9（一代接收器）", "Sony INZONE 串口", Kind::Headset,
                       Tier::HardwareVerified, "inzone-h9:", "InZoneH9Tray / openinzone / inzone-h9-mac",
                       "Windows 11 实机读到 50%（2026-11-19）"));
    rows.push_back(Row(0x33E4, 0x5617, "G-Wolves HTX Ultra 8K", "XVI-NEW", Kind::Mouse, Tier::HardwareVerified,
                       "mouse:", "G-Wolves 官方型号表（AppVer 1.0.0.51）", "Windows 11 实机读到 38%（2026-11-19）"));
    AppendFamily(rows, 0x33E4,
                 {{0x3617, "G-Wolves Fenrir Pro 8K"}, {0x3817, "G-Wolves HTM Plus"}, {0x6817, "G-Wolves HSK Pro 2.0 8K"}},
                 "XVI-NEW", Kind::Mouse, Tier::FamilyInferred, "mouse:", kGWolvesNewSource);
    rows.push_back(Row(0x361D, 0x0100, "Finalmouse UltralightX", "ULX", Kind::Mouse, Tier::DocsOnly, "ulx:",
                       "HaloBattery（MIT）/ Finalmouse XPanel"));
    rows.push_back(Row(0x373B, 0x101A, "ATK 鼠标", "Compx-OUT", Kind::Mouse, Tier::DocsOnly, "mouse:",
                       "OpenMouse / atk-control / HaloBattery（MIT）"));
    rows.push_back(Row(0x373B, 0x1031, "ATK F1 Ultimate", "Compx-OUT", Kind::Mouse, Tier::DocsOnly, "mouse:",
                       "OpenMouse / atk-control"));
    rows.push_back(Row(0x373B, 0x11D9, "ATK 鼠标", "Compx-OUT", Kind::Mouse, Tier::DocsOnly, "mouse:",
                       "OpenMouse / atk-control / HaloBattery（MIT）"));
    rows.push_back(Row(0x373B, 0x1278, "ATK 鼠标", "Compx-OUT", Kind::Mouse, Tier::DocsOnly, "mouse:",
                       "OpenMouse / atk-control"));
    rows.push_back(
        Row(0x373B, 0x1155, "ATK ZERO", "BitMouse", Kind::Mouse, Tier::DocsOnly, "mouse:", "OpenMouse / atkctl"));
    rows.push_back(Row(0x373B, 0x1216, "ATK NK NANO 接收器", "BitMouse", Kind::Mouse, Tier::DocsOnly, "mouse:",
                       "atkctl docs/PROTOCOL.md"));
    rows.push_back(Row(0x373B, 0x10C9, "ATK A9 Plus NK 接收器（星闪）", "Compx-OUT", Kind::Mouse, Tier::DocsOnly,
                       "mouse:", "OpenMouse captures/atk-a9-plus-nk"));
    rows.push_back(Row(0x373B, 0x11DC, "ATK A9 Pro Max 2.0 NK", "BitMouse", Kind::Mouse, Tier::DocsOnly, "mouse:",
                       "research/device-catalog.md"));
    rows.push_back(Row(0x373B, 0x11DB, "ATK A9 Pro Max 2.0 NK（另一候选）", "BitMouse", Kind::Mouse, Tier::DocsOnly,
                       "mouse:", "research/device-catalog.md"));
}

void AppendW16ToW77(std::vector<DeviceCatalogEntry>& rows) {
    AppendFamily(rows, 0x33E4,
                 {{0x3917, "G-Wolves VUK"},          {0x7913, "G-Wolves HT-S2"},        {0x3717, "G-Wolves Fenrir Max 8K"},
                  {0x5317, "G-Wolves HTS Ultra"},    {0x7713, "G-Wolves HTR"},          {0x7917, "G-Wolves HT-S2 Pro"},
                  {0x5817, "G-Wolves HSK Pro 8K"},   {0x5807, "G-Wolves HSK Pro 4K"},   {0x2717, "G-Wolves HTX Mini 8K"},
                  {0x5417, "G-Wolves HTS Plus 8K"},  {0x5407, "G-Wolves HTS Plus 4K"},  {0x5717, "G-Wolves HTX 8K"},
                  {0x5707, "G-Wolves HTX 4K"},       {0x5917, "G-Wolves HSK Plus 8K"},  {0x5907, "G-Wolves HSK Plus 4K"},
                  {0x7203, "G-Wolves HSK Lite"},     {0x7717, "G-Wolves HTR Pro"},      {0x5803, "G-Wolves HSK Pro ACE"},
                  {0x5403, "G-Wolves HTS Plus ACE"}, {0x5703, "G-Wolves HTX ACE"},      {0x5903, "G-Wolves HSK Plus ACE"}},
                 "XVI-OLD", Kind::Mouse, Tier::DocsOnly, "mouse:", "G-Wolves 官方型号表 / OpenMouse");

    // One model name is reused for several product ids, so a model string alone does not identify
    // a receiver.
    const char* lightspeed = "Logitech LIGHTSPEED 接收器";
    AppendFamily(rows, 0x046D,
                 {{0xC539, lightspeed},
                  {0xC53A, lightspeed},
                  {0xC53D, lightspeed},
                  {0xC53F, lightspeed},
                  {0xC541, lightspeed},
                  {0xC545, lightspeed},
                  {0xC547, lightspeed},
                  {0xC54D, lightspeed}},
                 "Logitech HID++ 2.0", Kind::Other, Tier::DocsOnly, "logitech-hidpp:", "Solaar / OpenLogi / OpenMouse");
    rows.push_back(Row(0x046D, 0xC548, "Logitech Logi Bolt 接收器", "Logitech HID++ 2.0", Kind::Other, Tier::DocsOnly,
                       "logitech-hidpp:", "Solaar / OpenLogi"));
    AppendFamily(rows, 0x046D, {{0xC52B, "Logitech Unifying 接收器"}, {0xC532, "Logitech Unifying 接收器"}},
                 "Logitech HID++ 2.0", Kind::Other, Tier::DocsOnly, "logitech-hidpp:", "Solaar / OpenLogi");
    const char* nano = "Logitech Nano 接收器";
    AppendFamily(rows, 0x046D,
                 {{0xC518, nano},
                  {0xC51A, nano},
                  {0xC51B, nano},
                  {0xC521, nano},
                  {0xC525, nano},
                  {0xC526, nano},
                  {0xC52E, nano},
                  {0xC52F, nano},
                  {0xC531, nano},
                  {0xC534, nano},
                  {0xC535, nano},
                  {0xC537, nano}},
                 "Logitech HID++ 1.0 / 2.0", Kind::Other, Tier::DocsOnly, "logitech-hidpp:",
                 "Solaar / HaloBattery（MIT）");
    AppendFamily(rows, 0x046D,
                 {{0x0A66, "Logitech G533"},
                  {0x0AC4, "Logitech G535"},
                  {0x0A5C, "Logitech G633"},
                  {0x0A89, "Logitech G635"},
                  {0x0A5B, "Logitech G933"},
                  {0x0A87, "Logitech G935"},
                  {0x0AB5, "Logitech G733"},
                  {0x0AFE, "Logitech G733"},
                  {0x0B1F, "Logitech G733"},
                  {0x0AA7, "Logitech G PRO"},
                  {0x0AAA, "Logitech G PRO X"},
                  {0x0ABA, "Logitech G PRO X"},
                  {0x0AFB, "Logitech G PRO X 2"},
                  {0x0AFC, "Logitech G PRO X 2"}},
                 "Logitech HID++ 耳机", Kind::Headset, Tier::DocsOnly, "logitech-hidpp-direct:",
                 "HaloBattery（MIT）/ HeadsetControl");
    rows.push_back(Row(0x046D, 0x0AF7, "Logitech G PRO X 2 LIGHTSPEED", "Logitech Centurion", Kind::Headset,
                       Tier::DocsOnly, "logitech-headset:", "HeadsetControl / HaloBattery（MIT）"));
    rows.push_back(Row(0x046D, 0x0B18, "Logitech G522 LIGHTSPEED", "Logitech Centurion", Kind::Headset,
                       Tier::DocsOnly, "logitech-headset:", "HeadsetControl"));
    rows.push_back(Row(0x046D, 0x0B21, "Logitech G325 LIGHTSPEED", "Logitech Centurion", Kind::Headset,
                       Tier::DocsOnly, "logitech-headset:", "HeadsetControl #581"));
    rows.push_back(Row(0x046D, 0x0B1C, "ASTRO A50 Gen 5", "ASTRO Gen 5", Kind::Headset, Tier::DocsOnly,
                       "logitech-headset:", "HeadsetControl"));
}

void AppendW78ToW81(std::vector<DeviceCatalogEntry>& rows) {
    rows.push_back(Row(0x1532, 0x0528, "Razer BlackShark V2 Pro (2020)", "Razer BlackShark 64B Feature", Kind::Headset,
                       Tier::DocsOnly, "razer-headset:",
                       "OpenRazer #1280 / RazerNariBatteryLevel / HaloBattery（MIT）"));
    rows.push_back(Row(0x1532, 0x0565, "Razer BlackShark V2 HyperSpeed", "Razer BlackShark 64B", Kind::Headset,
                       Tier::DocsOnly, "razer-headset:",
                       "OpenRazer #2316 / Synapse-for-Linux（MIT）/ V2 HyperSpeed WebHID（MIT）"));
    rows.push_back(Row(0x1532, 0x057A, "Razer BlackShark V3", "Razer BlackShark V3 64B", Kind::Headset, Tier::DocsOnly,
                       "razer-headset:", "HaloBattery #292（MIT）/ OpenRazer PR 2794"));
    rows.push_back(Row(0x1532, 0x0577, "Razer BlackShark V3 Pro", "Razer BlackShark V3 64B", Kind::Headset,
                       Tier::HardwareVerified, "razer-headset:", "Windows 11 实机诊断验证（2026-11-20）/ OpenRazer #2838",
                       "Windows 11 实机读到 96%（2026-11-20）"));
}

// Order matters. BuildIndex keeps the first row for a repeated vendor/product key, and
// GetVerification returns the first row whose prefix and model match. Moving a block can change
// which row wins either lookup.
std::vector<DeviceCatalogEntry> BuildEntries() {
    namespace P = CatalogProjections;
    std::vector<DeviceCatalogEntry> rows;
    AppendW1ToW15(rows);
    Append(rows, P::ReceiverListA());
    Append(rows, P::MchoseMice());
    Append(rows, P::DomesticMice());
    AppendW16ToW77(rows);
    Append(rows, P::RazerFeatureModels());
    AppendW78ToW81(rows);
    Append(rows, P::AsusKeyboards());
    // The single keyboard row for vendor 0x41E4 sits between the projections; it is the product id
    // that AdapterRegistry::IsKnownHidReceiver also tests for this vendor.
    rows.push_back(Row(0x41E4, 0x2001, "MCHOSE K87", "MCHOSE 20B", Kind::Keyboard, Tier::DocsOnly, "mchose-kb:",
                       "HaloBattery mchose_kb.py（MIT）"));
    Append(rows, P::AsusMice());
    Append(rows, P::AsusHeadsets());
    rows.push_back(Row(0x0B05, 0x1ACE, "ASUS ROG OMNI 接收器", "ASUS ROG OMNI", Kind::Other, Tier::DocsOnly,
                       "asus-omni:", "G-Helper / HaloBattery（MIT）"));
    Append(rows, P::ReceiverListB());
    Append(rows, P::SteelSeriesModels());
    Append(rows, P::HyperXModels());
    Append(rows, P::CorsairModels());
    Append(rows, P::SplitCompxModels());
    Append(rows, P::ExtendedPeripheralModels());
    return rows;
}

DisabledDevicePath Disabled(std::uint16_t vid, std::uint16_t pid, std::string model, std::string family,
                            std::string reason, std::string source) {
    return DisabledDevicePath{vid, pid, std::move(model), std::move(family), std::move(reason), std::move(source)};
}

// Every row gives a reason and a source for refusing the path. A device listed here is reported by
// IsDisabledPath whether or not a catalog entry also exists for it.
std::vector<DisabledDevicePath> BuildDisabledPaths() {
    // Reason texts shared by several rows below, so those rows read identically.
    constexpr const char* kRemoteMode = "PA 查询序列涉及 0xE1 切换远程模式，违背只读原则";
    constexpr const char* kRemoteModeSku = "PA 查询序列涉及 0xE1 切换远程模式且 SKU 待核实";
    return {
        Disabled(0x3554, 0xF524, "Zaopin 鼠标", "Compx-OUT", "电量应答存在未核实分支", "Control HUB"),
        Disabled(0x3554, 0xF527, "Zaopin 鼠标", "Compx-OUT", "电量应答存在未核实分支", "Control HUB"),
        Disabled(0x3554, 0xF5D5, "Compx 方案鼠标", "Compx-OUT", "Zaopin 电量应答存在未核实分支", "Control HUB"),
        Disabled(0x3554, 0xFB43, "Attack Shark 鼠标", "Compx-OUT", "电量应答分支未核实", "Control HUB"),
        Disabled(0x3554, 0xFB44, "Attack Shark 鼠标", "Compx-OUT", "电量应答分支未核实", "Control HUB"),
        Disabled(0x3554, 0xF510, "Compx 方案鼠标", "Compx-OUT", "Lamzu 与 Attack Shark 共用 PID，回复分支无法区分",
                 "Lamzu Aurora / Control HUB"),
        Disabled(0x3554, 0xFB26, "Delux 鼠标", "Compx-OUT", "电量应答分支未核实", "Control HUB"),
        Disabled(0x3554, 0xFB23, "Delux 鼠标", "Compx-OUT", "电量应答分支未核实", "Control HUB"),
        Disabled(0x1532, 0x0555, "Razer BlackShark V2 Pro 2023（PC）", "Razer PA", kRemoteMode,
                 "HaloBattery providers/blackshark.py（MIT）"),
        Disabled(0x1532, 0x0556, "Razer BlackShark V2 Pro 2023（待确定 SKU）", "Razer PA", kRemoteModeSku,
                 "HaloBattery providers/blackshark.py（MIT）"),
        Disabled(0x1532, 0x0557, "Razer BlackShark V2 Pro 2023（SKU 候选）", "Razer PA", kRemoteModeSku,
                 "HaloBattery providers/razer.py（MIT）"),
        Disabled(0x1532, 0x0583, "Razer BlackShark V2 Pro 2023（SKU 候选）", "Razer PA", kRemoteModeSku,
                 "HaloBattery providers/blackshark.py（MIT）"),
        Disabled(0x1532, 0x053A, "Razer Barracuda Pro", "Razer PA", kRemoteMode,
                 "HaloBattery #10 / providers/blackshark.py（MIT）"),
        Disabled(0x1532, 0x0536, "Razer Barracuda X 2022", "Razer PA", kRemoteMode,
                 "HaloBattery providers/blackshark.py（MIT）"),
        Disabled(0x1532, 0x0552, "Razer Barracuda X 2022（Macronix / Airoha RACE）", "Razer Airoha RACE",
                 "查询序列需切换应用模式与远程模式，违背只读原则", "HaloBattery providers/barracuda_x.py（MIT）"),
        Disabled(0x1532, 0x052E, "Razer BlackShark V2 Pro (2020) 充电线", "Razer BlackShark 64B Feature",
                 "充电线不提供独立电量读取，请保持无线接收器 1532:0528 插入",
                 "HaloBattery providers/blackshark2020.py（MIT）"),
        Disabled(0x373B, 0x111A, "ATK A9 Ultra", "Compx-FEAT", "FF04 接口的精确 Usage 未经实机核实，独立电量抓包待补",
                 "atkctl docs/PROTOCOL.md#compx-a9-ultra-compatibility"),
        Disabled(0x33E4, 0x3854, "G-Wolves Receiver RS", "Compx-OUT / XVI-NEW 候选",
                 "精确 Usage 与校验式未核实，且存在 Compx 与 XVI-NEW 候选冲突",
                 "gwolves-battery-overlay docs/PROTOCOL.md#6-the-compx-family"),
        Disabled(0x33E4, 0x3517, "G-Wolves Fenrir Asym 8K", "XVI-OLD / XVI-NEW 冲突",
                 "社区存在 XVI-OLD 与 XVI-NEW 两代协议冲突记录，待实机抓包确认",
                 "G-Wolves 官网型号表 env-models.json / OpenMouse"),
        Disabled(0x046D, 0x0B45, "Logitech G PRO X 3 LIGHTSPEED", "Logitech Centurion",
                 "当前版本未启用此路径，等待单独实机核对", "research/acceptance-0.2.4.md"),
        Disabled(0x046D, 0x0B0B, "ASTRO A50 X", "Logitech 耳机候选", "HID 集合与只读电量查询尚未核实",
                 "docs/protocols.md / HeadsetControl"),
        Disabled(0x3367, 0x1970, "Endgame Gear 4K 接收器", "Endgame Gear 4K 候选",
                 "当前 4K 接收器电量报文实机未跑通，暂保持禁用等待抓包确认",
                 "HaloBattery providers/endgame_4k.py（MIT，#321/#324）"),
    };
}

// First row in list order wins a duplicated key.
template <typename Row>
std::unordered_map<std::uint32_t, const Row*> BuildIndex(const std::vector<Row>& rows) {
    // The constructor argument is only a bucket-count hint sized to the row count.
    std::unordered_map<std::uint32_t, const Row*> index(rows.size());
    // try_emplace never overwrites, so a later duplicate key is ignored and the first row stays.
    // The stored pointers point into the vector and are valid only while it is never resized.
    for (const auto& row : rows) index.try_emplace(Key(row.VendorId, row.ProductId), &row);
    return index;
}

// Members are initialised in declaration order. Entries and Disabled are filled before the indexes
// take pointers into them; declaring an index first would index an empty vector.
struct Tables {
    std::vector<DeviceCatalogEntry> Entries = BuildEntries();
    std::vector<DisabledDevicePath> Disabled = BuildDisabledPaths();
    std::unordered_map<std::uint32_t, const DeviceCatalogEntry*> EntryIndex = BuildIndex(Entries);
    std::unordered_map<std::uint32_t, const DisabledDevicePath*> DisabledIndex = BuildIndex(Disabled);
};

const Tables& Catalog() {
    // Never destroyed: abandoned reads may still look devices up while the process exits.
    static const auto* tables = new Tables();
    return *tables;
}

template <typename Row>
const Row* Lookup(const std::unordered_map<std::uint32_t, const Row*>& index, std::optional<std::uint16_t> vendorId,
                  std::optional<std::uint16_t> productId) {
    // A missing vendor or product id never matches, even if some row has id 0.
    if (!vendorId || !productId) return nullptr;
    auto it = index.find(Key(*vendorId, *productId));
    return it == index.end() ? nullptr : it->second;
}

// Returns the first case-insensitive match position scanning left to right, or npos when the tag
// is longer than the text or absent.
std::size_t FindIgnoreCase(std::string_view text, std::string_view tag) {
    if (text.size() < tag.size()) return std::string_view::npos;
    for (std::size_t i = 0; i + tag.size() <= text.size(); ++i) {
        if (EqualsIgnoreCase(text.substr(i, tag.size()), tag)) return i;
    }
    return std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Four characters as a hexadecimal number; blanks around the digits are tolerated.
bool ParseHex4(std::string_view four, std::uint16_t& value) {
    while (!four.empty() && IsBlank(four.front())) four.remove_prefix(1);
    while (!four.empty() && IsBlank(four.back())) four.remove_suffix(1);
    // A string of only blanks trims to empty and is rejected. A blank between digits is not
    // trimmed and fails the digit test, so "0 5A" is refused.
    if (four.empty()) return false;
    unsigned result = 0;
    for (char c : four) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else return false;
        // At most four hex digits reach this loop, so the result never exceeds 0xFFFF. For
        // example, "C5 " trims to "C5" and gives 0xC5, which is 197.
        result = result * 16 + digit;
    }
    // The output is written only on success; on failure the caller's value is left as it was.
    value = static_cast<std::uint16_t>(result);
    return true;
}

template <typename Row>
std::string TextForm(const char* name, const Row& row, std::string middle) {
    // The ids are printed in decimal here and again in hex through VidPid. For example, vendor
    // 0x046D appears as "VendorId = 1133".
    return std::string(name) + " { VendorId = " + std::to_string(row.VendorId) +
           ", ProductId = " + std::to_string(row.ProductId) + ", Model = " + row.Model +
           ", ProtocolFamily = " + row.ProtocolFamily + middle + ", VidPid = " + row.VidPid() + " }";
}

}  // namespace

// Both row types format their ids the same way through Hex4, joined by a colon.
std::string DeviceCatalogEntry::VidPid() const { return Hex4(VendorId) + ":" + Hex4(ProductId); }
std::string DisabledDevicePath::VidPid() const { return Hex4(VendorId) + ":" + Hex4(ProductId); }

// An absent verified note prints as an empty value rather than being left out.
std::string ToString(const DeviceCatalogEntry& e) {
    return TextForm("DeviceCatalogEntry", e,
                    ", Kind = " + std::string(ToString(e.Kind)) + ", Verification = " +
                        std::string(ToString(e.Verification)) + ", AdapterPrefix = " + e.AdapterPrefix +
                        ", Source = " + e.Source + ", VerifiedNote = " + e.VerifiedNote.value_or(""));
}

std::string ToString(const DisabledDevicePath& p) {
    return TextForm("DisabledDevicePath", p, ", Reason = " + p.Reason + ", Source = " + p.Source);
}

// Both references point into the never-freed tables, so callers may keep them indefinitely.
const std::vector<DeviceCatalogEntry>& DeviceCatalog::Entries() { return Catalog().Entries; }
const std::vector<DisabledDevicePath>& DeviceCatalog::DisabledPaths() { return Catalog().Disabled; }

const DeviceCatalogEntry* DeviceCatalog::FindEntry(std::optional<std::uint16_t> vendorId,
                                                   std::optional<std::uint16_t> productId) {
    return Lookup(Catalog().EntryIndex, vendorId, productId);
}

const DisabledDevicePath* DeviceCatalog::FindDisabledPath(std::optional<std::uint16_t> vendorId,
                                                          std::optional<std::uint16_t> productId) {
    return Lookup(Catalog().DisabledIndex, vendorId, productId);
}

// The out parameter is optional; when given, it receives the found row or null.
bool DeviceCatalog::IsDisabledPath(const HidInterface& collection, const DisabledDevicePath** row) {
    const auto* found = FindDisabledPath(collection.VendorId, collection.ProductId);
    if (row) *row = found;
    return found != nullptr;
}

// The out row is cleared first, so a false return always leaves it null. Hardware ids that do not
// parse are skipped, and the first id whose pair is disabled decides the result.
bool DeviceCatalog::IsDisabledPath(const UsbSerialPort& port, const DisabledDevicePath** row) {
    if (row) *row = nullptr;
    for (const auto& hardwareId : port.HardwareIds) {
        std::uint16_t vid = 0, pid = 0;
        if (!TryParseUsbVidPid(hardwareId, vid, pid)) continue;
        if (const auto* found = FindDisabledPath(vid, pid)) {
            if (row) *row = found;
            return true;
        }
    }
    return false;
}

bool DeviceCatalog::IsDisabledPath(const ReceiverEndpoint& endpoint, const DisabledDevicePath** row) {
    // std::visit forwards the active alternative of the endpoint to the matching overload above,
    // so every alternative must have its own overload.
    return std::visit([row](const auto& e) { return IsDisabledPath(e, row); }, endpoint);
}

// Both outputs are zeroed first and stay zero on any failure. Each tag is searched anywhere in the
// text, case-insensitively and in either order. For example, "USB\VID_046D&PID_C539" yields 0x046D
// and 0xC539.
bool DeviceCatalog::TryParseUsbVidPid(std::string_view text, std::uint16_t& vendorId, std::uint16_t& productId) {
    vendorId = 0;
    productId = 0;
    const auto vidAt = FindIgnoreCase(text, "VID_");
    const auto pidAt = FindIgnoreCase(text, "PID_");
    if (vidAt == std::string_view::npos || pidAt == std::string_view::npos) return false;
    // A found tag guarantees tag position plus four is within the text, so the subtraction cannot
    // underflow; at least four characters must follow each tag.
    if (text.size() - (vidAt + 4) < 4 || text.size() - (pidAt + 4) < 4) return false;
    std::uint16_t vid = 0, pid = 0;
    // ParseHex4 tolerates blanks, so "VID_46D&" fails on '&', while a trailing blank as in
    // "VID_46D " parses as 0x46D.
    if (!ParseHex4(text.substr(vidAt + 4, 4), vid) || !ParseHex4(text.substr(pidAt + 4, 4), pid)) return false;
    vendorId = vid;
    productId = pid;
    return true;
}

// Generic identities always get DocsOnly. Any tier other than DocsOnly already on the identity is
// kept. Otherwise the first catalog entry whose adapter prefix starts the id and whose model
// equals the name, both case-insensitively, supplies the tier. For example, an id starting
// "mouse:" whose name equals a family-inferred row's model returns FamilyInferred.
VerificationTier DeviceCatalog::GetVerification(const DeviceIdentity& device) {
    if (device.Source == AdaptationSource::Generic) return VerificationTier::DocsOnly;
    if (device.Verification != VerificationTier::DocsOnly) return device.Verification;
    for (const auto& entry : Entries()) {
        // The scan is linear over every entry on each call, and the first match in BuildEntries
        // order wins.
        if (StartsWithIgnoreCase(device.Id, entry.AdapterPrefix) && EqualsIgnoreCase(entry.Model, device.Name))
            return entry.Verification;
    }
    return VerificationTier::DocsOnly;
}

// The default branch covers DocsOnly and any other value, so every tier gets a label.
std::string_view DeviceCatalog::TierLabel(VerificationTier tier) {
    switch (tier) {
        case VerificationTier::HardwareVerified:
            return "已实机验证";
        case VerificationTier::FamilyInferred:
            return "同家族推定";
        default:
            return "仅按资料";
    }
}

// These ids repeat the vendor 0x046D receiver rows in AppendW16ToW77, grouped by row model. A
// receiver added there gets no family here unless it is also added to this switch.
std::optional<std::string_view> DeviceCatalog::LogitechReceiverFamily(std::optional<std::uint16_t> productId) {
    if (!productId) return std::nullopt;
    switch (*productId) {
        case 0xC518: case 0xC51A: case 0xC51B: case 0xC521: case 0xC525: case 0xC526:
        case 0xC52E: case 0xC52F: case 0xC531: case 0xC534: case 0xC535: case 0xC537:
            return "Nano";
        case 0xC52B: case 0xC532:
            return "Unifying";
        case 0xC548:
            return "Bolt";
        case 0xC539: case 0xC53A: case 0xC53D: case 0xC53F: case 0xC541: case 0xC545: case 0xC547: case 0xC54D:
            return "LIGHTSPEED";
        default:
            return std::nullopt;
    }
}

// These ids repeat the HID++ headset rows in AppendW16ToW77. Headsets served through the separate
// headset prefix, such as 0x0AF7, return nullopt here.
std::optional<std::string_view> DeviceCatalog::LogitechHidppHeadset(std::optional<std::uint16_t> productId) {
    if (!productId) return std::nullopt;
    switch (*productId) {
        case 0x0A5B: return "Logitech G933";
        case 0x0A5C: return "Logitech G633";
        case 0x0A66: return "Logitech G533";
        case 0x0A87: return "Logitech G935";
        case 0x0A89: return "Logitech G635";
        case 0x0AA7: return "Logitech G PRO";
        case 0x0AAA: case 0x0ABA: return "Logitech G PRO X";
        case 0x0AB5: case 0x0AFE: case 0x0B1F: return "Logitech G733";
        case 0x0AC4: return "Logitech G535";
        case 0x0AFB: case 0x0AFC: return "Logitech G PRO X 2";
        default: return std::nullopt;
    }
}

}  // namespace Tovra::Core
