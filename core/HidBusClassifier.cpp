/*
 * Gives case-insensitive rules over Windows device-node texts. Classify picks a bus by checking
 * the path and instance id, then the ancestors nearest first. ResolveFallbackReceiverId chooses
 * which node stands for the receiver. The BluetoothHidPath functions read vendor ids and device
 * addresses out of Bluetooth node texts. All of them share one substring search and one strict
 * hexadecimal parser.
 */
#include "core/HidBusClassifier.h"

#include "core/Text.h"

namespace Tovra::Core {
namespace {

// Linear scan that returns the index of the first case-insensitive match at or after `from`, or
// npos.
std::size_t FindIgnoreCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
        if (EqualsIgnoreCase(text.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An empty input or any non-hex character refuses the whole input. The callers here pass 2, 4 or
// 12 digits, which fit in 64 bits.
std::optional<std::uint64_t> ParseHex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int v = HexValue(c);
        if (v < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(v);
    }
    return value;
}

bool IsUsbNode(std::string_view text) { return StartsWithIgnoreCase(text, "USB\\"); }

}  // namespace

namespace HidBusClassifier {

// Only the first occurrence of the tag is read. If it lacks enough hex characters, the result is
// none even when a later occurrence would qualify. Characters after the digits are not checked.
std::optional<std::uint16_t> ReadHexTag(std::string_view text, std::string_view tag, std::size_t digits) {
    const auto at = FindIgnoreCase(text, tag);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + tag.size();
    if (text.size() - start < digits) return std::nullopt;
    const auto value = ParseHex(text.substr(start, digits));
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// Each tag is looked for in the path first, then in the instance id, so VID_ may come from one
// text and PID_ from the other.
bool HasUsbVidPid(std::string_view path, std::string_view instanceId) {
    const auto tag = [&](std::string_view name) {
        auto value = ReadHexTag(path, name, 4);
        return value ? value : ReadHexTag(instanceId, name, 4);
    };
    return tag("VID_").has_value() && tag("PID_").has_value();
}

// A Bluetooth node met before any USB node ends the search with none, so that collection gets no
// USB receiver.
std::optional<std::string> FindUsbAncestor(const std::vector<std::string>& ancestors) {
    for (std::size_t i = 0; i < ancestors.size(); ++i) {
        const auto& node = ancestors[i];
        if (BluetoothHidPath::IsBluetooth(node)) return std::nullopt;
        if (!IsUsbNode(node)) continue;
        // An interface of a composite device: its parent, the device itself, is the receiver.
        if (ReadHexTag(node, "MI_", 2) && i + 1 < ancestors.size()) {
            const auto& next = ancestors[i + 1];
            if (IsUsbNode(next) && ReadHexTag(next, "VID_", 4) == ReadHexTag(node, "VID_", 4) &&
                ReadHexTag(next, "PID_", 4) == ReadHexTag(node, "PID_", 4))
                return next;
        }
        return node;
    }
    return std::nullopt;
}

std::string ResolveFallbackReceiverId(std::string_view instanceId, std::string_view fallback,
                                      const std::vector<std::string>& ancestors) {
    if (IsUsbNode(instanceId) && FindIgnoreCase(instanceId, "MI_") == std::string_view::npos)
        return std::string(instanceId);
    if (auto usb = FindUsbAncestor(ancestors)) return *usb;
    if (StartsWithIgnoreCase(instanceId, "HID\\") && !ancestors.empty()) {
        const auto& first = ancestors.front();
        // HTREE\ROOT\0 is the device tree root, which would group unrelated collections under one
        // receiver.
        if (!EqualsIgnoreCase(first, "HTREE\\ROOT\\0") && !BluetoothHidPath::IsBluetooth(first)) return first;
    }
    return instanceId.empty() ? std::string(fallback) : std::string(instanceId);
}

// The first Bluetooth or USB mark found decides the bus: path and instance id, then ancestors
// nearest first.
HidBus Classify(std::string_view path, std::string_view instanceId, const std::vector<std::string>& ancestors) {
    if (BluetoothHidPath::IsBluetooth(path) || BluetoothHidPath::IsBluetooth(instanceId)) return HidBus::Bluetooth;
    if (IsUsbNode(instanceId)) return HidBus::Usb;
    for (const auto& node : ancestors) {
        if (BluetoothHidPath::IsBluetooth(node)) return HidBus::Bluetooth;
        if (IsUsbNode(node)) return HidBus::Usb;
    }
    // Only when no ancestors are known do VID_/PID_ tags count as USB. A chain with neither kind
    // of node gives NonUsb.
    return ancestors.empty() && HasUsbVidPid(path, instanceId) ? HidBus::Usb : HidBus::NonUsb;
}

}  // namespace HidBusClassifier

namespace BluetoothHidPath {

// The terminator check stops a longer hex run from being read by its prefix. For example,
// "VID&00021234_PID…" yields 0x1234, while "VID&000212345" yields none.
std::optional<std::uint16_t> ReadId(std::string_view text, std::string_view tag) {
    const auto at = FindIgnoreCase(text, tag);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + tag.size();
    if (text.size() - start < 4) return std::nullopt;
    if (text.size() - start > 4) {
        const char next = text[start + 4];
        if (next != '#' && next != '&' && next != '\\' && next != '_') return std::nullopt;
    }
    const auto value = ParseHex(text.substr(start, 4));
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// The classic form is tried first, then the LE form.
std::optional<std::uint16_t> UsbVendorId(std::string_view text) {
    if (auto classic = ReadId(text, "VID&0002")) return classic;
    return ReadId(text, "_DEV_VID&02");
}

// Any text that has a Bluetooth vendor-id form, contains either of the two braced identifiers, or
// starts with a Bluetooth enumerator prefix counts as Bluetooth.
bool IsBluetooth(std::string_view text) {
    return UsbVendorId(text).has_value() ||
           FindIgnoreCase(text, "{00001124-0000-1000-8000-00805F9B34FB}") != std::string_view::npos ||
           FindIgnoreCase(text, "{00001812-0000-1000-8000-00805F9B34FB}") != std::string_view::npos ||
           StartsWithIgnoreCase(text, "BTHENUM\\") || StartsWithIgnoreCase(text, "BTHLE\\") ||
           StartsWithIgnoreCase(text, "BTHLEDEVICE\\") || StartsWithIgnoreCase(text, "BTH\\");
}

// The prefix lengths 12 and 10 are the lengths of "BTHENUM\DEV_" and "BTHLE\DEV_". The 12 address
// digits must be followed by '\', and a zero address is refused.
std::optional<std::uint64_t> ParseBluetoothAddress(std::string_view instanceId) {
    std::size_t start = 0;
    if (StartsWithIgnoreCase(instanceId, "BTHENUM\\DEV_")) start = 12;
    else if (StartsWithIgnoreCase(instanceId, "BTHLE\\DEV_")) start = 10;
    if (start != 0 && instanceId.size() > start + 12 && instanceId[start + 12] == '\\') {
        const auto value = ParseHex(instanceId.substr(start, 12));
        if (value && *value != 0) return value;
        return std::nullopt;
    }
    // The braced service form takes the 12 digits after the last '&'. They must end the text or be
    // followed by '\' or '_'.
    if (StartsWithIgnoreCase(instanceId, "BTHENUM\\{")) {
        const auto amp = instanceId.rfind('&');
        if (amp == std::string_view::npos || instanceId.size() - (amp + 1) < 12) return std::nullopt;
        const auto end = amp + 1 + 12;
        if (end < instanceId.size() && instanceId[end] != '\\' && instanceId[end] != '_') return std::nullopt;
        const auto value = ParseHex(instanceId.substr(amp + 1, 12));
        if (value && *value != 0) return value;
    }
    return std::nullopt;
}

// The nearest ancestor that carries an address wins.
std::optional<std::uint64_t> FindBluetoothAddress(const std::vector<std::string>& ancestors) {
    for (const auto& node : ancestors)
        if (auto address = ParseBluetoothAddress(node)) return address;
    return std::nullopt;
}

}  // namespace BluetoothHidPath
}  // namespace Tovra::Core
