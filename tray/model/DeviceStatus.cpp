/*
 * Derives a device status's shown percentage, charging flag and full flag from its stored fields,
 * and writes the whole status as one line of text, the computed members included.
 */
#include "tray/model/DeviceStatus.h"

namespace Tovra::Tray {

using Core::ChargingState;

std::optional<int> DeviceStatus::Percentage() const noexcept {
    // A charge-status-only update hides the kept level, since that update came without a level.
    if (ChargeStatusOnly || !Last) return std::nullopt;
    return Last->Percentage;
}

bool DeviceStatus::IsCharging() const noexcept {
    if (Charging != ChargingState::Charging) return false;
    // Passive-report mice say "charging" only while they talk; their readings go stale by design.
    return Fresh || ChargeStatusOnly || (Device.UsesPassiveBatteryReports && IsOnline());
}

bool DeviceStatus::IsFull() const noexcept {
    // A stale level with no new charge status cannot show the device is full.
    if (!Fresh && !ChargeStatusOnly) return false;
    if (Charging == ChargingState::Full) return true;
    // Charging at 100 also counts; Percentage is empty after a charge-status-only update, so this
    // case needs a real level.
    return Charging == ChargingState::Charging && Percentage() == 100;
}

namespace {
const char* Bool(bool value) { return value ? "True" : "False"; }
}  // namespace

// Absent values print as empty text, and flags print as True or False.
std::string ToString(const DeviceStatus& value) {
    std::string text = "DeviceStatus { Device = " + Core::ToString(value.Device);
    text += ", Link = " + std::string(Core::ToString(value.Link));
    text += ", Issue = " + std::string(Core::ToString(value.Issue));
    text += ", Charging = " + std::string(Core::ToString(value.Charging));
    text += ", Last = ";
    if (value.Last) {
        text += "SavedBattery { Device = " + (value.Last->Device ? Core::ToString(*value.Last->Device) : std::string()) +
                ", Percentage = " + std::to_string(value.Last->Percentage) +
                ", IsEstimated = " + Bool(value.Last->IsEstimated) +
                ", ReadAt = " + Core::ToString(value.Last->ReadAt) +
                ", WasChargingOrFull = " + Bool(value.Last->WasChargingOrFull) + " }";
    }
    text += ", Fresh = " + std::string(Bool(value.Fresh));
    text += ", PendingRefresh = " + std::string(Bool(value.PendingRefresh));
    text += ", ChargeStatusOnly = " + std::string(Bool(value.ChargeStatusOnly));
    const auto percentage = value.Percentage();
    text += ", Percentage = " + (percentage ? std::to_string(*percentage) : std::string());
    text += ", IsCharging = " + std::string(Bool(value.IsCharging()));
    text += ", IsFull = " + std::string(Bool(value.IsFull()));
    text += ", IsOnline = " + std::string(Bool(value.IsOnline()));
    text += ", IsActive = " + std::string(Bool(value.IsActive())) + " }";
    return text;
}

}  // namespace Tovra::Tray
