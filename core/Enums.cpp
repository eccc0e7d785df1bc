/*
 * Turns each shared enumeration into its member name by using the enumerator's numeric value as an
 * index into a fixed table. Each table must list its names in the same order as the numbers in
 * Enums.h, and its size must match the member count.
 */
#include "core/Enums.h"

#include <array>

namespace Tovra::Core {
namespace {

// The cast to size_t turns a negative value into a huge index. So any value outside the table,
// whatever its sign, yields "?" instead of a read past the array. For example, a stored ReadIssue
// of 7 gives index 7 >= 7, which returns "?".
template <std::size_t N, typename E>
std::string_view NameOf(const std::array<std::string_view, N>& names, E value) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : std::string_view{"?"};
}

}  // namespace

std::string_view ToString(DeviceKind v) {
    // Position i holds the name of the member whose value is i. Adding a member means growing the
    // array size and the list together.
    static constexpr std::array<std::string_view, 4> names{"Mouse", "Headset", "Keyboard", "Other"};
    return NameOf(names, v);
}
std::string_view ToString(DeviceConnection v) {
    static constexpr std::array<std::string_view, 3> names{"Receiver", "UsbCable", "Bluetooth"};
    return NameOf(names, v);
}
std::string_view ToString(AdaptationSource v) {
    static constexpr std::array<std::string_view, 2> names{"Catalog", "Generic"};
    return NameOf(names, v);
}
std::string_view ToString(VerificationTier v) {
    static constexpr std::array<std::string_view, 3> names{"HardwareVerified", "FamilyInferred", "DocsOnly"};
    return NameOf(names, v);
}
std::string_view ToString(ChargingState v) {
    static constexpr std::array<std::string_view, 4> names{"Unknown", "NotCharging", "Charging", "Full"};
    return NameOf(names, v);
}
std::string_view ToString(HidBus v) {
    static constexpr std::array<std::string_view, 3> names{"Usb", "Bluetooth", "NonUsb"};
    return NameOf(names, v);
}
std::string_view ToString(LinkState v) {
    static constexpr std::array<std::string_view, 5> names{"Online", "Asleep", "Offline", "Busy", "Unknown"};
    return NameOf(names, v);
}
std::string_view ToString(ReadIssue v) {
    static constexpr std::array<std::string_view, 7> names{
        "None", "Timeout", "AccessDenied", "Busy", "Disconnected", "InvalidResponse", "IoError"};
    return NameOf(names, v);
}
std::string_view ToString(PresenceProbeKind v) {
    static constexpr std::array<std::string_view, 3> names{"Heartbeat", "PushListener", "FullPollOnly"};
    return NameOf(names, v);
}
std::string_view ToString(FrameDirection v) {
    static constexpr std::array<std::string_view, 3> names{"Sent", "Received", "Incomplete"};
    return NameOf(names, v);
}

}  // namespace Tovra::Core
