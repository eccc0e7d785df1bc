/*
 * Builds and checks the ASUS battery query frames and decodes their replies. The model tables map
 * product ids to names, the connection and the reply layout or scale, and the Find functions
 * return the first row with a given id. Each Encode function pads a fixed prefix with zeros to the
 * report length, and AllowsRequest accepts only frames of those exact shapes. The decoders locate
 * the command byte with or without a leading report id, test for standby frames first and return
 * nullopt for any frame they do not recognise.
 */
#include "core/adapters/asus/AsusHidProtocol.h"

#include <algorithm>

namespace Tovra::Core::Adapters::AsusHidProtocol {

namespace {

using Bytes = std::span<const std::uint8_t>;
using Conn = DeviceConnection;
using Layout = AsusBatteryLayout;
using Scale = AsusMouseScale;

constexpr std::uint8_t kBattery = 0x12;  // command byte of every battery query and reply
// Byte that follows kBattery in a keyboard battery query and its reply.
constexpr std::uint8_t kKeyboardBattery = 0x01;
// Byte that follows kBattery in a mouse battery query and its reply.
constexpr std::uint8_t kMouseBattery = 0x07;
// Command of the pair-list query; it follows report id 01 instead of kBattery.
constexpr std::uint8_t kPairList = 0xA0;

// Also true when `from` is at or past the end, so a frame with nothing after `from` counts as
// zero-padded.
bool ZerosFrom(Bytes bytes, std::size_t from) {
    return from >= bytes.size() || std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                               [](std::uint8_t b) { return b == 0; });
}

bool Begins(Bytes bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Reads reply[o] and reply[o + 1] without a bounds check; every caller tests the length first.
bool IsStandby(Bytes reply, std::size_t o) {
    return reply[o] == 0xFF && reply[o + 1] == 0xAA;
}

// Where the command byte stands. With a report id given, byte 0 must be it. Without one, the
// reply either keeps a 00 report id or arrives without it (starting with the command or FF).
std::optional<std::size_t> CommandOffset(Bytes reply, std::uint8_t reportId) {
    if (reply.empty()) return std::nullopt;
    // For report id 3, a reply starting 03 12 07 gives offset 1, and any other first byte gives
    // nullopt.
    if (reportId != 0) return reply[0] == reportId ? std::optional<std::size_t>(1) : std::nullopt;
    if (reply[0] == 0x00) return 1;
    // A leading 12 or FF means the report id was left off, so the command sits at byte 0.
    if (reply[0] == kBattery || reply[0] == 0xFF) return 0;
    return std::nullopt;
}

AsusBattery Standby() {
    return AsusBattery{.Asleep = true};
}

ChargingState ChargingIf(bool charging) {
    return charging ? ChargingState::Charging : ChargingState::NotCharging;
}

std::vector<std::uint8_t> Frame(int length, std::initializer_list<std::uint8_t> prefix) {
    // A negative length gives an empty frame, and a prefix longer than the frame is cut to fit.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(std::max(length, 0)), 0);
    std::copy_n(prefix.begin(), std::min(prefix.size(), frame.size()), frame.begin());
    return frame;
}

template <typename Model>
const Model* FindIn(const std::vector<Model>& table, std::optional<std::uint16_t> productId) {
    if (!productId) return nullptr;
    for (const auto& model : table)
        if (model.Pid == *productId) return &model;
    return nullptr;
}

// Leaves the interface number, usage page and report id at their defaults.
AsusMouseModel MouseRow(std::uint16_t pid, std::string name, Conn connection, Scale scale) {
    return AsusMouseModel{.Pid = pid, .Name = std::move(name), .Connection = connection, .Scale = scale};
}

}  // namespace

// The table is allocated once and never freed, so the returned reference stays valid through
// static destruction. Layout decides which byte TryDecodeKeyboardBattery reads the level from.
const std::vector<AsusKeyboardModel>& Keyboards() {
    static const auto* rows = new std::vector<AsusKeyboardModel>{
        {0x1934, "ASUS ROG 无线键盘", Conn::UsbCable, Layout::Auto},
        {0x193C, "ROG Falchion", Conn::UsbCable, Layout::Byte11},
        {0x193E, "ROG Falchion", Conn::Receiver, Layout::Byte11},
        {0x1B04, "ROG Falchion RX", Conn::UsbCable, Layout::Byte11},
        {0x196B, "ROG Claymore II", Conn::Receiver, Layout::Byte6},
        {0x1A83, "ROG Azoth", Conn::UsbCable, Layout::Byte6},
        {0x1A85, "ROG Azoth", Conn::Receiver, Layout::Byte6},
        {0x1B3F, "ROG Azoth Extreme", Conn::UsbCable, Layout::Byte6},
        {0x1C24, "ROG Azoth X", Conn::UsbCable, Layout::Byte6},
        {0x1C25, "ROG Azoth X", Conn::Receiver, Layout::Byte6},
        {0x1AAE, "ROG Strix Scope II 96 Wireless", Conn::UsbCable, Layout::Byte6},
        {0x1B78, "ROG Strix Scope II 96 RX Wireless", Conn::UsbCable, Layout::Byte6},
    };
    return *rows;
}

// Scale::Percent takes the level byte as a percentage, while Scale::FiveStep takes 0 to 4 and
// multiplies it by 25.
const std::vector<AsusMouseModel>& Mice() {
    static const auto* rows = new std::vector<AsusMouseModel>{
        MouseRow(0x1A72, "ROG Gladius III Aimpoint", Conn::Receiver, Scale::Percent),
        MouseRow(0x1A70, "ROG Gladius III Aimpoint", Conn::UsbCable, Scale::Percent),
        MouseRow(0x1B0C, "ROG Gladius III Eva 2", Conn::Receiver, Scale::Percent),
        MouseRow(0x1B0A, "ROG Gladius III Eva 2", Conn::UsbCable, Scale::Percent),
        MouseRow(0x197F, "ROG Gladius III Wireless", Conn::Receiver, Scale::Percent),
        MouseRow(0x197D, "ROG Gladius III Wireless", Conn::UsbCable, Scale::Percent),
        MouseRow(0x1A1A, "ROG Chakram X", Conn::Receiver, Scale::Percent),
        MouseRow(0x1A18, "ROG Chakram X", Conn::UsbCable, Scale::Percent),
        MouseRow(0x1A94, "ROG Harpe Ace Aim Lab Edition", Conn::Receiver, Scale::Percent),
        MouseRow(0x1A92, "ROG Harpe Ace Aim Lab Edition", Conn::UsbCable, Scale::Percent),
        MouseRow(0x1A68, "ROG Keris Wireless Aimpoint", Conn::Receiver, Scale::Percent),
        MouseRow(0x1A66, "ROG Keris Wireless Aimpoint", Conn::UsbCable, Scale::Percent),
        MouseRow(0x1979, "ROG Spatha X", Conn::Receiver, Scale::Percent),
        MouseRow(0x1977, "ROG Spatha X", Conn::UsbCable, Scale::Percent),
        MouseRow(0x19F4, "TUF Gaming M4 Wireless", Conn::Receiver, Scale::Percent),
        MouseRow(0x1A8D, "TX Gaming Mouse", Conn::Receiver, Scale::Percent),
        MouseRow(0x1AF5, "TX Gaming Mouse Mini", Conn::Receiver, Scale::Percent),
        MouseRow(0x1AF3, "TX Gaming Mouse Mini", Conn::UsbCable, Scale::Percent),
        MouseRow(0x1C5A, "TX Gaming Mouse Mini Miku", Conn::Receiver, Scale::Percent),
        MouseRow(0x1C57, "TUF Gaming Mini Miku Edition", Conn::Receiver, Scale::Percent),
        MouseRow(0x1C56, "TUF Gaming Mini Miku Edition", Conn::UsbCable, Scale::Percent),
        // Its receiver answers on a numbered report of its second vendor collection.
        AsusMouseModel{.Pid = 0x1AD0,
                       .Name = "ROG Harpe II Ace",
                       .Connection = Conn::Receiver,
                       .Scale = Scale::Percent,
                       .InterfaceNumber = 2,
                       .UsagePage = 0xFF01,
                       .ReportId = 3},
        MouseRow(0x1C69, "ROG Harpe II Ace", Conn::UsbCable, Scale::Percent),
        MouseRow(0x18E5, "ROG Chakram", Conn::Receiver, Scale::FiveStep),
        MouseRow(0x18E3, "ROG Chakram", Conn::UsbCable, Scale::FiveStep),
        MouseRow(0x1960, "ROG Keris Wireless", Conn::Receiver, Scale::FiveStep),
        MouseRow(0x195E, "ROG Keris Wireless", Conn::UsbCable, Scale::FiveStep),
        MouseRow(0x1A59, "ROG Keris EVA Edition", Conn::Receiver, Scale::FiveStep),
        MouseRow(0x1A57, "ROG Keris EVA Edition", Conn::UsbCable, Scale::FiveStep),
        MouseRow(0x1908, "ROG Pugio II", Conn::Receiver, Scale::FiveStep),
        MouseRow(0x1906, "ROG Pugio II", Conn::UsbCable, Scale::FiveStep),
        MouseRow(0x1949, "ROG Strix Impact II Wireless", Conn::Receiver, Scale::FiveStep),
        MouseRow(0x1947, "ROG Strix Impact II Wireless", Conn::UsbCable, Scale::FiveStep),
    };
    return *rows;
}

// The two rows differ only in connection, and the cable row makes ReadHeadset force the charging
// flag.
const std::vector<AsusHeadsetModel>& Headsets() {
    static const auto* rows = new std::vector<AsusHeadsetModel>{
        {0x18D6, "ROG Strix Go 2.4", Conn::Receiver},
        {0x18D7, "ROG Strix Go 2.4", Conn::UsbCable},
    };
    return *rows;
}

// Names keyed by product id, the kind of id DecodeOmniPairList returns; some of these ids also
// have rows in Mice().
const std::map<std::uint16_t, std::string>& OmniMice() {
    static const auto* rows = new std::map<std::uint16_t, std::string>{
        {0x1B65, "ROG Harpe Ace Mini"},
        {0x1C0E, "ROG Keris II Origin"},
        {0x1D4E, "ROG Keris II Origin KJP"},
        {0x1A94, "ROG Harpe Ace Aim Lab Edition"},
        {0x1AD7, "ROG Strix Impact III Wireless"},
        {0x1A72, "ROG Gladius III Aimpoint"},
        {0x1A68, "ROG Keris Wireless Aimpoint"},
        {0x1A6A, "ROG Keris Wireless Aimpoint"},
        {0x1B1A, "ROG Keris II Ace"},
        {0x1B18, "ROG Keris II Ace"},
        {0x1B68, "ROG Harpe Ace Extreme"},
        {0x1B69, "ROG Harpe Ace Extreme"},
    };
    return *rows;
}

// Keyboard names keyed by product id, each also carrying its battery layout; 0x1A85 also has a
// Keyboards() row.
const std::map<std::uint16_t, AsusOmniKeyboard>& OmniKeyboards() {
    static const auto* rows = new std::map<std::uint16_t, AsusOmniKeyboard>{
        {0x1A85, {"ROG Azoth", Layout::Byte6}},
        {0x1B42, {"ROG Azoth Extreme", Layout::Byte6}},
        {0x1CF1, {"ROG Azoth Extreme SE", Layout::Byte6}},
        {0x1AB0, {"ROG Strix Scope II 96 Wireless", Layout::Byte6}},
        {0x1B7A, {"ROG Strix Scope II 96 RX Wireless", Layout::Byte6}},
        {0x1B06, {"ROG Falchion RX Low Profile", Layout::Byte11}},
        {0x1CEA, {"ROG Strix Morph 96 Wireless", Layout::Byte6}},
    };
    return *rows;
}

const AsusKeyboardModel* FindKeyboard(std::optional<std::uint16_t> productId) {
    return FindIn(Keyboards(), productId);
}
const AsusMouseModel* FindMouse(std::optional<std::uint16_t> productId) {
    return FindIn(Mice(), productId);
}
const AsusHeadsetModel* FindHeadset(std::optional<std::uint16_t> productId) {
    return FindIn(Headsets(), productId);
}

bool IsKnownPid(std::optional<std::uint16_t> productId) {
    // Known means OmniProductId or a row in any of the three model tables.
    return productId == OmniProductId || FindKeyboard(productId) || FindMouse(productId) || FindHeadset(productId);
}

std::vector<std::uint8_t> EncodeKeyboardBattery(int length, std::uint8_t reportId) {
    // For length 65 and report id 0 the frame is 00 12 01 followed by 62 zeros.
    return Frame(length, {reportId, kBattery, kKeyboardBattery});
}

std::vector<std::uint8_t> EncodeMouseBattery(int length, std::uint8_t reportId) {
    return Frame(length, {reportId, kBattery, kMouseBattery});
}

std::vector<std::uint8_t> EncodeHeadsetBattery(int length) {
    auto frame = Frame(length, {});
    // Copies StrixGoRequest over the zero frame, truncated if the frame is shorter.
    std::copy_n(StrixGoRequest.begin(), std::min(StrixGoRequest.size(), frame.size()), frame.begin());
    return frame;
}

std::vector<std::uint8_t> EncodeOmniPairList(int length) {
    // 01 A0 followed by zeros up to `length`.
    return Frame(length, {0x01, kPairList});
}

bool IsQueryReportLength(std::optional<std::uint16_t> length) {
    // An unknown length (nullopt) never matches.
    return length == 64 || length == 65;
}

bool AllowsRequest(std::span<const std::uint8_t> r) {
    // Frames under 64 bytes are refused outright.
    if (r.size() < 64) return false;
    // The Strix Go's feature report may be longer than 65 bytes; its padding must still be zero.
    if (std::equal(StrixGoRequest.begin(), StrixGoRequest.end(), r.begin())) return ZerosFrom(r, StrixGoRequest.size());
    // Apart from the Strix Go request, nothing longer than 65 bytes is allowed.
    if (r.size() > 65) return false;
    // Keyboard queries with report id 0 or 2, and mouse queries with report id 0 or 3, pass only
    // when every byte after the three-byte prefix is zero.
    if (Begins(r, {0x00, kBattery, kKeyboardBattery}) || Begins(r, {0x00, kBattery, kMouseBattery}) ||
        Begins(r, {0x02, kBattery, kKeyboardBattery}) || Begins(r, {0x03, kBattery, kMouseBattery}))
        return ZerosFrom(r, 3);
    // The pair-list query needs zeros from byte 2 onward.
    if (Begins(r, {0x01, kPairList})) return ZerosFrom(r, 2);
    return false;
}

std::optional<AsusBattery> TryDecodeKeyboardBattery(std::span<const std::uint8_t> reply, AsusBatteryLayout layout,
                                                    std::uint8_t reportId) {
    // Twelve bytes cover the farthest read, reply[o + 10], since o is at most 1.
    if (reply.size() < 12) return std::nullopt;
    const auto offset = CommandOffset(reply, reportId);
    if (!offset) return std::nullopt;
    const auto o = *offset;
    // Standby is tested before the command bytes because an FF AA frame carries no 12 01.
    if (IsStandby(reply, o)) return Standby();
    if (reply[o] != kBattery || reply[o + 1] != kKeyboardBattery) return std::nullopt;
    const int a = reply[o + 5];
    const int charging = reply[o + 8];
    const int b = reply[o + 10];
    int value = a;
    // With o = 1, Byte11 reads the level from reply[11], while Byte6 keeps reply[6].
    if (layout == Layout::Byte11) value = b;
    // One product id ships with both layouts: a small early byte and a plausible late one mean the late layout.
    if (layout == Layout::Auto && a <= 10 && b >= 11 && b <= 100) value = b;
    // For Auto, a = 3 and b = 87 gives 87, while a = 40 keeps 40 whatever b is. Any value above
    // 100 rejects the frame.
    if (value > 100) return std::nullopt;
    // A keyboard in standby answers with a zero level and no charging flag; it is not empty.
    if (value == 0 && charging == 0) return Standby();
    // Any nonzero charging byte counts as charging, so a zero level with charging set reads 0
    // percent, charging.
    return AsusBattery{.Percentage = value, .Charging = ChargingIf(charging != 0)};
}

std::optional<AsusBattery> TryDecodeMouseBattery(std::span<const std::uint8_t> reply, AsusMouseScale scale,
                                                 std::uint8_t reportId) {
    if (reply.size() < 10) return std::nullopt;
    const auto offset = CommandOffset(reply, reportId);
    // Ten bytes from the command byte are needed, up to the charging flag at reply[o + 9].
    if (!offset || reply.size() < *offset + 10) return std::nullopt;
    const auto o = *offset;
    if (IsStandby(reply, o)) return Standby();
    // A receiver whose mouse sleeps answers with an empty report.
    if (ZerosFrom(reply, o)) return Standby();
    if (reply[o] != kBattery || reply[o + 1] != kMouseBattery) return std::nullopt;
    // The level sits four bytes after the command byte, and the charging flag sits nine bytes
    // after it.
    const int value = reply[o + 4];
    const int charging = reply[o + 9];
    // A zero level without charging is standby, as for keyboards.
    if (value == 0 && charging == 0) return Standby();
    AsusBattery battery{.Charging = ChargingIf(charging != 0)};
    if (scale == Scale::FiveStep) {
        if (value > 4) return std::nullopt;
        // A level of 3 gives 75 percent, marked as estimated.
        battery.Percentage = value * 25;
        battery.IsEstimated = true;
    } else {
        // The percent scale takes the byte as it is and rejects anything above 100.
        if (value > 100) return std::nullopt;
        battery.Percentage = value;
    }
    return battery;
}

std::optional<AsusBattery> TryDecodeHeadsetBattery(std::span<const std::uint8_t> reply, bool forceCharging) {
    // Thirteen bytes cover reply[o + 11], since o is at most 1.
    if (reply.size() < 13) return std::nullopt;
    // A leading FF is the report id left in the buffer, so the frame starts at byte 1.
    const std::size_t o = reply[0] == 0xFF ? 1 : 0;
    // FF AA, or three zero bytes at the frame start, both decode as standby.
    if (IsStandby(reply, o) || (reply[o] == 0 && reply[o + 1] == 0 && reply[o + 2] == 0)) return Standby();
    // A frame whose first byte is anything but 1B is not a battery frame.
    if (reply[o] != 0x1B) return std::nullopt;
    // Cell voltage in millivolts, little-endian: bytes 68 10 give 4200.
    int millivolts = reply[o + 10] + 256 * reply[o + 11];
    if (millivolts == 0) return std::nullopt;
    // The cable model is always on its charger; the wireless one says so in byte o+8.
    const bool charging = forceCharging || reply[o + 8] == 0x0A;
    // While charging the cell reads about 160 mV high until it is nearly full.
    if (charging && millivolts < 4100) millivolts = std::max(0, millivolts - 160);
    // Bands: 4096 mV and up gives 100, 3800 gives 75, 3700 gives 50, 3500 gives 25, and anything
    // lower gives 10. A charging reading of 3900 is lowered to 3740 and gives 50, while a charging
    // reading of 4100 is left as it is and gives 100.
    int percentage = 10;
    if (millivolts >= 4096)
        percentage = 100;
    else if (millivolts >= 3800)
        percentage = 75;
    else if (millivolts >= 3700)
        percentage = 50;
    else if (millivolts >= 3500)
        percentage = 25;
    // The percentage always comes from these bands; the adapter marks it as estimated.
    return AsusBattery{.Percentage = percentage, .Charging = ChargingIf(charging)};
}

std::vector<std::uint16_t> DecodeOmniPairList(std::span<const std::uint8_t> reply) {
    std::vector<std::uint16_t> paired;
    // A reply shorter than 7 bytes or not starting with 01 A0 yields an empty list.
    if (reply.size() < 7 || reply[0] != 0x01 || reply[1] != kPairList) return paired;
    // One record every 4 bytes, the product id little-endian at its start; a zero id ends the list.
    for (std::size_t i = 5; i + 1 < reply.size(); i += 4) {
        const auto productId = static_cast<std::uint16_t>(reply[i] | (reply[i + 1] << 8));
        if (productId == 0) break;
        paired.push_back(productId);
    }
    return paired;
}

}  // namespace Tovra::Core::Adapters::AsusHidProtocol
