/*
 * Declares the PrintTo overloads in Tovra::Core, the namespace of the printed types, where
 * googletest finds them by argument-dependent lookup; a test file must include this header, or a
 * failure falls back to the library's byte dump.
 */
#pragma once
#include <ostream>

#include "core/DeviceCatalog.h"
#include "core/DeviceRecords.h"

// Lets a failed EXPECT_EQ on a record show every member.
namespace Tovra::Core {
void PrintTo(const DeviceIdentity& value, std::ostream* os);
void PrintTo(const BatteryReading& value, std::ostream* os);
void PrintTo(const PresenceUpdate& value, std::ostream* os);
void PrintTo(const HidInterface& value, std::ostream* os);
void PrintTo(const UsbSerialPort& value, std::ostream* os);
void PrintTo(const BluetoothDevice& value, std::ostream* os);
void PrintTo(const DateTimeOffset& value, std::ostream* os);
void PrintTo(ReadIssue value, std::ostream* os);
void PrintTo(LinkState value, std::ostream* os);
void PrintTo(ChargingState value, std::ostream* os);
void PrintTo(DeviceKind value, std::ostream* os);
void PrintTo(DeviceConnection value, std::ostream* os);
void PrintTo(const DeviceCatalogEntry& value, std::ostream* os);
}  // namespace Tovra::Core
