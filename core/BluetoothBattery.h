#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DeviceRecords.h"

// Battery levels that Windows publishes for Bluetooth devices, turned into readings, and merged
// with what adapters read from the same devices over Bluetooth, so each device ends with one
// reading under one stable id.
namespace Tovra::Core::BluetoothBattery {

inline constexpr std::string_view GenericName = "蓝牙设备";

// "bluetooth:" + 24 upper-case hex digits: the first 12 bytes of SHA-256 over "bt:" + the address
// (12 hex digits) when one is known, else over the container in upper case.
std::string DeviceId(std::string_view container, std::optional<std::uint64_t> address);
DeviceKind KindFromCategory(const std::optional<std::string>& category);
BatteryReading FromProperty(const BluetoothDevice& node, DateTimeOffset now);
BatteryReading WithoutWindowsReading(const BatteryReading& reading);
std::vector<BatteryReading> Merge(const std::vector<BatteryReading>& readings, const std::vector<BluetoothDevice>& nodes,
                                  DateTimeOffset now);
// Folds the nodes of one device (its device node and its service and profile nodes) into one.
BluetoothDevice CombineNodes(const std::vector<BluetoothDevice>& group);

}  // namespace Tovra::Core::BluetoothBattery
