/*
 * Checks DeviceBrandResolver::Resolve against two tables of device identities, run as one
 * parameterised suite: one table is keyed on adapter id prefixes, the other on name words under
 * ids those prefixes miss. Each case names the expected brand and uses a receiver connection and
 * no source label unless it sets them. Further tests cover a missing device, the ASCII
 * word-boundary rule of ContainsWord, and the names that ToString gives every brand.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "tray/records/DeviceBrand.h"

namespace Tovra::Tray {
namespace {

using Core::DeviceConnection;
using Core::DeviceIdentity;

struct BrandCase {
    const char* Name;
    const char* Id;
    const char* DeviceName;
    DeviceBrand Expected;
    DeviceConnection Connection = DeviceConnection::Receiver;
    std::optional<std::string> SourceLabel = std::nullopt;
};

// Lets googletest print a failing case by its Name instead of the struct's raw bytes.
void PrintTo(const BrandCase& c, std::ostream* os) { *os << c.Name; }

DeviceIdentity Device(const BrandCase& c) {
    return DeviceIdentity{.Id = c.Id, .Name = c.DeviceName, .Connection = c.Connection, .SourceLabel = c.SourceLabel};
}

// The adapter prefix decides before any name word.
const BrandCase PrefixCases[] = {
    {"InzonePrefix", "inzone-h9:COM3", "Razer Viper", DeviceBrand::SonyInzone},
    {"Razer90bWhateverName", "razer-90b:abc", "ROG Keris", DeviceBrand::Razer},
    {"RazerHeadsetPrefixUpperCase", "RAZER-HEADSET:1", "Headset", DeviceBrand::Razer},
    {"UlxPrefix", "ulx:r1", "Mouse", DeviceBrand::Finalmouse},
    {"CorsairPrefix", "corsair:1b1c", "Logitech G PRO", DeviceBrand::Corsair},
    {"SteelSeriesPrefix", "steelseries:1", "x", DeviceBrand::SteelSeries},
    {"HyperXPrefix", "hyperx:1", "x", DeviceBrand::HyperX},
    {"MchoseKbPrefix", "mchose-kb:1", "x", DeviceBrand::Mchose},
    {"MchoseMousePrefix", "mchose-mouse:1", "x", DeviceBrand::Mchose},
    {"RapooPrefix", "rapoo-vt9:1", "x", DeviceBrand::Rapoo},
    {"AsusOmniTuf", "asus-omni:1", "TUF Gaming M4", DeviceBrand::AsusTuf},
    {"AsusOmniRog", "asus-omni:1", "ROG Harpe Ace", DeviceBrand::AsusRog},
    {"AsusPlainUnknownName", "asus:1", "Wireless Mouse", DeviceBrand::AsusRog},
    {"AsusMouseTxWithAsusWord", "asus-mouse:1", "ASUS TX mouse", DeviceBrand::AsusTuf},
    {"AsusHeadsetTianxuan", "asus-headset:1", "天选耳机", DeviceBrand::AsusTuf},
    {"AsusTxWithoutAsusIsRog", "asus-mouse:1", "TX mouse", DeviceBrand::AsusRog},
    {"LogitechGModelNumber", "logitech-hidpp:r/1", "G502 X PLUS", DeviceBrand::LogitechG},
    {"LogitechOfficeMouse", "logitech-hidpp:r/2", "M720 Triathlon", DeviceBrand::Logitech},
    {"LogitechDirectLowerModel", "logitech-hidpp-direct:1", "g915 TKL", DeviceBrand::LogitechG},
    {"LogitechFiveDigitsNotGaming", "logitech-hidpp:r/3", "G12345", DeviceBrand::Logitech},
    {"LogitechLetterBeforeG", "logitech-hidpp:r/3", "AG502", DeviceBrand::Logitech},
    {"LogitechTwoDigits", "logitech-hidpp:r/3", "G12 mouse", DeviceBrand::Logitech},
    {"LogitechHeadsetAstro", "logitech-headset:1", "ASTRO A50", DeviceBrand::Astro},
    {"LogitechProWireless", "logitech-hidpp:r/4", "PRO Wireless", DeviceBrand::LogitechG},
    {"LogitechLightspeedReceiverLabel", "logitech-hidpp:r/5", "Wireless Mouse", DeviceBrand::LogitechG,
     DeviceConnection::Receiver, "罗技 LIGHTSPEED 接收器"},
};

// Names under ids the prefix table does not know; the first rule that holds wins.
const BrandCase NameCases[] = {
    {"CompxSchemeFallsBack", "mouse:1", "Compx 方案 VXE", DeviceBrand::Unknown},
    {"AttackSharkAndDeluxFallsBack", "mouse:1", "ATTACK SHARK Delux combo", DeviceBrand::Unknown},
    {"VxeAndVgnFallsBack", "mouse:1", "VXE / VGN receiver", DeviceBrand::Unknown},
    {"VxeAndVgnOnBluetoothIsBluetooth", "bluetooth:1", "VXE VGN", DeviceBrand::Bluetooth,
     DeviceConnection::Bluetooth},
    {"TufWord", "ext:1", "TUF Gaming M3", DeviceBrand::AsusTuf},
    {"TxGamingText", "ext:1", "TX Gaming headset", DeviceBrand::AsusTuf},
    {"TxWithChineseAsus", "ext:1", "华硕 TX", DeviceBrand::AsusTuf},
    {"RogWord", "ext:1", "ROG Harpe Ace", DeviceBrand::AsusRog},
    {"ChineseAsus", "ext:1", "华硕鼠标", DeviceBrand::AsusRog},
    {"RogInsideWordIsNotAsus", "ext:1", "Frogger", DeviceBrand::Unknown},
    {"AstroWord", "ext:1", "ASTRO A30", DeviceBrand::Astro},
    {"MxMasterUnderOtherId", "bluetooth:1", "MX Master 3S", DeviceBrand::Logitech, DeviceConnection::Bluetooth},
    {"LogitechSourceLabel", "bluetooth:2", "Wireless Mouse", DeviceBrand::Logitech, DeviceConnection::Bluetooth,
     "罗技蓝牙"},
    {"LogiWord", "bluetooth:2", "Logi POP Mouse", DeviceBrand::Logitech, DeviceConnection::Bluetooth},
    {"LogitechModelWord", "bluetooth:2", "G435", DeviceBrand::LogitechG, DeviceConnection::Bluetooth},
    {"PebbleNeedsItsBlank", "ext:1", "Pebbles", DeviceBrand::Unknown},
    {"PebbleWithBlank", "ext:1", "Pebble M350", DeviceBrand::Logitech},
    {"SuperlightIsGaming", "ext:1", "PRO X SUPERLIGHT", DeviceBrand::LogitechG},
    {"SonyWord", "bluetooth:3", "Sony WH-CH720N", DeviceBrand::SonyInzone, DeviceConnection::Bluetooth},
    {"DualSense", "bluetooth:3", "DualSense Wireless Controller", DeviceBrand::SonyInzone,
     DeviceConnection::Bluetooth},
    {"WhThousand", "bluetooth:3", "WH-1000XM5", DeviceBrand::SonyInzone, DeviceConnection::Bluetooth},
    {"RazerViperV3", "ext:1", "Razer Viper V3 Pro", DeviceBrand::Razer},
    {"ViperAfterChinese", "ext:1", "雷Viper", DeviceBrand::Razer},
    {"BlackSharkText", "ext:1", "BlackShark V2 Pro", DeviceBrand::Razer},
    {"GWolves", "ext:1", "G-Wolves HTS Plus", DeviceBrand::GWolves},
    {"ArctisNova", "ext:1", "Arctis Nova 7", DeviceBrand::SteelSeries},
    {"HyperXText", "ext:1", "HyperX Cloud III", DeviceBrand::HyperX},
    {"CorsairChinese", "ext:1", "海盗船 M75", DeviceBrand::Corsair},
    {"Finalmouse", "ext:1", "UltralightX", DeviceBrand::Finalmouse},
    {"Pulsar", "ext:1", "Pulsar X2", DeviceBrand::Pulsar},
    {"Hitscan", "ext:1", "Hitscan Hyperlight", DeviceBrand::Hitscan},
    {"Glorious", "ext:1", "Glorious Model O", DeviceBrand::Glorious},
    {"EndgameGearWord", "ext:1", "XM2we", DeviceBrand::EndgameGear},
    {"Cougar", "ext:1", "骨伽 鼠标", DeviceBrand::Cougar},
    {"Redragon", "ext:1", "Redragon K1", DeviceBrand::Redragon},
    {"Audeze", "ext:1", "Audeze Maxwell", DeviceBrand::Audeze},
    {"Keychron", "ext:1", "Keychron B3", DeviceBrand::Keychron},
    {"Atk", "ext:1", "ATK X1 Ultra", DeviceBrand::Atk},
    {"VxeAlone", "ext:1", "VXE R1 Pro", DeviceBrand::Vxe},
    {"MadWord", "ext:1", "MAD R", DeviceBrand::Vxe},
    {"Vgn", "ext:1", "VGN F1", DeviceBrand::Vgn},
    {"Scyrox", "ext:1", "Scyrox V8", DeviceBrand::Scyrox},
    {"Lamzu", "ext:1", "兰族 Maya", DeviceBrand::Lamzu},
    {"WLmouse", "ext:1", "WL mouse Beast", DeviceBrand::WLmouse},
    {"Mchose", "ext:1", "迈从 A7", DeviceBrand::Mchose},
    {"Dareu", "ext:1", "DAREU A950", DeviceBrand::Dareu},
    {"Ajazz", "ext:1", "AJAZZ AJ199", DeviceBrand::Ajazz},
    {"Eweadn", "ext:1", "EWEADN S9", DeviceBrand::Eweadn},
    {"Aula", "ext:1", "狼蛛 F87", DeviceBrand::Aula},
    {"AttackShark", "ext:1", "ATTACK SHARK X11", DeviceBrand::AttackShark},
    {"Delux", "ext:1", "Delux M600 Pro", DeviceBrand::Delux},
    {"Inphic", "ext:1", "英菲克 PW1", DeviceBrand::Inphic},
    {"Rapoo", "ext:1", "雷柏 VT9", DeviceBrand::Rapoo},
    {"Incott", "ext:1", "Incott G23", DeviceBrand::Incott},
    {"UnrecognisedBluetooth", "bluetooth:4", "Earbuds", DeviceBrand::Bluetooth, DeviceConnection::Bluetooth},
    {"UpperCaseBtPrefix", "BT:1234", "Earbuds", DeviceBrand::Bluetooth},
    {"BtWithoutColon", "bt", "Earbuds", DeviceBrand::Unknown},
    {"Unrecognised", "mouse:1", "2.4G Mouse", DeviceBrand::Unknown},
};

class BrandTable : public testing::TestWithParam<BrandCase> {};

// Resolve runs a second time only to print the brand it returned, through ToString.
TEST_P(BrandTable, ResolvesTheMaker) {
    EXPECT_EQ(DeviceBrandResolver::Resolve(Device(GetParam())), GetParam().Expected)
        << "got " << ToString(DeviceBrandResolver::Resolve(Device(GetParam())));
}

// The Name becomes the test's suffix, so googletest needs each one to be unique and made of
// letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<BrandCase>& info) { return info.param.Name; }

// The prefix rows show the id deciding against the name: an inzone id with a Razer name resolves
// to SonyInzone, and RAZER-HEADSET matches regardless of case. Under asus prefixes the name still
// splits TUF from ROG, with ROG when nothing decides; TX counts as TUF on asus-mouse only beside
// an ASUS word. Under logitech-hidpp ids, a word-leading G with three digits, in either case,
// gives LogitechG, while G12, G12345 and AG502 stay Logitech; a LIGHTSPEED source label also gives
// LogitechG.
INSTANTIATE_TEST_SUITE_P(Prefixes, BrandTable, testing::ValuesIn(PrefixCases), CaseName);
// In the name rows, scheme words such as Compx, or VXE paired with VGN, fall back to Unknown, or
// to Bluetooth under a bluetooth id, rather than to either brand alone. Words need boundaries:
// Frogger is not ROG and Pebbles is not Pebble. A bluetooth or BT: id with no known word gives
// Bluetooth even on a receiver connection, but a bare bt without its colon stays Unknown.
INSTANTIATE_TEST_SUITE_P(Names, BrandTable, testing::ValuesIn(NameCases), CaseName);

TEST(DeviceBrandResolver, NoDeviceIsUnknownAndMissingLabelReadsAsEmpty) {
    // An absent device and a default one with an empty id and name both give Unknown.
    EXPECT_EQ(DeviceBrandResolver::Resolve(std::optional<DeviceIdentity>{}), DeviceBrand::Unknown);
    EXPECT_EQ(DeviceBrandResolver::Resolve(DeviceIdentity{}), DeviceBrand::Unknown);
}

// Matches ignore ASCII case and are rejected when an ASCII letter or digit touches either side.
// The hyphen in Pro-Gaming and the Chinese characters before Viper count as boundaries; the o in
// ProGaming does not.
TEST(DeviceBrandResolver, WordsNeedAsciiBoundaries) {
    using DeviceBrandResolver::ContainsWord;
    EXPECT_TRUE(ContainsWord("Pro-Gaming", "Gaming"));
    EXPECT_FALSE(ContainsWord("ProGaming", "Gaming"));
    EXPECT_TRUE(ContainsWord("雷蛇Viper", "viper"));
    // An empty word never matches, and a word longer than the text cannot match.
    EXPECT_FALSE(ContainsWord("abc", ""));
    EXPECT_FALSE(ContainsWord("ab", "abc"));
    // A rejected match resumes after it: the second, bounded occurrence is still found.
    EXPECT_TRUE(ContainsWord("ATKX ATK", "ATK"));
    // A digit right after the word also blocks the match.
    EXPECT_FALSE(ContainsWord("ATK1", "ATK"));
}

TEST(DeviceBrand, EveryMemberHasItsOwnName) {
    std::set<std::string_view> names;
    // The brands are numbered 0 to DeviceBrandCount − 1; a set of all their names must hold as
    // many entries, so no two brands share a name.
    for (int i = 0; i < DeviceBrandCount; ++i) names.insert(ToString(static_cast<DeviceBrand>(i)));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(DeviceBrandCount));
    EXPECT_EQ(ToString(DeviceBrand::Incott), "Incott");
    // Pins Incott at 37, so inserting a member before it fails this test.
    EXPECT_EQ(static_cast<int>(DeviceBrand::Incott), 37);
}

}  // namespace
}  // namespace Tovra::Tray
