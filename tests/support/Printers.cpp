/*
 * Defines each PrintTo overload as the type's ToString text, so a googletest failure message shows
 * the same text the core code writes elsewhere.
 */
#include "tests/support/Printers.h"

namespace Tovra::Core {
void PrintTo(const DeviceIdentity& v, std::ostream* os) { *os << ToString(v); }
void PrintTo(const BatteryReading& v, std::ostream* os) { *os << ToString(v); }
void PrintTo(const PresenceUpdate& v, std::ostream* os) { *os << ToString(v); }
void PrintTo(const HidInterface& v, std::ostream* os) { *os << ToString(v); }
void PrintTo(const UsbSerialPort& v, std::ostream* os) { *os << ToString(v); }
void PrintTo(const DeviceCatalogEntry& v, std::ostream* os) { *os << ToString(v); }
void PrintTo(const BluetoothDevice& v, std::ostream* os) { *os << ToString(v); }
void PrintTo(const DateTimeOffset& v, std::ostream* os) { *os << ToString(v); }
// Enums are taken by value and printed through their own ToString, not as the underlying number.
void PrintTo(ReadIssue v, std::ostream* os) { *os << ToString(v); }
void PrintTo(LinkState v, std::ostream* os) { *os << ToString(v); }
void PrintTo(ChargingState v, std::ostream* os) { *os << ToString(v); }
void PrintTo(DeviceKind v, std::ostream* os) { *os << ToString(v); }
void PrintTo(DeviceConnection v, std::ostream* os) { *os << ToString(v); }
}  // namespace Tovra::Core
