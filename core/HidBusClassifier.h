#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Enums.h"

// Pure rules over device-node texts (instance ids, interface paths, parent chains): which bus a
// collection hangs on, which USB node is "the receiver", and the hexadecimal tags Windows puts
// in these texts. Ancestor lists are nearest first.
namespace Tovra::Core::HidBusClassifier {

HidBus Classify(std::string_view path, std::string_view instanceId, const std::vector<std::string>& ancestors);
std::optional<std::string> FindUsbAncestor(const std::vector<std::string>& ancestors);
std::string ResolveFallbackReceiverId(std::string_view instanceId, std::string_view fallback,
                                      const std::vector<std::string>& ancestors);
// The first occurrence of `tag` (any case) followed by exactly `digits` hexadecimal characters.
std::optional<std::uint16_t> ReadHexTag(std::string_view text, std::string_view tag, std::size_t digits);
bool HasUsbVidPid(std::string_view path, std::string_view instanceId);

}  // namespace Tovra::Core::HidBusClassifier

namespace Tovra::Core::BluetoothHidPath {

// The vendor id of a Bluetooth HID path (classic "VID&0002xxxx", LE "_DEV_VID&02xxxx").
std::optional<std::uint16_t> UsbVendorId(std::string_view text);
bool IsBluetooth(std::string_view text);
// The tag (any case), then exactly 4 hex digits ending the text or followed by '#', '&', '\' or '_'.
std::optional<std::uint16_t> ReadId(std::string_view text, std::string_view tag);
// The device address in a Bluetooth node's instance id ("BTHENUM\DEV_D0BCC1234567\…").
std::optional<std::uint64_t> ParseBluetoothAddress(std::string_view instanceId);
// The first ancestor, nearest first, whose instance id carries an address.
std::optional<std::uint64_t> FindBluetoothAddress(const std::vector<std::string>& ancestors);

}  // namespace Tovra::Core::BluetoothHidPath
