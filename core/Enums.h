#pragma once
#include <cstdint>
#include <string_view>

// The enumerations every part of the program exchanges. The numbers are stored in the state file:
// never renumber a member.
namespace Tovra::Core {

enum class DeviceKind : std::int32_t { Mouse = 0, Headset = 1, Keyboard = 2, Other = 3 };
enum class DeviceConnection : std::int32_t { Receiver = 0, UsbCable = 1, Bluetooth = 2 };
enum class AdaptationSource : std::int32_t { Catalog = 0, Generic = 1 };
enum class VerificationTier : std::int32_t { HardwareVerified = 0, FamilyInferred = 1, DocsOnly = 2 };
enum class ChargingState : std::int32_t { Unknown = 0, NotCharging = 1, Charging = 2, Full = 3 };
enum class HidBus : std::int32_t { Usb = 0, Bluetooth = 1, NonUsb = 2 };
enum class LinkState : std::int32_t { Online = 0, Asleep = 1, Offline = 2, Busy = 3, Unknown = 4 };
enum class ReadIssue : std::int32_t {
    None = 0, Timeout = 1, AccessDenied = 2, Busy = 3, Disconnected = 4, InvalidResponse = 5, IoError = 6
};
enum class PresenceProbeKind : std::int32_t { Heartbeat = 0, PushListener = 1, FullPollOnly = 2 };
enum class FrameDirection : std::int32_t { Sent = 0, Received = 1, Incomplete = 2 };

// Member names as written in code, for logs, debugging texts and the state file.
std::string_view ToString(DeviceKind value);
std::string_view ToString(DeviceConnection value);
std::string_view ToString(AdaptationSource value);
std::string_view ToString(VerificationTier value);
std::string_view ToString(ChargingState value);
std::string_view ToString(HidBus value);
std::string_view ToString(LinkState value);
std::string_view ToString(ReadIssue value);
std::string_view ToString(PresenceProbeKind value);
std::string_view ToString(FrameDirection value);

}  // namespace Tovra::Core
